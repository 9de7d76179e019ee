#pragma once
// What the whiteboard view offers to the code that replays drawings onto it:
// the store when it shows a page, the classroom window when a drawing, a
// pointer or a scroll position arrives for the shown page. Send flags say
// whether the view reports the action to the classroom server again (the
// replay never does).
#include <cstdint>
#include <string>

namespace DocumentManager {

class IBoardView {
 public:
  // True when an image was drawn; the empty path shows a blank page.
  virtual bool LoadPageImage(std::u16string path) = 0;
  virtual void DrawText(uint32_t colour, std::u16string face, int16_t height, int left, int top, int right, int bottom,
                        std::u16string text, uint8_t send) = 0;
  virtual int DrawLine(uint8_t transparent, uint32_t colour, int16_t width, int x1, int y1, int x2, int y2,
                       uint8_t intoBoard, uint8_t send) = 0;
  virtual int ShowCursor(int x, int y, uint8_t send) = 0;
  virtual void DrawMark(int x, int y, uint8_t send) = 0;
  virtual int Erase(uint8_t send, int x, int y, int x2, int y2) = 0;
  // Rubber-band shapes of the drawing tools, in window points: the 2nd value
  // is the show flag, the 5th to 10th left, top, old right, old bottom, new
  // right, new bottom; the others are not read.
  virtual int TrackRectangle(int a1, uint8_t show, int a3, int a4, int left, int top, int oldRight, int oldBottom,
                             int newRight, int newBottom, int a11, int a12) = 0;
  virtual int TrackEllipse(int a1, uint8_t show, int a3, int a4, int left, int top, int oldRight, int oldBottom,
                           int newRight, int newBottom, int a11, int a12) = 0;

 protected:
  ~IBoardView() = default;
};

}  // namespace DocumentManager
