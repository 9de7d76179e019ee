/*
 * Translates X keysyms into the desktop's virtual-key codes and the characters they type.
 * VkFromKeysym maps letters, digits, F1 to F12 and keypad digits by their offset from the first of
 * each range, and other keys through a table in which the plain and shifted symbol of one key
 * share a code. KeyOf uses it and falls back to the event's unshifted keysym when the typed one
 * has no key.
 */
#include "platform/gui/x11/X11Keys.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/gui/Window.h"

namespace platform {

UINT VkFromKeysym(KeySym k) {
  // Lower and upper case give the same key: XK_c and XK_C are both 'A' + 2 = 'C'.
  if (k >= XK_a && k <= XK_z) return static_cast<UINT>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<UINT>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<UINT>('0' + (k - XK_0));
  // F1 to F12 are consecutive in both sets: XK_F5 gives VK_F1 + 4.
  if (k >= XK_F1 && k <= XK_F12) return static_cast<UINT>(VK_F1 + (k - XK_F1));
  if (k >= XK_KP_0 && k <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (k - XK_KP_0));
  switch (k) {
    case XK_BackSpace:
      return VK_BACK;
    case XK_Tab:
    // XK_ISO_Left_Tab is what Shift+Tab reports, so it stays the Tab key.
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_Shift_L:
      return VK_LSHIFT;
    case XK_Shift_R:
      return VK_RSHIFT;
    case XK_Control_L:
      return VK_LCONTROL;
    case XK_Control_R:
      return VK_RCONTROL;
    case XK_Alt_L:
      return VK_LMENU;
    case XK_Alt_R:
      return VK_RMENU;
    case XK_Pause:
      return VK_PAUSE;
    case XK_Caps_Lock:
      return VK_CAPITAL;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_space:
      return VK_SPACE;
    case XK_Prior:
      return VK_PRIOR;
    case XK_Next:
      return VK_NEXT;
    case XK_End:
      return VK_END;
    case XK_Home:
      return VK_HOME;
    case XK_Left:
      return VK_LEFT;
    case XK_Up:
      return VK_UP;
    case XK_Right:
      return VK_RIGHT;
    case XK_Down:
      return VK_DOWN;
    case XK_Print:
      return VK_SNAPSHOT;
    case XK_Insert:
      return VK_INSERT;
    case XK_Delete:
      return VK_DELETE;
    case XK_Super_L:
      return VK_LWIN;
    case XK_KP_Multiply:
      return VK_MULTIPLY;
    case XK_KP_Add:
      return VK_ADD;
    case XK_KP_Subtract:
      return VK_SUBTRACT;
    case XK_KP_Decimal:
      return VK_DECIMAL;
    case XK_KP_Divide:
      return VK_DIVIDE;
    case XK_Num_Lock:
      return VK_NUMLOCK;
    // Each pair is the plain and shifted symbol on one key, so ';' and ':' are both VK_OEM_1.
    case XK_semicolon:
    case XK_colon:
      return VK_OEM_1;
    case XK_equal:
    case XK_plus:
      return VK_OEM_PLUS;
    case XK_comma:
    case XK_less:
      return VK_OEM_COMMA;
    case XK_minus:
    case XK_underscore:
      return VK_OEM_MINUS;
    case XK_period:
    case XK_greater:
      return VK_OEM_PERIOD;
    case XK_slash:
    case XK_question:
      return VK_OEM_2;
    case XK_grave:
    case XK_asciitilde:
      return VK_OEM_3;
    case XK_bracketleft:
    case XK_braceleft:
      return VK_OEM_4;
    case XK_backslash:
    case XK_bar:
      return VK_OEM_5;
    case XK_bracketright:
    case XK_braceright:
      return VK_OEM_6;
    case XK_apostrophe:
    case XK_quotedbl:
      return VK_OEM_7;
    // Tells KeyOf to try the event's unshifted keysym.
    default:
      return 0;
  }
}

// The character of a keysym: Latin-1 keysyms are their code points, and
// keysyms from 0x1000000 carry a Unicode code point.
char32_t CharFromKeysym(KeySym k) {
  // Control codes 0x00 to 0x1F and 0x7F to 0x9F are left out; XK_eacute, 0xE9, gives U+00E9.
  if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return static_cast<char32_t>(k);
  // 0x1000410 gives U+0410.
  if (k >= 0x1000000 && k <= 0x110FFFF) return static_cast<char32_t>(k - 0x1000000);
  switch (k) {
    case XK_BackSpace:
      // The editing keys type their control characters: backspace, tab, carriage return and
      // escape.
      return 8;
    case XK_Tab:
      return 9;
    case XK_Return:
    case XK_KP_Enter:
      return 13;
    case XK_Escape:
      return 27;
    default:
      return 0;
  }
}

UINT KeyOf(XKeyEvent& key, KeySym keysym) {
  const UINT vk = VkFromKeysym(keysym);
  // Index 0 is the key's unshifted keysym. Shift+1 gives XK_exclam, which has no key, so XK_1
  // gives '1'. When both fail the result is 0.
  return vk ? vk : VkFromKeysym(XLookupKeysym(&key, 0));
}

}  // namespace platform
