/*
 * Captures camera frames on Linux and hands them to CSampleGrabberCB. It lists the V4L2 capture
 * devices, plus a synthetic camera when an environment variable asks for one, and opens a camera
 * by its listed name. BuildCaptureGraph or BuildWithCamera then settles a pixel format and size.
 * RunGraph starts the camera's own thread with SampleCB as its sink. That thread repacks each
 * frame to the program's tight layout. SampleCB thins frames to the requested rate and calls the
 * registered callback under callbackLock_. StopGraph and ReleaseGraph join the thread. Free
 * functions give frame sizes, format choice, row repacking, a numbered test pattern and its
 * reader.
 */
#include "media/CSampleGrabberCB.h"
#include "media/MediaLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "media/MediaDevices.h"
#include "platform/Thread.h"

namespace {

// Any non-empty value other than "0" adds the synthetic camera to the list.
bool SyntheticSwitchSet() {
  const char* v = std::getenv("LUMORA_SYNTHETIC_VIDEO");
  return v && *v && std::strcmp(v, "0") != 0;
}

std::mutex& SyntheticLock() {
  static std::mutex m;
  return m;
}
// SetSyntheticCameraFormats can replace this list while a synthetic camera reads it, so every
// access goes through SyntheticLock.
std::vector<int>& SyntheticFormats() {
  static std::vector<int> f = {kFormatYUY2, kFormatI420, kFormatRGB24};
  return f;
}

// Before each synthetic frame is handed on, this is called with the frame's number.
std::atomic<void (*)(uint32_t, void*)> g_observer{nullptr};
std::atomic<void*> g_observerContext{nullptr};

uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// I420 to bottom-up B, G, R rows padded to 4 bytes (BT.601, studio range).
void I420ToBottomUpBgr(const uint8_t* src, int w, int h, uint8_t* out) {
  // Rows are padded to a multiple of 4 bytes. For example, a width of 642 gives 1926 bytes,
  // rounded up to 1928.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  const uint8_t* py = src;
  const uint8_t* pu = src + size_t(w) * size_t(h);
  const uint8_t* pv = pu + size_t(w / 2) * size_t(h / 2);
  for (int y = 0; y < h; ++y) {
    // Source row y is written to output row h-1-y, so the output is bottom-up.
    uint8_t* row = out + size_t(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      int c = 298 * (py[size_t(y) * size_t(w) + size_t(x)] - 16);
      int u = pu[size_t(y / 2) * size_t(w / 2) + size_t(x / 2)] - 128;
      int v = pv[size_t(y / 2) * size_t(w / 2) + size_t(x / 2)] - 128;
      row[x * 3 + 0] = Clamp((c + 516 * u + 128) >> 8);
      row[x * 3 + 1] = Clamp((c - 100 * u - 208 * v + 128) >> 8);
      row[x * 3 + 2] = Clamp((c + 409 * v + 128) >> 8);
    }
  }
}

void I420ToYuy2(const uint8_t* src, int w, int h, uint8_t* out) {
  const uint8_t* py = src;
  const uint8_t* pu = src + size_t(w) * size_t(h);
  const uint8_t* pv = pu + size_t(w / 2) * size_t(h / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      // Each pair of pixels becomes Y0, U, Y1, V. A chroma row at y/2 serves two output rows.
      uint8_t* o = out + (size_t(y) * size_t(w) + size_t(x)) * 2;
      o[0] = py[size_t(y) * size_t(w) + size_t(x)];
      o[1] = pu[size_t(y / 2) * size_t(w / 2) + size_t(x / 2)];
      o[2] = py[size_t(y) * size_t(w) + size_t(x) + 1];
      o[3] = pv[size_t(y / 2) * size_t(w / 2) + size_t(x / 2)];
    }
}

// The synthetic camera: 30 frames per second on its own thread.
class SyntheticCamera final : public CameraSource {
 public:
  ~SyntheticCamera() override { Stop(); }
  std::vector<int> OfferedFormats() override {
    std::lock_guard<std::mutex> l(SyntheticLock());
    return SyntheticFormats();
  }
  // Accepts only an offered format and an even size up to 1920x1080. The fps is ignored because
  // Run paces itself at about 30 frames per second.
  bool SetFormat(int formatId, int width, int height, int fps) override {
    std::vector<int> offered = OfferedFormats();
    if (std::find(offered.begin(), offered.end(), formatId) == offered.end()) return false;
    if (width <= 0 || height <= 0 || width > 1920 || height > 1080 || width % 2 || height % 2) return false;
    format_ = formatId;
    width_ = width;
    height_ = height;
    (void)fps;
    return true;
  }
  bool Start(FrameSink sink) override {
    // Refused while running, or before SetFormat has set a size (width_ still 0).
    if (thread_.joinable() || width_ == 0) return false;
    stop_ = false;
    thread_ = std::thread([this, sink = std::move(sink)] {
      platform::set_current_thread_name("camera");
      Run(sink);
    });
    return true;
  }
  void Stop() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run(const FrameSink& sink) {
    // Only YUY2 and RGB24 need the out buffer. I420 frames point straight at the pattern.
    std::vector<uint8_t> i420, out(CaptureFrameBytes(format_, width_, height_));
    auto next = std::chrono::steady_clock::now();
    for (uint32_t n = 0; !stop_; ++n) {
      SyntheticPatternI420(n, width_, height_, &i420);
      const uint8_t* data = i420.data();
      if (format_ == kFormatYUY2) {
        I420ToYuy2(i420.data(), width_, height_, out.data());
        data = out.data();
      } else if (format_ == kFormatRGB24) {
        I420ToBottomUpBgr(i420.data(), width_, height_, out.data());
        data = out.data();
      }
      CaptureFrame f{data, width_, height_, CaptureFrameBytes(format_, width_, height_), format_};
      if (auto* observe = g_observer.load()) observe(n, g_observerContext.load());
      sink(f);
      // The deadline advances from the first frame, not from each wake-up, so time spent building
      // frames does not slow the rate. After a stall, sleep_until returns at once and frames come
      // back to back until the schedule is met.
      next += std::chrono::microseconds(33333);
      std::this_thread::sleep_until(next);
    }
  }

  int format_ = 0, width_ = 0, height_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct V4l2Format {
  uint32_t fourcc;
  int id;
};
// The formats the program reads from V4L2 and their own ids. BGR24 holds
// B, G, R bytes like the program's RGB24, but rows run top-down.
constexpr V4l2Format kV4l2Formats[] = {
    {V4L2_PIX_FMT_YUYV, kFormatYUY2},
    {V4L2_PIX_FMT_YUV420, kFormatI420},
    {V4L2_PIX_FMT_BGR24, kFormatRGB24},
};

// Repeats the request when a signal interrupts it.
int Xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = v4l2_ioctl(fd, request, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

class V4l2Camera final : public CameraSource {
 public:
  explicit V4l2Camera(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~V4l2Camera() override {
    Stop();
    v4l2_close(fd_);
  }
  std::vector<int> OfferedFormats() override {
    std::vector<int> out;
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Driver formats are walked until the first index that fails, capped at 64. Formats the
    // program cannot read are skipped, and the driver's order is kept.
    for (d.index = 0; Xioctl(fd_, VIDIOC_ENUM_FMT, &d) == 0 && d.index < 64; ++d.index)
      for (const auto& f : kV4l2Formats)
        if (f.fourcc == d.pixelformat) out.push_back(f.id);
    return out;
  }
  bool SetFormat(int formatId, int width, int height, int fps) override {
    uint32_t fourcc = 0;
    for (const auto& f : kV4l2Formats)
      if (f.id == formatId) fourcc = f.fourcc;
    // An id with no V4L2 fourcc cannot be asked for.
    if (!fourcc) return false;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(width);
    fmt.fmt.pix.height = uint32_t(height);
    fmt.fmt.pix.pixelformat = fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (Xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0) {
      LOG4CPLUS_WARN(MediaLog(), "camera " << path_ << ": setting the format failed: " << std::strerror(errno));
      return false;
    }
    // The driver may pick another size; the program needs the one it asked.
    if (fmt.fmt.pix.pixelformat != fourcc || int(fmt.fmt.pix.width) != width || int(fmt.fmt.pix.height) != height) {
      LOG4CPLUS_WARN(MediaLog(), "camera " << path_ << " offers " << fmt.fmt.pix.width << "x" << fmt.fmt.pix.height
                                           << " instead of " << width << "x" << height);
      return false;
    }
    format_ = formatId;
    width_ = width;
    height_ = height;
    // bytesperline can exceed the visible row when the driver pads rows. Run passes it to
    // RepackCameraRows; a 0 falls back to the tight row.
    stride_ = fmt.fmt.pix.bytesperline;
    if (fps > 0) {
      v4l2_streamparm p{};
      p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      p.parm.capture.timeperframe.numerator = 1;
      p.parm.capture.timeperframe.denominator = uint32_t(fps);
      // The result is ignored: CSampleGrabberCB::SampleCB thins frames to the requested rate
      // either way.
      Xioctl(fd_, VIDIOC_S_PARM, &p);  // a camera without rate control keeps its own; thinning still applies
    }
    return true;
  }
  bool Start(FrameSink sink) override {
    if (thread_.joinable() || width_ == 0) return false;
    v4l2_requestbuffers req{};
    // Four mapped buffers are asked for. The driver may grant a different count, and fewer than
    // two is refused.
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count < 2) {
      LOG4CPLUS_WARN(MediaLog(), "camera " << path_ << ": no streaming buffers: " << std::strerror(errno));
      return false;
    }
    // Each granted buffer is queried, mapped and queued. Any failure unmaps what was mapped so far
    // and releases the driver's buffers through Unmap(false).
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (Xioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) return Unmap(false);
      void* p = v4l2_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
      if (p == MAP_FAILED) return Unmap(false);
      maps_.push_back({p, b.length});
      if (Xioctl(fd_, VIDIOC_QBUF, &b) != 0) return Unmap(false);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
      LOG4CPLUS_WARN(MediaLog(), "camera " << path_ << ": streaming refused: " << std::strerror(errno));
      return Unmap(false);
    }
    stop_ = false;
    thread_ = std::thread([this, sink = std::move(sink)] {
      platform::set_current_thread_name("camera");
      Run(sink);
    });
    return true;
  }
  // The thread is joined before streaming stops and the buffers are unmapped, so Run never reads a
  // mapping that is gone. A camera that never started returns before touching the driver.
  void Stop() override {
    stop_ = true;
    if (!thread_.joinable()) return;
    thread_.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Xioctl(fd_, VIDIOC_STREAMOFF, &type);
    Unmap(true);
  }

 private:
  // The zero count in REQBUFS releases the driver's buffers. The argument is passed through, so
  // failure paths can end with return Unmap(false).
  bool Unmap(bool ok) {
    for (auto& m : maps_) v4l2_munmap(m.first, m.second);
    maps_.clear();
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    Xioctl(fd_, VIDIOC_REQBUFS, &req);
    return ok;
  }
  void Run(const FrameSink& sink) {
    const uint32_t tight = CaptureFrameBytes(format_, width_, height_);
    const uint32_t rowBytes = format_ == kFormatI420   ? uint32_t(width_)
                              : format_ == kFormatYUY2 ? uint32_t(width_) * 2
                                                       : uint32_t(width_) * 3;
    std::vector<uint8_t> packed(tight, 0);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms timeout lets the loop see stop_ within about that long even when no frame
      // arrives.
      int r = poll(&p, 1, 100);
      if (r <= 0) continue;
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      if (Xioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
        // The descriptor is non-blocking, so EAGAIN just means no frame is ready yet.
        if (errno == EAGAIN) continue;
        LOG4CPLUS_ERROR(MediaLog(), "camera " << path_ << " stopped delivering: " << std::strerror(errno));
        break;
      }
      const auto* src = static_cast<const uint8_t*>(maps_[b.index].first);
      // bytesused is capped at the mapping's length before the frame is read.
      const uint32_t used = std::min<uint32_t>(b.bytesused, uint32_t(maps_[b.index].second));
      const uint32_t stride = stride_ ? stride_ : rowBytes;
      // packed is reused for every frame, so the frame's data is valid only during the sink call.
      if (RepackCameraRows(format_, width_, height_, src, used, stride, packed.data())) {
        CaptureFrame f{packed.data(), width_, height_, tight, format_};
        sink(f);
      } else {
        LOG4CPLUS_WARN(MediaLog(), "camera " << path_ << " sent a short frame of " << used << " bytes; dropped");
      }
      // The buffer is queued again whether the frame was used or dropped, which keeps it
      // circulating.
      Xioctl(fd_, VIDIOC_QBUF, &b);
    }
  }
  int fd_;
  std::string path_;
  int format_ = 0, width_ = 0, height_ = 0;
  uint32_t stride_ = 0;
  std::vector<std::pair<void*, size_t>> maps_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct ListedCamera {
  std::string name;
  std::string path;  // empty: the synthetic camera
};

// Nodes named video* are sorted by length, then text, so video2 comes before video10.
std::vector<ListedCamera> ListCameras() {
  const std::string folder = VideoDeviceFolder();
  std::vector<std::string> nodes;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "video", 5) == 0) nodes.push_back(folder + "/" + e->d_name);
    closedir(d);
  }
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<ListedCamera> out;
  std::vector<std::string> names;
  for (const auto& path : nodes) {
    // Each node is opened only to read its capabilities and is closed straight away.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    bool ok = ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    close(fd);
    // When the driver reports device_caps, those describe this node rather than the whole device.
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!ok || !(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
    // The card name need not end in a NUL, so strnlen bounds it by the field's size.
    std::string name(reinterpret_cast<const char*>(cap.card),
                     strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    names.push_back(name);
    out.push_back({name, path});
  }
  // names and out were filled together, so index i refers to the same camera in both.
  names = DisambiguateCameraNames(names);
  for (size_t i = 0; i < out.size(); ++i) out[i].name = names[i];
  if (SyntheticSwitchSet()) out.push_back({kSyntheticCameraName, ""});
  return out;
}

}  // namespace

// Copies camera rows of width `stride` into tight rows. RGB24 rows are also flipped bottom-up and
// padded to 4 bytes. Returns false on a bad size or when used is too short. Example: I420 at
// 640x480 with stride 640 needs 640 x 480 + 320 x 240 x 2 = 460800 bytes.
bool RepackCameraRows(int formatId, int width, int height, const uint8_t* src, uint32_t used, uint32_t stride,
                      uint8_t* out) {
  const int h = height;
  const uint32_t rowBytes = formatId == kFormatI420   ? uint32_t(width)
                            : formatId == kFormatYUY2 ? uint32_t(width) * 2
                                                      : uint32_t(width) * 3;
  if (width <= 0 || height <= 0 || stride < rowBytes) return false;
  if (formatId == kFormatI420) {
    // The chroma planes have half the luma stride.
    uint64_t need = uint64_t(stride) * uint64_t(h) + uint64_t(stride / 2) * uint64_t(h / 2) * 2;
    if (need > used) return false;
    for (int y = 0; y < h; ++y) std::memcpy(out + size_t(y) * rowBytes, src + size_t(y) * stride, rowBytes);
    const uint8_t* cs = src + size_t(stride) * size_t(h);
    uint8_t* co = out + size_t(rowBytes) * size_t(h);
    // The U and V planes sit back to back with h/2 rows each, so h half-width rows cover both
    // planes.
    for (int y = 0; y < h; ++y)  // U then V rows, h/2 each
      std::memcpy(co + size_t(y) * (rowBytes / 2), cs + size_t(y) * (stride / 2), rowBytes / 2);
    return true;
  }
  // The last row needs only its own bytes, not a full stride, so a buffer that ends right after
  // the picture still passes.
  if (uint64_t(stride) * uint64_t(h - 1) + rowBytes > used) return false;
  // RGB24 rows of the program are padded to 4 bytes and run bottom-up.
  const size_t outStride = formatId == kFormatRGB24 ? (size_t(rowBytes) + 3) & ~size_t(3) : rowBytes;
  for (int y = 0; y < h; ++y) {
    int dst = formatId == kFormatRGB24 ? h - 1 - y : y;
    std::memcpy(out + size_t(dst) * outStride, src + size_t(y) * stride, rowBytes);
  }
  return true;
}

// At 640x480 this gives 460800 for I420, 614400 for YUY2 and 921600 for RGB24, whose 1920-byte row
// is already a multiple of 4. An unknown format or empty size gives 0.
uint32_t CaptureFrameBytes(int formatId, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  uint64_t px = uint64_t(width) * uint64_t(height);
  switch (formatId) {
    case kFormatI420:
      return uint32_t(px * 3 / 2);
    case kFormatYUY2:
      return uint32_t(px * 2);
    case kFormatRGB24:
      return uint32_t(((uint64_t(width) * 3 + 3) & ~uint64_t(3)) * uint64_t(height));
    default:
      return 0;
  }
}

// The requested format wins if the camera offers it. Otherwise the first offered of YUY2, I420 and
// RGB24 is used. For example, requested I420 with {RGB24, YUY2} offered gives YUY2; nothing usable
// gives -1.
int ChooseCaptureFormat(const std::vector<int>& offered, int requested) {
  auto has = [&](int id) { return std::find(offered.begin(), offered.end(), id) != offered.end(); };
  if ((requested == kFormatYUY2 || requested == kFormatI420 || requested == kFormatRGB24) && has(requested))
    return requested;
  for (int id : {int(kFormatYUY2), int(kFormatI420), int(kFormatRGB24)})
    if (has(id)) return id;
  return -1;
}

void SetSyntheticCaptureObserver(void (*observer)(uint32_t, void*), void* context) {
  // The context is stored before the observer, so a camera thread that loads the new observer also
  // loads its context.
  g_observerContext = context;
  g_observer = observer;
}

void SetSyntheticCameraFormats(const std::vector<int>& formats) {
  std::lock_guard<std::mutex> l(SyntheticLock());
  SyntheticFormats() = formats;
}

void SyntheticPatternI420(uint32_t frameNumber, int w, int h, std::vector<uint8_t>* out) {
  // White, yellow, cyan, green, magenta, red, blue, black (BT.601, 75%).
  static const uint8_t kY[8] = {180, 162, 131, 112, 84, 65, 35, 16};
  static const uint8_t kU[8] = {128, 44, 156, 72, 184, 100, 212, 128};
  static const uint8_t kV[8] = {128, 142, 44, 58, 198, 212, 114, 128};
  out->assign(size_t(w) * size_t(h) * 3 / 2, 0);
  uint8_t* py = out->data();
  uint8_t* pu = py + size_t(w) * size_t(h);
  uint8_t* pv = pu + size_t(w / 2) * size_t(h / 2);
  // Eight vertical bars move 2 pixels to the left each frame. With w = 640 and frame 0, x = 80
  // falls in bar 80 x 8 / 640 = 1. Taking the frame number modulo 100000 keeps the sum within int.
  auto bar = [&](int x) { return ((x + 2 * int(frameNumber % 100000)) * 8 / std::max(w, 1)) % 8; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) py[size_t(y) * size_t(w) + size_t(x)] = kY[bar(x)];
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      pu[size_t(y) * size_t(w / 2) + size_t(x)] = kU[bar(2 * x)];
      pv[size_t(y) * size_t(w / 2) + size_t(x)] = kV[bar(2 * x)];
    }
  // Ten 16x16 luma blocks along the top left carry the frame number's low 10 bits, most
  // significant first, bright for 1 and dark for 0. Their chroma is neutral. Blocks are drawn only
  // where they fit.
  for (int bit = 0; bit < 10 && (bit + 1) * 16 <= w && h >= 16; ++bit) {
    bool one = (frameNumber >> (9 - bit)) & 1;
    for (int y = 0; y < 16; ++y)
      for (int x = bit * 16; x < bit * 16 + 16; ++x) py[size_t(y) * size_t(w) + size_t(x)] = one ? 235 : 16;
    for (int y = 0; y < 8; ++y)
      for (int x = bit * 8; x < bit * 8 + 8; ++x) {
        pu[size_t(y) * size_t(w / 2) + size_t(x)] = 128;
        pv[size_t(y) * size_t(w / 2) + size_t(x)] = 128;
      }
  }
}

// Only the middle 8x8 of each block is read, away from edges that encoding blurs. A mean above 180
// reads as 1 and below 70 as 0. Anything between makes the whole number unreadable (-1). Frame 5
// reads back as 5; frame 1029 reads back as 5 too, since only 10 bits are kept.
int ReadPatternNumber(const uint8_t* i420, int w, int h) {
  if (w < 160 || h < 16) return -1;
  int n = 0;
  for (int bit = 0; bit < 10; ++bit) {
    int sum = 0;
    for (int y = 4; y < 12; ++y)
      for (int x = bit * 16 + 4; x < bit * 16 + 12; ++x) sum += i420[size_t(y) * size_t(w) + size_t(x)];
    int mean = sum / 64;
    if (mean > 180)
      n = n * 2 + 1;
    else if (mean < 70)
      n = n * 2;
    else
      return -1;
  }
  return n;
}

std::vector<std::string> DisambiguateCameraNames(const std::vector<std::string>& driverNames) {
  std::vector<std::string> out;
  std::map<std::string, int> seen;
  for (const auto& name : driverNames) {
    // The first camera keeps its driver name. For example, three "Cam" become "Cam", "Cam (2)" and
    // "Cam (3)".
    int n = ++seen[name];
    out.push_back(n > 1 ? name + " (" + std::to_string(n) + ")" : name);
  }
  return out;
}

std::vector<std::string> ListCameraNames() {
  std::vector<std::string> out;
  for (auto& c : ListCameras()) out.push_back(c.name);
  return out;
}

// The synthetic name opens the synthetic camera without listing. An empty name takes the first
// listed camera. A name that is not listed, or a node that fails to open, gives nullptr.
std::unique_ptr<CameraSource> OpenCamera(const std::string& name) {
  if (name == kSyntheticCameraName) return std::make_unique<SyntheticCamera>();
  for (auto& c : ListCameras()) {
    if (!name.empty() && c.name != name) continue;
    if (c.path.empty()) return std::make_unique<SyntheticCamera>();
    int fd = v4l2_open(c.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      LOG4CPLUS_WARN(MediaLog(), "camera " << c.path << " cannot be opened: " << std::strerror(errno));
      return nullptr;
    }
    return std::make_unique<V4l2Camera>(fd, c.path);
  }
  return nullptr;
}

std::vector<std::string>& CameraNameList() {
  static std::vector<std::string> list;
  return list;
}

// Appends to the shared list. Entries from earlier calls stay.
int EnumVideoCaptureDeviceNames() {
  for (auto& n : ListCameraNames()) CameraNameList().push_back(n);
  return 0;
}

CSampleGrabberCB::CSampleGrabberCB() : clock_(&platform::system_clock()) {}

CSampleGrabberCB::~CSampleGrabberCB() { ReleaseGraph(); }

// Returns -1 when no camera matches the name, -2 when no usable format is accepted, and 0 on
// success.
int CSampleGrabberCB::BuildCaptureGraph(const std::string& cameraName, int formatId, int width, int height, int fps) {
  ReleaseGraph();
  std::unique_ptr<CameraSource> camera = OpenCamera(cameraName);
  if (!camera) {
    LOG4CPLUS_WARN(MediaLog(), (cameraName.empty() ? std::string("no camera was found; video capture is off")
                                                   : "camera \"" + cameraName + "\" was not found"));
    return -1;
  }
  return BuildWithCamera(std::move(camera), formatId, width, height, fps);
}

int CSampleGrabberCB::BuildWithCamera(std::unique_ptr<CameraSource> camera, int formatId, int width, int height,
                                      int fps) {
  // This also clears the frame callback, so SetFrameCallback must come after building.
  ReleaseGraph();
  // On failure the camera is destroyed here and the grabber is left without one.
  if (!camera || !SetCaptureFormat(camera.get(), formatId, width, height, fps)) return -2;
  camera_ = std::move(camera);
  return 0;
}

bool CSampleGrabberCB::SetCaptureFormat(CameraSource* camera, int formatId, int width, int height, int fps) {
  std::vector<int> offered = camera->OfferedFormats();
  int first = ChooseCaptureFormat(offered, formatId);
  if (first < 0) {
    LOG4CPLUS_WARN(MediaLog(), "the camera offers none of YUY2, I420 and RGB24; video capture is off");
    return false;
  }
  width_ = width;
  height_ = height;
  fps_ = fps;
  // For example, fps 15 gives a minimum interval of 66.7 ms. An fps of 0 or less turns thinning
  // off.
  minInterval_ = fps > 0 ? 1000.0 / fps : 0;
  // The chosen format first, then the other usable ones in preference order.
  std::vector<int> order = {first};
  for (int id : {int(kFormatYUY2), int(kFormatI420), int(kFormatRGB24)})
    if (id != first && std::find(offered.begin(), offered.end(), id) != offered.end()) order.push_back(id);
  // The V4L2 camera refuses a format when its driver changes the size, so the next format in the
  // order is tried.
  for (int id : order)
    if (camera->SetFormat(id, width, height, fps)) {
      formatId_ = id;
      return true;
    }
  LOG4CPLUS_WARN(MediaLog(),
                 "the camera accepts no usable format at " << width << "x" << height << "; video capture is off");
  return false;
}

bool CSampleGrabberCB::RunGraph() {
  if (!camera_) return false;
  if (running_) return true;
  // The camera's thread calls SampleCB through this lambda for every frame.
  if (!camera_->Start([this](const CaptureFrame& f) { SampleCB(f); })) {
    LOG4CPLUS_WARN(MediaLog(), "Could not run graph");
    return false;
  }
  running_ = true;
  return true;
}

// The camera and its format are kept, so RunGraph can start it again.
void CSampleGrabberCB::StopGraph() {
  if (!camera_ || !running_) return;
  camera_->Stop();
  running_ = false;
}

void CSampleGrabberCB::ReleaseGraph() {
  if (camera_) {
    // The camera's thread is joined before the camera is destroyed. Only then is the thinning
    // state reset, and no frame can be arriving by then.
    camera_->Stop();
    running_ = false;
    camera_.reset();
  }
  std::lock_guard<std::mutex> l(callbackLock_);
  callback_ = nullptr;
  context_ = nullptr;
  nextDue_ = 0;
  delivered_ = false;
  minInterval_ = 0;
}

void CSampleGrabberCB::SetFrameCallback(FrameCallback callback, void* context) {
  std::lock_guard<std::mutex> l(callbackLock_);
  callback_ = callback;
  context_ = context;
}

void CSampleGrabberCB::SampleCB(const CaptureFrame& frame) {
  if (!frame.data) return;
  if (fps_ > 0 && minInterval_ > 0) {
    // Frames are due on a schedule of the requested rate, with a little
    // slack for the millisecond timer: comparing each frame with the last
    // one alone turns 15 of a 30 fps camera into 10 (33 + 33 < 66.7).
    const double now = double(clock_->now_ms());
    // Example with a 30 fps camera at 15 fps: frames arrive at 0, 33, 67, 100 and 133 ms. The
    // frame at 0 is sent and 66.7 becomes due. 33 is dropped. 67 is sent and 133.3 becomes due.
    // 100 is dropped. 133 is 0.3 ms early and passes only through kThinSlackMs. So every second
    // frame is sent.
    if (delivered_ && now + kThinSlackMs < nextDue_) return;
    // A frame more than one interval past its due time (after a gap) restarts the schedule from
    // now, instead of letting frames through back to back to catch up.
    nextDue_ = delivered_ && now - nextDue_ < minInterval_ ? nextDue_ + minInterval_ : now + minInterval_;
    delivered_ = true;
  }
  // The callback is called under the lock on the camera thread. SetFrameCallback and ReleaseGraph
  // therefore wait until a running call returns.
  std::lock_guard<std::mutex> l(callbackLock_);
  if (callback_) callback_(this, frame, context_);
}
