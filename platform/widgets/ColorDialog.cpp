// The colour dialog: 48 basic colours, the program's 16 custom colours, a
// red/green/blue mixer and a preview. Arrows walk the basic colours, Enter
// or a double click chooses, "A" adds the mixed colour to the custom ones.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/gui/GuiSystem.h"
#include "platform/widgets/PlainDialog.h"

namespace platform {

// Six rows from light tints to deep shades of eight hues (the last a grey
// ramp): the palette a teacher picks pens and text colours from.
const std::array<COLORREF, 48>& ColorDialogBasicColors() {
  // Built once by the lambda on first call and kept in a function-local static, so every caller
  // shares one array; columns 0 to 6 of each eight-wide row hold hues and column 7 a grey.
  static const std::array<COLORREF, 48> palette = [] {
    std::array<COLORREF, 48> p{};
    const double hues[7] = {0, 30, 55, 120, 180, 220, 285};
    // Rows pair one saturation with one value: the first three raise saturation at full
    // brightness, and the last three lower brightness at full saturation.
    const double sat[6] = {0.25, 0.5, 0.85, 1.0, 1.0, 1.0};
    const double val[6] = {1.0, 1.0, 1.0, 0.85, 0.6, 0.35};
    for (int row = 0; row < 6; ++row) {
      for (int col = 0; col < 7; ++col) {
        // HSV to RGB: h is the hue in 60-degree sectors, i the sector, f the fraction into it, and
        // a, b, c the levels mixed with v. Example hue 30 in row 0 (s 0.25, v 1): h 0.5, i 0, f
        // 0.5, a 0.75, c 0.875, so case 0 gives RGB(255, 223, 191).
        const double h = hues[col] / 60.0, s = sat[row], v = val[row];
        const int i = static_cast<int>(h) % 6;
        const double f = h - std::floor(h);
        const double a = v * (1 - s), b = v * (1 - s * f), c = v * (1 - s * (1 - f));
        double r, g, bl;
        switch (i) {
          case 0:
            r = v, g = c, bl = a;
            break;
          case 1:
            r = b, g = v, bl = a;
            break;
          case 2:
            r = a, g = v, bl = c;
            break;
          case 3:
            r = a, g = b, bl = v;
            break;
          case 4:
            r = c, g = a, bl = v;
            break;
          default:
            r = v, g = a, bl = b;
            break;
        }
        p[static_cast<size_t>(row * 8 + col)] =
            RGB(static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
                static_cast<int>(std::lround(bl * 255)));
      }
      // Greys step down 51 per row: 255, 204, 153, 102, 51, then black in row 5.
      const int grey = 255 - row * 51;
      p[static_cast<size_t>(row * 8 + 7)] = RGB(grey, grey, grey);
    }
    return p;
  }();
  return palette;
}

namespace {

constexpr int kCell = 22;  // swatch pitch
// Drawn size of a swatch; the other 4 pixels of each 22-pixel pitch are the gap between swatches.
constexpr int kSwatch = 18;
constexpr int kSliderWidth = 150;

class ColorDialog final : public PlainDialog {
 public:
  // custom, when given, must point at 16 colours; otherwise the custom swatches stay zero (black).
  // The selection starts on the first basic swatch equal to start, else -1.
  ColorDialog(COLORREF start, const COLORREF* custom) : color_(start) {
    if (custom) std::copy(custom, custom + 16, custom_.begin());
    const auto& basic = ColorDialogBasicColors();
    auto it = std::find(basic.begin(), basic.end(), start);
    selected_ = it == basic.end() ? -1 : static_cast<int>(it - basic.begin());
    SetButtons({{u"确定", IDOK}, {u"取消", IDCANCEL}});
  }
  COLORREF Color() const { return color_; }
  const std::array<COLORREF, 16>& Custom() const { return custom_; }

 protected:
  void PaintBody(HDC dc, const RECT& body) override {
    (void)body;  // the layout hangs from Body(), the same for clicks
    Label(dc, 0, 0, u"基本颜色");
    for (int i = 0; i < 64; ++i) {
      RECT r = SwatchRect(i);
      COLORREF c = i < 48 ? ColorDialogBasicColors()[static_cast<size_t>(i)] : custom_[static_cast<size_t>(i - 48)];
      Box(dc, r, c, i == selected_ ? kAccent : kFrame, i == selected_ ? 2 : 1);
    }
    Label(dc, 0, 6 * kCell + 24, u"自定义颜色");
    // the mixer
    const int x = 8 * kCell + 24;
    Label(dc, x, 0, u"当前颜色");
    Box(dc, Offset(RECT{x, 20, x + kSliderWidth, 64}), color_, kFrame, 1);
    const char16_t* names[3] = {u"红", u"绿", u"蓝"};
    for (int ch = 0; ch < 3; ++ch) {
      RECT track = SliderRect(ch);
      Label(dc, x, 76 + ch * 34, names[ch]);
      int value = Channel(ch);
      std::u16string number;
      for (char c : std::to_string(value)) number += static_cast<char16_t>(c);
      RECT num{track.right - 40, track.top - 18, track.right, track.top - 2};
      DrawTextW(dc, number.c_str(), -1, &num, DT_RIGHT | DT_SINGLELINE);
      Box(dc, track, RGB(236, 240, 246), kFrame, 1);
      // The fill is proportional to the 148-pixel inside of the track: a value of 128 fills
      // 148*128/255 = 74 pixels.
      RECT filled{track.left + 1, track.top + 1, track.left + 1 + (track.right - track.left - 2) * value / 255,
                  track.bottom - 1};
      HBRUSH b = CreateSolidBrush(kAccent);
      FillRect(dc, &filled, b);
      DeleteObject(b);
    }
    RECT add = AddRect();
    Box(dc, add, RGB(246, 247, 249), kFrame, 1);
    DrawTextW(dc, u"添加到自定义颜色(A)", -1, &add, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

  // Swatches are tested before sliders and the add button; a double click on a swatch both selects
  // it and ends the dialog as OK.
  bool OnMouseDown(POINT p, bool twice) override {
    for (int i = 0; i < 64; ++i)
      if (RECT r = SwatchRect(i); PtInRect(&r, p)) {
        Select(i);
        if (twice) End(IDOK);
        return false;
      }
    for (int ch = 0; ch < 3; ++ch)
      if (RECT r = SliderRect(ch); PtInRect(&r, p)) {
        dragChannel_ = ch;
        return OnMouseDrag(p);
      }
    if (RECT r = AddRect(); PtInRect(&r, p)) AddCustom();
    return false;
  }

  bool OnMouseDrag(POINT p) override {
    if (dragChannel_ < 0) return false;
    RECT t = SliderRect(dragChannel_);
    // Maps the track's left edge to 0 and its last pixel (150-1 = 149 in) to 255, so 74 pixels in
    // gives 74*255/149 = 126; points off the track are clamped.
    int value = (p.x - t.left) * 255 / std::max<int>(t.right - t.left - 1, 1);
    SetChannel(dragChannel_, std::clamp(value, 0, 255));
    return true;
  }

  bool OnKey(UINT vk) override {
    // With nothing or a custom swatch selected, keys start from swatch 0, so Right lands on swatch
    // 1.
    int at = selected_ < 0 || selected_ >= 48 ? 0 : selected_;
    switch (vk) {
      case VK_LEFT:
        // Adding 47 is minus one modulo 48, so Left from 0 wraps to 47; Up adds 40 (minus 8),
        // wrapping from the top row to the bottom, and Left or Right cross row ends.
        at = (at + 47) % 48;
        break;
      case VK_RIGHT:
        at = (at + 1) % 48;
        break;
      case VK_UP:
        at = (at + 40) % 48;
        break;
      case VK_DOWN:
        at = (at + 8) % 48;
        break;
      case 'A':
        AddCustom();
        return true;
      default:
        return false;
    }
    Select(at);
    return true;
  }

 private:
  // Layout coordinates are relative to the body's top-left; painting and hit tests both shift
  // through here, so they agree.
  RECT Offset(RECT r) const {
    const RECT body = Body();
    return RECT{r.left + body.left, r.top + body.top, r.right + body.left, r.bottom + body.top};
  }
  RECT SwatchRect(int i) const {
    // Custom swatches continue as rows 6 and 7 with 24 extra pixels for their label: swatch 50 is
    // row 6, column 2, y = 20+132+24 = 176.
    const int row = i < 48 ? i / 8 : 6 + (i - 48) / 8;
    const int col = i % 8;
    const int y = 20 + row * kCell + (i < 48 ? 0 : 24);
    return Offset(RECT{col * kCell, y, col * kCell + kSwatch, y + kSwatch});
  }
  RECT SliderRect(int ch) const {
    const int x = 8 * kCell + 24, y = 96 + ch * 34;
    return Offset(RECT{x, y, x + kSliderWidth, y + 10});
  }
  RECT AddRect() const {
    const int x = 8 * kCell + 24;
    return Offset(RECT{x, 6 * kCell + 44, x + kSliderWidth, 6 * kCell + 44 + kButtonHeight});
  }
  void Label(HDC dc, int x, int y, const char16_t* text) {
    RECT r = Offset(RECT{x, y, x + 200, y + 18});
    DrawTextW(dc, text, -1, &r, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  }
  // Each extra unit of width adds a frame ring one pixel further outside r, so the filled area
  // does not shrink.
  static void Box(HDC dc, const RECT& r, COLORREF fill, COLORREF frame, int width) {
    HBRUSH f = CreateSolidBrush(fill);
    FillRect(dc, &r, f);
    DeleteObject(f);
    HBRUSH b = CreateSolidBrush(frame);
    for (int i = 0; i < width; ++i) {
      RECT ring{r.left - i, r.top - i, r.right + i, r.bottom + i};
      FrameRect(dc, &ring, b);
    }
    DeleteObject(b);
  }
  // COLORREF keeps red in the low byte, then green, then blue, so channel 0 is red and 2 is blue.
  int Channel(int ch) const { return static_cast<int>((color_ >> (8 * ch)) & 0xFF); }
  void SetChannel(int ch, int value) {
    // Clears the channel's byte and ors in the new one: 0x112233 with channel 1 set to 0xFF
    // becomes 0x11FF33; value must already be 0 to 255.
    color_ = (color_ & ~(0xFFu << (8 * ch))) | (static_cast<COLORREF>(value) << (8 * ch));
    // A mixed colour may match no swatch, so the selection ring is dropped.
    selected_ = -1;
    Redraw();
  }
  void Select(int i) {
    selected_ = i;
    color_ = i < 48 ? ColorDialogBasicColors()[static_cast<size_t>(i)] : custom_[static_cast<size_t>(i - 48)];
    Redraw();
  }
  void AddCustom() {
    // Slots fill round-robin from slot 0 each time the dialog opens, overwriting what they held,
    // and the new swatch becomes selected.
    custom_[static_cast<size_t>(nextCustom_)] = color_;
    selected_ = 48 + nextCustom_;
    nextCustom_ = (nextCustom_ + 1) % 16;
    Redraw();
  }

  COLORREF color_;
  std::array<COLORREF, 16> custom_{};
  int selected_ = -1;
  int nextCustom_ = 0;
  int dragChannel_ = -1;
};

}  // namespace

namespace {

class ColorRun final : public OpenDialogRun {
 public:
  ColorRun(COLORREF initial, const COLORREF* custom) : dialog(initial, custom) {}
  ColorDialog dialog;
};

}  // namespace

std::unique_ptr<OpenDialogRun> OpenColorDialog(HWND owner, COLORREF initial, COLORREF* custom,
                                               std::function<void(bool chosen, COLORREF color)> answered) {
  GuiSystem* system = GuiSystem::Get();
  // Gives nullptr without opening when there is no GuiSystem, or when the backend is not X11 and
  // DialogHookSet() is false.
  if (!system || (system->Backend().Kind() != DisplayKind::X11 && !DialogHookSet())) return nullptr;
  // Masking the high byte lets the start colour compare equal to a palette entry made by RGB.
  auto run = std::make_unique<ColorRun>(initial & 0xFFFFFF, custom);
  ColorDialog* dialog = &run->dialog;
  // The callback holds a raw pointer into run, so an answer relies on the returned run still
  // owning the dialog; when Open fails the run is destroyed and nullptr returned.
  if (!run->dialog.Open(owner, 420, 330, u"颜色", [dialog, custom, answered](INT_PTR result) {
        // custom colours the user made are kept even when the choice is cancelled
        if (custom) std::copy(dialog->Custom().begin(), dialog->Custom().end(), custom);
        // answered also receives the current colour on cancel, with chosen false.
        if (answered) answered(result == IDOK, dialog->Color());
      }))
    return nullptr;
  return run;
}

}  // namespace platform
