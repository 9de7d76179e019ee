#pragma once
// The whiteboard's outgoing channel: every local drawing, eraser stroke,
// mark, pointer placement and scroll step of the board holder becomes one
// request to the classroom server of its session. It keeps no state: the
// page is read at each call, so a call made while no document
// is current goes out with the store's document id as it is (-1) and page 0.
// UI thread only (the board calls it from its input handlers).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "classroom/CRoomSession.h"
#include "module/DocumentManager/PageBoardView.h"

// Wire draw types of the classroom protocol.
inline constexpr int32_t kWireDrawText = 1;
inline constexpr int32_t kWireDrawEraser = 2;
inline constexpr int32_t kWireDrawLine = 100;
inline constexpr int32_t kWireDrawMark = 200;

class IBoardSend_Imp final : public PageBoardView::IBoardSend {
 public:
  // The requests go out as the visit's; once it has ended (the board may
  // keep this channel a while longer) nothing goes out.
  explicit IBoardSend_Imp(std::weak_ptr<CRoomSession> session) : session_(std::move(session)) {}

  void SendLine(uint8_t transparent, int16_t width, uint32_t colour, int x1, int y1, int x2, int y2) override;
  int GetPage1(int, int, int, int, int, int, int, int, int, int) override;
  int GetPage2(int, int, int, int, int, int, int, int, int, int) override;
  void SendMark(int x, int y) override;
  void SendText(std::u16string text, std::u16string face, int16_t height, uint32_t colour, int left, int top, int right,
                int bottom) override;
  void SendErase(int x, int y, int x2, int y2) override;
  void SendScrollPos(int x, int y) override;
  void SendCursorPos(int x, int y) override;

 private:
  std::weak_ptr<CRoomSession> session_;
};
