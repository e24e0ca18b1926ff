// The incremental update that gives cairo's PDFs their boxes, print preference and date.
#include "print/pdf_finish.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <string>

namespace velloran::print {
namespace {

// The write callback for cairo's stream surface; closure is the string that collects the bytes in
// the order they come.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string CairoPdf(int pages) {
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Append, &pdf, 200, 300);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < pages; ++i) {
    cairo_rectangle(cr, 10, 10, 50, 50);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Destroying the surface finishes the document, so the table and trailer are in pdf only after
  // this call.
  cairo_surface_destroy(surface);
  return pdf;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  // Moves on by one character, so overlapping occurrences would count too.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(FinishPdfTest, EveryPageGetsItsBoxesAndTheOldBytesStay) {
  const std::string original = CairoPdf(3);
  std::string pdf = original;
  // The bleed box lies 3 points outside the trim box on each side, so exchanging the two would
  // fail the checks below.
  PdfFinish finish = {{10, 20, 190, 280}, {7, 17, 193, 283}, PdfDate(1700000000)};
  ASSERT_EQ(FinishPdf(&pdf, finish), "");
  EXPECT_EQ(pdf.compare(0, original.size(), original), 0);
  EXPECT_EQ(Count(pdf, "/TrimBox [ 10.000 20.000 190.000 280.000 ]"), 3u);
  EXPECT_EQ(Count(pdf, "/BleedBox [ 7.000 17.000 193.000 283.000 ]"), 3u);
  EXPECT_EQ(Count(pdf, "/ViewerPreferences << /PrintScaling /None >>"), 1u);
  EXPECT_EQ(Count(pdf, "/CreationDate (D:20231114221320Z)"), 1u);
  // The count of one stands for the single update, whose trailer points back to cairo's table.
  EXPECT_EQ(Count(pdf, "/Prev "), 1u);
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
  // Finished once: a second time would set a second box on each page, and is refused.
  EXPECT_NE(FinishPdf(&pdf, finish), "");
}

TEST(FinishPdfTest, WhatItCannotReadIsRefusedUnchanged) {
  const std::string good = CairoPdf(1);
  // In turn: no text, no startxref, a file cut in half, an offset past the end, and an offset
  // inside the file that leads to its header instead of a table.
  const std::string kBad[] = {
      "",
      "%PDF-1.5\nnothing here",
      good.substr(0, good.size() / 2),
      good.substr(0, good.rfind("startxref")) + "startxref\n999999999\n%%EOF\n",
      good.substr(0, good.rfind("startxref")) + "startxref\n0\n%%EOF\n",
  };
  for (const std::string& bad : kBad) {
    std::string pdf = bad;
    EXPECT_NE(FinishPdf(&pdf, {{0, 0, 1, 1}, {0, 0, 1, 1}, ""}), "");
    // Holds because FinishPdf appends only after its last check.
    EXPECT_EQ(pdf, bad);
  }
}

TEST(FinishPdfTest, Dates) {
  EXPECT_EQ(PdfDate(0), "D:19700101000000Z");
  EXPECT_EQ(PdfDate(1700000000), "D:20231114221320Z");
}

}  // namespace
}  // namespace velloran::print
