#pragma once
// The plugin at the root of a skinned window: the flat z-sorted list of all
// plugins of one host window, the name registry, and the tables of hook,
// timer, capture, focus and hot plugins. Tables that outlive a call keep
// plugin handles, so a plugin removed with RemovePlugin is never reached
// through them. Everything runs on the host window's thread.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uiengine/duPlugin.h"

class TiXmlElement;

class duWindow : public duPlugin {
 public:
  duWindow() = default;

  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  duPlugin* GetPluginByName(const char16_t* name) override;

  virtual duWindow* SetDbClickMaximize(BOOL enable);
  virtual int RemovePlugin(const char16_t* name);
  virtual void SetFocusPlugin(duPlugin* plugin);
  virtual duPlugin* GetFocusPlugin() { return focus_.Get(); }
  virtual duPlugin* GetHotPlugin() { return hot_.Get(); }
  virtual duPlugin* GetCapturePlugin() { return capture_.Get(); }
  virtual int GetPluginCount() { return static_cast<int>(plugins_.size()); }
  virtual duPlugin* GetPluginAt(int index);
  virtual int captionheight() { return captionHeight_; }
  virtual duWindow* captionheight(int v) { captionHeight_ = v; return this; }
  virtual int minwidth() { return minWidth_; }
  virtual duWindow* minwidth(int v) { minWidth_ = v; return this; }
  virtual int minheight() { return minHeight_; }
  virtual duWindow* minheight(int v) { minHeight_ = v; return this; }
  virtual int maxwidth() { return maxWidth_; }
  virtual duWindow* maxwidth(int v) { maxWidth_ = v; return this; }
  virtual int maxheight() { return maxHeight_; }
  virtual duWindow* maxheight(int v) { maxHeight_ = v; return this; }
  virtual int x() { return x_; }
  virtual duWindow* x(int v) { x_ = v; return this; }
  virtual int y() { return y_; }
  virtual duWindow* y(int v) { y_ = v; return this; }
  virtual int bordersize() { return borderSize_; }
  virtual duWindow* bordersize(int v) { borderSize_ = v; return this; }
  virtual const char16_t* rgn() { return rgn_; }
  virtual const char16_t* rgn(const char16_t* value);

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

 protected:
  ~duWindow() override;

 private:
  void DestroyPlugins();

  std::map<int, duPluginHandle> hotKeys_;
  int hotKeyCounter_ = 0;
  int captionHeight_ = -1;
  int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
  int x_ = 0, y_ = 0;
  int borderSize_ = 0;
  char16_t rgn_[kNameCapacity] = {};
  duPluginHandle focus_, hot_, capture_;
  BOOL dbClickMaximize_ = 0;
  std::vector<duPlugin*> plugins_;  // owned, except the window itself
  std::vector<duPluginHandle> hooks_;
  std::map<int, duPluginHandle> timers_;
  std::map<std::u16string, duPlugin*> names_;
};
