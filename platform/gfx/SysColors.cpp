// The system colours in the program's blue-and-white look and their stock
// brushes.
#include "platform/gfx/SysColors.h"

#include <array>
#include <memory>

#include "platform/gfx/GdiObjects.h"

using namespace platform;

namespace {

constexpr int kColorCount = 31;

// Light neutral faces, the skin's blue for selection and focus.
constexpr std::array<COLORREF, kColorCount> kColors = {
    RGB(232, 236, 242),  // scroll bar
    RGB(40, 80, 140),    // desktop
    RGB(38, 120, 214),   // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(255, 255, 255),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(30, 30, 30),     // menu text
    RGB(30, 30, 30),     // window text
    RGB(255, 255, 255),  // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // app workspace
    RGB(38, 120, 214),   // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 242, 245),  // button face
    RGB(160, 166, 175),  // button shadow
    RGB(150, 150, 150),  // grey text
    RGB(30, 30, 30),     // button text
    RGB(67, 78, 84),     // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 110, 118),  // dark shadow
    RGB(227, 230, 235),  // light
    RGB(30, 30, 30),     // info text
    RGB(244, 249, 255),  // info background
    RGB(0, 0, 0),        // (unused index 25)
    RGB(0, 102, 204),    // hot light
    RGB(185, 209, 234),  // gradient active caption
    RGB(215, 228, 242),  // gradient inactive caption
    RGB(38, 120, 214),   // menu highlight
    RGB(240, 242, 245),  // menu bar
};

struct SysBrushes {
  std::array<HBRUSH, kColorCount> brushes{};
  SysBrushes() {
    for (int i = 0; i < kColorCount; ++i) {
      auto b = std::make_shared<BrushObject>();
      b->color = kColors[static_cast<size_t>(i)];
      b->stock = true;
      brushes[static_cast<size_t>(i)] = reinterpret_cast<HBRUSH>(GdiTable::Instance().Insert(b));
    }
  }
};

SysBrushes& Brushes() {
  static auto* b = new SysBrushes();
  return *b;
}

}  // namespace

COLORREF GetSysColor(int index) {
  if (index < 0 || index >= kColorCount) return 0;
  return kColors[static_cast<size_t>(index)];
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kColorCount) return nullptr;
  return Brushes().brushes[static_cast<size_t>(index)];
}
