#pragma once
// The classroom window's whiteboard tools: the tool buttons, the pen's line
// type, width and colour, the text tool's face and size, saving and printing
// the page, and who may draw on the board. The board itself belongs to the
// documents panel; these tools only set it.
//
// Threads: the user-interface thread only (the room events reach it there).
// Ownership: nothing beyond its few settings.
#include <cstdint>
#include <string>

#include "classroom/CClassroomPanel.h"
#include "classroom/RoomEventViews.h"

namespace PageBoardView {
class CDocumentPageBoardView;
}

class CBoardToolsPanel final : public CClassroomPanel, public IBoardToolsView {
 public:
  explicit CBoardToolsPanel(CDlgClassRoom& window);
  ~CBoardToolsPanel();

  // Set-up, once the board is made: the text tool's defaults (the window's
  // own face, size 20) and the pen of width 3.
  void SetUpTools();
  // The tools and the board as the board's holder and its kind of control
  // allow.
  void ApplyBoardPermission();
  void SetBoardReadOnly(bool readOnly) override;
  void EnableBoardTools(bool disableTools, bool disableDocuments) override;
  // The board changed its tool itself (message 2262): its button checked.
  void OnBoardToolChanged(int tool);
  void ReclaimWhiteboard(int32_t userId);
  void CheckToolButton(const char16_t* name);
  void ApplyLineType();

  // The panel's controls.
  void SelectBoardTool(const char16_t* button);
  void OnSaveButton();
  void OnPrintButton();
  void OnColourButton();
  void OnLineTypeList(duPlugin* control);
  void OnLineSizeList(duPlugin* control);
  void OnTransparentButton();
  void OnTextFaceList(duPlugin* control);
  void OnTextSizeList(duPlugin* control);

 private:
  PageBoardView::CDocumentPageBoardView* Board() const;

  int lineWidth_ = 3;
  int textSize_ = 20;
  std::u16string textFace_;
};
