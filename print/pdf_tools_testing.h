// Reading a printed PDF back for a test, through poppler's command-line tools: the page count and
// size (pdfinfo), the text of a page or of one area of it (pdftotext -layout), and the colour of
// a pixel of a rendered page (pdftoppm). Also writing a card folder in the program's own format:
// CP437 lines ending in CR LF. No golden images: fonts differ between machines.
#ifndef VELLORAN_PRINT_PDF_TOOLS_TESTING_H_
#define VELLORAN_PRINT_PDF_TOOLS_TESTING_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace velloran::print::testing {

// The standard output of a shell command ("" when it cannot run).
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The value of one "Key: value" line of pdfinfo.
inline std::string PdfInfo(const std::string& pdf, const std::string& key) {
  std::istringstream lines(CommandOutput("pdfinfo " + Quoted(pdf) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + ":", 0) == 0) {
      size_t start = line.find_first_not_of(' ', key.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return "";
}

inline int PdfPages(const std::string& pdf) { return std::atoi(PdfInfo(pdf, "Pages").c_str()); }

// "595.276 x 841.89", as pdfinfo gives it, without the paper's name.
inline std::string PdfPageSize(const std::string& pdf) {
  std::string size = PdfInfo(pdf, "Page size");
  size_t unit = size.find(" pts");
  return unit == std::string::npos ? size : size.substr(0, unit);
}

// The text of page (from 1), or of the area x, y, w, h of it, in points from the top left.
inline std::string PdfText(const std::string& pdf, int page) {
  return CommandOutput("pdftotext -layout -f " + std::to_string(page) + " -l " +
                       std::to_string(page) + " " + Quoted(pdf) + " - 2>/dev/null");
}
inline std::string PdfAreaText(const std::string& pdf, int page, double x, double y, double w,
                               double h) {
  auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
  return CommandOutput("pdftotext -layout -r 72 -f " + std::to_string(page) + " -l " +
                       std::to_string(page) + " -x " + n(x) + " -y " + n(y) + " -W " + n(w) +
                       " -H " + n(h) + " " + Quoted(pdf) + " - 2>/dev/null");
}

// Whether every piece occurs in text, each after the one before.
inline bool InOrder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    at = text.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

// The box of the first word on page that is exactly word, from pdftotext -bbox; false if none.
struct WordBox {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};
inline bool FindWord(const std::string& pdf, int page, const std::string& word, WordBox* box) {
  std::istringstream lines(CommandOutput("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                         std::to_string(page) + " " + Quoted(pdf) +
                                         " - 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    size_t end = line.rfind("</word>");
    size_t start = line.rfind('>', end);
    if (end == std::string::npos || start == std::string::npos) continue;
    if (line.substr(start + 1, end - start - 1) != word) continue;
    return std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                       &box->x_min, &box->y_min, &box->x_max, &box->y_max) == 4;
  }
  return false;
}

// A page rendered by pdftoppm, RGB bytes.
struct Image {
  int width = 0;
  int height = 0;
  std::string rgb;
  // The colour of the pixel at x, y in points (from the top left) at the render's resolution.
  bool At(double x_points, double y_points, double dpi, int* r, int* g, int* b) const {
    int x = static_cast<int>(x_points * dpi / 72);
    int y = static_cast<int>(y_points * dpi / 72);
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    *r = static_cast<unsigned char>(rgb[i]);
    *g = static_cast<unsigned char>(rgb[i + 1]);
    *b = static_cast<unsigned char>(rgb[i + 2]);
    return true;
  }
};

inline Image RenderPage(const std::string& pdf, int page, int dpi) {
  Image image;
  std::string ppm =
      CommandOutput("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                    std::to_string(page) + " " + Quoted(pdf) + " 2>/dev/null");
  std::istringstream in(ppm);
  std::string magic;
  int max = 0;
  in >> magic >> image.width >> image.height >> max;
  if (magic != "P6" || max != 255) return Image{};
  in.get();
  image.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (image.rgb.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3)
    return Image{};
  return image;
}

// A text file of CP437 lines, each ending in CR LF.
inline void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\r\n";
}

}  // namespace velloran::print::testing

#endif  // VELLORAN_PRINT_PDF_TOOLS_TESTING_H_
