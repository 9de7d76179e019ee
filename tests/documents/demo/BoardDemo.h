#pragma once
// A demo whiteboard: a top-level window holding the board view over a page
// image of its own making, with a sender that records (and prints) every
// action. The X11 test drives it with xdotool; `demo_board` shows it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "module/DocumentManager/PageBoardView.h"

namespace board_demo {

struct Action {
  std::string what;
  std::vector<long> values;
  std::u16string text;
};

class RecordingSender : public PageBoardView::IBoardSend {
 public:
  bool echo = false;
  std::vector<Action> actions;
  void SendLine(uint8_t t, int16_t w, uint32_t c, int x1, int y1, int x2, int y2) override;
  int GetPage1(int, int, int, int, int, int, int, int, int, int) override { return 0; }
  int GetPage2(int, int, int, int, int, int, int, int, int, int) override { return 0; }
  void SendMark(int x, int y) override;
  void SendText(std::u16string text, std::u16string face, int16_t h, uint32_t c, int l, int t, int r, int b) override;
  void SendErase(int x, int y, int x2, int y2) override;
  void SendScrollPos(int x, int y) override;
  void SendCursorPos(int x, int y) override;
  size_t Count(const std::string& what) const;

 private:
  void Add(Action a);
};

constexpr int kViewWidth = 800, kViewHeight = 560;

struct Demo {
  HWND main = nullptr;
  std::unique_ptr<PageBoardView::CDocumentPageBoardView> view;
  RecordingSender sender;
  std::string pagePath;
};

// Makes the window at (x, y) on the screen with the page loaded and tool 0.
Demo& Create(int x, int y, const std::string& workDir);
Demo& Get();
void Destroy();
// The demo's page: a light grid with a title band, written as a JPEG.
std::string MakePageImage(const std::string& path);

}  // namespace board_demo
