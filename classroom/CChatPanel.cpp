/*
 * Runs the classroom chat: a read-only rich-edit view of received lines and a rich-edit input.
 * SendChat encodes the input, with its emoticon pictures, into UTF-8, sends it and keeps it in
 * unechoed_. ChatMessage removes it again through Echoed when the service sends it back, and shows
 * every line through AddChatMessage. talkLineStarts_ holds the view offset where each shown line
 * begins, which is how the oldest line is trimmed. ReleaseTalkViews saves unechoed lines and the
 * typed input into leftUnsent_. A later CreateTalkViews hands them to RestoreUnsent, which puts
 * them back only for the same classroom and user.
 */
#include "classroom/CChatPanel.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "app/CDeviceSetting.h"
#include "app/CSoftConfig.h"
#include "app/CUserSettingManage.h"
#include "app/Logging.h"
#include "app/MessageBox.h"
#include "classroom/ClassDialogs.h"
#include "app/ProgramInfo.h"
#include "app/ShellHelpers.h"
#include "classroom/CRoomSession.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CStatusPanel.h"
#include "classroom/ChatText.h"
#include "classroom/ClassroomLog.h"
#include "classroom/SkinChoices.h"
#include "media/CVideoShowBase.h"
#include "module/SocketLayerNetWork/ChatFont.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "platform/CharFormat.h"
#include "platform/Text.h"
#include "platform/widgets/Edit.h"
#include "platform/widgets/RichEdit.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Window.h"
#include "protocol/room_server_records.h"
#include "app/skin/SkinGlobals.h"
#include "uiengine/controls/duHwndObj.h"
#include "uiengine/duPlugin.h"

namespace {

// Height in pixels that the talk view gives up or takes back as the font bar is shown or hidden.
constexpr int kFontBarHeight = 32;
// The talk view shows at least this many lines, inside its margins.
constexpr int kMinTalkLines = 3;
constexpr int kTalkViewMargins = 4;
// A received size outside these (twips) is a peer's fault; the line is shown
// at the input's own size.
constexpr int kMinReceivedTwips = 20;
constexpr int kMaxReceivedTwips = 1440;

// f is zero-filled, so a face cut to LF_FACESIZE - 1 characters still ends in a terminator. The
// mask covers bold, italic, underline and strikeout, so any effect bit not passed is cleared.
CHARFORMATW Format(uint32_t colour, int heightTwips, const std::u16string& face, uint32_t effects) {
  CHARFORMATW f{};
  f.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE;
  f.dwEffects = effects;
  f.yHeight = heightTwips;
  f.crTextColor = colour;
  face.copy(f.szFaceName, std::min<size_t>(face.size(), LF_FACESIZE - 1));
  return f;
}

LONG TextLength(HWND edit) { return static_cast<LONG>(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0)); }

// The format of a chat line's header (time, sender and receiver).
CHARFORMATW HeaderFormat() { return Format(RGB(0, 128, 0), 200, u"宋体", 0); }

// Inserts `text` at the end of `view` and gives the new text `format`
// (from `formatFrom` on, when that lies before the insertion).
void Append(HWND view, const std::u16string& text, const CHARFORMATW& format, LONG formatFrom = -1) {
  // For example, with a view 50 long, the text goes in at 50. Formatting starts at formatFrom when
  // it is lower, so a formatFrom of 49 also formats one character before the insertion. The caret
  // ends after the new text.
  const LONG end = TextLength(view);
  SendMessageW(view, EM_SETSEL, end, end);
  SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  const LONG newEnd = TextLength(view);
  SendMessageW(view, EM_SETSEL, formatFrom >= 0 ? std::min(formatFrom, end) : end, newEnd);
  SendMessageW(view, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageW(view, EM_SETSEL, newEnd, newEnd);
}

// A line's text as a rich edit takes it, each break of the line a break of
// the edit's. Every "\r" and "\n" stays one character of the edit, so the
// places of the line's pictures are the edit's places from its start.
std::u16string WithBreaks(const std::u16string& line) {
  std::u16string text;
  for (char16_t c : line) {
    if (c == u'\r')
      text += u"\r\n";
    else
      text += c;
  }
  return text;
}

// Returns null when there is no edit or the edit gives no object interface.
platform::RichObjects* ObjectsOf(HWND edit) {
  platform::RichObjects* objects = nullptr;
  if (!edit || !SendMessageW(edit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&objects))) return nullptr;
  return objects;
}

}  // namespace

CChatPanel::CChatPanel(CDlgClassRoom& window) : CClassroomPanel(window) {}

CChatPanel::~CChatPanel() = default;

// fontFaceCount_ ends as the index of the last filled slot, or -1 when there are none. The sorted
// faces fill at most kMaxFontFaces slots, and the rest are dropped.
void CChatPanel::CollectFontFaces() {
  fontFaceCount_ = -1;
  for (auto& f : fontFaces_) f.clear();
  std::vector<std::u16string> faces = platform::InstalledFontFamilies();
  std::sort(faces.begin(), faces.end());
  for (const auto& face : faces) {
    if (fontFaceCount_ + 1 >= kMaxFontFaces) break;
    fontFaces_[static_cast<size_t>(++fontFaceCount_)] = face;
  }
}

void CChatPanel::CreateTalkViews() {
  // The class must be registered before either edit is created from it. Both edits carry the same
  // control id, kTalkEditId.
  platform::RegisterRichEditClass();
  // Both follow what comes in: the view its newest line, the input the
  // caret of what is typed, pasted or picked past its last visible line.
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
  RECT r{};
  PluginRect(u"dlgclassroom_hwndobj_talkview", &r);
  talkView_ =
      CreateWindowExW(0, platform::kRichEditClassName, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      Hwnd(), reinterpret_cast<HMENU>(static_cast<intptr_t>(kTalkEditId)), nullptr, nullptr);
  PluginRect(u"dlgclassroom_hwndobj_talkinput", &r);
  talkInput_ =
      CreateWindowExW(0, platform::kRichEditClassName, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      Hwnd(), reinterpret_cast<HMENU>(static_cast<intptr_t>(kTalkEditId)), nullptr, nullptr);
  // If either edit failed to be made, the setup below is skipped. leftUnsent_ is then untouched,
  // because RestoreUnsent is not reached.
  if (!talkView_ || !talkInput_) return;
  SendMessageW(talkView_, EM_SETREADONLY, TRUE, 0);
  InitTalkFormats();
  SetPluginText(u"dlgclassroom_button_talktools_userlist", u"全部");
  if (auto* host = dynamic_cast<duHwndObj*>(Plugin(u"dlgclassroom_hwndobj_talkview"))) host->Attach(talkView_);
  if (auto* host = dynamic_cast<duHwndObj*>(Plugin(u"dlgclassroom_hwndobj_talkinput"))) host->Attach(talkInput_);
  ShowTalkFontBar(false);
  // the new view holds no line of the last window's
  talkLineStarts_.clear();
  RestoreUnsent();
}

void CChatPanel::ReleaseTalkViews() {
  // This saves only while the session still exists and the input exists. unechoed_ is cleared
  // either way, so lines it held are dropped when nothing was saved.
  if (const auto visit = window_.SessionRef().lock(); visit && talkInput_) {
    LeftUnsent left{visit->ClassroomId(), visit->UserId(), {unechoed_.begin(), unechoed_.end()}, {}};
    ReadTalkInput(left.input);
    if (!left.unechoed.empty())
      LOG4CPLUS_INFO(ClassroomLog(), "chat: " << left.unechoed.size()
                                              << " line(s) the service had not echoed are kept for classroom "
                                              << left.classroom << " entered again");
    leftUnsent_ = std::move(left);
  }
  unechoed_.clear();
  for (const char16_t* name : {u"dlgclassroom_hwndobj_talkview", u"dlgclassroom_hwndobj_talkinput"})
    if (auto* host = dynamic_cast<duHwndObj*>(Plugin(name))) host->Detach();
  talkView_ = talkInput_ = nullptr;
}

void CChatPanel::RestoreUnsent() {
  // The exchange empties leftUnsent_, so what was left is restored at most once and is discarded
  // on a mismatch.
  LeftUnsent left = std::exchange(leftUnsent_, LeftUnsent{});
  if (left.unechoed.empty() && left.input.empty()) return;
  if (left.classroom != Visit().ClassroomId() || left.user != Visit().UserId()) {
    if (!left.unechoed.empty())
      LOG4CPLUS_INFO(ClassroomLog(), "chat: the " << left.unechoed.size() << " line(s) left unsent in classroom "
                                                  << left.classroom << " are not for this classroom or user");
    return;
  }
  std::vector<std::u16string> lines;
  for (const std::string& line : left.unechoed) lines.push_back(platform::utf8_to_utf16(line));
  if (!left.input.empty()) lines.push_back(left.input);
  size_t characters = 0;
  // The lines are joined in the input by breaks, unechoed first, then what was typed. For example,
  // unechoed "a" and "b" plus typed "c" give "a", "b", "c" on three lines.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) AppendToInput(u"\r");
    AppendToInput(lines[i]);
    characters += lines[i].size();
  }
  if (left.unechoed.empty()) return;
  LOG4CPLUS_INFO(ClassroomLog(), "chat: " << left.unechoed.size()
                                          << " line(s) the service had not echoed are back in the input, " << characters
                                          << " characters with what was being typed");
  // The notice is recorded as a line start like any chat line, so trimming counts it.
  const LONG end = TextLength(talkView_);
  talkLineStarts_.push_back(end);
  Append(talkView_, std::u16string(kChatBackInInput) + u"\r\n", HeaderFormat());
}

void CChatPanel::AppendToInput(const std::u16string& line) {
  std::map<size_t, int> pictures;
  // The picture positions are places in shown. WithBreaks keeps them valid as offsets from start.
  const std::u16string shown = ParseChatPictures(line, pictures);
  const std::u16string text = WithBreaks(shown);
  const LONG start = TextLength(talkInput_);
  SendMessageW(talkInput_, EM_SETSEL, start, start);
  SendMessageW(talkInput_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  for (const auto& [position, number] : pictures) {
    const LONG at = start + static_cast<LONG>(position);
    // Each one-character placeholder is selected, then replaced by that number's face bitmap.
    SendMessageW(talkInput_, EM_SETSEL, at, at + 1);
    InsertRichEditBitmap(talkInput_, GetGdiObject(number), static_cast<uint64_t>(number));
  }
  const LONG end = TextLength(talkInput_);
  SendMessageW(talkInput_, EM_SETSEL, end, end);
}

void CChatPanel::InitTalkFormats() {
  talkFace_ = u"宋体";
  // 180 twips is 9 points, which matches the "9" set in the size combobox.
  talkHeightTwips_ = 180;
  talkColour_ = RGB(0, 0, 255);
  SetPluginText(u"talk_combobox_font", talkFace_);
  SetPluginText(u"talk_combobox_fontsize", u"9");
  if (talkInput_) SendMessageW(talkInput_, EM_EXLIMITTEXT, 0, kTalkInputLimit);
  RefreshTalkFont();
}

void CChatPanel::ShowTalkFontBar(bool show) {
  duPlugin* bar = Plugin(u"dlgclassroom_layout_talkfont");
  // Returns when the bar is missing or already in the requested state, so the view is never moved
  // twice.
  if (!bar || (bar->visible() != FALSE) == show) return;
  bar->visible(show ? TRUE : FALSE);
  if (duPlugin* view = Plugin(u"dlgclassroom_hwndobj_talkview")) {
    // The view's bottom offset grows by the bar's height when the bar is shown and shrinks by it
    // when hidden.
    view->pos_bottom(view->pos_bottom() + (show ? kFontBarHeight : -kFontBarHeight));
    view->Resize(nullptr);
  }
  bar->Resize(nullptr);
  // the column shares its height again with the bar's taken out
  window_.LayOutColumn();
  InvalidateRect(Hwnd(), nullptr, TRUE);
}

int CChatPanel::FontBarHeight() const {
  duPlugin* bar = Plugin(u"dlgclassroom_layout_talkfont");
  return bar && bar->visible() ? kFontBarHeight : 0;
}

int CChatPanel::MinTalkViewHeight() const { return TalkViewHeight(kMinTalkLines); }

// The header's 200 twips give a font height of 200 / 15 = 13 pixels. If a line measures 15 pixels,
// 3 lines give 3 * 15 + 4 = 49. A failed measurement counts as 1 pixel a line.
int CChatPanel::TalkViewHeight(int lines) const {
  // lines of the header's size, the larger of a chat line's two (twips at
  // the screen's 96 pixels an inch)
  HDC dc = GetDC(Hwnd());
  const CHARFORMATW header = HeaderFormat();
  HFONT font = CreateFontW(-(header.yHeight / 15), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                           header.szFaceName);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  const int line = GetTextMetricsW(dc, &metrics) ? metrics.tmHeight + metrics.tmExternalLeading : 0;
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(Hwnd(), dc);
  return lines * std::max(line, 1) + kTalkViewMargins;
}

void CChatPanel::PlaceTalkWindows() {
  const std::pair<HWND, const char16_t*> hosted[] = {{talkView_, u"dlgclassroom_hwndobj_talkview"},
                                                     {talkInput_, u"dlgclassroom_hwndobj_talkinput"}};
  for (const auto& [hwnd, name] : hosted) {
    RECT r{};
    // Empty or missing rectangles leave the window where it is.
    if (hwnd && PluginRect(name, &r) && r.right > r.left && r.bottom > r.top)
      MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

void CChatPanel::RefreshTalkFont() {
  if (!talkInput_) return;
  const CHARFORMATW f = Format(talkColour_, talkHeightTwips_, talkFace_, static_cast<uint32_t>(GetTalkFontEffects()));
  // SCF_ALL restyles the text already typed, and SCF_DEFAULT the text typed next. The caret then
  // returns to the end.
  SendMessageW(talkInput_, EM_SETSEL, 0, -1);
  SendMessageW(talkInput_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&f));
  SendMessageW(talkInput_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&f));
  const LONG end = TextLength(talkInput_);
  SendMessageW(talkInput_, EM_SETSEL, end, end);
}

int CChatPanel::GetTalkFontEffects() const {
  return (IsPluginChecked(u"talk_font_bold") ? CFE_BOLD : 0) | (IsPluginChecked(u"talk_font_italic") ? CFE_ITALIC : 0) |
         (IsPluginChecked(u"talk_font_underline") ? CFE_UNDERLINE : 0);
}

bool CChatPanel::ReadTalkInput(std::u16string& line) const {
  line.clear();
  if (!talkInput_) return false;
  const LONG length = TextLength(talkInput_);
  // There is one extra slot for the terminator GetWindowTextW writes. The string is then cut to
  // the count it copied.
  std::u16string text(static_cast<size_t>(std::max<LONG>(length, 0)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(talkInput_, text.data(), length + 1)));
  std::vector<chat::InputPicture> pictures;
  if (platform::RichObjects* objects = ObjectsOf(talkInput_)) {
    const LONG count = objects->GetObjectCount();
    for (LONG i = 0; i < count; ++i) {
      platform::RichObject o;
      // Each embedded object gives its character position and its stored value, which is the
      // picture number passed to InsertRichEditBitmap.
      if (objects->GetObject(i, &o) && o.cp >= 0) pictures.push_back({static_cast<size_t>(o.cp), o.value});
    }
  }
  // An input with neither text nor pictures gives false and an empty line.
  if (text.empty() && pictures.empty()) return false;
  line = chat::EncodeChatText(text, pictures);
  return true;
}

void CChatPanel::SendChat() {
  // Guests and users on the forbid-chat list are stopped before the input is read, so their text
  // stays.
  if (Visit().Role() == kRoleGuest) {
    window_.GuestNoticeOverActiveWindow();
    return;
  }
  for (const auto& p : Room().forbid_chat_list)
    if (p && p->user_id == Visit().UserId()) {
      ShowMessage(u"你已经被老师禁言，不能使用文字聊天。");
      return;
    }
  std::u16string line;
  if (!ReadTalkInput(line)) return;
  const std::string utf8 = platform::utf16_to_utf8(line);
  int size = 0;
  // Only the digits of the size text count, and digits stop being added once the value reaches
  // 1000. "12" gives 240 twips; text without digits gives 0 and falls back to 180.
  for (char16_t c : PluginText(u"talk_combobox_fontsize"))
    if (c >= u'0' && c <= u'9' && size < 1000) size = size * 10 + (c - u'0');
  const CHARFORMATW f = Format(talkColour_, size > 0 ? size * 20 : 180, PluginText(u"talk_combobox_font"),
                               static_cast<uint32_t>(GetTalkFontEffects()));
  // An empty UTF-8 text sends nothing but still clears the input below.
  if (!utf8.empty()) {
    lum::room_server::ChatReq chat;
    chat.to_user_id = GetChatTarget();
    chat.chat_type = 5;
    chat.chat_text = utf8;
    FontInfoFromCharFormat(chat.font_info, chat.color_value, f);
    // A line the connection did not take (it is gone, and its loss is on
    // its way here) stays to be sent again; the tip says why.
    if (!Requests().SendChatReq(chat)) {
      LOG4CPLUS_WARN(ClassroomLog(), "chat line not sent, no connection: kept in the input");
      window_.Status().ShowTip(kChatNotSent);
      return;
    }
    // Queued is not delivered: a connection dropping now loses it unseen.
    // It is waited for until the service echoes it, and comes back into the
    // input of the classroom entered again if it never does.
    unechoed_.push_back(utf8);
  }
  SendMessageW(talkInput_, EM_SETSEL, 0, -1);
  SendMessageW(talkInput_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u""));
}

void CChatPanel::OnSendButton() { SendChat(); }

void CChatPanel::OnInputEnter(bool ctrl) {
  // When the setting is on, Ctrl+Enter sends and Enter alone breaks the line; when it is off, it
  // is the reverse.
  const bool ctrlSends = g_UserSetting.GetChatHotkey(Visit().User().login_account);
  const bool send = ctrlSends ? ctrl : !ctrl;
  if (send)
    SendChat();
  else
    SendMessageW(talkInput_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"\r\n"));
}

std::u16string CChatPanel::ParseChatPictures(const std::u16string& text, std::map<size_t, int>& pictures) {
  // Picture numbers are bounded by how many face bitmaps are loaded.
  return chat::ParseChatPictures(text, pictures, static_cast<int>(g_FaceBitmaps.size()));
}

void CChatPanel::AddChatMessage(int32_t fromUserId, int32_t toUserId, const std::string& text, int, int fontSize,
                                const std::string& fontName, bool bold, bool italic, bool underline, uint32_t colour) {
  // Lines from a blocked sender are dropped before anything is shown or logged.
  for (int32_t blocked : Room().block_list)
    if (blocked == fromUserId) return;
  if (!talkView_) return;
  // Focus is read before the view is changed, so it can be given back afterwards.
  const bool inputHadFocus = talkInput_ && GetFocus() == talkInput_;

  std::map<size_t, int> pictures;
  const std::u16string shown = ParseChatPictures(platform::utf8_to_utf16(text), pictures);

  const uint32_t effects = (bold ? CFE_BOLD : 0) | (italic ? CFE_ITALIC : 0) | (underline ? CFE_UNDERLINE : 0);
  // The received size maps to twips as size * 20 - 100, so 14 gives 180. A size of 5 gives 0, is
  // out of range, and falls back to 180.
  int height = fontSize * 20 - 100;
  if (height < kMinReceivedTwips || height > kMaxReceivedTwips) {
    LOG4CPLUS_WARN(ClassroomLog(),
                   "chat line of user " << fromUserId << " has font size " << fontSize << ", shown at the usual size");
    height = 180;
  }
  const CHARFORMATW message = Format(colour, height, platform::utf8_to_utf16(fontName), effects);
  const CHARFORMATW header = HeaderFormat();

  // This line's start is recorded before the header goes in. Header formatting begins one
  // character earlier, at oldEnd - 1.
  const LONG oldEnd = TextLength(talkView_);
  talkLineStarts_.push_back(oldEnd);
  Append(
      talkView_,
      GetTimeText() + u"  " + GetUserDisplayName(fromUserId) + u" 对 " + GetUserDisplayName(toUserId) + u"说：\t\r\n",
      header, std::max<LONG>(oldEnd - 1, 0));

  const std::u16string body = WithBreaks(shown);
  const LONG bodyStart = TextLength(talkView_);
  Append(talkView_, body + u"\r\n", message);
  for (const auto& [position, number] : pictures) {
    const LONG at = bodyStart + static_cast<LONG>(position);
    SendMessageW(talkView_, EM_SETSEL, at, at + 1);
    InsertRichEditBitmap(talkView_, GetGdiObject(number), static_cast<uint64_t>(number));
  }
  ++shownChatLines_;
  // For example, starts {0, 40, 90} cut the view at 40 and leave {0, 50}.
  if (talkLineStarts_.size() > kTalkViewLines) {
    // the oldest line goes, with its pictures
    const LONG cut = talkLineStarts_[1];
    SendMessageW(talkView_, EM_SETSEL, 0, cut);
    SendMessageW(talkView_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u""));
    talkLineStarts_.pop_front();
    for (LONG& start : talkLineStarts_) start -= cut;
  }
  char colourText[8];
  // A COLORREF keeps red in its low byte, so this prints red, green and blue in that order.
  std::snprintf(colourText, sizeof colourText, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                (colour >> 16) & 0xFF);
  LOG4CPLUS_INFO(ClassroomLog(), "chat line from user " << fromUserId << " to " << toUserId
                                                        << " shown: " << pictures.size() << " emoticon(s), colour "
                                                        << colourText << ", " << height << " twips");
  const LONG end = TextLength(talkView_);
  SendMessageW(talkView_, EM_SETSEL, end, end);
  SendMessageW(talkView_, EM_SCROLLCARET, 0, 0);
  // Focus returns to the input if it had it, or if the line is the user's own.
  if (inputHadFocus || fromUserId == Visit().UserId()) SetFocus(talkInput_);
}

void CChatPanel::OnSendHotkeyMenu() {
  duPlugin* button = Plugin(u"dlgclassroom_button_send_hotkey");
  if (!button) return;
  RECT r{};
  button->GetRect(&r);
  POINT corner{r.left, r.bottom}, top{r.left, r.top};
  ClientToScreen(Hwnd(), &corner);
  ClientToScreen(Hwnd(), &top);
  if (!GetClassDialogs().checkMenu) return;
  const std::u16string& name = Visit().User().login_account;
  // The menu opens below the button and is marked with the current hotkey setting. Any item other
  // than the two below leaves the setting unchanged.
  const std::u16string item =
      GetClassDialogs().checkMenu(Hwnd(), corner.x, corner.y, RECT{top.x, top.y, top.x + (r.right - r.left), corner.y},
                                  u"wnd_popupmenu_select_send_chat_hotkey", g_UserSetting.GetChatHotkey(name));
  if (item == u"menu_item1")
    g_UserSetting.SetChatHotkey(name, 0);
  else if (item == u"menu_item2")
    g_UserSetting.SetChatHotkey(name, 1);
}

void CChatPanel::OnFaceButton() {
  if (Visit().Role() == kRoleGuest) {
    window_.GuestNoticeOverActiveWindow();
    return;
  }
  duPlugin* button = Plugin(u"dlgclassroom_button_talktools_face");
  if (button && talkInput_) {
    RECT r{};
    button->GetRect(&r);
    POINT corner{r.left, r.top};
    ClientToScreen(Hwnd(), &corner);
    const int chosen = GetClassDialogs().facePicker ? GetClassDialogs().facePicker(Hwnd(), corner.x, corner.y) : -1;
    // The picture goes in at the input's current selection. Focus returns to the input whether or
    // not one was chosen.
    if (chosen >= 0) InsertRichEditBitmap(talkInput_, GetGdiObject(chosen), static_cast<uint64_t>(chosen));
  }
  if (talkInput_) SetFocus(talkInput_);
}

void CChatPanel::OnFontFaceList(duPlugin* control) {
  std::vector<std::u16string> faces;
  // Only filled slots are offered, in the sorted order CollectFontFaces gave them.
  for (const auto& f : fontFaces_)
    if (!f.empty()) faces.push_back(f);
  const int i = ChooseFromList(Hwnd(), control, faces, 124);
  // A dismissed list or the same face leaves the font unchanged.
  if (i < 0 || faces[static_cast<size_t>(i)] == talkFace_) return;
  talkFace_ = faces[static_cast<size_t>(i)];
  SetPluginText(u"talk_combobox_font", talkFace_);
  RefreshTalkFont();
}

void CChatPanel::OnFontSizeList(duPlugin* control) {
  const auto sizes = NumberTexts({8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
  const int i = ChooseFromList(Hwnd(), control, sizes, 124);
  if (i < 0) return;
  // For example, "12" gives 240 twips. The combobox text changes even when the height does not.
  const int height = ParseLeadingNumber(sizes[static_cast<size_t>(i)]) * 20;
  SetPluginText(u"talk_combobox_fontsize", sizes[static_cast<size_t>(i)]);
  if (height == talkHeightTwips_) return;
  talkHeightTwips_ = height;
  RefreshTalkFont();
}

void CChatPanel::OnTextColourButton() {
  Boxes().Open<std::optional<COLORREF>>(
      [&](std::function<void(std::optional<COLORREF>)> chosen) -> KeptOpen {
        return OpenColourChoice(Hwnd(), talkColour_, std::move(chosen));
      },
      [this](std::optional<COLORREF> colour) {
        // A closed box with no colour keeps the current colour.
        if (!colour) return;
        talkColour_ = *colour;
        RefreshTalkFont();
      });
}

void CChatPanel::OnFontBarButton() {
  if (TellGuestNeedsAccount(Visit(), Hwnd())) return;
  duPlugin* bar = Plugin(u"dlgclassroom_layout_talkfont");
  // A missing bar counts as hidden, so the call asks for it to be shown.
  ShowTalkFontBar(!(bar && bar->visible()));
}

void CChatPanel::OnChatTargetList(duPlugin* control) {
  const std::vector<ChatTargetEntry> entries = CChatTarget::Entries(Room());
  std::vector<std::u16string> names;
  for (const auto& e : entries) names.push_back(e.text);
  const int i = ChooseFromList(Hwnd(), control, names, 80);
  if (i < 0) return;
  // entries and names share indexes. The chosen id is kept as well as its text.
  chatChoice_.Choose(entries[static_cast<size_t>(i)].user_id);
  chatTarget_ = names[static_cast<size_t>(i)];
  SetPluginText(u"dlgclassroom_button_talktools_userlist", chatTarget_);
}

void CChatPanel::OnClearButton() {
  if (TellGuestNeedsAccount(Visit(), Hwnd()) || !talkView_) return;
  // A view with at most one line is left as it is.
  if (SendMessageW(talkView_, EM_GETLINECOUNT, 0, 0) <= 1) return;
  SendMessageW(talkView_, EM_SETSEL, 0, -1);
  SendMessageW(talkView_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u""));
  shownChatLines_ = 0;
  talkLineStarts_.clear();
}

int32_t CChatPanel::GetChatTarget() const {
  // By the id chosen, not the name shown: names repeat.
  return chatChoice_.Id(Room());
}

// The user's own id gets a fixed name, then the room's users are checked, then those who left. Any
// other id gets the last fixed name.
std::u16string CChatPanel::GetUserDisplayName(int32_t user) const {
  if (user == Visit().UserId()) return u"你";
  if (const CUserListItem* p = Room().FindUser(user)) return p->name;
  // a line that comes after its sender (or its addressee) left is still
  // theirs
  if (const auto gone = Room().departed_names.find(user); gone != Room().departed_names.end()) return gone->second;
  return u"所有人";
}

std::u16string CChatPanel::GetTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // Local time as HH:MM:SS.
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return platform::utf8_to_utf16(text);
}

void CChatPanel::Echoed(const std::string& text) {
  if (unechoed_.empty()) return;
  // An exact match is tried first, then a sent line that begins with the echoed text. With
  // neither, the oldest waiting line is removed, so each echo removes exactly one line while any
  // are waiting.
  auto answered = std::find(unechoed_.begin(), unechoed_.end(), text);
  if (answered == unechoed_.end())
    answered = std::find_if(unechoed_.begin(), unechoed_.end(), [&](const std::string& sent) {
      return !text.empty() && sent.compare(0, text.size(), text) == 0;
    });
  unechoed_.erase(answered != unechoed_.end() ? answered : unechoed_.begin());
}

void CChatPanel::ChatMessage(const lum::room_server::ChatReq& chat) {
  // The user's own line stops being waited for before it is shown.
  if (IsOwnUser(chat.from_user_id)) Echoed(chat.chat_text);
  const auto& font = chat.font_info;
  AddChatMessage(chat.from_user_id, chat.to_user_id, chat.chat_text, chat.chat_type, font.size, font.name, font.bold,
                 font.italic, font.underline, static_cast<uint32_t>(chat.color_value));
}
