#include "media/CutRecording.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr uint32_t kOpenSize = 0xFFFFFFFF;  // the size the muxer writes until it closes a list
constexpr uint32_t kMaxChunk = 64u << 20;   // no picture or sound period of ours comes near
constexpr size_t kMaxStreams = 16;
constexpr uint32_t kKeyFlag = 0x10;               // idx1: a key frame
constexpr uint32_t kDeltaBit = 0x80000000u;       // standard index: not a key frame
constexpr uint32_t kHasIndexFlags = 0x10 | 0x20;  // avih: has an index, must use it
constexpr uint32_t kOdmlSpace = 260;              // the muxer's room for the OpenDML header list

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
bool Is(const uint8_t* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put64(std::vector<uint8_t>& v, uint64_t x) {
  Put32(v, uint32_t(x));
  Put32(v, uint32_t(x >> 32));
}
void PutFcc(std::vector<uint8_t>& v, const uint8_t* fcc) { v.insert(v.end(), fcc, fcc + 4); }
std::vector<uint8_t> Bytes32(uint32_t x) {
  std::vector<uint8_t> v;
  Put32(v, x);
  return v;
}

struct Stream {
  bool video = false;
  uint64_t strh = 0;  // offset of its data
  uint64_t indx = 0;  // offset of its OpenDML super index chunk; 0 when none
  uint32_t indxSize = 0;
  uint32_t scale = 1, rate = 0, blockAlign = 1;
  bool msvideo1 = false;
  int64_t count = 0;  // pictures or samples in the whole file
};

struct Chunk {
  uint64_t pos = 0;
  uint32_t size = 0;
  size_t stream = 0;
  uint8_t id[4] = {};
  bool key = true;
};

struct Header {
  uint64_t avih = 0;  // offset of its data
  uint64_t odmlJunk = 0;
  uint64_t dmlh = 0;
  std::vector<Stream> streams;
};

class Scan {
 public:
  Scan(const AviReader& read, uint64_t size) : read_(read), size_(size) {}
  bool Read(uint64_t at, void* to, size_t n) const { return at <= size_ && n <= size_ - at && read_(at, to, n); }

  // Walks the chunks of [from, to) and calls `each`(position, id, size); stops
  // at the first that does not fit.
  template <class F>
  bool Walk(uint64_t from, uint64_t to, F each) const {
    for (uint64_t pos = from; pos + 8 <= to;) {
      uint8_t h[8];
      if (!Read(pos, h, 8)) return false;
      const uint32_t n = Get32(h + 4);
      if (n > to - pos - 8) return true;
      if (!each(pos, h, n)) return true;
      pos += 8 + uint64_t(n) + (n & 1);
    }
    return true;
  }

  bool ParseStreamList(uint64_t from, uint64_t to, Header* h) const {
    Stream s;
    bool haveStrh = false;
    Walk(from, to, [&](uint64_t pos, const uint8_t* id, uint32_t n) {
      uint8_t d[56];
      if (Is(id, "strh") && n >= 56 && Read(pos + 8, d, 56)) {
        haveStrh = true;
        s.video = Is(d, "vids");
        s.strh = pos + 8;
        s.scale = std::max<uint32_t>(1, Get32(d + 20));
        s.rate = Get32(d + 24);
        if (s.video) s.msvideo1 = Is(d + 4, "MSVC") || Is(d + 4, "msvc") || Is(d + 4, "CRAM") || Is(d + 4, "cram");
      } else if (Is(id, "strf") && haveStrh && n >= 16 && Read(pos + 8, d, 20 <= n ? 20 : 16)) {
        if (s.video && n >= 20)
          s.msvideo1 =
              s.msvideo1 || Is(d + 16, "MSVC") || Is(d + 16, "msvc") || Is(d + 16, "CRAM") || Is(d + 16, "cram");
        else if (!s.video)
          s.blockAlign = std::max<uint32_t>(1, Get16(d + 12));
      } else if (Is(id, "indx") && n >= 24) {
        s.indx = pos;
        s.indxSize = n;
      }
      return true;
    });
    if (!haveStrh || h->streams.size() >= kMaxStreams) return false;
    h->streams.push_back(s);
    return true;
  }

  bool ParseHeaderList(uint64_t from, uint64_t to, Header* h) const {
    bool ok = true;
    Walk(from, to, [&](uint64_t pos, const uint8_t* id, uint32_t n) {
      uint8_t type[4];
      if (Is(id, "avih") && n >= 56) {
        h->avih = pos + 8;
      } else if (Is(id, "LIST") && n >= 4 && Read(pos + 8, type, 4)) {
        if (Is(type, "strl")) ok = ok && ParseStreamList(pos + 12, pos + 8 + n, h);
        if (Is(type, "odml"))
          Walk(pos + 12, pos + 8 + n, [&](uint64_t p, const uint8_t* i, uint32_t m) {
            if (Is(i, "dmlh") && m >= 4) h->dmlh = p + 8;
            return true;
          });
      } else if (Is(id, "JUNK") && n == kOdmlSpace) {
        h->odmlJunk = pos;
      }
      return true;
    });
    return ok && h->avih != 0 && !h->streams.empty();
  }

  // The stream of a data chunk ("00dc", "01wb", ...), or -1.
  static int StreamOf(const uint8_t* id, size_t streams) {
    if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
    const int s = (id[0] - '0') * 10 + (id[1] - '0');
    return size_t(s) < streams ? s : -1;
  }

  // The chunks of a movi list's data [from, to) up to the first that is not
  // one of its kinds; *end gets the position after the last whole one.
  bool Chunks(uint64_t from, uint64_t to, size_t streams, std::vector<Chunk>* out, uint64_t* end) const {
    *end = from;
    return Walk(from, to, [&](uint64_t pos, const uint8_t* id, uint32_t n) {
      if (n > kMaxChunk) return false;
      const int s = StreamOf(id, streams);
      if (s < 0 && !Is(id, "JUNK") && !(id[0] == 'i' && id[1] == 'x')) return false;
      if (s >= 0) {
        Chunk c;
        c.pos = pos;
        c.size = n;
        c.stream = size_t(s);
        std::memcpy(c.id, id, 4);
        out->push_back(c);
      }
      // A chunk of odd length whose pad byte did not reach the disk is
      // whole: the pad comes back with the cut.
      *end = pos + 8 + uint64_t(n) + (n & 1);
      return true;
    });
  }

  // 1 when a Microsoft Video 1 picture skips no block (a key picture), 0
  // when it skips one, -1 when it cannot be read. Blocks: a word of
  // 0x84xx-0x87xx skips, one below 0x8000 is followed by two colours (or
  // eight, when the first colour's top bit is set), any other is one colour.
  int KeyPicture(uint64_t at, uint32_t size) const {
    std::vector<uint8_t> buf;
    size_t used = 0;
    uint64_t next = at;
    const uint64_t end = at + size;
    size_t piece = 4096;
    auto have = [&](size_t n) -> int {
      while (buf.size() - used < n) {
        if (next >= end) return 0;
        buf.erase(buf.begin(), buf.begin() + std::ptrdiff_t(used));
        used = 0;
        const size_t take = size_t(std::min<uint64_t>(piece, end - next));
        const size_t old = buf.size();
        buf.resize(old + take);
        if (!Read(next, buf.data() + old, take)) return -1;
        next += take;
        piece = std::min<size_t>(piece * 2, 1 << 16);
      }
      return 1;
    };
    for (;;) {
      int r = have(2);
      if (r <= 0) return r < 0 ? -1 : 1;
      const uint8_t b = buf[used + 1];
      if (b >= 0x84 && b < 0x88) return 0;
      if (b >= 0x80) {
        used += 2;
        continue;
      }
      if ((r = have(4)) <= 0) return r < 0 ? -1 : 1;
      const size_t block = (Get16(&buf[used + 2]) & 0x8000) ? 18 : 6;
      if ((r = have(block)) <= 0) return r < 0 ? -1 : 1;
      used += block;
    }
  }

 private:
  const AviReader& read_;
  uint64_t size_;
};

void Count(std::vector<Stream>& streams, const std::vector<Chunk>& chunks) {
  for (const Chunk& c : chunks) {
    Stream& s = streams[c.stream];
    s.count += s.video ? 1 : int64_t(c.size / s.blockAlign);
  }
}

}  // namespace

bool PlanAviRepair(const AviReader& read, uint64_t size, AviRepairPlan* plan, std::string* why, uint64_t limit,
                   bool withIndex) {
  *plan = AviRepairPlan();
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  Scan scan(read, size);
  uint8_t top[12];
  if (!scan.Read(0, top, 12) || !Is(top, "RIFF") || !Is(top + 8, "AVI ")) return fail("not an AVI file");

  // The header list and the first movi list of the first RIFF.
  Header header;
  uint64_t firstMovi = 0;
  bool headerOk = false;
  scan.Walk(12, size, [&](uint64_t pos, const uint8_t* id, uint32_t n) {
    uint8_t type[4];
    if (!Is(id, "LIST") || n < 4 || !scan.Read(pos + 8, type, 4)) return true;
    if (Is(type, "hdrl")) headerOk = scan.ParseHeaderList(pos + 12, pos + 8 + n, &header);
    if (Is(type, "movi")) {
      firstMovi = pos;
      return false;
    }
    return true;
  });
  // An open movi list says a size past the end: the walk above stops at it.
  if (!firstMovi)
    for (uint64_t pos = 12; pos + 12 <= size && !firstMovi;) {
      uint8_t h[12];
      if (!scan.Read(pos, h, 12)) break;
      if (Is(h, "LIST") && Is(h + 8, "movi")) firstMovi = pos;
      const uint32_t n = Get32(h + 4);
      if (n == kOpenSize || n > size - pos - 8) break;
      pos += 8 + uint64_t(n) + (n & 1);
    }
  if (!headerOk) return fail("its header cannot be read");
  if (!firstMovi) return fail("it holds no movi list");
  const Stream* video = nullptr;
  for (const Stream& s : header.streams)
    if (s.video && !video) video = &s;
  if (!video || !video->msvideo1) return fail("it is not a recording of this program (no Microsoft Video 1 pictures)");

  // The RIFFs one after the other: whole ones are counted, the first open
  // one is the last that counts.
  struct Riff {
    uint64_t start = 0, movi = 0;
    bool open = false;
  };
  std::vector<Riff> riffs;
  std::vector<Chunk> last;  // the chunks of the open RIFF
  uint64_t dataEnd = 0;
  for (uint64_t start = 0, movi = firstMovi;;) {
    uint8_t h[12];
    if (!scan.Read(start, h, 12)) break;
    const uint32_t riffSize = Get32(h + 4);
    uint8_t m[12];
    if (!scan.Read(movi, m, 12) || !Is(m, "LIST") || !Is(m + 8, "movi")) break;
    const uint32_t moviSize = Get32(m + 4);
    Riff r{start, movi,
           riffSize == kOpenSize || riffSize > size - start - 8 || moviSize == kOpenSize ||
               moviSize > size - movi - 8 || movi + 8 + moviSize > start + 8 + riffSize};
    riffs.push_back(r);
    std::vector<Chunk> chunks;
    const uint64_t moviEnd = r.open ? std::min(size, limit) : movi + 8 + moviSize;
    if (!scan.Chunks(movi + 12, moviEnd, header.streams.size(), &chunks, &dataEnd)) return fail("it cannot be read");
    Count(header.streams, chunks);
    if (r.open) {
      last = std::move(chunks);
      break;
    }
    // the next RIFF of an OpenDML file
    start += 8 + uint64_t(riffSize) + (riffSize & 1);
    if (!scan.Read(start, h, 12) || !Is(h, "RIFF") || !Is(h + 8, "AVIX")) {
      plan->whole = true;
      break;
    }
    movi = start + 12;
  }
  if (riffs.empty()) return fail("it holds no movi list");
  plan->pictures = video->count;
  for (const Stream& s : header.streams)
    if (!s.video) plan->soundSamples = s.count;
  plan->seconds = video->rate ? double(plan->pictures) * video->scale / video->rate : 0;
  if (plan->pictures == 0) {
    plan->empty = true;
    return fail("it holds no picture");
  }
  if (plan->whole) {
    plan->dataEnd = size;
    plan->indexed = true;
    return true;
  }

  // Key pictures of the open part, for its index.
  for (Chunk& c : last) {
    if (!header.streams[c.stream].video || !withIndex) continue;
    const int key = scan.KeyPicture(c.pos + 8, c.size);
    if (key < 0) return fail("it cannot be read");
    c.key = key == 1;
  }

  const Riff& open = riffs.back();
  plan->dataEnd = dataEnd;
  plan->indexed = withIndex;
  auto patch = [&](uint64_t offset, std::vector<uint8_t> bytes) {
    plan->patches.push_back(AviRepairPlan::Patch{offset, std::move(bytes)});
  };
  for (size_t si = 0; si < header.streams.size(); ++si) {
    const Stream& s = header.streams[si];
    patch(s.strh + 32, Bytes32(uint32_t(s.count)));
    // the largest chunk, which players size their buffers by
    uint32_t largest = 0;
    for (const Chunk& c : last)
      if (c.stream == si) largest = std::max(largest, c.size);
    uint8_t old[4];
    if (largest && scan.Read(s.strh + 36, old, 4))
      patch(s.strh + 36, Bytes32(std::max(largest, riffs.size() > 1 ? Get32(old) : 0)));
  }
  if (riffs.size() == 1) {
    // Within its first RIFF: idx1 behind the movi list, offsets from the
    // list's "movi".
    if (withIndex) {
      std::vector<uint8_t>& idx = plan->append;
      idx.insert(idx.end(), {'i', 'd', 'x', '1'});
      Put32(idx, uint32_t(16 * last.size()));
      for (const Chunk& c : last) {
        PutFcc(idx, c.id);
        Put32(idx, c.key ? kKeyFlag : 0);
        Put32(idx, uint32_t(c.pos - (open.movi + 8)));
        Put32(idx, c.size);
      }
    }
    const uint64_t end = dataEnd + plan->append.size();
    patch(4, Bytes32(uint32_t(end - 8)));
    patch(open.movi + 4, Bytes32(uint32_t(dataEnd - open.movi - 8)));
    patch(header.avih + 16, Bytes32(uint32_t(plan->pictures)));
    uint8_t flags[4];
    if (!withIndex && scan.Read(header.avih + 12, flags, 4))
      patch(header.avih + 12, Bytes32(Get32(flags) & ~kHasIndexFlags));
    return true;
  }

  // A later RIFF of an OpenDML file: a standard index per stream at the end
  // of its movi list, each named in the stream's super index.
  const uint64_t base = open.movi + 8;
  for (size_t si = 0; si < header.streams.size() && withIndex; ++si) {
    const Stream& s = header.streams[si];
    std::vector<const Chunk*> mine;
    int64_t duration = 0;
    for (const Chunk& c : last)
      if (c.stream == si) {
        mine.push_back(&c);
        duration += s.video ? 1 : int64_t(c.size / s.blockAlign);
      }
    uint8_t super[24];
    if (mine.empty() || !s.indx || !scan.Read(s.indx + 8, super, 24)) continue;
    const uint32_t inUse = Get32(super + 4);
    if (inUse >= (s.indxSize - 24) / 16) continue;  // its super index is full
    const uint64_t at = dataEnd + plan->append.size();
    std::vector<uint8_t>& ix = plan->append;
    const uint8_t name[4] = {'i', 'x', uint8_t('0' + si / 10), uint8_t('0' + si % 10)};
    PutFcc(ix, name);
    Put32(ix, uint32_t(24 + 8 * mine.size()));
    ix.insert(ix.end(), {2, 0, 0, 1});  // two words an entry, an index of chunks
    Put32(ix, uint32_t(mine.size()));
    PutFcc(ix, mine.front()->id);
    Put64(ix, base);
    Put32(ix, 0);
    for (const Chunk* c : mine) {
      Put32(ix, uint32_t(c->pos + 8 - base));
      Put32(ix, c->size | (c->key ? 0 : kDeltaBit));
    }
    std::vector<uint8_t> entry;
    Put64(entry, at);
    Put32(entry, uint32_t(8 + 24 + 8 * mine.size()));
    Put32(entry, uint32_t(duration));
    patch(s.indx + 8 + 24 + 16 * uint64_t(inUse), entry);
    patch(s.indx + 8 + 4, Bytes32(inUse + 1));
  }
  const uint64_t end = dataEnd + plan->append.size();
  patch(open.start + 4, Bytes32(uint32_t(end - open.start - 8)));
  patch(open.movi + 4, Bytes32(uint32_t(end - open.movi - 8)));
  // the whole file's picture count in the OpenDML header, in the room the
  // muxer left for it
  if (header.dmlh) {
    patch(header.dmlh, Bytes32(uint32_t(plan->pictures)));
  } else if (header.odmlJunk) {
    std::vector<uint8_t> odml = {'L', 'I', 'S', 'T'};
    Put32(odml, kOdmlSpace);
    odml.insert(odml.end(), {'o', 'd', 'm', 'l', 'd', 'm', 'l', 'h'});
    Put32(odml, kOdmlSpace - 12);
    Put32(odml, uint32_t(plan->pictures));
    odml.resize(8 + kOdmlSpace, 0);
    patch(header.odmlJunk, odml);
  }
  return true;
}

void ApplyAviRepair(const AviRepairPlan& plan, std::string* file) {
  if (plan.whole) return;
  file->resize(size_t(plan.dataEnd), '\0');
  file->append(plan.append.begin(), plan.append.end());
  for (const auto& p : plan.patches)
    if (p.offset + p.bytes.size() <= file->size())
      std::memcpy(&(*file)[size_t(p.offset)], p.bytes.data(), p.bytes.size());
}

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t w = pwrite(fd, data, n, off_t(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    data += w;
    n -= size_t(w);
    at += uint64_t(w);
  }
  return true;
}

// The index first, then the header: a file whose index did not fit keeps
// the header it had.
bool Carry(int fd, const AviRepairPlan& plan) {
  if (ftruncate(fd, off_t(plan.dataEnd)) != 0) return false;
  if (!WriteAll(fd, plan.append.data(), plan.append.size(), plan.dataEnd)) return false;
  for (const auto& p : plan.patches)
    if (!WriteAll(fd, p.bytes.data(), p.bytes.size(), p.offset)) return false;
  return true;
}

bool OutOfRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// Moves `from` to `to`, or to "to (2).avi" and on when that name is taken.
bool TakeName(const std::string& from, const std::string& to, std::string* taken, std::string* why) {
  const std::filesystem::path wanted(to);
  const std::string stem = (wanted.parent_path() / wanted.stem()).string(), ext = wanted.extension().string();
  for (int n = 1; n < 100; ++n) {
    const std::string name = n == 1 ? to : stem + " (" + std::to_string(n) + ")" + ext;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      *taken = name;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) break;
    // a file system that cannot refuse to replace: looked at first
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) continue;
    if (std::rename(from.c_str(), name.c_str()) == 0) {
      *taken = name;
      return true;
    }
    break;
  }
  *why = std::string("it could not take its name: ") + std::strerror(errno);
  return false;
}

}  // namespace

bool FinishCutRecording(const std::string& path, const std::string& finalPath, FinishedRecording* out, std::string* why,
                        bool* removed) {
  if (removed) *removed = false;
  std::string reason;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = std::string("it cannot be opened: ") + std::strerror(errno);
    return false;
  }
  // A recorder holds the lock while it writes (RecordingLock): a file being
  // recorded, by this program or another, is not a file cut short.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (why)
      *why =
          errno == EWOULDBLOCK ? "it is being recorded" : std::string("it cannot be locked: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  struct stat st {};
  AviReader read = [fd](uint64_t at, void* to, size_t n) {
    auto* p = static_cast<uint8_t*>(to);
    while (n > 0) {
      const ssize_t r = pread(fd, p, n, off_t(at));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= size_t(r);
      at += uint64_t(r);
    }
    return true;
  };
  AviRepairPlan plan;
  bool ok = fstat(fd, &st) == 0 && PlanAviRepair(read, uint64_t(st.st_size), &plan, &reason);
  if (!ok && plan.empty) {
    close(fd);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (removed) *removed = !ec;
    if (why) *why = reason;
    return false;
  }
  if (ok && !plan.whole && !Carry(fd, plan)) {
    const int error = errno;
    ok = false;
    reason = std::string("it could not be written: ") + std::strerror(error);
    if (OutOfRoom(error)) {
      // Room for the index from the last chunks; without any, the counts
      // alone.
      const uint64_t cut = plan.dataEnd, room = plan.append.size() + (8u << 10);
      AviRepairPlan smaller;
      if (ftruncate(fd, off_t(cut)) == 0 && cut > room && PlanAviRepair(read, cut, &smaller, &reason, cut - room) &&
          Carry(fd, smaller)) {
        plan = smaller;
        ok = true;
      } else if (ftruncate(fd, off_t(cut)) == 0 && PlanAviRepair(read, cut, &smaller, &reason, UINT64_MAX, false) &&
                 Carry(fd, smaller)) {
        plan = smaller;
        ok = true;
      }
    }
  }
  if (ok && fsync(fd) != 0 && errno != EINVAL) {
    ok = false;
    reason = std::string("it could not be written: ") + std::strerror(errno);
  }
  close(fd);
  std::string taken;
  if (ok) ok = TakeName(path, finalPath, &taken, &reason);
  if (!ok) {
    if (why) *why = reason;
    return false;
  }
  if (out) {
    out->path = taken;
    out->seconds = plan.seconds;
    out->pictures = plan.pictures;
    out->indexed = plan.indexed;
  }
  return true;
}

int RecordingLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string RecordingFinalPath(const std::string& temporaryPath) {
  const std::string part = ".part.avi";
  if (temporaryPath.size() <= part.size() ||
      temporaryPath.compare(temporaryPath.size() - part.size(), part.size(), part) != 0)
    return {};
  return temporaryPath.substr(0, temporaryPath.size() - part.size()) + ".avi";
}

std::vector<FinishedRecording> FinishCutRecordings(const std::string& folder, std::vector<std::string>* failed,
                                                   const std::function<bool()>& stop) {
  std::vector<FinishedRecording> done;
  std::vector<std::string> cut;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code typeError;
    if (e.is_regular_file(typeError) && !RecordingFinalPath(e.path().string()).empty())
      cut.push_back(e.path().string());
  }
  std::sort(cut.begin(), cut.end());
  for (const std::string& path : cut) {
    if (stop && stop()) break;
    FinishedRecording f;
    std::string why;
    bool removed = false;
    if (FinishCutRecording(path, RecordingFinalPath(path), &f, &why, &removed))
      done.push_back(f);
    else if (failed && !removed)
      failed->push_back(path + ": " + why);
  }
  return done;
}
