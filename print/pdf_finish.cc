#include "print/pdf_finish.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string_view>

namespace velloran::print {
namespace {

constexpr char kNotUnderstood[] = "cairo wrote a PDF this program cannot finish";

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The number at text[at], skipping white space first; moves at past it. -1 when there is none.
long long NumberAt(std::string_view text, size_t* at) {
  while (*at < text.size() && IsSpace(text[*at])) ++*at;
  size_t start = *at;
  long long value = 0;
  // Stops after 15 digits, which keeps value below 10^15, so it cannot overflow.
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && *at - start < 15) {
    value = value * 10 + (text[*at] - '0');
    ++*at;
  }
  return *at == start ? -1 : value;
}

// The object number that a key in the trailer refers to ("/Root 7 0 R"), or -1.
long long Reference(std::string_view trailer, std::string_view key) {
  // Takes the first place the key occurs. It reads a plain number as well as a reference, which is
  // how /Size is fetched.
  size_t at = trailer.find(key);
  if (at == std::string_view::npos) return -1;
  at += key.size();
  return NumberAt(trailer, &at);
}

std::string Rect(const PdfRect& r) {
  char text[128];
  std::snprintf(text, sizeof text, "[ %.3f %.3f %.3f %.3f ]", r.x0, r.y0, r.x1, r.y1);
  return text;
}

// The body of object number at offset ("<< ... >>" between "N 0 obj" and "endobj"), or "" when
// the offset does not hold that object or the object has a stream.
std::string ObjectBody(std::string_view pdf, long long number, long long offset) {
  // Callers pass -1 for an object the table does not list, and get "" for it here.
  if (offset < 0 || static_cast<size_t>(offset) >= pdf.size()) return "";
  std::string head = std::to_string(number) + " 0 obj";
  if (pdf.compare(static_cast<size_t>(offset), head.size(), head) != 0) return "";
  size_t start = static_cast<size_t>(offset) + head.size();
  size_t end = pdf.find("endobj", start);
  if (end == std::string_view::npos) return "";
  // The white space after "obj" and before "endobj" stays in the body, so FinishPdf can put both
  // words back without adding separators.
  std::string_view body = pdf.substr(start, end - start);
  if (body.find("stream") != std::string_view::npos) return "";
  return std::string(body);
}

// body with entries put in right after its opening "<<".
std::string WithEntries(const std::string& body, const std::string& entries) {
  size_t open = body.find("<<");
  if (open == std::string::npos) return "";
  return body.substr(0, open + 2) + " " + entries + body.substr(open + 2);
}

// cairo 1.16 names an image in a page's resources once for every time it is drawn: the same key
// and object over and over, which preflight checks warn of. Keeps each key's first entry; false
// when body has no such repeats.
bool DropRepeatedXObjects(std::string* body) {
  const size_t open = body->find("/XObject <<");
  if (open == std::string::npos) return false;
  const size_t start = open + 11;
  const size_t close = body->find(">>", start);
  if (close == std::string::npos) return false;
  std::string_view entries = std::string_view(*body).substr(start, close - start);
  std::string kept;
  std::map<std::string, bool> seen;
  bool repeated = false;
  size_t at = 0;
  for (;;) {
    const size_t slash = entries.find('/', at);
    if (slash == std::string_view::npos) break;
    const size_t r = entries.find(" R", slash);
    if (r == std::string_view::npos) return false;  // not "/name N G R" entries: left alone
    const std::string_view entry = entries.substr(slash, r + 2 - slash);
    const std::string key(entry.substr(0, entry.find(' ')));
    if (seen.emplace(key, true).second) {
      kept += " ";
      kept += entry;
    } else {
      repeated = true;
    }
    at = r + 2;
  }
  if (!repeated) return false;
  body->replace(start, close - start, kept + " ");
  return true;
}

}  // namespace

std::string FinishPdf(std::string* pdf, const PdfFinish& finish) {
  std::string_view text = *pdf;
  size_t startxref = text.rfind("startxref");
  if (startxref == std::string_view::npos) return kNotUnderstood;
  size_t at = startxref + 9;
  const long long xref = NumberAt(text, &at);
  if (xref < 0 || static_cast<size_t>(xref) >= text.size() ||
      text.compare(static_cast<size_t>(xref), 4, "xref") != 0) {
    return kNotUnderstood;
  }
  // The cross-reference table: subsections "first count", then 20-byte entries.
  std::map<long long, long long> offsets;  // object number -> offset, objects in use
  at = static_cast<size_t>(xref) + 4;
  for (;;) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (text.compare(at, 7, "trailer") == 0) break;
    long long first = NumberAt(text, &at);
    long long count = NumberAt(text, &at);
    if (first < 0 || count < 0) return kNotUnderstood;
    while (at < text.size() && IsSpace(text[at])) ++at;
    for (long long i = 0; i < count; ++i, at += 20) {
      if (at + 20 > text.size()) return kNotUnderstood;
      std::string_view entry = text.substr(at, 20);
      if (entry[17] == 'n')
        offsets[first + i] = std::atoll(std::string(entry.substr(0, 10)).c_str());
    }
  }
  const std::string_view trailer = text.substr(at, startxref - at);
  const long long size = Reference(trailer, "/Size");
  const long long root = Reference(trailer, "/Root");
  const long long info = Reference(trailer, "/Info");
  if (size <= 0 || root <= 0) return kNotUnderstood;

  std::map<long long, std::string> changed;
  const std::string boxes = "/TrimBox " + Rect(finish.trim) + " /BleedBox " + Rect(finish.bleed);
  for (const auto& [number, offset] : offsets) {
    std::string body = ObjectBody(text, number, offset);
    if (DropRepeatedXObjects(&body)) changed[number] = body;
    size_t type = body.find("/Type /Page");
    if (type == std::string::npos || body.compare(type, 12, "/Type /Pages") == 0) continue;
    if (body.find("/TrimBox") != std::string::npos) return kNotUnderstood;
    changed[number] = WithEntries(body, boxes);
  }
  if (changed.empty()) return kNotUnderstood;
  std::string catalog = ObjectBody(text, root, offsets.count(root) ? offsets[root] : -1);
  if (catalog.find("/Type /Catalog") == std::string::npos ||
      catalog.find("/ViewerPreferences") != std::string::npos) {
    return kNotUnderstood;
  }
  changed[root] =
      WithEntries(catalog, finish.duplex ? "/ViewerPreferences << /PrintScaling /None "
                                           "/Duplex /DuplexFlipLongEdge >>"
                                         : "/ViewerPreferences << /PrintScaling /None >>");
  if (!finish.creation_date.empty() && info > 0) {
    std::string body = ObjectBody(text, info, offsets.count(info) ? offsets[info] : -1);
    if (body.find("/CreationDate") != std::string::npos || body.empty()) return kNotUnderstood;
    changed[info] = WithEntries(body, "/CreationDate (" + finish.creation_date + ") /ModDate (" +
                                          finish.creation_date + ")");
  }

  std::string update = "\n";
  std::map<long long, size_t> new_offsets;
  for (const auto& [number, body] : changed) {
    new_offsets[number] = pdf->size() + update.size();
    update += std::to_string(number) + " 0 obj" + body + "endobj\n";
  }
  const size_t new_xref = pdf->size() + update.size();
  update += "xref\n";
  for (const auto& [number, offset] : new_offsets) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "%lld 1\n%010zu 00000 n \n", number, offset);
    update += entry;
  }
  update += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R";
  if (info > 0) update += " /Info " + std::to_string(info) + " 0 R";
  update += " /Prev " + std::to_string(xref) + " >>\nstartxref\n" + std::to_string(new_xref) +
            "\n%%EOF\n";
  pdf->append(update);
  return "";
}

std::string PdfDate(long long seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc;
  // A time whose year does not fit gives "", which FinishPdf takes as no date.
  if (gmtime_r(&time, &utc) == nullptr) return "";
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
  return text;
}

}  // namespace velloran::print
