#pragma once
// Skinned windows built from the engine's own control types, with input
// injected through the window system and the host's notifications recorded.
#include <string>

#include "WindowFixture.h"
#include "uiengine/controls/duButton.h"
#include "uiengine/controls/duCheckBox.h"
#include "uiengine/controls/duEdit.h"
#include "uiengine/controls/duGroupPanel.h"
#include "uiengine/controls/duHwndObj.h"
#include "uiengine/controls/duIMPanelNode.h"
#include "uiengine/controls/duLayout.h"
#include "uiengine/controls/duProgress.h"
#include "uiengine/controls/duRadio.h"
#include "uiengine/controls/duListBox.h"
#include "uiengine/controls/duComboBox.h"
#include "uiengine/controls/duMenuBar.h"
#include "uiengine/controls/duListBoxEx.h"
#include "uiengine/controls/duSlider.h"
#include "uiengine/controls/duScroll.h"
#include "uiengine/controls/duSplitter.h"
#include "uiengine/controls/duStatic.h"
#include "uiengine/controls/duTabButton.h"
#include "uiengine/controls/duTabCtrl.h"

inline const char* kControlTypes =
    "<plugin type=\"duwindow\"/><plugin type=\"button\"/><plugin type=\"checkbox\"/><plugin type=\"radio\"/>"
    "<plugin type=\"static\"/><plugin type=\"tabbutton\"/><plugin type=\"layout\"/><plugin type=\"grouppanel\"/>"
    "<plugin type=\"impanelnode\"/><plugin type=\"splitter\"/><plugin type=\"slider\"/><plugin type=\"progress\"/>"
    "<plugin type=\"hwndobj\"/><plugin type=\"edit\"/><plugin type=\"scrollbar\"/><plugin type=\"listbox\"/><plugin "
    "type=\"combobox\"/><plugin type=\"menubar\"/><plugin type=\"listboxex\"/><plugin type=\"tabctrl\"/>";

// A font and a text style, so sizing by text has something to measure.
inline const char* kTextTheme =
    "<dsfont><font name=\"f\" fontface=\"DejaVu Sans\" height=\"12\" weight=\"400\"/></dsfont>"
    "<dsstyle><style name=\"label\"><text state=\"all\" font=\"f\" textcolor=\"RGB(0,0,0)\"/></style></dsstyle>";

class ControlTest : public WindowFixture {
 protected:
  // Builds a window of `width` x 200 at (100, 100) around `body` on a
  // recording host.
  duWindow* Build(const std::string& body, const std::string& theme = "", int width = 300) {
    const std::string xml = "<duwindow name=\"w\" width=\"" + std::to_string(width) +
                            "\" height=\"200\" x=\"100\" y=\"100\">" + body + "</duwindow>";
    skin_.WriteConfig(SkinXml(theme, kControlTypes, xml));
    duWindowManager* m = Open(skin_.Folder16());
    if (m == nullptr) return nullptr;
    host_ = MakeRecordingHost();
    hosts_.push_back(host_);
    if (!m->duAttach(host_, u"w")) return nullptr;
    PumpMessages();
    window_ = m->duGetWindow(host_);
    return window_;
  }
  template <class T>
  T* C(const char16_t* name) {
    return window_ != nullptr ? dynamic_cast<T*>(window_->GetPluginByName(name)) : nullptr;
  }
  duPlugin* Get(const char16_t* name) { return window_ != nullptr ? window_->GetPluginByName(name) : nullptr; }
  // "sender:code:first" of every notification with a code below 0xF00 (the
  // controls' own events, not the window's mouse events).
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const Notice& n : Notices())
      if (n.code < 0xF00)
        out.push_back(platform::utf16_to_utf8(n.senderName) + ":" + std::to_string(n.code) + ":" +
                      std::to_string(n.first));
    return out;
  }
  void Press(int x, int y) {
    MoveTo(x, y);
    platform::InjectMouseButton(0, true);
    PumpMessages();
  }
  void Release() {
    platform::InjectMouseButton(0, false);
    PumpMessages();
  }
  void Key(UINT vk) {
    platform::InjectKey(vk, true);
    PumpMessages();
    platform::InjectKey(vk, false);
    PumpMessages();
  }
};
