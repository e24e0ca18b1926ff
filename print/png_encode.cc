#include "print/png_encode.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <type_traits>
#include <vector>

#include "print/png_deflate.h"
#include "print/scaled_art.h"
#include "print/sheet.h"

namespace velloran::print {
namespace {

void PutBigEndian(std::string* bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(static_cast<char>(value >> shift));
}

// A chunk: its length, type, data and the CRC of type and data.
void PutChunk(std::string* png, const char* type, const std::string& data) {
  PutBigEndian(png, static_cast<uint32_t>(data.size()));
  const size_t start = png->size();
  png->append(type, 4);
  png->append(data);
  PutBigEndian(png, libdeflate_crc32(0, png->data() + start, 4 + data.size()));
}

}  // namespace

std::string EncodePng(cairo_surface_t* surface, double dots_per_inch, std::string* png) {
  png->clear();
  cairo_surface_flush(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return "not an RGB image";
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  if (pixels == nullptr || width <= 0 || height <= 0) return "an empty image";

  png->assign("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBigEndian(&header, static_cast<uint32_t>(width));
  PutBigEndian(&header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive, no interlace
  PutChunk(png, "IHDR", header);
  std::string resolution;
  const uint32_t per_metre = static_cast<uint32_t>(std::lround(dots_per_inch / 0.0254));
  PutBigEndian(&resolution, per_metre);
  PutBigEndian(&resolution, per_metre);
  resolution += '\x01';  // the unit is the metre
  PutChunk(png, "pHYs", resolution);
  // The image data straight into its chunk, its length put in front once it is known.
  const size_t start = png->size();
  PutBigEndian(png, 0);
  png->append("IDAT", 4);
  AppendPngImageData(pixels, width, height, stride, png);
  const size_t length = png->size() - start - 8;
  for (size_t i = 0; i < 4; ++i) (*png)[start + i] = static_cast<char>(length >> (24 - 8 * i));
  PutBigEndian(png, libdeflate_crc32(0, png->data() + start + 4, length + 4));
  PutChunk(png, "IEND", "");
  return "";
}

int WorkerCount() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// What a worker sends for each item: the sizes of the bytes and of the error, the fit as it lies
// in memory (the worker is a fork of this process), then the bytes and the error.
static_assert(std::is_trivially_copyable_v<TextFit>);
bool SendMade(int fd, const Made& made) {
  const uint64_t sizes[2] = {made.bytes.size(), made.error.size()};
  return WriteAll(fd, reinterpret_cast<const char*>(sizes), sizeof sizes) &&
         WriteAll(fd, reinterpret_cast<const char*>(&made.fit), sizeof made.fit) &&
         WriteAll(fd, made.bytes.data(), made.bytes.size()) &&
         WriteAll(fd, made.error.data(), made.error.size());
}

bool ReceiveMade(int fd, Made* made) {
  uint64_t sizes[2];
  if (!ReadAll(fd, reinterpret_cast<char*>(sizes), sizeof sizes)) return false;
  // A PNG of a card is a few hundred kilobytes; anything past this is not what a worker sends.
  constexpr uint64_t kMost = uint64_t{1} << 31;
  if (sizes[0] > kMost || sizes[1] > kMost) return false;
  if (!ReadAll(fd, reinterpret_cast<char*>(&made->fit), sizeof made->fit)) return false;
  made->bytes.resize(sizes[0]);
  made->error.resize(sizes[1]);
  return ReadAll(fd, made->bytes.data(), made->bytes.size()) &&
         ReadAll(fd, made->error.data(), made->error.size());
}

// The worker processes of one run: their pipes' reading ends and their ids. Whatever way the run
// ends, they are gone when it has.
struct Workers {
  std::vector<int> pipes;
  std::vector<pid_t> pids;
  ~Workers() {
    for (int fd : pipes) {
      if (fd >= 0) ::close(fd);  // a worker still writing gets EPIPE and ends
    }
    for (pid_t pid : pids) {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
};

Made Attempt(const std::function<Made(size_t)>& make, size_t i) {
  try {
    return make(i);
  } catch (const std::bad_alloc&) {
    return Made{"", "out of memory"};
  }
}

}  // namespace

// Workers are processes, not threads: cairo, pango and fontconfig share caches and locks between
// the threads of a process (fifteen threads drew slower than four), and each thread would set up
// fonts of its own. The first item is made here, which sets up this process's fonts; the workers,
// forked after it, start with them. Worker w makes items 1 + w, 1 + w + n, ... in turn and sends
// each through its pipe, which holds it until this process reads it: so results wait in the
// pipes, a few per worker, and are read in order.
void InOrderOnWorkers(size_t count, int workers, const std::function<Made(size_t)>& make,
                      const std::function<void(size_t, Made&)>& take) {
  if (count == 0) return;
  Made first = Attempt(make, 0);
  take(0, first);
  const size_t rest = count - 1;
  const size_t n = std::min(rest, static_cast<size_t>(std::max(0, workers)));
  Workers pool;
  if (n >= 2) {
    std::fflush(nullptr);  // nothing buffered is written twice
    for (size_t w = 0; w < n; ++w) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) break;
      const pid_t pid = ::fork();
      if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        break;
      }
      if (pid == 0) {
        ::close(fds[0]);
        for (int fd : pool.pipes) ::close(fd);
        for (size_t i = 1 + w; i < count; i += n) {
          if (!SendMade(fds[1], Attempt(make, i))) ::_exit(1);
        }
        ::_exit(0);
      }
      ::close(fds[1]);
      // Room for a few PNGs in each pipe, so that a worker goes on drawing while this process
      // makes a group of files durable (as large as the system lets it be; the default 64 KB
      // otherwise).
      for (int size = 1 << 20; size >= 1 << 18; size /= 2) {
        if (::fcntl(fds[0], F_SETPIPE_SZ, size) >= 0) break;
      }
      pool.pipes.push_back(fds[0]);
      pool.pids.push_back(pid);
    }
  }
  const size_t started = pool.pipes.size();
  if (started < 2) {
    // No workers (one core, or fork refused): each item here, in turn.
    for (size_t i = 1; i < count; ++i) {
      Made made = Attempt(make, i);
      take(i, made);
    }
    return;
  }
  std::vector<bool> lost(started, false);
  for (size_t i = 1; i < count; ++i) {
    const size_t w = (i - 1) % started;
    Made made;
    if (lost[w] || !ReceiveMade(pool.pipes[w], &made)) {
      lost[w] = true;
      made = Made{"", "the process drawing it ended"};
    }
    take(i, made);
  }
}

void CardPngsInOrder(const std::vector<const FaceText*>& faces, double bleed, int workers,
                     const std::function<void(size_t, Made&)>& take) {
  // The art that several faces show is scaled once in each process that draws it (the workers,
  // forked after the first face, start with that face's).
  std::map<cairo_surface_t*, int> uses;
  for (const FaceText* face : faces) {
    if (face->art != nullptr) ++uses[face->art];
  }
  std::set<cairo_surface_t*> shared;
  for (const auto& [image, count] : uses) {
    if (count > 1) shared.insert(image);
  }
  ScaledArt scaled(std::move(shared));
  InOrderOnWorkers(
      faces.size(), workers,
      [&](size_t i) {
        Made made;
        made.error = RenderCardPng(*faces[i], bleed, &made.bytes, &made.fit, &scaled);
        return made;
      },
      take);
}

}  // namespace velloran::print
