/*
 * Turns one camera frame into a picture of B, G, R bytes whose rows run bottom to top, and writes
 * that picture out as an image file. ToRGB24 checks the size and length, then sizes the picture
 * and picks one of three converters by type. SaveJpeg reads the picture back top-down into a
 * platform::Image. SnapshotPathUnder finds the file path for a snapshot in a snapshot folder that
 * is private to the user.
 */
#include "media/CFrameConverter.h"
#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/appdata.h"
#include "platform/gfx/Image.h"

namespace {

// Fixed-point sums can fall below 0 or rise above 255 after the shift, so every channel goes
// through this.
uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void CFrameConverter::ToRGB24(const uint8_t* frame, uint32_t length, int height, int width, int type) {
  // An unknown type returns before the clear, so the last picture and its size stay as they were.
  if (type < 0 || type > 2) return;
  picture_.clear();
  width_ = width;
  height_ = height;
  // I420 halves the chroma in both directions and YUY2 shares chroma between pixel pairs, so odd
  // sizes are refused. Width and height are also capped at 4096.
  if (!frame || width <= 0 || height <= 0 || width % 2 || height % 2 || width > 4096 || height > 4096) {
    LOG4CPLUS_WARN(MediaLog(), "snapshot of a " << width << "x" << height << " frame refused");
    width_ = height_ = 0;
    return;
  }
  const uint64_t px = uint64_t(width) * uint64_t(height);
  // For 640x480, the frame needs 921600 bytes as RGB24, 460800 as I420 and 614400 as YUY2. The
  // picture is always 921600, with no row padding.
  const uint64_t need = type == 0 ? px * 3 : type == 1 ? px * 3 / 2 : px * 2;
  if (length < need) {
    LOG4CPLUS_WARN(MediaLog(), "snapshot frame of " << length << " bytes is shorter than " << need << "; refused");
    width_ = height_ = 0;
    return;
  }
  // The length check above guarantees the frame holds at least picture_.size() bytes for
  // CopyRGB24.
  picture_.assign(size_t(px * 3), 0);
  if (type == 0)
    CopyRGB24(frame);
  else if (type == 1)
    ConvertI420(frame);
  else
    ConvertYUY2(frame);
}

void CFrameConverter::CopyRGB24(const uint8_t* frame) { std::memcpy(picture_.data(), frame, picture_.size()); }

void CFrameConverter::ConvertYUY2(const uint8_t* frame) {
  const int w = width_, h = height_;
  for (int r = 0; r < h; ++r) {
    const uint8_t* s = frame + size_t(r) * size_t(w) * 2;
    // Source row r lands in picture row h-1-r, so the picture is stored bottom-up.
    uint8_t* o = picture_.data() + size_t(h - 1 - r) * size_t(w) * 3;
    for (int x = 0; x < w; x += 2, s += 4) {
      // Each 4-byte group (Y0, U, Y1, V) gives two pixels that share U and V.
      const int u = s[1] - 128, v = s[3] - 128;
      for (int k = 0; k < 2; ++k) {
        // Worked example: Y 235 with U = V = 128 gives c = 298 x 219 = 65262, and (65262 + 128) >>
        // 8 = 255 in every channel. Blue is written first.
        const int c = 298 * ((k ? s[2] : s[0]) - 16);
        *o++ = Clamp((c + 516 * u + 128) >> 8);
        *o++ = Clamp((c - 100 * u - 208 * v + 128) >> 8);
        *o++ = Clamp((c + 409 * v + 128) >> 8);
      }
    }
  }
}

void CFrameConverter::ConvertI420(const uint8_t* frame) {
  // The per-byte products are precomputed in 16-bit fixed point. Each pixel then takes only
  // lookups, adds and one shift.
  int ty[256], rv[256], gv[256], gu[256], bu[256];
  for (int i = 0; i < 256; ++i) {
    ty[i] = 76309 * (i - 16);
    rv[i] = 104597 * (i - 128);
    gv[i] = 53279 * (i - 128);
    gu[i] = 25675 * (i - 128);
    bu[i] = 132201 * (i - 128);
  }
  uint8_t clampTable[1024];
  for (int i = 0; i < 1024; ++i) clampTable[i] = Clamp(i - 384);
  // The table covers sums from -384 to 639. Anything beyond that is pinned to the table's ends.
  auto clamp = [&](int v) { return clampTable[std::min(std::max(v + 384, 0), 1023)]; };
  const int w = width_, h = height_;
  const uint8_t* py = frame;
  const uint8_t* pu = frame + size_t(w) * size_t(h);
  const uint8_t* pv = pu + size_t(w / 2) * size_t(h / 2);
  for (int r = 0; r < h; ++r) {
    uint8_t* o = picture_.data() + size_t(h - 1 - r) * size_t(w) * 3;
    for (int x = 0; x < w; ++x) {
      const int y = ty[py[size_t(r) * size_t(w) + size_t(x)]];
      const int u = pu[size_t(r / 2) * size_t(w / 2) + size_t(x / 2)];
      const int v = pv[size_t(r / 2) * size_t(w / 2) + size_t(x / 2)];
      // Rounded: truncating 76309 x 219 >> 16 would make white 254.
      *o++ = clamp((y + bu[u] + 32768) >> 16);
      *o++ = clamp((y - gv[v] - gu[u] + 32768) >> 16);
      *o++ = clamp((y + rv[v] + 32768) >> 16);
    }
  }
}

bool CFrameConverter::SaveJpeg(const std::string& path) const {
  if (picture_.empty() || width_ <= 0 || height_ <= 0) return false;
  platform::Image img;
  img.Create(width_, height_);
  for (int y = 0; y < height_; ++y) {
    // The picture is bottom-up, so image row y comes from picture row height-1-y.
    const uint8_t* s = picture_.data() + size_t(height_ - 1 - y) * size_t(width_) * 3;
    uint32_t* row = img.Row(y);
    // Each pixel is packed opaque, with R in bits 16 to 23, G in bits 8 to 15 and B in bits 0 to
    // 7.
    for (int x = 0; x < width_; ++x, s += 3) row[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
  }
  int rc = img.Save(path);
  if (rc != 0) LOG4CPLUS_WARN(MediaLog(), "snapshot not saved to " << path << " (" << rc << ")");
  return rc == 0;
}

std::string SnapshotPathUnder(const std::string& dataDir) {
  std::string dir = dataDir + "snapshots";
  // A folder that already exists is accepted here and checked below.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    LOG4CPLUS_WARN(MediaLog(), "snapshot folder " << dir << " cannot be made: " << std::strerror(errno));
    return "";
  }
  // Only a real folder of this user, closed to others, is used.
  struct stat st;
  // lstat does not follow links, so a symbolic link in the folder's place fails S_ISDIR and is
  // refused. The folder must also be owned by the effective user.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    LOG4CPLUS_WARN(MediaLog(), "snapshot folder " << dir << " is not a folder of this user; not used");
    return "";
  }
  // Group and other permission bits are stripped. If chmod fails, no path is given.
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return "";
  return dir + "/1.jpg";
}

// The empty string returned on failure passes straight through to the caller.
std::string GetSnapshotTempPath() { return SnapshotPathUnder(platform::data_dir()); }
