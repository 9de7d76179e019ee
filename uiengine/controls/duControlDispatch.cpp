// The dispatch tables of the plugin classes: the rows every plugin has, the
// skinned window's, and each control type's own.
#include "uiengine/controls/duButton.h"
#include "uiengine/controls/duCheckBox.h"
#include "uiengine/controls/duComboBox.h"
#include "uiengine/controls/duEdit.h"
#include "uiengine/controls/duGroupPanel.h"
#include "uiengine/controls/duHwndObj.h"
#include "uiengine/controls/duIMPanelNode.h"
#include "uiengine/controls/duLayout.h"
#include "uiengine/controls/duListBox.h"
#include "uiengine/controls/duListBoxEx.h"
#include "uiengine/controls/duMenuBar.h"
#include "uiengine/controls/duProgress.h"
#include "uiengine/controls/duRadio.h"
#include "uiengine/controls/duScroll.h"
#include "uiengine/controls/duSlider.h"
#include "uiengine/controls/duSplitter.h"
#include "uiengine/controls/duStatic.h"
#include "uiengine/controls/duTabButton.h"
#include "uiengine/controls/duTabCtrl.h"
#include "uiengine/duDispatchRows.h"
#include "uiengine/duWindow.h"

namespace {

using P = duPlugin;

// Layout again inside the parent's current rectangle: a script has no
// rectangle to hand over, so the integer argument is not used.
template <class C>
constexpr duDispatchEntry ResizeRow() {
  // Every table that lists this row gives it id 0xE33, so the name Resize maps to the same id at
  // each level. The lambda is typed on C, so the call goes through that class's own Resize.
  return duRow(u"Resize", 0xE33, DISPATCH_METHOD, [](C* c, int) { c->Resize(nullptr); });
}

// Rows every plugin answers to, with ids from 0xE00 upward. Where a derived table repeats text,
// focus, disable, Redraw, Resize or alpha, it reuses the id given here; the window's
// GetPluginByName is the one repeated name with its own id (11). The ids read like decimal: 0xE19
// is followed by 0xE20, which leaves 0xE1A to 0xE1F unused, and GetType and GetZorder fill 0xE09
// and 0xE10 between state and left.
const duDispatchEntry kPluginRows[] = {
    DU_DISPATCH_PROP(P, name, 0xE00, const char16_t*),
    DU_DISPATCH_PROP(P, style, 0xE01, const char16_t*),
    DU_DISPATCH_PROP(P, text, 0xE02, const char16_t*),
    DU_DISPATCH_PROP(P, cursor, 0xE03, const char16_t*),
    DU_DISPATCH_PROP(P, visible, 0xE04, bool),
    DU_DISPATCH_PROP(P, focus, 0xE05, bool),
    DU_DISPATCH_PROP(P, disable, 0xE06, bool),
    DU_DISPATCH_PROP(P, hwnd, 0xE07, HWND),
    DU_DISPATCH_PROP(P, state, 0xE08, int),
    DU_DISPATCH_PROP(P, left, 0xE11, int),
    DU_DISPATCH_PROP(P, top, 0xE12, int),
    DU_DISPATCH_PROP(P, right, 0xE13, int),
    DU_DISPATCH_PROP(P, bottom, 0xE14, int),
    DU_DISPATCH_PROP(P, width, 0xE15, int),
    DU_DISPATCH_PROP(P, height, 0xE16, int),
    DU_DISPATCH_PROP(P, pos_left, 0xE17, int),
    DU_DISPATCH_PROP(P, pos_top, 0xE18, int),
    DU_DISPATCH_PROP(P, pos_right, 0xE19, int),
    DU_DISPATCH_PROP(P, pos_bottom, 0xE20, int),
    DU_DISPATCH_PROP(P, pos_horzanchor, 0xE21, int),
    DU_DISPATCH_PROP(P, pos_vertanchor, 0xE22, int),
    DU_DISPATCH_PROP(P, pos_width, 0xE23, int),
    DU_DISPATCH_PROP(P, pos_height, 0xE24, int),
    DU_DISPATCH_PROP(P, alpha, 0xE36, int),
    duRow(u"GetType", 0xE09, DISPATCH_METHOD, [](P* c) -> const char16_t* { return c->GetType(); }),
    duRow(u"GetZorder", 0xE10, DISPATCH_METHOD, [](P* c) { return c->GetZorder(); }),
    duRow(u"GetParent", 0xE25, DISPATCH_METHOD, [](P* c) { return c->GetParent(); }),
    duRow(u"GetFirstChild", 0xE26, DISPATCH_METHOD, [](P* c) { return c->GetFirstChild(); }),
    duRow(u"GetLastChild", 0xE27, DISPATCH_METHOD, [](P* c) { return c->GetLastChild(); }),
    duRow(u"GetPreSibling", 0xE28, DISPATCH_METHOD, [](P* c) { return c->GetPreSibling(); }),
    duRow(u"GetNextSibling", 0xE29, DISPATCH_METHOD, [](P* c) { return c->GetNextSibling(); }),
    duRow(u"GetChildCount", 0xE30, DISPATCH_METHOD, [](P* c) { return c->GetChildCount(); }),
    duRow(u"GetPluginByName", 0xE31, DISPATCH_METHOD, [](P* c, const char16_t* n) { return c->GetPluginByName(n); }),
    // A script redraws the whole window: it cannot know what else a change
    // of this plugin uncovers.
    duRow(u"Redraw", 0xE32, DISPATCH_METHOD, [](P* c) { c->Redraw(TRUE); }),
    ResizeRow<P>(),
    duRow(u"GetResObj", 0xE34, DISPATCH_METHOD,
          [](P* c, const char16_t* n, int type) { return c->GetResObj(n, type); }),
    duRow(u"Clone", 0xE35, DISPATCH_METHOD, [](P* c, duPlugin* parent, int index) { return c->Clone(parent, index); }),
    DU_DISPATCH_END,
};

// Declared ahead so the tables below can name their base. A table holds its base's getter rather
// than the base table, and the plugin table, with a null getter, ends every chain.
const duDispatchTable* PluginBase();
const duDispatchTable* HwndObjBase();

using W = duWindow;
// The skinned window's own rows, numbered from 1 and chained to the plugin rows for the rest. Its
// Resize and alpha rows repeat the plugin ids 0xE33 and 0xE36.
const duDispatchEntry kWindowRows[] = {
    ResizeRow<W>(),
    DU_DISPATCH_PROP(W, captionheight, 1, int),
    DU_DISPATCH_PROP(W, minwidth, 2, int),
    DU_DISPATCH_PROP(W, minheight, 3, int),
    DU_DISPATCH_PROP(W, maxwidth, 4, int),
    DU_DISPATCH_PROP(W, maxheight, 5, int),
    DU_DISPATCH_PROP(W, x, 6, int),
    DU_DISPATCH_PROP(W, y, 7, int),
    DU_DISPATCH_PROP(W, bordersize, 8, int),
    DU_DISPATCH_PROP(W, rgn, 9, const char16_t*),
    duRow(u"WindowProc", 10, DISPATCH_METHOD,
          [](W* c, HWND h, int m, WPARAM w, LPARAM l) { return c->WindowProc(h, static_cast<UINT>(m), w, l); }),
    duRow(u"GetPluginByName", 11, DISPATCH_METHOD, [](W* c, const char16_t* n) { return c->GetPluginByName(n); }),
    // The removed plugin is destroyed with its children; the row answers
    // null rather than a plugin that no longer exists.
    duRow(u"RemovePlugin", 12, DISPATCH_METHOD,
          [](W* c, const char16_t* n) -> duPlugin* {
            c->RemovePlugin(n);
            return nullptr;
          }),
    duRow(u"SetFocusPlugin", 13, DISPATCH_METHOD, [](W* c, duPlugin* p) { c->SetFocusPlugin(p); }),
    duRow(u"GetFocusPlugin", 14, DISPATCH_METHOD, [](W* c) { return c->GetFocusPlugin(); }),
    duRow(u"GetHotPlugin", 15, DISPATCH_METHOD, [](W* c) { return c->GetHotPlugin(); }),
    duRow(u"GetCapturePlugin", 16, DISPATCH_METHOD, [](W* c) { return c->GetCapturePlugin(); }),
    duRow(u"GetWndProc", 17, DISPATCH_METHOD, [](W* c) { return c->GetWndProc(); }),
    duRow(u"GetPluginCount", 18, DISPATCH_METHOD, [](W* c) { return c->GetPluginCount(); }),
    duRow(u"GetPluginAt", 19, DISPATCH_METHOD, [](W* c, int i) { return c->GetPluginAt(i); }),
    DU_DISPATCH_PROP(W, alpha, 0xE36, int),
    // Get first, like every other property, so a get by id finds the get.
    duRow(u"maskcolor", 20, DISPATCH_PROPERTYGET,
          [](W* c) -> int {
            // maskcolor reports through an out parameter, so the getter fills a local that starts
            // at 0 and passes the COLORREF back as an int; the putter casts it back.
            COLORREF colour = 0;
            c->maskcolor(&colour);
            return static_cast<int>(colour);
          }),
    duRow(u"maskcolor", 20, DISPATCH_PROPERTYPUT, [](W* c, int v) { c->maskcolor(static_cast<COLORREF>(v)); }),
    DU_DISPATCH_END,
};

using H = duHwndObj;
// Rows of a plugin that wraps a real window. focus and disable are listed again under the plugin
// ids 0xE05 and 0xE06, typed on duHwndObj. Attach's result becomes a bool that is true for any
// nonzero value.
const duDispatchEntry kHwndObjRows[] = {
    DU_DISPATCH_PROP(H, focus, 0xE05, bool),
    DU_DISPATCH_PROP(H, disable, 0xE06, bool),
    ResizeRow<H>(),
    duRow(u"Attach", 1, DISPATCH_METHOD, [](H* c, HWND w) -> bool { return c->Attach(w) != 0; }),
    duRow(u"GetAttach", 2, DISPATCH_METHOD, [](H* c) { return c->GetAttach(); }),
    duRow(u"Detach", 3, DISPATCH_METHOD, [](H* c) { c->Detach(); }),
    duRow(u"WindowProc", 4, DISPATCH_METHOD,
          [](H* c, HWND h, int m, WPARAM w, LPARAM l) { return c->WindowProc(h, static_cast<UINT>(m), w, l); }),
    DU_DISPATCH_END,
};

// Numbered after duHwndObj's rows, so an edit's own ids never reach its
// base's operations.
using E = duEdit;
// Ids 5 to 11 follow duHwndObj's 1 to 4. The edit table chains to the duHwndObj table, which
// chains to the plugin table; textcolor crosses as an int.
const duDispatchEntry kEditRows[] = {
    DU_DISPATCH_PROP(E, resid, 5, int),        DU_DISPATCH_PROP(E, leftborder, 6, int),
    DU_DISPATCH_PROP(E, topborder, 7, int),    DU_DISPATCH_PROP(E, rightborder, 8, int),
    DU_DISPATCH_PROP(E, bottomborder, 9, int), DU_DISPATCH_PROP(E, font, 10, const char16_t*),
    DU_DISPATCH_PROP(E, textcolor, 11, int),   DU_DISPATCH_END,
};

using B = duButton;
// Button rows, typed on duButton so that text goes through its override, which resizes an
// autosized button before storing the text; id 0xE02 matches the plugin's text row.
const duDispatchEntry kButtonRows[] = {
    DU_DISPATCH_PROP(B, text, 0xE02, const char16_t*),
    DU_DISPATCH_PROP(B, icon, 1, const char16_t*),
    DU_DISPATCH_PROP(B, iconx, 2, int),
    DU_DISPATCH_PROP(B, icony, 3, int),
    DU_DISPATCH_PROP(B, iconwidth, 4, int),
    DU_DISPATCH_PROP(B, iconheight, 5, int),
    DU_DISPATCH_PROP(B, fixleft, 6, int),
    DU_DISPATCH_PROP(B, fixright, 7, int),
    DU_DISPATCH_PROP(B, autosize, 8, bool),
    duRow(u"ResizeByText", 9, DISPATCH_METHOD, [](B* c, const char16_t* t) { c->ResizeByText(t); }),
    DU_DISPATCH_END,
};

using K = duCheckBox;
// The three button kinds number their shared fields differently, so an id means something only
// with its class's table: icon is 1 for a button and 5 for a check box. checked goes through the
// state, as duCheckBox::checked reads and sets it.
const duDispatchEntry kCheckBoxRows[] = {
    DU_DISPATCH_PROP(K, text, 0xE02, const char16_t*),
    DU_DISPATCH_PROP(K, checked, 1, bool),
    DU_DISPATCH_PROP(K, fixleft, 2, int),
    DU_DISPATCH_PROP(K, fixright, 3, int),
    DU_DISPATCH_PROP(K, autosize, 4, bool),
    DU_DISPATCH_PROP(K, icon, 5, const char16_t*),
    DU_DISPATCH_PROP(K, iconx, 6, int),
    DU_DISPATCH_PROP(K, icony, 7, int),
    DU_DISPATCH_PROP(K, iconwidth, 8, int),
    DU_DISPATCH_PROP(K, iconheight, 9, int),
    duRow(u"ResizeByText", 10, DISPATCH_METHOD, [](K* c, const char16_t* t) { c->ResizeByText(t); }),
    DU_DISPATCH_END,
};

using R = duRadio;
// Radio rows, ids 1 to 12, with text again under the plugin id 0xE02.
const duDispatchEntry kRadioRows[] = {
    DU_DISPATCH_PROP(R, text, 0xE02, const char16_t*),
    DU_DISPATCH_PROP(R, icon, 1, const char16_t*),
    DU_DISPATCH_PROP(R, iconx, 2, int),
    DU_DISPATCH_PROP(R, icony, 3, int),
    DU_DISPATCH_PROP(R, iconwidth, 4, int),
    DU_DISPATCH_PROP(R, iconheight, 5, int),
    DU_DISPATCH_PROP(R, fixleft, 6, int),
    DU_DISPATCH_PROP(R, fixright, 7, int),
    DU_DISPATCH_PROP(R, autosize, 8, bool),
    DU_DISPATCH_PROP(R, groupid, 9, int),
    DU_DISPATCH_PROP(R, checked, 10, bool),
    DU_DISPATCH_PROP(R, graydisable, 11, bool),
    duRow(u"ResizeByText", 12, DISPATCH_METHOD, [](R* c, const char16_t* t) { c->ResizeByText(t); }),
    DU_DISPATCH_END,
};

// No rows of its own: a static answers only through the plugin table that its table chains to.
const duDispatchEntry kStaticRows[] = {DU_DISPATCH_END};

using T = duTabButton;
// tabpage crosses as a plugin pointer. text keeps 0xE02 though it is listed after the numbered
// rows, since each row carries its id explicitly.
const duDispatchEntry kTabButtonRows[] = {
    DU_DISPATCH_PROP(T, autosize, 1, bool),
    DU_DISPATCH_PROP(T, fixleft, 2, int),
    DU_DISPATCH_PROP(T, fixright, 3, int),
    DU_DISPATCH_PROP(T, icon, 4, const char16_t*),
    DU_DISPATCH_PROP(T, iconx, 5, int),
    DU_DISPATCH_PROP(T, icony, 6, int),
    DU_DISPATCH_PROP(T, iconwidth, 7, int),
    DU_DISPATCH_PROP(T, iconheight, 8, int),
    DU_DISPATCH_PROP(T, tabpage, 9, duPlugin*),
    DU_DISPATCH_PROP(T, selected, 10, bool),
    DU_DISPATCH_PROP(T, text, 0xE02, const char16_t*),
    duRow(u"ResizeByText", 11, DISPATCH_METHOD, [](T* c, const char16_t* t) { c->ResizeByText(t); }),
    DU_DISPATCH_END,
};

using L = duListBox;
// List box rows. The icon-height pair has ids 21 and 22 although it is listed between 12 and 13,
// so every id stays distinct. RemoveAll returns 1 so that the script call has a value.
const duDispatchEntry kListBoxRows[] = {
    ResizeRow<L>(),
    duRow(u"VScroll", 1, DISPATCH_METHOD, [](L* c, int code, int pos) { return c->VScroll(code, pos); }),
    duRow(u"InsertItem", 2, DISPATCH_METHOD, [](L* c, int i, const char16_t* t) { return c->InsertItem(i, t); }),
    duRow(u"RemoveAt", 3, DISPATCH_METHOD, [](L* c, int i) { return c->RemoveAt(i); }),
    duRow(u"RemoveAll", 4, DISPATCH_METHOD,
          [](L* c) {
            c->RemoveAll();
            return 1;
          }),
    duRow(u"GetItemHeight", 5, DISPATCH_METHOD, [](L* c, int i) { return c->GetItemHeight(i); }),
    duRow(u"SetItemHeight", 6, DISPATCH_METHOD, [](L* c, int i, int v) { c->SetItemHeight(i, v); }),
    duRow(u"GetItemIconX", 7, DISPATCH_METHOD, [](L* c, int i) { return c->GetItemIconX(i); }),
    duRow(u"SetItemIconX", 8, DISPATCH_METHOD, [](L* c, int i, int v) { c->SetItemIconX(i, v); }),
    duRow(u"GetItemIconY", 9, DISPATCH_METHOD, [](L* c, int i) { return c->GetItemIconY(i); }),
    duRow(u"SetItemIconY", 10, DISPATCH_METHOD, [](L* c, int i, int v) { c->SetItemIconY(i, v); }),
    duRow(u"GetItemIconWidth", 11, DISPATCH_METHOD, [](L* c, int i) { return c->GetItemIconWidth(i); }),
    duRow(u"SetItemIconWidth", 12, DISPATCH_METHOD, [](L* c, int i, int v) { c->SetItemIconWidth(i, v); }),
    duRow(u"GetItemIconHeight", 21, DISPATCH_METHOD, [](L* c, int i) { return c->GetItemIconHeight(i); }),
    duRow(u"SetItemIconHeight", 22, DISPATCH_METHOD, [](L* c, int i, int v) { c->SetItemIconHeight(i, v); }),
    duRow(u"GetItemIcon", 13, DISPATCH_METHOD, [](L* c, int i) { return c->GetItemIcon(i); }),
    duRow(u"SetItemIcon", 14, DISPATCH_METHOD, [](L* c, int i, HICON v) { c->SetItemIcon(i, v); }),
    duRow(u"GetItemText", 15, DISPATCH_METHOD, [](L* c, int i) { return c->GetItemText(i); }),
    duRow(u"SetItemText", 16, DISPATCH_METHOD, [](L* c, int i, const char16_t* t) { c->SetItemText(i, t); }),
    duRow(u"GetItemStyle", 17, DISPATCH_METHOD, [](L* c, int i) { return c->GetItemStyle(i); }),
    duRow(u"SetItemStyle", 18, DISPATCH_METHOD, [](L* c, int i, const char16_t* s) { c->SetItemStyle(i, s); }),
    duRow(u"GetVertScrollBar", 19, DISPATCH_METHOD, [](L* c) { return c->GetVertScrollBar(); }),
    duRow(u"SetHotItem", 20, DISPATCH_METHOD, [](L* c, int i) { c->SetHotItem(i); }),
    DU_DISPATCH_END,
};

using X = duListBoxEx;
// Items of this list are plugins, so the hot, selected and pressed items cross as plugin pointers
// rather than as indices.
const duDispatchEntry kListBoxExRows[] = {
    DU_DISPATCH_PROP(X, itemstyle, 1, const char16_t*),
    duRow(u"GetVertScrollBar", 2, DISPATCH_METHOD, [](X* c) { return c->GetVertScrollBar(); }),
    duRow(u"GetHotItem", 3, DISPATCH_METHOD, [](X* c) { return c->GetHotItem(); }),
    duRow(u"GetSelItem", 4, DISPATCH_METHOD, [](X* c) { return c->GetSelItem(); }),
    duRow(u"GetPressItem", 5, DISPATCH_METHOD, [](X* c) { return c->GetPressItem(); }),
    duRow(u"RefreshPane", 6, DISPATCH_METHOD, [](X* c) { c->RefreshPane(); }),
    duRow(u"SetHotItem", 7, DISPATCH_METHOD, [](X* c, duPlugin* p) { c->SetHotItem(p); }),
    duRow(u"SetSelItem", 8, DISPATCH_METHOD, [](X* c, duPlugin* p) { c->SetSelItem(p); }),
    duRow(u"SetPressItem", 9, DISPATCH_METHOD, [](X* c, duPlugin* p) { c->SetPressItem(p); }),
    DU_DISPATCH_END,
};

using S = duScroll;
// Scroll bar rows, ids 1 to 10 with Resize at 0xE33. RefreshScrollBar takes no arguments and
// returns nothing to the script.
const duDispatchEntry kScrollRows[] = {
    DU_DISPATCH_PROP(S, maxpos, 1, int),
    DU_DISPATCH_PROP(S, pos, 2, int),
    DU_DISPATCH_PROP(S, page, 3, int),
    DU_DISPATCH_PROP(S, arrowheight, 4, int),
    DU_DISPATCH_PROP(S, vert, 5, bool),
    DU_DISPATCH_PROP(S, step, 6, int),
    DU_DISPATCH_PROP(S, upstyle, 7, const char16_t*),
    DU_DISPATCH_PROP(S, downstyle, 8, const char16_t*),
    DU_DISPATCH_PROP(S, thumbstyle, 9, const char16_t*),
    ResizeRow<S>(),
    duRow(u"RefreshScrollBar", 10, DISPATCH_METHOD, [](S* c) { c->RefreshScrollBar(); }),
    DU_DISPATCH_END,
};

using O = duComboBox;
// The same order as the attributes duComboBox::OnCreate registers. Each put only stores the field
// and does not redraw.
const duDispatchEntry kComboBoxRows[] = {
    DU_DISPATCH_PROP(O, editable, 1, bool),
    DU_DISPATCH_PROP(O, resid, 2, int),
    DU_DISPATCH_PROP(O, leftborder, 3, int),
    DU_DISPATCH_PROP(O, topborder, 4, int),
    DU_DISPATCH_PROP(O, rightborder, 5, int),
    DU_DISPATCH_PROP(O, bottomborder, 6, int),
    DU_DISPATCH_PROP(O, font, 7, const char16_t*),
    DU_DISPATCH_PROP(O, textcolor, 8, int),
    DU_DISPATCH_END,
};

using M = duMenuBar;
// hmenu crosses as a menu handle. The Redraw row reuses 0xE32 but calls Redraw with FALSE, where
// the plugin row passes TRUE.
const duDispatchEntry kMenuBarRows[] = {
    DU_DISPATCH_PROP(M, hmenu, 1, HMENU),
    DU_DISPATCH_PROP(M, itemstyle, 2, const char16_t*),
    DU_DISPATCH_PROP(M, itemfixleft, 3, int),
    DU_DISPATCH_PROP(M, itemfixright, 4, int),
    DU_DISPATCH_PROP(M, itemstartx, 5, int),
    // The bar alone: its items are all it draws.
    duRow(u"Redraw", 0xE32, DISPATCH_METHOD, [](M* c) { c->Redraw(FALSE); }),
    ResizeRow<M>(),
    duRow(u"RefreshMenuBar", 6, DISPATCH_METHOD, [](M* c) { c->RefreshMenuBar(); }),
    DU_DISPATCH_END,
};

using Y = duLayout;
// type and the start and spacing values are plain integers; AdjustChilds is exposed as a method
// with no arguments.
const duDispatchEntry kLayoutRows[] = {
    DU_DISPATCH_PROP(Y, type, 1, int),
    DU_DISPATCH_PROP(Y, startx, 2, int),
    DU_DISPATCH_PROP(Y, starty, 3, int),
    DU_DISPATCH_PROP(Y, xspace, 4, int),
    DU_DISPATCH_PROP(Y, yspace, 5, int),
    duRow(u"AdjustChilds", 6, DISPATCH_METHOD, [](Y* c) { c->AdjustChilds(); }),
    DU_DISPATCH_END,
};

using G = duGroupPanel;
const duDispatchEntry kGroupPanelRows[] = {
    DU_DISPATCH_PROP(G, headstate, 1, int),
    DU_DISPATCH_PROP(G, headheight, 2, int),
    DU_DISPATCH_PROP(G, headstyle, 3, const char16_t*),
    DU_DISPATCH_PROP(G, expand, 4, bool),
    DU_DISPATCH_END,
};

using N = duIMPanelNode;
// GetItemCount's result is cast to int, and the results of AppendItem, RemoveItem and IsExpand
// become bools that are true for any nonzero value, so the script sees plain types.
const duDispatchEntry kIMPanelNodeRows[] = {
    duRow(u"GetItemCount", 1, DISPATCH_METHOD, [](N* c) { return static_cast<int>(c->GetItemCount()); }),
    duRow(u"AppendItem", 2, DISPATCH_METHOD, [](N* c, duPlugin* p) -> bool { return c->AppendItem(p) != 0; }),
    duRow(u"GetItem", 3, DISPATCH_METHOD, [](N* c, int i) { return c->GetItem(i); }),
    duRow(u"RemoveItem", 4, DISPATCH_METHOD, [](N* c, const char16_t* n) -> bool { return c->RemoveItem(n) != 0; }),
    duRow(u"Expand", 5, DISPATCH_METHOD, [](N* c, bool v) { c->Expand(v); }),
    duRow(u"IsExpand", 6, DISPATCH_METHOD, [](N* c) -> bool { return c->IsExpand() != 0; }),
    DU_DISPATCH_END,
};

using Q = duSplitter;
// firstplugin and secondplugin cross as plugin pointers; MoveHorz and MoveVert take one integer
// each.
const duDispatchEntry kSplitterRows[] = {
    DU_DISPATCH_PROP(Q, firstminpixel, 1, int),
    DU_DISPATCH_PROP(Q, secondminpixel, 2, int),
    DU_DISPATCH_PROP(Q, firstplugin, 3, duPlugin*),
    DU_DISPATCH_PROP(Q, secondplugin, 4, duPlugin*),
    DU_DISPATCH_PROP(Q, bvert, 5, bool),
    DU_DISPATCH_PROP(Q, dockfirst, 6, bool),
    ResizeRow<Q>(),
    duRow(u"MoveHorz", 7, DISPATCH_METHOD, [](Q* c, int d) { c->MoveHorz(d); }),
    duRow(u"MoveVert", 8, DISPATCH_METHOD, [](Q* c, int d) { c->MoveVert(d); }),
    DU_DISPATCH_END,
};

using C = duTabCtrl;
// Tab control rows describe only the close button and the previous and next buttons, ids 1 to 13,
// as pixel fields and style names.
const duDispatchEntry kTabCtrlRows[] = {
    DU_DISPATCH_PROP(C, closebuttonleft, 1, int),
    DU_DISPATCH_PROP(C, closebuttontop, 2, int),
    DU_DISPATCH_PROP(C, closebuttonwidth, 3, int),
    DU_DISPATCH_PROP(C, closebuttonheight, 4, int),
    DU_DISPATCH_PROP(C, closebuttonstyle, 5, const char16_t*),
    DU_DISPATCH_PROP(C, showprenextbutton, 6, bool),
    DU_DISPATCH_PROP(C, prenextbuttonleft, 7, int),
    DU_DISPATCH_PROP(C, prenextbuttontop, 8, int),
    DU_DISPATCH_PROP(C, prenextbuttonwidth, 9, int),
    DU_DISPATCH_PROP(C, prenextbuttonheight, 10, int),
    DU_DISPATCH_PROP(C, prenextbuttonspace, 11, int),
    DU_DISPATCH_PROP(C, prebuttonstyle, 12, const char16_t*),
    DU_DISPATCH_PROP(C, nextbuttonstyle, 13, const char16_t*),
    DU_DISPATCH_END,
};

using D = duSlider;
// Slider rows, ids 1 to 7 plus Resize at 0xE33; vert is a bool.
const duDispatchEntry kSliderRows[] = {
    DU_DISPATCH_PROP(D, maxpos, 1, int),
    DU_DISPATCH_PROP(D, pos, 2, int),
    DU_DISPATCH_PROP(D, thumbwidth, 3, int),
    DU_DISPATCH_PROP(D, thumbheight, 4, int),
    DU_DISPATCH_PROP(D, vert, 5, bool),
    DU_DISPATCH_PROP(D, forestyle, 6, const char16_t*),
    DU_DISPATCH_PROP(D, thumbstyle, 7, const char16_t*),
    ResizeRow<D>(),
    DU_DISPATCH_END,
};

using A = duProgress;
// position is the only float property in these tables.
const duDispatchEntry kProgressRows[] = {
    DU_DISPATCH_PROP(A, position, 1, float),    DU_DISPATCH_PROP(A, progressstyle, 2, const char16_t*),
    DU_DISPATCH_PROP(A, leftborder, 3, int),    DU_DISPATCH_PROP(A, topborder, 4, int),
    DU_DISPATCH_PROP(A, rightborder, 5, int),   DU_DISPATCH_PROP(A, bottomborder, 6, int),
    DU_DISPATCH_PROP(A, directiontype, 7, int), DU_DISPATCH_END,
};

// Each table pairs its rows with its base's getter, and only the plugin table has none.
const duDispatchTable kPluginTable{nullptr, kPluginRows};
const duDispatchTable* PluginBase() { return &kPluginTable; }
const duDispatchTable kHwndObjTable{&PluginBase, kHwndObjRows};
const duDispatchTable* HwndObjBase() { return &kHwndObjTable; }

const duDispatchTable kWindowTable{&PluginBase, kWindowRows};
// The edit table goes through the duHwndObj rows before the plugin rows; every other table chains
// straight to the plugin rows.
const duDispatchTable kEditTable{&HwndObjBase, kEditRows};
const duDispatchTable kButtonTable{&PluginBase, kButtonRows};
const duDispatchTable kCheckBoxTable{&PluginBase, kCheckBoxRows};
const duDispatchTable kRadioTable{&PluginBase, kRadioRows};
const duDispatchTable kStaticTable{&PluginBase, kStaticRows};
const duDispatchTable kTabButtonTable{&PluginBase, kTabButtonRows};
const duDispatchTable kListBoxTable{&PluginBase, kListBoxRows};
const duDispatchTable kListBoxExTable{&PluginBase, kListBoxExRows};
const duDispatchTable kScrollTable{&PluginBase, kScrollRows};
const duDispatchTable kComboBoxTable{&PluginBase, kComboBoxRows};
const duDispatchTable kMenuBarTable{&PluginBase, kMenuBarRows};
const duDispatchTable kLayoutTable{&PluginBase, kLayoutRows};
const duDispatchTable kGroupPanelTable{&PluginBase, kGroupPanelRows};
const duDispatchTable kIMPanelNodeTable{&PluginBase, kIMPanelNodeRows};
const duDispatchTable kSplitterTable{&PluginBase, kSplitterRows};
const duDispatchTable kTabCtrlTable{&PluginBase, kTabCtrlRows};
const duDispatchTable kSliderTable{&PluginBase, kSliderRows};
const duDispatchTable kProgressTable{&PluginBase, kProgressRows};

// True when p's dynamic type is Class or derives from it; dynamic_cast needs duPlugin to be
// polymorphic, as its overridden members show.
template <class Class>
bool Is(duPlugin* p) {
  return dynamic_cast<Class*>(p) != nullptr;
}

}  // namespace

// Picks the table by the first class in this order that the plugin matches. It returns the plugin
// table when none matches and null for a null plugin. A duEdit also matches duHwndObj, so moving
// its test lower would give an edit the duHwndObj rows and lose ids 5 to 11.
const duDispatchTable* duGetDispatchTable(duPlugin* p) {
  if (p == nullptr) return nullptr;
  // Derived classes before their bases.
  if (Is<duEdit>(p)) return &kEditTable;
  if (Is<duHwndObj>(p)) return &kHwndObjTable;
  if (Is<duWindow>(p)) return &kWindowTable;
  if (Is<duButton>(p)) return &kButtonTable;
  if (Is<duCheckBox>(p)) return &kCheckBoxTable;
  if (Is<duRadio>(p)) return &kRadioTable;
  if (Is<duStatic>(p)) return &kStaticTable;
  if (Is<duTabButton>(p)) return &kTabButtonTable;
  if (Is<duListBox>(p)) return &kListBoxTable;
  if (Is<duListBoxEx>(p)) return &kListBoxExTable;
  if (Is<duScroll>(p)) return &kScrollTable;
  if (Is<duComboBox>(p)) return &kComboBoxTable;
  if (Is<duMenuBar>(p)) return &kMenuBarTable;
  if (Is<duLayout>(p)) return &kLayoutTable;
  if (Is<duGroupPanel>(p)) return &kGroupPanelTable;
  if (Is<duIMPanelNode>(p)) return &kIMPanelNodeTable;
  if (Is<duSplitter>(p)) return &kSplitterTable;
  if (Is<duTabCtrl>(p)) return &kTabCtrlTable;
  if (Is<duSlider>(p)) return &kSliderTable;
  if (Is<duProgress>(p)) return &kProgressTable;
  // Any other plugin, a plain one included, gets only the common rows.
  return &kPluginTable;
}
