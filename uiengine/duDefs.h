#pragma once
// Numbers, records and small types that every part of the skin engine and its
// plug-in libraries share.
#include <cstdint>

#include "platform/msg/WinTypes.h"

// Sent synchronously to a host window when one of its plugins raises an event:
// wParam is the sending plugin, lParam points to a duEventInfo that lives only
// during the call.
constexpr UINT WM_SKIN_NOTIFY = 1416;

// Event arguments may carry a plugin, so they are as wide as a pointer.
struct duEventInfo {
  int code = 0;
  LPARAM first = 0;
  LPARAM second = 0;
};

// Fixed name fields: 128 units, at most 127 kept plus the terminator.
constexpr int kNameCapacity = 128;
// Longest skin folder or skin file path, terminator included.
constexpr int kMaxSkinPath = 260;

// Attribute type codes of declared plugin attributes.
enum duAttributeType : int {
  DU_ATTR_INT = 1,
  DU_ATTR_FLOAT = 2,
  DU_ATTR_DOUBLE = 3,
  DU_ATTR_COLOR = 4,
  DU_ATTR_STRING = 5,
  DU_ATTR_BOOL = 6,
  DU_ATTR_STYLEGROUP = 16,
  DU_ATTR_IMAGE = 18,
  DU_ATTR_RGN = 20,
};

// Draw-state bits.
constexpr int DU_STATE_NORMAL = 0x0001;
constexpr int DU_STATE_OVER = 0x0002;
constexpr int DU_STATE_PRESS = 0x0004;
constexpr int DU_STATE_FOCUS = 0x0008;
constexpr int DU_STATE_DISABLE = 0x0010;
constexpr int DU_STATE_NORMALALL = 0x001F;
constexpr int DU_STATE_CHECKED = 0x0100;
constexpr int DU_STATE_CHECKEDOVER = 0x0400;
constexpr int DU_STATE_CHECKEDPRESS = 0x0800;
constexpr int DU_STATE_CHECKEDFOCUS = 0x1000;
constexpr int DU_STATE_CHECKEDDISABLE = 0x2000;
constexpr int DU_STATE_CHECKEDALL = 0x3D00;
constexpr int DU_STATE_ALL = 0x3D1F;

// Resource type codes.
constexpr int DU_RES_IMAGE = 1;
constexpr int DU_RES_FONT = 2;
constexpr int DU_RES_CURSOR = 3;
constexpr int DU_RES_RGN = 4;
constexpr int DU_RES_STYLEGROUP = 5;

// Style kinds.
constexpr int DU_STYLE_IMAGE = 1;
constexpr int DU_STYLE_TEXT = 2;
constexpr int DU_STYLE_RECT = 3;

// Image type codes (by file extension).
constexpr int DU_IMAGE_NONE = 0;
constexpr int DU_IMAGE_BMP = 1;
constexpr int DU_IMAGE_GIF = 2;
constexpr int DU_IMAGE_JPG = 3;
constexpr int DU_IMAGE_PNG = 4;
constexpr int DU_IMAGE_ICO = 5;

// Common events every plugin knows.
constexpr int DU_EVENT_SHOWCONTROL = 0xF02;
constexpr int DU_EVENT_MOUSEIN = 0xF03;
constexpr int DU_EVENT_MOUSELEAVE = 0xF04;
constexpr int DU_EVENT_MOUSELDOWN = 0xF05;
constexpr int DU_EVENT_MOUSELUP = 0xF06;
constexpr int DU_EVENT_MOUSERDOWN = 0xF07;
constexpr int DU_EVENT_MOUSERUP = 0xF08;
constexpr int DU_EVENT_MOUSEHOVER = 0xF09;
constexpr int DU_EVENT_MOUSEDBCLICK = 0xF10;
constexpr int DU_EVENT_KILLFOCUS = 0xF11;
constexpr int DU_EVENT_SETFOCUS = 0xF12;

// Argument types of declared events (the variant codes scripts see).
enum duVarType : int {
  DU_VT_EMPTY = 0,
  DU_VT_INT = 3,
  DU_VT_FLOAT = 4,
  DU_VT_OBJECT = 9,
  DU_VT_BOOL = 17,
  DU_VT_STRING = 224,
};

// The centre marker of "left" and "top".
constexpr int DU_POS_CENTER = 0x0FFFFFFF;

class duPlugin;
// A plugin factory: stores a new plugin (or null) in *out, returns 1 or 0.
using duPluginFactory = int (*)(const char16_t* typeName, duPlugin** out);
