/*
 * Keeps the classroom's whiteboard controls and the board in step, in both directions. Button
 * clicks and list choices set the board's tool, pen, text font and colour through Board(). The
 * board's own tool changes come back through OnBoardToolChanged, which marks the matching button.
 * Every method that touches the board looks it up through the documents panel each time and does
 * nothing when it is null. lineWidth_, textSize_ and textFace_ keep the last values read back from
 * the comboboxes.
 */
#include "classroom/CBoardToolsPanel.h"

#include <optional>
#include <string>
#include <vector>

#include "classroom/CRoomSession.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CDocumentsPanel.h"
#include "classroom/ClassroomText.h"
#include "classroom/SkinChoices.h"
#include "module/DocumentManager/PageBoardView.h"
#include "platform/Text.h"
#include "platform/gui/Shell.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

CBoardToolsPanel::CBoardToolsPanel(CDlgClassRoom& window) : CClassroomPanel(window) {}

CBoardToolsPanel::~CBoardToolsPanel() = default;

PageBoardView::CDocumentPageBoardView* CBoardToolsPanel::Board() const { return window_.Documents().Board(); }

// Each value is written both to its combobox and to the board, so the two start out agreeing. The
// pen button (tools9) is checked and the line layout is shown in place of the text-font layout.
void CBoardToolsPanel::SetUpTools() {
  textFace_ = u"宋体";
  SetPluginText(u"dlgclassroom_combobox_interactivefont_font", textFace_);
  Board()->SetTextFace(textFace_);
  SetPluginText(u"dlgclassroom_combobox_interactivefont_fontsize", u"20");
  textSize_ = 20;
  Board()->SetTextFontHeight(static_cast<int16_t>(textSize_));
  CheckToolButton(u"dlgclassroom_button_tools9");
  SetPluginVisible(u"dlgclassroom_layout_interactivefont", false);
  SetPluginVisible(u"dlgclassroom_layout_drawline", true);
  // ApplyLineType reads the type back from this combobox, so the text must be set before that
  // call.
  SetPluginText(u"dlgclassroom_combobox_drawlinetype", u"画笔");
  ApplyLineType();
  lineWidth_ = 3;
  Board()->SetPenWidth(static_cast<int16_t>(lineWidth_));
  SetPluginText(u"dlgclassroom_combobox_drawlinesize", u"3");
}

void CBoardToolsPanel::ApplyBoardPermission() {
  // The holder gets the tools enabled, and the document controls are disabled only under the
  // pen-only kind of control. Anyone else gets everything disabled and a view-only board.
  if (IsOwnUser(Room().white_board_ower_id)) {
    EnableBoardTools(false, Room().white_board_optype == kBoardPenOnly);
    SetBoardReadOnly(false);
  } else {
    EnableBoardTools(true, true);
    SetBoardReadOnly(true);
  }
}

void CBoardToolsPanel::SetBoardReadOnly(bool readOnly) {
  if (!Board()) return;
  // Text still being typed is ended with FinishTextInput(false) before the board becomes
  // view-only.
  if (readOnly && Board()->Tool() == PageBoardView::BOARD_TOOL_TEXT) Board()->FinishTextInput(false);
  Board()->SetViewOnly(readOnly);
}

// The button is marked even when there is no board. The pen button (tools9) has no SetTool here:
// ApplyLineType picks the line tool from the line-type combobox. Other buttons leave both option
// layouts as they were.
void CBoardToolsPanel::SelectBoardTool(const char16_t* button) {
  CheckToolButton(button);
  if (!Board()) return;
  const std::u16string name(button);
  if (name == u"dlgclassroom_button_tools6") Board()->SetTool(PageBoardView::BOARD_TOOL_PICKER);
  if (name == u"dlgclassroom_button_tools7") Board()->SetTool(PageBoardView::BOARD_TOOL_TEXT);
  if (name == u"dlgclassroom_button_tools8") Board()->SetTool(PageBoardView::BOARD_TOOL_ERASER);
  if (name == u"dlgclassroom_button_tools10") Board()->SetTool(PageBoardView::BOARD_TOOL_POINTER);
  if (name == u"dlgclassroom_button_tools11") Board()->SetTool(PageBoardView::BOARD_TOOL_MARK);
  const bool text = name == u"dlgclassroom_button_tools7";
  const bool line = name == u"dlgclassroom_button_tools9";
  if (text || line) {
    SetPluginVisible(u"dlgclassroom_layout_interactivefont", text);
    SetPluginVisible(u"dlgclassroom_layout_drawline", line);
  }
  if (line) ApplyLineType();
}

// Any tool not listed, the picker included, checks the pen button (tools9).
void CBoardToolsPanel::OnBoardToolChanged(int tool) {
  switch (tool) {
    case PageBoardView::BOARD_TOOL_ERASER:
      CheckToolButton(u"dlgclassroom_button_tools8");
      break;
    case PageBoardView::BOARD_TOOL_TEXT:
      CheckToolButton(u"dlgclassroom_button_tools7");
      break;
    case PageBoardView::BOARD_TOOL_POINTER:
      CheckToolButton(u"dlgclassroom_button_tools10");
      break;
    case PageBoardView::BOARD_TOOL_MARK:
      CheckToolButton(u"dlgclassroom_button_tools11");
      break;
    default:
      CheckToolButton(u"dlgclassroom_button_tools9");
      break;
  }
}

// This applies only when userId holds the board. Control then returns to the teacher with full
// control, and the tools are re-enabled only on the teacher's own client. Every client repaints
// the whole window.
void CBoardToolsPanel::ReclaimWhiteboard(int32_t userId) {
  if (Room().white_board_ower_id == userId) {
    Room().white_board_ower_id = Room().teacher_id;
    Room().white_board_optype = kBoardFullControl;
    if (IsOwnUser(Room().teacher_id)) {
      EnableBoardTools(false, false);
      SetBoardReadOnly(false);
    }
    InvalidateRect(Hwnd(), nullptr, TRUE);
    UpdateWindow(Hwnd());
  }
}

void CBoardToolsPanel::EnableBoardTools(bool disableTools, bool disableDocuments) {
  // The tool controls come from splitting kBoardToolControls. The nine names below are the
  // document and browse controls.
  for (const std::u16string& name : SplitControlList(kBoardToolControls)) SetPluginDisabled(name.c_str(), disableTools);
  for (const char16_t* name :
       {u"dlgclassroom_button_tools2", u"dlgclassroom_button_tools15", u"dlgclassroom_combobox_tools14",
        u"dlgclassroom_button_connivebrowse_go", u"dlgclassroom_button_connivebrowse_url",
        u"dlgclassroom_button_connivebrowse_refresh", u"dlgclassroom_button_connivebrowse_cancel",
        u"dlgclassroom_button_connivebrowse_previous", u"dlgclassroom_button_connivebrowse_next"})
    SetPluginDisabled(name, disableDocuments);
  // enabling resets the buttons' faces: the tool in force is marked again
  if (Board()) OnBoardToolChanged(Board()->Tool());
}

// Only buttons tools6 to tools11 are visited. Each one is reset, so a name outside that range
// leaves none checked.
void CBoardToolsPanel::CheckToolButton(const char16_t* name) {
  for (int i = 6; i <= 11; ++i) {
    const std::u16string button = u"dlgclassroom_button_tools" + platform::utf8_to_utf16(std::to_string(i));
    duPlugin* p = Plugin(button.c_str());
    if (!p) continue;
    // a tool that cannot be used shows no choice: its picture is greyed
    const bool checked = button == name;
    p->state(checked && !p->disable() ? DU_STATE_CHECKED : DU_STATE_NORMAL);
    Redraw(p, false);
  }
}

void CBoardToolsPanel::ApplyLineType() {
  if (!Board()) return;
  // LineToolOf maps the combobox's current text to a board tool.
  Board()->SetTool(LineToolOf(PluginText(u"dlgclassroom_combobox_drawlinetype")));
}

void CBoardToolsPanel::OnSaveButton() {
  if (!Board()) return;
  // An empty failure text means the save succeeded, and nothing is shown.
  Board()->SavePageImage([this](const std::u16string& failure) {
    if (!failure.empty()) ShowMessage(failure);
  });
}

void CBoardToolsPanel::OnPrintButton() {
  if (!Board()) return;
  // The print goes on after the click: what fails is told when it is known.
  Board()->tellPrint = [this](const std::u16string& failure) { ShowMessage(failure); };
  Board()->PrintPage();
}

void CBoardToolsPanel::OnColourButton() {
  if (!Board()) return;
  Boxes().Open<std::optional<COLORREF>>(
      [&](std::function<void(std::optional<COLORREF>)> chosen) -> KeptOpen {
        return OpenColourChoice(Hwnd(), Board()->PenColour(), std::move(chosen));
      },
      [this](std::optional<COLORREF> colour) {
        // Board() is checked again because the choice arrives after the box closes, and the board
        // may be gone by then.
        if (colour && Board()) Board()->SetColor(*colour);
      });
}

void CBoardToolsPanel::OnLineTypeList(duPlugin* control) {
  const std::vector<std::u16string> types{u"直线", u"水平线", u"画笔"};
  const int i = ChooseFromList(Hwnd(), control, types);
  // ApplyLineType runs even when the list is dismissed, which reapplies the type already shown.
  if (i >= 0) SetPluginText(u"dlgclassroom_combobox_drawlinetype", types[static_cast<size_t>(i)]);
  ApplyLineType();
}

void CBoardToolsPanel::OnLineSizeList(duPlugin* control) {
  const auto widths = NumberTexts({1, 3, 5, 8, 10, 12, 15, 18, 20, 25, 30, 40, 60, 80, 99});
  const int i = ChooseFromList(Hwnd(), control, widths);
  if (i >= 0) SetPluginText(u"dlgclassroom_combobox_drawlinesize", widths[static_cast<size_t>(i)]);
  // The width is parsed back from the combobox text rather than taken from the list. For example,
  // index 3 gives "8", so the width is 8; a dismissed list re-parses the text already there.
  lineWidth_ = ParseLeadingNumber(PluginText(u"dlgclassroom_combobox_drawlinesize"));
  if (Board()) Board()->SetPenWidth(static_cast<int16_t>(lineWidth_));
}

void CBoardToolsPanel::OnTransparentButton() {
  if (Board()) Board()->SetTransparent(IsPluginChecked(u"dlgclassroom_combobox_transparent"));
}

void CBoardToolsPanel::OnTextFaceList(duPlugin* control) {
  // The families are listed in the order InstalledFontFamilies returns them.
  const std::vector<std::u16string> families = platform::InstalledFontFamilies();
  const int i = ChooseFromList(Hwnd(), control, families);
  if (i >= 0) SetPluginText(u"dlgclassroom_combobox_interactivefont_font", families[static_cast<size_t>(i)]);
  textFace_ = PluginText(u"dlgclassroom_combobox_interactivefont_font");
  if (Board()) Board()->SetTextFace(textFace_);
}

void CBoardToolsPanel::OnTextSizeList(duPlugin* control) {
  const auto sizes = NumberTexts({8, 9, 10, 12, 13, 14, 15, 18, 20, 25, 30, 40, 60, 80, 99});
  const int i = ChooseFromList(Hwnd(), control, sizes);
  if (i >= 0) SetPluginText(u"dlgclassroom_combobox_interactivefont_fontsize", sizes[static_cast<size_t>(i)]);
  // This follows the same pattern as the line size: index 4 gives "13", so the height is 13.
  textSize_ = ParseLeadingNumber(PluginText(u"dlgclassroom_combobox_interactivefont_fontsize"));
  if (Board()) Board()->SetTextFontHeight(static_cast<int16_t>(textSize_));
}
