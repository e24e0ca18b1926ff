#include "print/sheet.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>

#include "files/dos_names.h"
#include "files/text_file.h"

namespace velloran::print {
namespace {

constexpr double kCutMarkLength = 5 * kPointsPerMm;
constexpr double kCutMarkGap = 1 * kPointsPerMm;  // between a mark and the card edge it points at
constexpr double kCutMarkWidth = 0.3;

// The temporary a write is filling, for the signal handler to remove.
char g_temporary[PATH_MAX];
volatile sig_atomic_t g_have_temporary = 0;

struct Sink {
  int fd;
  int error;  // errno of a failed write
};

cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
  Sink* sink = static_cast<Sink*>(closure);
  while (length > 0) {
    ssize_t written = ::write(sink->fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      sink->error = errno;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += written;
    length -= static_cast<unsigned int>(written);
  }
  return CAIRO_STATUS_SUCCESS;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary takes the file layer's pattern for its temporaries, so a run that is killed
// outright leaves a file the interactive program recognises and removes at its next start.
std::string TemporaryFor(const std::string& path) {
  static int count = 0;
  return FolderOf(path) + "/" + files::TemporaryName(::getpid(), ++count);
}

using Producer = std::function<cairo_status_t(cairo_write_func_t, void*)>;

// Lets produce write the whole file into a temporary beside path, then renames it over path.
std::string WriteAtomically(const std::string& path, const Producer& produce) {
  // As with card files, only a regular file is ever replaced: a link, device, FIFO or folder under
  // the name stays as it is.
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return "not a regular file";
  std::string temporary = TemporaryFor(path);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::strerror(errno);
  if (temporary.size() < sizeof g_temporary) {
    std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
    g_have_temporary = 1;
  }
  Sink sink = {fd, 0};
  cairo_status_t status = produce(WriteToFd, &sink);
  std::string error;
  if (status != CAIRO_STATUS_SUCCESS) {
    error = sink.error != 0 ? std::strerror(sink.error) : cairo_status_to_string(status);
  } else if (::fsync(fd) != 0) {
    error = std::strerror(errno);
  }
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
  }
  if (!error.empty()) ::unlink(temporary.c_str());
  g_have_temporary = 0;
  return error;
}

// Marks outside the grid of the cards on a page, in line with every card edge, so that straight
// cuts from mark to mark separate the cards. Only the rows and columns in use are marked.
void DrawCutMarks(cairo_t* cr, Paper paper, int cards) {
  const int columns = std::min(cards, kCardsPerRow);
  const int rows = (cards + kCardsPerRow - 1) / kCardsPerRow;
  const Point origin = CardOrigin(paper, 0);
  const double right = origin.x + columns * kCardWidth;
  const double bottom = origin.y + rows * kCardHeight;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, kCutMarkWidth);
  for (int c = 0; c <= columns; ++c) {
    double x = origin.x + c * kCardWidth;
    cairo_move_to(cr, x, origin.y - kCutMarkGap);
    cairo_line_to(cr, x, origin.y - kCutMarkGap - kCutMarkLength);
    cairo_move_to(cr, x, bottom + kCutMarkGap);
    cairo_line_to(cr, x, bottom + kCutMarkGap + kCutMarkLength);
  }
  for (int r = 0; r <= rows; ++r) {
    double y = origin.y + r * kCardHeight;
    cairo_move_to(cr, origin.x - kCutMarkGap, y);
    cairo_line_to(cr, origin.x - kCutMarkGap - kCutMarkLength, y);
    cairo_move_to(cr, right + kCutMarkGap, y);
    cairo_line_to(cr, right + kCutMarkGap + kCutMarkLength, y);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

void OnSignal(int signal) {
  if (g_have_temporary) ::unlink(g_temporary);
  // The handler was installed with SA_RESETHAND: this is the default action, death by the signal.
  ::raise(signal);
}

}  // namespace

PageSize SizeOf(Paper paper) {
  if (paper == Paper::kLetter) return {612, 792};
  return {595.276, 841.89};  // 210 x 297 mm
}

Point CardOrigin(Paper paper, int index_on_page) {
  PageSize page = SizeOf(paper);
  double left = (page.width - kCardsPerRow * kCardWidth) / 2;
  double top = (page.height - kRowsPerPage * kCardHeight) / 2;
  const int column = index_on_page % kCardsPerRow;
  const int row = index_on_page / kCardsPerRow;
  return {left + column * kCardWidth, top + row * kCardHeight};
}

std::string WritePdf(const std::vector<FaceText>& faces, Paper paper, const std::string& path,
                     const Progress& progress) {
  const PageSize page = SizeOf(paper);
  const int total = static_cast<int>(faces.size());
  return WriteAtomically(path, [&](cairo_write_func_t write, void* closure) {
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(write, closure, page.width, page.height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Velloran proof sheet");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "velloran print");
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < total; ++i) {
      int on_page = i % kCardsPerPage;
      if (on_page == 0) {
        if (i > 0) cairo_show_page(cr);
        DrawCutMarks(cr, paper, std::min(kCardsPerPage, total - i));
      }
      Point origin = CardOrigin(paper, on_page);
      cairo_save(cr);
      cairo_translate(cr, origin.x, origin.y);
      DrawCardFace(cr, faces[static_cast<size_t>(i)]);
      cairo_restore(cr);
      if (progress) progress(i + 1, total);
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    return status;
  });
}

std::string WritePng(const FaceText& face, const std::string& path) {
  const double scale = kPngDpi / 72;
  const int width = static_cast<int>(std::lround(kCardWidth * scale));
  const int height = static_cast<int>(std::lround(kCardHeight * scale));
  return WriteAtomically(path, [&](cairo_write_func_t write, void* closure) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    DrawCardFace(cr, face);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
      status = cairo_surface_write_to_png_stream(surface, write, closure);
    }
    cairo_surface_destroy(surface);
    return status;
  });
}

void RemoveTemporaryOnSignals() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace velloran::print

// Fontconfig keeps its font caches for the whole life of a process and never frees them; the
// sanitizer build's leak checker is told so, and still sees every other leak. The names are the
// sanitizer runtime's own hooks.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
// Without a table of the suppressions used on stderr at exit, which would end every run.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
