#include "classroom/IBoardSend_Imp.h"

#include "module/SocketLayerNetWork/RoomRequests.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "platform/Text.h"

using DocumentManager::CDocumentManager;

namespace {

// Board points travel as 16-bit values.
int16_t Wire(int v) { return static_cast<int16_t>(v); }

struct Target {
  int32_t room;
  int32_t me;
  int32_t document;
  int16_t page;
};

Target Now(const CRoomSession& session) {
  auto& store = CDocumentManager::GetInstance();
  const int32_t document = store.CurrentDocument();
  return {session.ClassroomId(), session.UserId(), document, Wire(store.GetCurrentPage(document))};
}

void SendDraw(const CRoomSession& session, int32_t type, uint32_t colour, int x1, int y1, int x2, int y2, int16_t width,
              int8_t transparency, std::string text = {}, std::string face = {}, int16_t size = 0) {
  const Target t = Now(session);
  session.Requests().SendAddPageDrawReq(t.room, t.me, t.document, t.page, type, static_cast<int32_t>(colour), Wire(x1),
                                        Wire(y1), Wire(x2), Wire(y2), width, transparency, std::move(text),
                                        std::move(face), size);
}

}  // namespace

void IBoardSend_Imp::SendLine(uint8_t transparent, int16_t width, uint32_t colour, int x1, int y1, int x2, int y2) {
  SendDraw(session_, kWireDrawLine, colour, x1, y1, x2, y2, width, static_cast<int8_t>(transparent));
}

int IBoardSend_Imp::GetPage1(int, int, int, int, int, int, int, int, int, int) {
  auto& store = CDocumentManager::GetInstance();
  return store.GetCurrentPage(store.CurrentDocument());
}

int IBoardSend_Imp::GetPage2(int, int, int, int, int, int, int, int, int, int) {
  auto& store = CDocumentManager::GetInstance();
  return store.GetCurrentPage(store.CurrentDocument());
}

void IBoardSend_Imp::SendMark(int x, int y) { SendDraw(session_, kWireDrawMark, 0, x, y, 0, 0, 0, 1); }

void IBoardSend_Imp::SendText(std::u16string text, std::u16string face, int16_t height, uint32_t colour, int left,
                              int top, int right, int bottom) {
  SendDraw(session_, kWireDrawText, colour, left, top, right, bottom, 0, 1, platform::utf16_to_utf8(text),
           platform::utf16_to_utf8(face), height);
}

void IBoardSend_Imp::SendErase(int x, int y, int x2, int y2) {
  SendDraw(session_, kWireDrawEraser, 0, x, y, x2, y2, 0, 1);
}

void IBoardSend_Imp::SendScrollPos(int x, int y) {
  const Target t = Now(session_);
  session_.Requests().SendChangePageScrollPosReq(t.room, t.me, t.document, t.page, Wire(x), Wire(y));
}

void IBoardSend_Imp::SendCursorPos(int x, int y) {
  const Target t = Now(session_);
  session_.Requests().SendChangePageCursorPosReq(t.room, t.me, t.document, t.page, Wire(x), Wire(y));
}
