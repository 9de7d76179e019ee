#pragma once
// The engine root: one per process. Opens a skin folder, owns its resources,
// registers plugin factories, plug-in libraries and skinned windows, builds
// window templates onto host windows, clones plugin subtrees, switches skins
// and recolours them. UI thread only; the global lock serialises plugin
// creation, cloning and painting against Redraw callers.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/CriticalSection.h"
#include "uiengine/duDefs.h"

class TiXmlDocument;
class TiXmlElement;
class duPlugin;
class duImage;
class duResManager;
class duWindow;

// One argument of a script call.
struct duScriptArg {
  int type = DU_VT_EMPTY;
  LPARAM value = 0;
};

// The script host: it keeps the skin's script text and runs nothing.
class duJavaScript {
 public:
  void SetScript(std::u16string text) { script_ = std::move(text); }
  const std::u16string& Script() const { return script_; }

 private:
  std::u16string script_;
};

class duWindowManager final {
 public:
  // The existing manager or null; duGetWinManager creates it.
  static duWindowManager* Instance();
  static duWindowManager* GetOrCreate();
  // Reads and parses the configuration of the skin at `path` on a thread of
  // its own; the next duOpenSkin of that folder takes it from there. The
  // pictures drawn by the window templates named in `firstWindows` are then
  // decoded on threads too, for the first images that load them, and the
  // fonts are loaded ahead with the characters of their texts (the window
  // shown first named first).
  static void PrefetchConfig(const char16_t* path, const std::vector<std::u16string>& firstWindows = {});
  // How many images of this process took a picture decoded ahead.
  static int PicturesTakenAhead();

  virtual void Destroy();

  virtual duWindowManager* duOpenSkin(const char16_t* path, int loadImages);
  virtual void duCloseSkin();
  virtual BOOL duAttach(HWND hwnd, const char16_t* templateName);
  // Attaches as duAttach does but shows nothing: for a pop-up whose owner
  // moves it into place and shows it there itself.
  BOOL duAttachUnshown(HWND hwnd, const char16_t* templateName);
  virtual BOOL duDetach(HWND hwnd);
  virtual const char16_t* duGetSkinPath();
  // The whole file of the skin folder; the caller owns the buffer.
  virtual std::unique_ptr<unsigned char[]> duReadSkinFile(const char16_t* fileName, int* size);
  virtual BOOL duAddWindow(HWND hwnd, duWindow* window);
  virtual BOOL duDeleteWindow(HWND hwnd);
  virtual duWindow* duGetWindow(HWND hwnd);
  virtual void duGlobalLock();
  virtual void duReleaseLock();
  virtual duResManager* duGetResManager();
  virtual void SetResManager(duResManager* resManager);
  virtual BOOL TestFlag(int flag);
  virtual BOOL duAddPlugin(const char16_t* typeName, duPluginFactory factory);
  virtual BOOL duRemovePlugin(const char16_t* typeName);
  virtual duPluginFactory duGetPluginFactory(const char16_t* typeName);
  virtual duPlugin* duCreatePlugin(const char16_t* typeName);
  virtual BOOL duAddModule(const char16_t* libraryName, void* module);
  virtual duPlugin* duClone(duPlugin* source, duPlugin* parent, int index);
  virtual BOOL CallScript(const char16_t* function, int argc, const duScriptArg* args);
  virtual void OutputDebugString(const char16_t* text);
  virtual BOOL ShowWindow(HWND hwnd, int command);
  virtual BOOL DestroyWindow(HWND hwnd);
  virtual void PostQuitMessage(int exitCode);
  virtual BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
  virtual int GetRed(COLORREF c) { return c & 0xFF; }
  virtual int GetGreen(COLORREF c) { return (c >> 8) & 0xFF; }
  virtual int GetBlue(COLORREF c) { return (c >> 16) & 0xFF; }
  virtual BOOL ChangeSkin(const char16_t* configPath, int loadImages);
  virtual int GetWindowCount();
  virtual duWindow* GetWindowAt(int index);
  virtual BOOL AddScriptObject(const char16_t* name, void* object);
  virtual duPlugin* CreatePluginInWindow(const char16_t* typeName, const char16_t* pluginName, duPlugin* parent,
                                         BOOL resort);
  virtual BOOL AdjustSkinColor(int hue, int saturation, int lightness, BOOL redraw);
  virtual int GetHueOffset() { return hue_; }
  virtual int GetSaturationOffset() { return saturation_; }
  virtual int GetLightnessOffset() { return lightness_; }

  // Engine-side helpers.
  TiXmlElement* FindWindowTemplate(const char16_t* name);
  void LoadWindowImages(duWindow* window);
  std::vector<std::u16string> CollectWindowOnlyImages(duWindow* window);
  void ReleaseWindowImages(HWND hwnd);
  // The image of that name, created from its "dsimage" element when it is
  // not loaded yet (deferred loading, or a style switched in at run time).
  duImage* LoadImageByName(const std::u16string& name);
  const duJavaScript* ScriptHost() const { return script_.get(); }

 private:
  duWindowManager();
  ~duWindowManager();

  bool SetSkinFolder(const char16_t* path);
  BOOL Attach(HWND hwnd, const char16_t* templateName, bool show);
  std::shared_ptr<TiXmlDocument> ParseConfig(std::u16string* reason);
  void RegisterPluginTypes(TiXmlElement* dsplugin);
  void LoadScriptFile();
  static void DestroyWindowObject(duWindow* window);
  void InvalidateWindows();
  void FinishClone(duPlugin* clone, int index);
  TiXmlElement* FindImageElement(const std::u16string& name);

  std::u16string skinFolder_;
  std::shared_ptr<TiXmlDocument> document_;
  std::map<std::u16string, duPluginFactory> factories_;
  std::map<std::u16string, void*> modules_;
  std::map<std::uintptr_t, duWindow*> windows_;
  std::map<std::u16string, void*> scriptObjects_;
  std::unique_ptr<duResManager> resManager_;
  std::vector<std::unique_ptr<duResManager>> retiredResManagers_;
  std::unique_ptr<duJavaScript> script_;
  int hue_ = 0;
  int saturation_ = 0;
  int lightness_ = 0;
  platform::CriticalSection lock_;
};
