/*
 * Declares duItemBase, which holds the common properties of one plugin and answers the duCtrlBase
 * interface that duPlugin forwards to it. It also declares duEventDesc, the record kept for each
 * event RegisterEvent declares. Tree links are raw duPlugin pointers (parent, first and last
 * child, both siblings), so an item points at plugins and never at other items. Declared
 * attributes live in an owned duPropertyGroup, and events live in a vector of heap-allocated
 * descriptors that FindEvent searches by code. The destructor is private, so code outside the
 * class ends an item only through Destroy.
 */
#pragma once
// The implementation object behind every plugin: common properties, draw
// state, tree links, declared attributes and events. A plugin forwards its
// common operations here; the engine root creates one item per plugin.
// UI thread only (Redraw alone may be called from any thread).
#include <memory>
#include <string>
#include <vector>

#include "uiengine/duCtrlBase.h"
#include "uiengine/duPluginHandle.h"

class duPropertyGroup;
class duWindow;
class TiXmlElement;

// One declared event.
struct duEventDesc {
  int code = 0;
  // A fixed array of kNameCapacity char16_t, so an event name holds at most that many units
  // including the terminator.
  char16_t name[kNameCapacity] = {};
  int firstType = DU_VT_EMPTY;
  int secondType = DU_VT_EMPTY;
};

class duItemBase : public duCtrlBase {
 public:
  explicit duItemBase(duPlugin* owner);

  // Destroys the owner plugin first, then the item itself.
  void Destroy() override;

  // Getters return pointers into the item's own storage, not copies. The fixed arrays keep their
  // address for the item's lifetime, while text() and tooltip() point into u16strings whose
  // buffers a later text or tooltip setter may reallocate.
  const char16_t* name() override { return name_; }
  duCtrlBase* name(const char16_t* value) override;
  const char16_t* style() override { return style_; }
  duCtrlBase* style(const char16_t* value) override;
  const char16_t* text() override { return text_.c_str(); }
  duCtrlBase* text(const char16_t* value) override;
  const char16_t* tooltip() override { return tooltip_.c_str(); }
  duCtrlBase* tooltip(const char16_t* value) override;
  const char16_t* cursor() override { return cursor_; }
  duCtrlBase* cursor(const char16_t* value) override;
  // Not inline, unlike focus and disable; OwnVisible below reads visible_ directly.
  BOOL visible() override;
  duCtrlBase* visible(BOOL value) override;
  BOOL focus() override { return focus_; }
  duCtrlBase* focus(BOOL value) override;
  BOOL disable() override { return disable_; }
  duCtrlBase* disable(BOOL value) override;
  HWND hwnd() override { return hwnd_; }
  duCtrlBase* hwnd(HWND value) override;
  int state() override;
  duCtrlBase* state(int value) override;
  const char16_t* GetType() override { return type_; }
  duCtrlBase* SetType(const char16_t* value) override;
  int GetZorder() override { return zorder_; }
  duCtrlBase* SetZorder(int z, BOOL resort) override;
  // rect_ and the pos_ fields are separate storage, and each pos_ getter reads only its own field.
  void GetRect(RECT* out) override;
  void SetRect(const RECT* rect) override;
  int GetUserValue() override { return userValue_; }
  duCtrlBase* SetUserValue(int value) override;
  void GetPosition(int* left, int* top, int* right, int* bottom, int* horzAnchor, int* vertAnchor, int* width,
                   int* height) override;
  void SetPosition(int left, int top, int right, int bottom, int horzAnchor, int vertAnchor, int width,
                   int height) override;
  int pos_top() override { return posTop_; }
  int pos_left() override { return posLeft_; }
  int pos_right() override { return posRight_; }
  int pos_bottom() override { return posBottom_; }
  int pos_horzanchor() override { return posHorzAnchor_; }
  int pos_vertanchor() override { return posVertAnchor_; }
  int pos_width() override { return posWidth_; }
  int pos_height() override { return posHeight_; }
  duCtrlBase* pos_top(int value) override;
  duCtrlBase* pos_left(int value) override;
  duCtrlBase* pos_right(int value) override;
  duCtrlBase* pos_bottom(int value) override;
  duCtrlBase* pos_horzanchor(int value) override;
  duCtrlBase* pos_vertanchor(int value) override;
  duCtrlBase* pos_width(int value) override;
  duCtrlBase* pos_height(int value) override;
  int alpha() override { return alpha_; }
  duCtrlBase* alpha(int value) override;
  duPlugin* GetParent() override { return parent_; }
  duCtrlBase* SetParent(duPlugin* parent) override;
  duPlugin* GetFirstChild() override { return firstChild_; }
  duCtrlBase* SetFirstChild(duPlugin* p) override;
  duPlugin* GetLastChild() override { return lastChild_; }
  duCtrlBase* SetLastChild(duPlugin* p) override;
  duPlugin* GetPreSibling() override { return preSibling_; }
  duCtrlBase* SetPreSibling(duPlugin* p) override;
  duPlugin* GetNextSibling() override { return nextSibling_; }
  duCtrlBase* SetNextSibling(duPlugin* p) override;
  int GetAttributeCount() override;
  const char16_t* GetAttributeName(int index) override;
  BOOL SaveAttributes() override;
  int GetChildCount() override;
  duPlugin* GetPluginByName(const char16_t* name) override;
  void Redraw(BOOL wholeWindow) override;
  void HookWindowMessages() override;
  BOOL RegisterAttribute(const char16_t* name, int typeCode, void* field) override;
  void Resize(const RECT* parentRect) override;
  duResBase* GetResObj(const char16_t* name, int type) override;
  BOOL RegisterEvent(int code, const char16_t* name, int firstType, int secondType) override;
  LRESULT FireEvent(duPlugin* sender, int code, LPARAM first, LPARAM second) override;
  duPlugin* Clone(duPlugin* parent, int index) override;
  duPlugin* SetCapture() override;
  void ReleaseCapture() override;
  BOOL SetTimer(int id, int milliseconds) override;
  BOOL KillTimer(int id) override;

  // Engine-side operations (not part of the plugin interface).
  duPlugin* GetOwner() const { return owner_; }
  // Returns a stored copy, so a caller may keep it past Destroy and relies on Get answering null
  // once the handle is retired.
  duPluginHandle GetHandle() const { return handle_; }
  // The result addresses a descriptor owned through events_. It stays valid while more events are
  // registered, because growing the vector moves only the unique_ptrs, not the descriptors.
  const duEventDesc* FindEvent(int code);
  // The group stays owned by the item; the raw pointer is valid only while the item lives.
  duPropertyGroup* GetPropertyGroup() const { return properties_.get(); }
  // Builds the plugin from its skin element: common attributes, OnCreate,
  // declared attributes, layout and, with `withChildren`, the child plugins.
  // `keepAlive` owns the element's document (or a clone's private copy).
  BOOL LoadFromElement(TiXmlElement* element, std::shared_ptr<void> keepAlive, BOOL withChildren);
  const char16_t* GetCloneSource() const { return cloneSource_; }
  // The plugin's own visibility flag, whatever its ancestors say.
  BOOL OwnVisible() const { return visible_; }
  void SetCloneSource(const char16_t* name);

 private:
  // Private, so an item can be deleted only from its own members, such as Destroy.
  ~duItemBase() override;
  duWindow* HostWindow();
  void ReadCommonAttributes(const TiXmlElement* element);

  // Fixed arrays of kNameCapacity char16_t, so these names have a hard length cap that text_ and
  // tooltip_ do not.
  char16_t type_[kNameCapacity] = {};
  char16_t name_[kNameCapacity] = {};
  char16_t style_[kNameCapacity] = {};
  char16_t cursor_[kNameCapacity] = {};
  std::u16string text_;
  std::u16string tooltip_;
  BOOL visible_ = 1;
  HWND hwnd_ = nullptr;
  int zorder_ = 0;
  int state_ = DU_STATE_NORMAL;
  int posLeft_ = 0, posTop_ = 0, posRight_ = 0, posBottom_ = 0;
  int posHorzAnchor_ = 0, posVertAnchor_ = 0, posWidth_ = 0, posHeight_ = 0;
  // Starts at 255, the value duPlugin::alpha reports with no item. state_ likewise starts at
  // DU_STATE_NORMAL, duPlugin's fallback for state.
  int alpha_ = 255;
  int userValue_ = 0;
  // Has no default initializer, so the constructor argument is its only source; this is the plugin
  // Destroy ends first.
  duPlugin* owner_;
  duPlugin* parent_ = nullptr;
  duPlugin* firstChild_ = nullptr;
  duPlugin* lastChild_ = nullptr;
  duPlugin* nextSibling_ = nullptr;
  duPlugin* preSibling_ = nullptr;
  std::unique_ptr<duPropertyGroup> properties_;
  std::vector<std::unique_ptr<duEventDesc>> events_;
  BOOL focus_ = 0;
  BOOL disable_ = 0;
  RECT rect_{};
  char16_t cloneSource_[kNameCapacity] = {};
  duEventDesc commonEvent_;
  duPluginHandle handle_;
};
