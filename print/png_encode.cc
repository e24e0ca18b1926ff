#include "print/png_encode.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// What a worker sends for each item: its number, the sizes of the bytes and of the error, the fit
// as it lies in memory (the worker is a fork of this process), then the bytes and the error.
static_assert(std::is_trivially_copyable_v<TextFit>);
bool SendMade(int fd, size_t item, const Made& made) {
  const uint64_t head[3] = {item, made.bytes.size(), made.error.size()};
  return WriteAll(fd, reinterpret_cast<const char*>(head), sizeof head) &&
         WriteAll(fd, reinterpret_cast<const char*>(&made.fit), sizeof made.fit) &&
         WriteAll(fd, made.bytes.data(), made.bytes.size()) &&
         WriteAll(fd, made.error.data(), made.error.size());
}

bool ReceiveMade(int fd, size_t item, Made* made) {
  uint64_t head[3];
  if (!ReadAll(fd, reinterpret_cast<char*>(head), sizeof head)) return false;
  // A PNG of a card is a few hundred kilobytes; anything past this is not what a worker sends.
  constexpr uint64_t kMost = uint64_t{1} << 31;
  if (head[0] != item || head[1] > kMost || head[2] > kMost) return false;
  if (!ReadAll(fd, reinterpret_cast<char*>(&made->fit), sizeof made->fit)) return false;
  made->bytes.resize(head[1]);
  made->error.resize(head[2]);
  return ReadAll(fd, made->bytes.data(), made->bytes.size()) &&
         ReadAll(fd, made->error.data(), made->error.size());
}

// Who makes each item, in memory this process and its workers share: -1 while no one does.
// Each takes the lowest item no one has taken, with one atomic exchange, so that an item is
// never made twice, and a process that is free takes the next whatever the others are doing.
constexpr int32_t kNoOne = -1;
constexpr int32_t kHere = -2;
static_assert(std::atomic<int32_t>::is_always_lock_free &&
              std::atomic<uint64_t>::is_always_lock_free);
class Claims {
 public:
  explicit Claims(size_t count) : count_(count) {
    bytes_ = sizeof(std::atomic<uint64_t>) + count * sizeof(std::atomic<int32_t>);
    void* shared =
        ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    memory_ = shared;
    lowest_ = new (shared) std::atomic<uint64_t>(1);
    owners_ = reinterpret_cast<std::atomic<int32_t>*>(static_cast<char*>(shared) +
                                                      sizeof(std::atomic<uint64_t>));
    for (size_t i = 0; i < count; ++i) new (&owners_[i]) std::atomic<int32_t>(kNoOne);
  }
  ~Claims() {
    if (memory_ != nullptr) ::munmap(memory_, bytes_);
  }
  Claims(const Claims&) = delete;
  Claims& operator=(const Claims&) = delete;
  bool ok() const { return memory_ != nullptr; }

  // The next item, from at or after the lowest not yet taken, for who; count when none is left.
  size_t TakeNext(int32_t who) {
    for (size_t i = lowest_->load(); i < count_; ++i) {
      int32_t no_one = kNoOne;
      if (owners_[i].compare_exchange_strong(no_one, who)) {
        uint64_t seen = lowest_->load();
        while (seen < i + 1 && !lowest_->compare_exchange_weak(seen, i + 1)) {
        }
        return i;
      }
    }
    return count_;
  }
  // Item i for this process unless someone has it: who has it (kHere if this process now does).
  int32_t TakeOrOwner(size_t i) {
    int32_t owner = kNoOne;
    return owners_[i].compare_exchange_strong(owner, kHere) ? kHere : owner;
  }

 private:
  size_t count_;
  size_t bytes_ = 0;
  void* memory_ = nullptr;
  std::atomic<uint64_t>* lowest_ = nullptr;
  std::atomic<int32_t>* owners_ = nullptr;
};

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
// forked after it, start with them. A worker takes the lowest item no one has, makes it, sends it
// through its pipe and takes the next, so that a card slower than the rest holds up no one; its
// items come in its pipe in the order it took them. This process takes the items in order, each
// from the pipe of the one that took it; an item no one has taken yet it makes itself, and so
// it does every item once the workers are gone. A pipe holds a few results until they are
// taken, so memory stays bounded however many items there are. An item whose worker ended
// before sending it is taken with an error.
void InOrderOnWorkers(size_t count, int workers, const std::function<Made(size_t)>& make,
                      const std::function<void(size_t, Made&)>& take) {
  if (count == 0) return;
  Made first = Attempt(make, 0);
  take(0, first);
  const size_t rest = count - 1;
  const size_t n = std::min(rest, static_cast<size_t>(std::max(0, workers)));
  Workers pool;
  Claims claims(n >= 2 ? count : 0);
  if (n >= 2 && claims.ok()) {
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
        for (size_t i = claims.TakeNext(static_cast<int32_t>(w)); i < count;
             i = claims.TakeNext(static_cast<int32_t>(w))) {
          if (!SendMade(fds[1], i, Attempt(make, i))) ::_exit(1);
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
  std::vector<bool> lost(pool.pipes.size(), false);
  // One result read into again and again: its buffer, sized for the last, is not cleared and
  // faulted in anew for each.
  Made made;
  for (size_t i = 1; i < count; ++i) {
    const int32_t owner = pool.pipes.empty() ? kHere : claims.TakeOrOwner(i);
    if (owner == kHere) {
      made = Attempt(make, i);
    } else {
      const auto w = static_cast<size_t>(owner);
      if (lost[w] || !ReceiveMade(pool.pipes[w], i, &made)) {
        lost[w] = true;
        made = Made{"", "the process drawing it ended"};
      }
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
