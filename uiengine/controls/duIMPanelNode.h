#pragma once
// A clickable node that shows and hides the controls registered as its
// items, as in a tree of contacts.
#include <vector>

#include "uiengine/controls/duControlDraw.h"

constexpr int DU_EVENT_IMPEXPAND = 1;

class duIMPanelNode : public duPlugin {
 public:
  int OnCreate() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;

  virtual unsigned GetItemCount() { return static_cast<unsigned>(items_.size()); }
  // Appends the control and moves it right after the node (or after the
  // item before it) among its siblings; false for null.
  virtual BOOL AppendItem(duPlugin* item);
  // The item at the index; null outside the list or once it was removed
  // from the window.
  virtual duPlugin* GetItem(int index);
  virtual BOOL RemoveItem(const char16_t* name);
  // Shows or hides every item, sets the node's state and raises ImpExpand.
  virtual void Expand(BOOL value);
  virtual BOOL IsExpand() { return expanded_; }

 protected:
  ~duIMPanelNode() override = default;

 private:
  bool Expanded() { return (state() & 0xFF00) != 0; }

  // Items are held by handle: a removed control simply drops out.
  std::vector<duPluginHandle> items_;
  BOOL expanded_ = 0;
};
