// The classroom window's chat panel: the talk view, the talk input and its
// font bar, sending and showing chat lines.
#include <ctime>
#include <string>

#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "app/ProgramInfo.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDlgClassRoom.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/CharFormat.h"
#include "platform/Text.h"
#include "platform/gui/Edit.h"
#include "platform/gui/RichEdit.h"
#include "uiengine/duPlugin.h"

namespace {

CClassroomState& S() { return g_ClassroomState; }

// Builds a rich-edit character format whose mask covers bold, italic, underline, strikeout, size,
// colour and face, so a run written with it replaces all of these, and any effect not passed in
// (strikeout here) is cleared. The height is in twips (1/20 point). The face is cut to LF_FACESIZE
// - 1 characters, so the zeroed array keeps its terminator.
CHARFORMATW Format(uint32_t colour, int heightTwips, const std::u16string& face, uint32_t effects) {
  CHARFORMATW f{};
  f.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE;
  f.dwEffects = effects;
  f.yHeight = heightTwips;
  f.crTextColor = colour;
  face.copy(f.szFaceName, std::min<size_t>(face.size(), LF_FACESIZE - 1));
  return f;
}

// Appends `text` to the end of `view` in `format`.
void Append(HWND view, const std::u16string& text, const CHARFORMATW& format) {
  // An empty selection at the text's end is formatted first and then replaced, so only the
  // inserted text takes `format` and the earlier lines keep their own.
  const LRESULT end = SendMessageW(view, WM_GETTEXTLENGTH, 0, 0);
  SendMessageW(view, EM_SETSEL, end, end);
  SendMessageW(view, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace

// Puts the stored face and size 9 in the font lists and caps the talk input at 1000 characters
// before the input's format is set.
void CDlgClassRoom::InitTalkFormats() {
  SetPluginText(u"talk_combobox_font", talkFace_);
  SetPluginText(u"talk_combobox_fontsize", u"9");
  if (talkInput_) SendMessageW(talkInput_, EM_EXLIMITTEXT, 0, 1000);
  RefreshTalkFont();
}

void CDlgClassRoom::ShowTalkFontBar(bool show) {
  duPlugin* bar = Plugin(u"dlgclassroom_layout_talkfont");
  // Returns when the bar is missing or already in the wanted state, so the whole window is
  // invalidated only on a real change.
  if (!bar || (bar->visible() != FALSE) == show) return;
  bar->visible(show ? TRUE : FALSE);
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Applies the current colour, size, face and check buttons to all of the input's text and to its
// default format, so new typing matches; selecting all moves the caret, so it is put back at the
// end.
void CDlgClassRoom::RefreshTalkFont() {
  if (!talkInput_) return;
  const CHARFORMATW f = Format(talkColour_, talkHeightTwips_, talkFace_, static_cast<uint32_t>(GetTalkFontEffects()));
  SendMessageW(talkInput_, EM_SETSEL, 0, -1);
  SendMessageW(talkInput_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&f));
  SendMessageW(talkInput_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&f));
  const LRESULT end = SendMessageW(talkInput_, WM_GETTEXTLENGTH, 0, 0);
  SendMessageW(talkInput_, EM_SETSEL, end, end);
}

int CDlgClassRoom::GetTalkFontEffects() const {
  return (IsPluginChecked(u"talk_font_bold") ? CFE_BOLD : 0) | (IsPluginChecked(u"talk_font_italic") ? CFE_ITALIC : 0) |
         (IsPluginChecked(u"talk_font_underline") ? CFE_UNDERLINE : 0);
}

// Guests and users on the forbidden-chat list get a box before any text is read, and their input
// is left as it was.
void CDlgClassRoom::SendChat() {
  const std::u16string title = LoadResString(kIdsProductTitle);
  if (g_UserInfo.room_role == kRoleGuest) {
    ShowMessageBox(u"游客不能使用此功能，请注册帐号后登录。", 0, m_hWnd, title.c_str());
    return;
  }
  for (const auto& p : S().forbid_chat_list)
    if (p->user_id == g_UserInfo.user_id) {
      ShowMessageBox(u"你已经被老师禁言，不能使用文字聊天。", 0, m_hWnd, title.c_str());
      return;
    }
  if (!talkInput_) return;
  const int length = static_cast<int>(SendMessageW(talkInput_, WM_GETTEXTLENGTH, 0, 0));
  if (length <= 0) return;
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  // GetWindowTextW returns the number of characters it copied, and the resize drops the terminator
  // and any unused room.
  text.resize(static_cast<size_t>(GetWindowTextW(talkInput_, text.data(), length + 1)));
  const std::string utf8 = platform::utf16_to_utf8(text);
  // Reads only the digits of the size list's text: "12" gives 12, so 240 twips, and "10.5" gives
  // 105. The size < 1000 test stops the value after at most four digits. No digit at all leaves 0,
  // which gives 180 twips (9 pt).
  int size = 0;
  for (char16_t c : PluginText(u"talk_combobox_fontsize"))
    if (c >= u'0' && c <= u'9' && size < 1000) size = size * 10 + (c - u'0');
  const CHARFORMATW f = Format(talkColour_, size > 0 ? size * 20 : 180, PluginText(u"talk_combobox_font"),
                               static_cast<uint32_t>(GetTalkFontEffects()));
  // The input is cleared whether or not a request went out.
  if (!utf8.empty()) SendChatReq(g_UserInfo.room_to_enter, g_UserInfo.user_id, GetChatTarget(), utf8, &f, 5);
  SendMessageW(talkInput_, EM_SETSEL, 0, -1);
  SendMessageW(talkInput_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u""));
}

void CDlgClassRoom::OnSendButton() { SendChat(); }

void CDlgClassRoom::AddChatMessage(int32_t fromUserId, int32_t toUserId, const std::string& text, int, int fontSize,
                                   const std::string& fontName, bool bold, bool italic, bool underline,
                                   uint32_t colour) {
  // A line from a user on the block list is dropped before anything is appended.
  for (int32_t blocked : S().block_list)
    if (blocked == fromUserId) return;
  if (!talkView_) return;
  // The focus is read before appending. The second test keeps a null input from matching a null
  // focus.
  const bool inputHadFocus = GetFocus() == talkInput_ && talkInput_;
  // The header is green, 200 twips (10 pt) in 宋体: the time, the sender, the target, then a tab and
  // a line break.
  const CHARFORMATW header = Format(RGB(0, 128, 0), 200, u"宋体", 0);
  Append(talkView_, GetTimeText() + u"  " + GetUserDisplayName(fromUserId) + u" 对 " + GetUserDisplayName(toUserId) +
                        u"说：\t\r\n",
         header);
  std::u16string body;
  // Each '\r' of the received text is written as "\r\n".
  for (char16_t c : platform::utf8_to_utf16(text)) {
    if (c == u'\r') body += u"\r\n";
    else body += c;
  }
  const uint32_t effects = (bold ? CFE_BOLD : 0) | (italic ? CFE_ITALIC : 0) | (underline ? CFE_UNDERLINE : 0);
  // The received size is turned into fontSize * 20 - 100 twips, so 12 gives 140 twips (7 pt). A
  // size of zero or less gives 180 twips.
  Append(talkView_, body + u"\r\n",
         Format(colour, fontSize > 0 ? fontSize * 20 - 100 : 180, platform::utf8_to_utf16(fontName), effects));
  ++shownChatLines_;
  // Scrolls to the caret, which the last append left at the end, so the newest line stays in view.
  SendMessageW(talkView_, EM_SCROLLCARET, 0, 0);
  // Focus goes back to the input when it had it before, or when the line is the user's own.
  if (inputHadFocus || fromUserId == g_UserInfo.user_id) SetFocus(talkInput_);
}

void CDlgClassRoom::OnSendHotkeyMenu() {}

void CDlgClassRoom::OnFaceButton() {
  if (talkInput_) SetFocus(talkInput_);
}

void CDlgClassRoom::OnUserImageButton() {}

void CDlgClassRoom::OnSpeakButton() {
  // A locked room gets a box and no request.
  if (S().is_locked) {
    ShowMessage(u"教室已经被管理员锁定，无法做此操作。");
    return;
  }
  const int16_t size = 1, fps = 15;
  const int32_t rate = 44100;
  // The teacher's request goes to room_to_enter, with the mode chosen by mainVideoActive_. Anyone
  // else's goes to classroom_id with 2 and also resets the tutoring partner. Size, frame rate and
  // rate are the same in both cases.
  if (g_UserInfo.user_id == S().teacher_id) {
    SendMediaReq(g_UserInfo.room_to_enter, g_UserInfo.user_id, g_UserInfo.user_id, mainVideoActive_ ? 2 : 1, size,
                 fps, rate);
  } else {
    SendMediaReq(S().classroom_id, g_UserInfo.user_id, g_UserInfo.user_id, 2, size, fps, rate);
    S().tutoring_partner_id = 0;
  }
}

int32_t CDlgClassRoom::GetChatTarget() const {
  // By the id chosen, not the name shown: names repeat.
  return chatChoice_.Id(S());
}

std::u16string CDlgClassRoom::GetUserDisplayName(int32_t user) const {
  // Returns "你" for the user's own id and the list's name for a known user. Any id not in the user
  // list gives "所有人".
  if (user == g_UserInfo.user_id) return u"你";
  if (const CUserListItem* p = S().FindUser(user)) return p->name;
  return u"所有人";
}

std::u16string CDlgClassRoom::GetTimeText() {
  // localtime_r leaves the shared static tm alone. "%H:%M:%S" writes 8 characters plus the
  // terminator, so 16 bytes are enough.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return platform::utf8_to_utf16(text);
}
