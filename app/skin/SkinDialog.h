#pragma once
// A window hosting one skin window of the engine, shown without a loop of
// its own (Show, OpenDialog) or created modeless, with a message map in
// ProcessWindowMessage. The base attaches the skin window on WM_INITDIALOG
// and detaches it on WM_DESTROY; a dialog adds its own opening and closing
// in OnInitDialog and OnDestroy.
//
// Every dialog of the program shows and returns at once; its end comes
// later to a call, from the loop, bound to what it was opened for (BoxFor,
// app/MessageBox.h). Nothing waits for a dialog on a call stack, so whatever
// comes while it is up is handled where it belongs, never inside it.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "app/MessageBox.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

class duPlugin;
class duWindow;

class CSkinDialog {
 public:
  // What the dialog does when the skin has no window of its name.
  enum class WithoutSkin {
    kOpen,  // opens all the same, empty
    kEnd,   // ends at once with -1; OnInitDialog is not called
  };
  // `skin` names the skin window to attach; null attaches none.
  explicit CSkinDialog(const char16_t* skin = nullptr, WithoutSkin without = WithoutSkin::kOpen)
      : skin_(skin), without_(without) {}
  virtual ~CSkinDialog();
  CSkinDialog(const CSkinDialog&) = delete;
  CSkinDialog& operator=(const CSkinDialog&) = delete;

  // A modeless window, shown (when its skin shows it) once its set-up has
  // placed it; null when it could not be made.
  HWND Create(HWND parent);
  // As Create, left hidden: for a window its maker shows in its own way
  // (maximised) or not at all.
  HWND CreateHidden(HWND parent);
  // Shows the dialog without a loop of its own: modal for the user (its
  // owner takes no input while it is up, and it gets its dialog keys from
  // whichever loop runs), not for the code, which goes on at once. `ended`
  // gets the result given to EndDialog, or kEndedWithOwner when the owner
  // went first, once, as the window hides and gives the owner back; the
  // window itself goes with this object. `ended` never runs inside this
  // call: a dialog that ends in its own set-up (an automatic login) reports
  // it from the loop. Null when it could not be made (no window, or its
  // set-up ended it with -1: no skin), and `ended` is not called.
  static constexpr INT_PTR kEndedWithOwner = -2;
  HWND Show(HWND owner, std::function<void(INT_PTR)> ended);
  void EndDialog(INT_PTR result);
  // Shown by Show and not yet ended.
  bool IsShown() const { return shown_; }

  HWND m_hWnd = nullptr;

  // The window's maximise check button ("sys_button_max", where the skin
  // has one) after the window was maximised (true) or restored: unchecked
  // with the tooltip "还原" while maximised. Every maximise and restore
  // (WM_SIZE, WM_SYSCOMMAND) calls it, however it came.
  void ShowMaximizeState(bool maximized);

 protected:
  // Returns true when the message was handled; `result` is its answer.
  // It sees WM_INITDIALOG and WM_DESTROY too, after the handlers below, so
  // a class wrapping a dialog's message map learns when the window opens.
  virtual bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
  // On WM_INITDIALOG, before the skin window is attached: what the window
  // must hold before the skin's first messages reach it.
  virtual void OnBeforeAttach() {}
  // On WM_INITDIALOG once the skin window is attached (or found missing, for
  // a dialog that opens without it). TRUE gives the first control the focus;
  // FALSE when the dialog placed it.
  virtual BOOL OnInitDialog() { return TRUE; }
  // On WM_DESTROY while the skin window is still attached.
  virtual void OnDestroy() {}

  // Attaches the skin window `name` to this window; false when the skin has
  // no such window.
  bool AttachSkin(const char16_t* name);
  void DetachSkin();
  bool SkinAttached() const { return attached_; }
  duWindow* SkinWindow() const;
  duPlugin* Plugin(const char16_t* name) const;
  void SetPluginText(const char16_t* name, const std::u16string& text, bool redraw = true);
  std::u16string PluginText(const char16_t* name) const;
  bool IsPluginChecked(const char16_t* name) const;
  void SetPluginChecked(const char16_t* name, bool checked);
  // The rectangle of a plugin in client coordinates; false when missing.
  bool PluginRect(const char16_t* name, RECT* out) const;
  // What a level bar painted straight on the window last showed.
  struct LevelBar {
    int level = -1;
    int paints = -1;  // the skin window's paints by then
  };
  // Paints the plugin `name`'s rectangle straight on the window as a level
  // bar: `filled` from its left edge to `level` percent of its width, `rest`
  // beyond. Nothing is drawn while the bar already shows that level and the
  // window has not been painted over it since.
  void PaintLevelBar(const char16_t* name, int level, HBRUSH filled, HBRUSH rest, LevelBar* bar);
  // The hosted edit window of an edit plugin (its resource id).
  HWND EditWindow(int controlId) const;
  // Centres the window over `over`, or over the work area of its monitor
  // when there is no visible owner, fitted to that monitor's work area.
  void CenterWindow(HWND over = nullptr);

 private:
  static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // WM_INITDIALOG's answer.
  BOOL Open();
  // The end of a shown dialog: the owner back, the window hidden, `ended`.
  void Finish(INT_PTR result);
  void ReleaseOwner();
  // The window's name is the caption the skin draws, as it changes, when
  // the dialog gave it none of its own.
  void NameBySkinCaption();
  bool captionFromSkin_ = false;
  std::u16string skinName_;  // the name it gave the window
  const char16_t* skin_;
  WithoutSkin without_;
  bool attached_ = false;
  std::function<void(INT_PTR)> ended_;  // while shown by Show
  bool byShow_ = false;                 // the window was made by Show
  bool shown_ = false;                  // made by Show, not yet ended
  bool opening_ = false;                // Show is making the window
  std::function<void(INT_PTR)> endedInSetUp_;
  INT_PTR setUpResult_ = 0;
  platform::WindowHold heldOwner_;  // the owner Show holds
  // The owner held once the user turns to the dialog: it came up while the
  // user typed into the owner, and the owner keeps taking the keys till then.
  HWND holdLater_ = nullptr;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // for calls from the loop
};

// The dialogs OpenDialog keeps (interface thread).
namespace dialog_keeper {
CSkinDialog* Keep(std::unique_ptr<CSkinDialog> dialog, const BoxFor& over,
                  std::function<void(CSkinDialog&, INT_PTR)> ended);
CSkinDialog* Find(const std::function<bool(CSkinDialog&)>& which);
}  // namespace dialog_keeper

// Opens `dialog` over `over.Owner()` as Show does and keeps it until it has
// ended: `ended` then gets it and its result while `over` holds (a dialog
// whose window or visit went ends as cancelled, and `ended` is not run), and
// the dialog goes after, from the loop. Returns the dialog while it is up;
// null when it could not be made.
template <class D>
D* OpenDialog(std::unique_ptr<D> dialog, const BoxFor& over, std::function<void(D&, INT_PTR)> ended = nullptr) {
  static_assert(std::is_base_of_v<CSkinDialog, D>);
  std::function<void(CSkinDialog&, INT_PTR)> call;
  if (ended) call = [ended = std::move(ended)](CSkinDialog& d, INT_PTR result) { ended(static_cast<D&>(d), result); };
  return static_cast<D*>(dialog_keeper::Keep(std::move(dialog), over, std::move(call)));
}

// The dialog of type D that OpenDialog keeps up now, if any: one of a kind is
// brought to the front rather than opened twice.
template <class D>
D* OpenDialogOf() {
  return static_cast<D*>(dialog_keeper::Find([](CSkinDialog& d) { return dynamic_cast<D*>(&d) != nullptr; }));
}
// How many dialogs OpenDialog keeps now; CloseKeptDialogs closes them all,
// reporting nothing (the program's end).
int KeptDialogs();
void CloseKeptDialogs();
// Brings a dialog up front, over the window it stands over.
void RaiseDialog(CSkinDialog& dialog);

// The name of the plugin that raised a WM_SKIN_NOTIFY, and its event code.
std::u16string NotifySender(WPARAM wParam);
int NotifyCode(LPARAM lParam);
