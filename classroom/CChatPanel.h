#pragma once
// The classroom window's chat panel: the talk view, the talk input and its
// font bar, sending and showing chat lines, the chat target, the send-key
// menu and the emoticon picker.
//
// Threads: the user-interface thread only (received lines reach it through
// the room events there). Ownership: the talk view and input are child
// windows of the classroom window, made at its set-up and destroyed with it;
// this panel only holds their handles.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classroom/CClassroomPanel.h"
#include "classroom/RoomEventViews.h"
#include "classroom/ChatTarget.h"

class CChatPanel final : public CClassroomPanel, public IChatView {
 public:
  static constexpr int kMaxFontFaces = 260;
  // The tip beside the talk panel when a line found no connection to go out on.
  static constexpr const char16_t* kChatNotSent = u"网络异常断开，消息没有发出。";
  // The notice in the talk view of a classroom entered again, when lines the
  // service had not answered before the connection went are back in the input.
  static constexpr const char16_t* kChatBackInInput = u"网络断开前没有送达的消息已放回输入框，请重新发送。";

  explicit CChatPanel(CDlgClassRoom& window);
  ~CChatPanel();

  // Set-up: the installed font faces for the font list, then the two views
  // (both null when they could not be made). What the last window of the
  // same classroom and user left unsent is put back into the input.
  void CollectFontFaces();
  void CreateTalkViews();
  // Tear-down: the views leave their hosts. The lines sent that the service
  // has not echoed yet, and what the input holds, are kept for the next
  // window of this classroom and user (a reconnection, a line change).
  void ReleaseTalkViews();
  // The lines sent in this window that the service has not echoed yet, as
  // they went out (UTF-8, emoticons as tags), the oldest first.
  const std::deque<std::string>& Unechoed() const { return unechoed_; }
  // The talk view and input (null before set-up).
  HWND TalkView() const { return talkView_; }
  HWND TalkInput() const { return talkInput_; }

  void InitTalkFormats();
  void ShowTalkFontBar(bool show);
  // The height the open font bar takes from the column (0 while closed).
  int FontBarHeight() const;
  // The least height of the talk view: three lines of chat.
  int MinTalkViewHeight() const;
  // The talk view's height that shows `lines` lines of chat.
  int TalkViewHeight(int lines) const;
  void RefreshTalkFont();
  int GetTalkFontEffects() const;
  // The input's line to the classroom, the input emptied; a line the
  // connection did not take stays in the input, and a tip says so.
  void SendChat();
  // Enter in the talk input: sends, or breaks the line, by the user's send
  // key and whether Ctrl was down with it.
  void OnInputEnter(bool ctrl);
  // Moves the talk view and input to their places in the skin (after the
  // window's size or the font bar changed).
  void PlaceTalkWindows();
  // The talk input as the line to send (emoticons as tags); false when the
  // input holds neither text nor pictures.
  bool ReadTalkInput(std::u16string& line) const;
  // The received text with each valid emoticon tag as one space, and the
  // emoticon numbers by the place of that space.
  static std::u16string ParseChatPictures(const std::u16string& text, std::map<size_t, int>& pictures);
  void AddChatMessage(int32_t fromUserId, int32_t toUserId, const std::string& text, int chatType, int fontSize,
                      const std::string& fontName, bool bold, bool italic, bool underline, uint32_t colour);
  // A line of the class; the own user's is the echo of a line sent.
  void ChatMessage(const lum::room_server::ChatReq& chat) override;
  int32_t GetChatTarget() const;
  std::u16string GetUserDisplayName(int32_t userId) const;
  static std::u16string GetTimeText();

  // The panel's controls.
  void OnSendButton();
  void OnSendHotkeyMenu();
  void OnFaceButton();
  void OnFontFaceList(duPlugin* control);
  void OnFontSizeList(duPlugin* control);
  void OnTextColourButton();
  void OnFontBarButton();
  void OnChatTargetList(duPlugin* control);
  void OnClearButton();

 private:
  // The own line the service echoed is no longer waited for: the first one
  // it answers (the service may have cut it), or else the oldest, as the
  // service answers a connection's lines in their order.
  void Echoed(const std::string& text);
  // Puts what the last window left unsent into the input, each line on a
  // line of its own, when it is this window's classroom and user.
  void RestoreUnsent();
  // One line as the input reads it (emoticons as tags) added at the input's
  // end, its pictures as pictures.
  void AppendToInput(const std::u16string& line);

  HWND talkView_ = nullptr;
  HWND talkInput_ = nullptr;
  std::array<std::u16string, kMaxFontFaces> fontFaces_;
  int fontFaceCount_ = -1;
  std::u16string chatTarget_;
  CChatTarget chatChoice_;  // who chatTarget_ names, by user id
  int shownChatLines_ = 0;
  // Where each chat line shown in the talk view begins, the oldest first:
  // the view keeps the newest kTalkViewLines of them.
  std::deque<LONG> talkLineStarts_;
  uint32_t talkColour_ = 0x00FF0000;  // COLORREF blue
  int talkHeightTwips_ = 180;
  std::u16string talkFace_ = u"宋体";
  std::deque<std::string> unechoed_;
  // What the last window left unsent, kept across the windows of the
  // classroom entered again: its classroom and user, the lines the service
  // had not echoed and what the input held.
  struct LeftUnsent {
    int32_t classroom = 0;
    int32_t user = 0;
    std::vector<std::string> unechoed;
    std::u16string input;
  };
  LeftUnsent leftUnsent_;
};
