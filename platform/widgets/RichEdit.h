#pragma once
// The "RichEdit20W" window class: a multi-line text box whose characters
// carry fonts and colours and which holds inline pictures. The chat's input
// box and talk view are made of it.
//
// Positions count UTF-16 units, with a paragraph break stored as one "\r":
// text put in with "\r\n" (or a lone "\n") keeps one character per break, so
// positions read back match what the caller counted. A picture is one
// U+FFFC character.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/CharFormat.h"
#include "platform/widgets/Edit.h"

constexpr UINT EM_EXGETSEL = WM_USER + 52;
constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
constexpr UINT EM_EXSETSEL = WM_USER + 55;
constexpr UINT EM_GETCHARFORMAT = WM_USER + 58;
constexpr UINT EM_GETEVENTMASK = WM_USER + 59;
constexpr UINT EM_GETOLEINTERFACE = WM_USER + 60;
constexpr UINT EM_GETSELTEXT = WM_USER + 62;
constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;
constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;
constexpr UINT EM_SETEVENTMASK = WM_USER + 69;
constexpr UINT EM_REDO = WM_USER + 84;
constexpr UINT EM_CANREDO = WM_USER + 85;

// EM_SETCHARFORMAT / EM_GETCHARFORMAT targets.
constexpr WPARAM SCF_DEFAULT = 0x0000;
constexpr WPARAM SCF_SELECTION = 0x0001;
constexpr WPARAM SCF_ALL = 0x0004;

// EM_SETEVENTMASK bits.
constexpr LPARAM ENM_NONE = 0;
constexpr LPARAM ENM_CHANGE = 0x00000001;

struct CHARRANGE {
  LONG cpMin = 0;
  LONG cpMax = 0;
};

namespace platform {

inline constexpr char16_t kRichEditClassName[] = u"RichEdit20W";

// What a rich edit hands out for EM_GETOLEINTERFACE (lParam: a
// RichObjects** to fill). It belongs to the window and lives as long as it.
struct RichObject {
  LONG cp = -1;        // character position of the picture
  uint64_t value = 0;  // what the caller tagged it with
};

class RichObjects {
 public:
  virtual ~RichObjects() = default;
  virtual LONG GetObjectCount() = 0;
  // False when there is no i-th picture.
  virtual bool GetObject(LONG i, RichObject* out) = 0;
  // Puts a copy of the bitmap's pixels in place of the selection (also in a
  // read-only control: the caller fills it); false, nothing changed, for a
  // bitmap that is no bitmap.
  virtual bool InsertObject(HBITMAP picture, uint64_t value) = 0;
};

// Registers "RichEdit20W" (done by RegisterCommonControls).
void RegisterRichEditClass();

}  // namespace platform
