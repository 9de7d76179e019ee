#pragma once
// What a web view shows while no engine can: a line saying so and a link
// that opens the address in the desktop's browser.
#include <functional>
#include <string>

#include "platform/msg/WindowMessage.h"

namespace platform {

class WebPlaceholder {
 public:
  // `open` runs when the link is clicked.
  explicit WebPlaceholder(std::function<void()> open) : open_(std::move(open)) {}
  ~WebPlaceholder();
  // Shows the placeholder over the host's client area (made on first use).
  void Show(HWND host);
  void Hide();
  void Fit();
  HWND Window() const { return hwnd_; }
  // The link's rectangle in the placeholder's client coordinates.
  RECT LinkRect() const;

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();
  HWND hwnd_ = nullptr;
  HWND host_ = nullptr;
  std::function<void()> open_;
};

}  // namespace platform
