// Reads the screen back from the X server on a connection of its own: only
// the asked rectangle travels, through a shared-memory segment when the
// server offers MIT-SHM (a local server does), else in the request's reply.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "platform/gui/ScreenReader.h"

namespace platform {
namespace {

class X11ScreenReader final : public ScreenReader {
 public:
  explicit X11ScreenReader(Display* d) : display_(d), root_(DefaultRootWindow(d)) {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    useShm_ = XShmQueryExtension(d) && XShmQueryVersion(d, &major, &minor, &pixmaps);
  }
  ~X11ScreenReader() override {
    DropShm();
    XCloseDisplay(display_);
  }

  bool AnyThread() const override { return true; }
  const char* Method() const override { return useShm_ ? "MIT-SHM" : "XGetImage"; }

  bool Read(const RECT& area, std::uint32_t* pixels, int stride) override {
    const int aw = area.right - area.left, ah = area.bottom - area.top;
    if (aw <= 0 || ah <= 0) return false;
    const int sw = DisplayWidth(display_, DefaultScreen(display_));
    const int sh = DisplayHeight(display_, DefaultScreen(display_));
    // The server reads only inside the root window; the rest stays black.
    const RECT clip{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, sw),
                    std::min<LONG>(area.bottom, sh)};
    const bool whole =
        clip.left == area.left && clip.top == area.top && clip.right == area.right && clip.bottom == area.bottom;
    if (!whole)
      for (int y = 0; y < ah; ++y) std::fill_n(pixels + static_cast<size_t>(y) * stride, aw, 0xFF000000u);
    const int cw = clip.right - clip.left, ch = clip.bottom - clip.top;
    if (cw <= 0 || ch <= 0) return true;
    std::uint32_t* dst = pixels + static_cast<size_t>(clip.top - area.top) * stride + (clip.left - area.left);
    if (useShm_ && ReadShm(clip, cw, ch, dst, stride)) return true;
    if (useShm_) {
      // A server that refused the segment (another host, a sandbox) answers
      // the plain request all the same.
      log_line(LogLevel::Warning, "screen reader: MIT-SHM refused, reading the screen through XGetImage");
      DropShm();
      useShm_ = false;
    }
    XImage* image = XGetImage(display_, root_, clip.left, clip.top, static_cast<unsigned>(cw),
                              static_cast<unsigned>(ch), AllPlanes, ZPixmap);
    if (!image) {
      if (!failed_) log_line(LogLevel::Warning, "screen reader: the X server did not return the screen's pixels");
      failed_ = true;
      return false;
    }
    Copy(image, cw, ch, dst, stride);
    XDestroyImage(image);
    return true;
  }

 private:
  bool ReadShm(const RECT& clip, int cw, int ch, std::uint32_t* dst, int stride) {
    if (!shmImage_ || shmImage_->width != cw || shmImage_->height != ch) {
      DropShm();
      Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
      const unsigned depth = static_cast<unsigned>(DefaultDepth(display_, DefaultScreen(display_)));
      shmImage_ = XShmCreateImage(display_, visual, depth, ZPixmap, nullptr, &shm_, static_cast<unsigned>(cw),
                                  static_cast<unsigned>(ch));
      if (!shmImage_) return false;
      shm_.shmid =
          shmget(IPC_PRIVATE, static_cast<size_t>(shmImage_->bytes_per_line) * shmImage_->height, IPC_CREAT | 0600);
      if (shm_.shmid < 0) return false;
      shm_.shmaddr = shmImage_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
      if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
        shm_.shmaddr = shmImage_->data = nullptr;
        return false;
      }
      shm_.readOnly = False;
      if (!XShmAttach(display_, &shm_)) return false;
      XSync(display_, False);
      attached_ = true;
      // Marked for removal now: the segment goes with the last detach, even
      // when the program does not end cleanly.
      shmctl(shm_.shmid, IPC_RMID, nullptr);
      removed_ = true;
    }
    // The server lays the rows out by the request's width: the segment is
    // made anew whenever the area's size changes.
    if (!XShmGetImage(display_, root_, shmImage_, clip.left, clip.top, AllPlanes)) return false;
    Copy(shmImage_, cw, ch, dst, stride);
    return true;
  }

  static void Copy(XImage* image, int cw, int ch, std::uint32_t* dst, int stride) {
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < ch; ++y) {
      std::uint32_t* row = dst + static_cast<size_t>(y) * stride;
      if (direct) {
        const auto* src =
            reinterpret_cast<const std::uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
        for (int x = 0; x < cw; ++x) row[x] = src[x] | 0xFF000000u;
      } else {
        for (int x = 0; x < cw; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) | 0xFF000000u;
      }
    }
  }

  void DropShm() {
    if (attached_) {
      XShmDetach(display_, &shm_);
      XSync(display_, False);
      attached_ = false;
    }
    if (shm_.shmaddr) shmdt(shm_.shmaddr);
    if (shm_.shmid >= 0 && !removed_) shmctl(shm_.shmid, IPC_RMID, nullptr);
    removed_ = false;
    shm_ = XShmSegmentInfo{};
    shm_.shmid = -1;
    if (shmImage_) {
      // The segment and its record are ours, not the image's to free.
      shmImage_->data = nullptr;
      shmImage_->obdata = nullptr;
      XDestroyImage(shmImage_);
      shmImage_ = nullptr;
    }
  }

  Display* display_;
  Window root_;
  bool useShm_ = false;
  bool failed_ = false;
  XShmSegmentInfo shm_{0, -1, nullptr, False};
  XImage* shmImage_ = nullptr;
  bool attached_ = false;
  bool removed_ = false;
};

}  // namespace

std::unique_ptr<ScreenReader> MakeX11ScreenReader(const std::string& displayName) {
  if (displayName.empty()) return nullptr;
  Display* d = XOpenDisplay(displayName.c_str());
  if (!d) {
    log_line(LogLevel::Warning, "screen reader: cannot open the display " + displayName);
    return nullptr;
  }
  return std::make_unique<X11ScreenReader>(d);
}

}  // namespace platform
