#pragma once
// The plugin at the root of a skinned window: the flat z-sorted list of all
// plugins of one host window, the name registry, and the tables of hook,
// timer, capture, focus and hot plugins. Tables that outlive a call keep
// plugin handles, so a plugin removed with RemovePlugin is never reached
// through them. Once initialised it subclasses the host window: it paints it,
// acts as its frame and routes its input to the plugins. Everything runs on
// the host window's thread.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uiengine/duPlugin.h"

class TiXmlElement;
struct MINMAXINFO;

class duWindow : public duPlugin {
 public:
  duWindow() = default;

  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  duPlugin* GetPluginByName(const char16_t* name) override;
  int alpha() override;
  duCtrlBase* alpha(int value) override;

  virtual duWindow* SetDbClickMaximize(BOOL enable);
  virtual LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  virtual int RemovePlugin(const char16_t* name);
  virtual void SetFocusPlugin(duPlugin* plugin);
  virtual duPlugin* GetFocusPlugin() { return focus_.Get(); }
  virtual duPlugin* GetHotPlugin() { return hot_.Get(); }
  virtual duPlugin* GetCapturePlugin() { return capture_.Get(); }
  virtual WNDPROC GetWndProc() { return previousProc_; }
  virtual int GetPluginCount() { return static_cast<int>(plugins_.size()); }
  virtual duPlugin* GetPluginAt(int index);
  virtual int captionheight() { return captionHeight_; }
  virtual duWindow* captionheight(int v) {
    captionHeight_ = v;
    return this;
  }
  virtual int minwidth() { return minWidth_; }
  virtual duWindow* minwidth(int v) {
    minWidth_ = v;
    return this;
  }
  virtual int minheight() { return minHeight_; }
  virtual duWindow* minheight(int v) {
    minHeight_ = v;
    return this;
  }
  virtual int maxwidth() { return maxWidth_; }
  virtual duWindow* maxwidth(int v) {
    maxWidth_ = v;
    return this;
  }
  virtual int maxheight() { return maxHeight_; }
  virtual duWindow* maxheight(int v) {
    maxHeight_ = v;
    return this;
  }
  virtual int x() { return x_; }
  virtual duWindow* x(int v) {
    x_ = v;
    return this;
  }
  virtual int y() { return y_; }
  virtual duWindow* y(int v) {
    y_ = v;
    return this;
  }
  virtual int bordersize() { return borderSize_; }
  virtual duWindow* bordersize(int v) {
    borderSize_ = v;
    return this;
  }
  virtual const char16_t* rgn() { return rgn_; }
  virtual const char16_t* rgn(const char16_t* value);
  virtual BOOL maskcolor(COLORREF colour);
  virtual BOOL maskcolor(COLORREF* out);
  virtual BOOL SetPluginsAlpha(duPlugin* root, unsigned alpha, duPlugin** exclude, int excludeCount);

  // Called by plugins and the engine root.
  void AddPlugin(duPlugin* plugin);
  void SortPlugins();
  void RegisterName(duPlugin* plugin);
  void UnregisterName(const char16_t* name);
  void AddHookPlugin(duPlugin* plugin);
  // Live hook plugins in list order; entries of removed plugins are dropped.
  std::vector<duPlugin*> HookPlugins();
  duPlugin* SetCapturePlugin(duPlugin* plugin);
  void ReleaseCapturePlugin();
  // Registers a system hot key (modifiers in the low word of `keys`, the
  // virtual key in the high word) whose press the host gets as a click.
  BOOL AddHotKey(duPlugin* plugin, DWORD keys);
  void SetHotPlugin(duPlugin* plugin) { hot_ = plugin != nullptr ? plugin->GetHandle() : duPluginHandle(); }
  BOOL AddTimer(duPlugin* plugin, int id, int milliseconds);
  BOOL RemoveTimer(int id);
  // The plugin that set a running timer; null once that plugin is removed.
  duPlugin* TimerPlugin(int id);
  void CollectStyleImages(std::vector<std::u16string>& names);
  int ReloadAttributes(TiXmlElement* element, const std::shared_ptr<void>& document);
  // Draws every visible plugin, lowest z-order first, into a bitmap that
  // covers `area` (window coordinates) and is selected into `hdc`.
  void DrawPlugins(HDC hdc, const RECT* area, void* dibBits);
  // Paints the whole window double-buffered into `hdc`, or only the part of
  // it `only` names (window coordinates).
  void PaintFrame(HDC hdc, const RECT* only = nullptr);
  // While set, a plugin's redraw only marks its part for the next paint of
  // the window: its owner sets it while setting the window up before the
  // paint that first shows it.
  void DeferRedraws(bool defer) { redrawsDeferred_ = defer; }
  bool RedrawsDeferred() const { return redrawsDeferred_; }
  // Cleared, the attach only sizes the host and leaves it where and as
  // hidden as it was: its owner places it and shows it there, so it is
  // never seen at the template's own position first.
  void ShowOnAttach(bool show) { showOnAttach_ = show; }
  // Whole-window paints so far (how often the window was drawn entire).
  int FramePaints() const { return framePaints_; }
  // Paints of the window or of a part of it so far: what was drawn straight
  // on the window before the last of them may be painted over.
  int Paints() const { return framePaints_ + partPaints_; }
  // Draws what the frame shows in `area` (window coordinates) into a bitmap
  // of that size selected into `hdc`: every visible plugin that reaches into
  // it, clipped and blended as a paint of the frame does. Caller holds the
  // engine's lock.
  void PaintArea(HDC hdc, const RECT& area, void* bits);
  // PaintArea into a bitmap of its own, put on `hdc` around the children.
  void PaintPart(HDC hdc, const RECT& part);
  // Keeps the visible child windows of the host out of a blit of `area` to
  // the host's DC `hdc` (select a null region afterwards); where two
  // overlap, the exclusive-or gives the overlap back to the frame.
  void ClipChildWindows(HDC hdc, const RECT& area);
  // Shapes the host by the "rgn" region resource for a size.
  BOOL ApplyRegion(const RECT* rect);

 protected:
  ~duWindow() override;

 private:
  // Cleared when the window goes; routing holds a weak copy and stops
  // touching the window once a notification has destroyed it.
  using LifeToken = std::weak_ptr<const int>;
  struct Target {
    duPluginHandle handle;
    std::u16string name;
  };

  void DestroyPlugins();
  void Subclass();
  void Unsubclass();
  // Frame handlers (they answer the message themselves when `handled`).
  LRESULT OnPaintMessage(HWND hwnd, WPARAM wParam);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void LayOut(int width, int height);
  LRESULT HitTest(LPARAM lParam);
  LRESULT OnSetCursorMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool InCaption(POINT client);
  void CaptionDrag(POINT client);
  void CaptionDoubleClick(POINT client);
  // `frame`'s (0, 0) stands for `origin` in window coordinates.
  void DrawClipped(duPlugin* plugin, HDC frame, const RECT& visibleRect, POINT origin = POINT{0, 0});
  // Input routing; each returns false once the window has been destroyed.
  bool RunHooks(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result, const LifeToken& life);
  bool RouteMouse(UINT message, LPARAM lParam, const LifeToken& life);
  bool RouteButton(UINT message, POINT p, const LifeToken& life);
  bool RouteMouseMove(POINT p, const LifeToken& life);
  bool RouteWheel(WPARAM wParam, LPARAM lParam, const LifeToken& life);
  bool RouteKey(UINT message, WPARAM wParam, LPARAM lParam, const LifeToken& life);
  bool RouteTimer(int id, const LifeToken& life);
  bool RouteHotKey(int id, const LifeToken& life);
  // The hot plugin hears of a leave when the window changed under a pointer
  // that did not move and the plugin is no longer under it (or the window
  // is minimised).
  void LeaveHotPluginLeftBehind(bool minimized, const LifeToken& life);
  // Raises `code` for the plugin and calls `hook` if it is still there;
  // *gone tells whether it vanished during either call.
  bool NotifyAndCall(duPlugin* plugin, int code, POINT p, int (duPlugin::*hook)(POINT*), bool* gone,
                     const LifeToken& life);
  Target TargetOf(duPlugin* plugin);
  // The plugin still there under its name (null once removed, renamed or
  // replaced by another of the same name).
  duPlugin* Find(const Target& target);
  bool InCaptureMode();
  duPlugin* PluginAt(POINT p);
  bool IsHostCapture();
  // The keyboard's way through the window: the controls it can reach, in
  // the skin's order, and the cue that shows which has the focus.
  bool IsTabStop(duPlugin* plugin);
  // One place of the keyboard's way: a plugin, or a control window (hosted
  // by `plugin`, or standing after it).
  struct TabPlace {
    duPlugin* plugin;
    HWND window;
    bool hosted;
    bool stop;
  };
  std::vector<TabPlace> TabOrder();
  // Moves the focus to the next (or the previous) control; false when the
  // window has none, so the host's own order applies.
  bool FocusNextPlugin(bool backwards, const LifeToken& life);
  // Enter presses the button the keyboard is on; false when it is on none.
  bool PressFocusButton();
  void DrawFocusCue(HDC hdc, const RECT& area);

  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
  // The buffer PaintFrame draws into, kept between paints.
  int framePaints_ = 0;
  int partPaints_ = 0;
  bool redrawsDeferred_ = false;
  bool showOnAttach_ = true;
  WNDPROC previousProc_ = nullptr;
  int lastHit_ = 0;
  BOOL inSizeMove_ = 0;
  BOOL savedDragFullWindows_ = 1;

  std::map<int, duPluginHandle> hotKeys_;
  int hotKeyCounter_ = 0;
  int captionHeight_ = -1;
  int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
  int x_ = 0, y_ = 0;
  int borderSize_ = 0;
  char16_t rgn_[kNameCapacity] = {};
  duPluginHandle focus_, hot_, capture_;
  // The keyboard moved the focus last (the cue shows), not the mouse.
  bool focusCue_ = false;
  BOOL dbClickMaximize_ = 0;
  std::vector<duPlugin*> plugins_;  // owned, except the window itself
  std::vector<duPluginHandle> hooks_;
  std::map<int, duPluginHandle> timers_;
  std::map<std::u16string, duPlugin*> names_;
};
