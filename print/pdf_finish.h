// What cairo cannot put into a PDF, added afterwards by an incremental update (the PDF's own way
// of changing a finished file: changed objects appended with a new cross-reference section that
// points back to the old one; the bytes cairo wrote stay as they are). It sets each page's TrimBox
// (where the cards are cut) and BleedBox (how far their backgrounds run past the cut), the
// catalogue's print-scaling preference (/ViewerPreferences << /PrintScaling /None >>, so that a
// viewer's print dialog offers 100 % and not "fit to page"; with duplex, two-sided printing
// flipped on the long edge too), and, when asked, a fixed creation
// date. It drops the repeated entries cairo writes into a page's list of images too. It
// understands the classic cross-reference table that cairo 1.16 writes, and refuses
// anything else rather than guess.
#ifndef VELLORAN_PRINT_PDF_FINISH_H_
#define VELLORAN_PRINT_PDF_FINISH_H_

#include <string>

namespace velloran::print {

// A rectangle in PDF user space: points from the page's bottom left corner.
struct PdfRect {
  double x0, y0, x1, y1;
};

struct PdfFinish {
  PdfRect trim;
  PdfRect bleed;
  std::string creation_date;  // "D:20240101120000Z", or empty for none
  bool duplex = false;        // ask for two-sided printing, flipped on the long edge
};

// Appends the update to pdf. "" on success, else why the PDF could not be read.
std::string FinishPdf(std::string* pdf, const PdfFinish& finish);

// The PDF date of a time in seconds since 1970 (UTC): "D:YYYYMMDDHHmmSSZ".
std::string PdfDate(long long seconds);

}  // namespace velloran::print

#endif  // VELLORAN_PRINT_PDF_FINISH_H_
