/*
 * Turns the whiteboard's drawing, scrolling and cursor actions into room-server requests. Each
 * request names the document and page current in the document store at the moment of the action.
 * It is sent through the session's request sender only while the weak session can still be locked;
 * otherwise it is dropped. Coordinates are narrowed to 16 bits on the way.
 */
#include "classroom/IBoardSend_Imp.h"

#include "module/SocketLayerNetWork/RoomRequests.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "platform/Text.h"

using DocumentManager::CDocumentManager;

namespace {

// Board points travel as 16-bit values.
int16_t Wire(int v) { return static_cast<int16_t>(v); }

// The document and page a board action is on, read at the action.
template <class Record>
Record OnCurrentPage() {
  auto& store = CDocumentManager::GetInstance();
  Record record;
  record.document_id = store.CurrentDocument();
  // The page is narrowed like the coordinates: 70000 would travel as 4464.
  record.page_id = Wire(store.GetCurrentPage(record.document_id));
  return record;
}

void SendDraw(const std::weak_ptr<CRoomSession>& session, int32_t type, uint32_t colour, int x1, int y1, int x2, int y2,
              int16_t width, int8_t transparency, std::string text = {}, std::string face = {}, int16_t size = 0) {
  // Draw kind, colour, two points, width and transparency fill one page-draw record; text, font
  // face and size matter only for text.
  auto request = OnCurrentPage<lum::room_server::AddPageDrawReq>();
  auto& draw = request.page_draw;
  draw.draw_type = static_cast<int16_t>(type);
  draw.color_value = static_cast<int32_t>(colour);
  draw.start_pos_x = Wire(x1);
  draw.start_pos_y = Wire(y1);
  draw.end_pos_x = Wire(x2);
  draw.end_pos_y = Wire(y2);
  draw.line_width = width;
  draw.transparency = transparency;
  draw.draw_text = std::move(text);
  draw.font_info.name = std::move(face);
  draw.font_info.size = size;
  // The request is built before the check, and dropped when the session is gone.
  if (const auto visit = session.lock()) visit->Requests().SendAddPageDrawReq(request);
}

}  // namespace

void IBoardSend_Imp::SendLine(uint8_t transparent, int16_t width, uint32_t colour, int x1, int y1, int x2, int y2) {
  SendDraw(session_, kWireDrawLine, colour, x1, y1, x2, y2, width, static_cast<int8_t>(transparent));
}

// The ten arguments are ignored; both getters return the current page of the current document.
int IBoardSend_Imp::GetPage1(int, int, int, int, int, int, int, int, int, int) {
  auto& store = CDocumentManager::GetInstance();
  return store.GetCurrentPage(store.CurrentDocument());
}

int IBoardSend_Imp::GetPage2(int, int, int, int, int, int, int, int, int, int) {
  auto& store = CDocumentManager::GetInstance();
  return store.GetCurrentPage(store.CurrentDocument());
}

// A mark carries only its point, with colour 0, width 0 and transparency 1.
void IBoardSend_Imp::SendMark(int x, int y) { SendDraw(session_, kWireDrawMark, 0, x, y, 0, 0, 0, 1); }

void IBoardSend_Imp::SendText(std::u16string text, std::u16string face, int16_t height, uint32_t colour, int left,
                              int top, int right, int bottom) {
  // The text box's corners go in the start and end positions and its height as the font size; text
  // and face travel as UTF-8.
  SendDraw(session_, kWireDrawText, colour, left, top, right, bottom, 0, 1, platform::utf16_to_utf8(text),
           platform::utf16_to_utf8(face), height);
}

void IBoardSend_Imp::SendErase(int x, int y, int x2, int y2) {
  SendDraw(session_, kWireDrawEraser, 0, x, y, x2, y2, 0, 1);
}

void IBoardSend_Imp::SendScrollPos(int x, int y) {
  // Scroll and cursor requests use the same current-page lookup as drawing and are sent under the
  // same session check.
  auto request = OnCurrentPage<lum::room_server::ChangePageScrollPosReq>();
  request.scroll_pos_x = Wire(x);
  request.scroll_pos_y = Wire(y);
  if (const auto visit = session_.lock()) visit->Requests().SendChangePageScrollPosReq(request);
}

void IBoardSend_Imp::SendCursorPos(int x, int y) {
  auto request = OnCurrentPage<lum::room_server::ChangePageCursorPosReq>();
  request.cursor_pos_x = Wire(x);
  request.cursor_pos_y = Wire(y);
  if (const auto visit = session_.lock()) visit->Requests().SendChangePageCursorPosReq(request);
}
