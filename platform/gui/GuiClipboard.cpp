// The clipboard and the memory blocks it trades in. What this program copies
// is kept here; the display back end offers it to other programs and fetches
// theirs when they own the clipboard.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Text.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/GuiSystem.h"

using namespace platform;

namespace {

// Memory blocks: ids handed out once, like window handles.
struct Blocks {
  // Guards the map; taken after the clipboard's mutex where both are held, never before it.
  std::mutex mutex;
  // Block id to its bytes. std::map nodes never move, so a pointer from GlobalLock stays valid
  // while other blocks come and go.
  std::map<std::uintptr_t, std::vector<unsigned char>> blocks;
  // Only ever increases, so a freed id is never handed out again and a stale handle stays refused.
  std::uintptr_t next = 0x70000;
};
Blocks& TheBlocks() {
  static Blocks b;
  return b;
}

struct ClipboardState {
  std::mutex mutex;
  DWORD openThread = 0;
  HWND openBy = nullptr;
  HWND owner = nullptr;
  // False once another program has taken the clipboard; the clipboard's text then comes from the
  // display back end.
  bool ours = false;     // this program offers the clipboard's contents
  bool changed = false;  // emptied since opened: offer it on close
  // Blocks the clipboard owns, one per format; each is freed when replaced or emptied.
  std::map<UINT, HGLOBAL> data;
  // Blocks that GetClipboardData made for the caller, which stay valid only until CloseClipboard
  // frees them.
  std::vector<HGLOBAL> fetched;  // other programs' text, freed on close
  std::u16string primary;
  bool primaryOurs = false;
  // Names folded to lower case, each with its id from nextFormat.
  std::map<std::u16string, UINT> formats;
  UINT nextFormat = 0xC000;
};
ClipboardState& Clip() {
  static ClipboardState s;
  return s;
}

DisplayBackend* Backend() {
  GuiSystem* s = GuiSystem::IfRunning();
  // Null when no GUI system runs; the paths that ask other programs then find nothing and offer
  // nothing.
  return s ? &s->Backend() : nullptr;
}

std::u16string Fold(LPCWSTR name) {
  std::u16string s;
  // Only ASCII letters are folded, so "MyFormat" and "MYFORMAT" register as one format.
  for (; name && *name; ++name) s.push_back((*name >= u'A' && *name <= u'Z') ? *name - u'A' + u'a' : *name);
  return s;
}

HGLOBAL BlockFromText(const std::u16string& text) {
  // The text plus its terminating zero: "ab" takes 3 units, 6 bytes.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (!h) return nullptr;
  auto* p = static_cast<char16_t*>(GlobalLock(h));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  GlobalUnlock(h);
  return h;
}

// UTF-16 text of a block, up to its terminating zero or its end.
std::u16string TextOfBlock(HGLOBAL h) {
  // An odd last byte is left out of the count.
  const std::size_t units = GlobalSize(h) / sizeof(char16_t);
  auto* p = static_cast<const char16_t*>(GlobalLock(h));
  if (!p) return {};
  std::size_t n = 0;
  while (n < units && p[n]) ++n;
  std::u16string s(p, n);
  GlobalUnlock(h);
  return s;
}

// Drops what we offered when the display says another program took it,
// before its notice arrives. Not while we fill the clipboard ourselves: the
// display learns of that only when it closes.
void CheckStillOurs(bool primary) {
  auto& c = Clip();
  {
    // The lock is let go before ClipboardTakenByOther, which takes the same non-recursive mutex
    // itself.
    std::lock_guard lock(c.mutex);
    if (primary ? !c.primaryOurs : (!c.ours || c.changed)) return;
  }
  auto* b = Backend();
  if (b && !b->OwnsSelection(primary)) ClipboardTakenByOther(primary);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
  (void)flags;  // blocks are always zeroed and never move
  auto& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  std::uintptr_t id = b.next++;
  // Assigning at least one byte before resizing gives even a zero-byte block storage, which the
  // resize keeps: for 0 bytes, size 0 with capacity 1.
  b.blocks[id].assign(std::max<std::size_t>(bytes, 1), 0);
  b.blocks[id].resize(bytes);
  return reinterpret_cast<HGLOBAL>(id);
}

void* GlobalLock(HGLOBAL block) {
  auto& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  auto it = b.blocks.find(reinterpret_cast<std::uintptr_t>(block));
  if (it == b.blocks.end()) return nullptr;
  // A zero-byte block still gives a usable, distinct pointer.
  if (it->second.capacity() == 0) it->second.reserve(1);
  // No lock count is kept; GlobalUnlock only reports whether the block exists.
  return it->second.data();
}

BOOL GlobalUnlock(HGLOBAL block) {
  auto& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  return b.blocks.count(reinterpret_cast<std::uintptr_t>(block)) ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL block) {
  auto& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  auto it = b.blocks.find(reinterpret_cast<std::uintptr_t>(block));
  return it == b.blocks.end() ? 0 : it->second.size();
}

HGLOBAL GlobalFree(HGLOBAL block) {
  auto& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  // Returns null when the block was freed, and the handle itself when no such block exists.
  return b.blocks.erase(reinterpret_cast<std::uintptr_t>(block)) ? nullptr : block;
}

BOOL OpenClipboard(HWND owner) {
  if (owner && !IsWindow(owner)) return FALSE;
  auto& c = Clip();
  std::lock_guard lock(c.mutex);
  // One opener at a time, as on the desktop; the same thread may not nest.
  if (c.openThread) return FALSE;
  c.openThread = GetCurrentThreadId();
  c.openBy = owner;
  // A fill starts unchanged; only EmptyClipboard or SetClipboardData makes CloseClipboard offer
  // the contents.
  c.changed = false;
  return TRUE;
}

BOOL CloseClipboard() {
  auto& c = Clip();
  bool offer;
  std::vector<HGLOBAL> fetched;
  {
    std::lock_guard lock(c.mutex);
    if (c.openThread != GetCurrentThreadId()) return FALSE;
    c.openThread = 0;
    c.openBy = nullptr;
    offer = c.changed;
    c.changed = false;
    // The blocks are taken out under the lock and freed after it, so the clipboard's mutex is not
    // held while the blocks' mutex is taken.
    fetched.swap(c.fetched);
  }
  for (HGLOBAL h : fetched) GlobalFree(h);
  if (offer)
    if (auto* b = Backend()) b->ClaimSelection(false, true);
  return TRUE;
}

BOOL EmptyClipboard() {
  auto& c = Clip();
  std::vector<HGLOBAL> old;
  {
    std::lock_guard lock(c.mutex);
    if (c.openThread != GetCurrentThreadId()) return FALSE;
    for (auto& [format, h] : c.data) old.push_back(h);
    c.data.clear();
    // Emptying makes the window that opened the clipboard its owner, and this program the one that
    // offers it; later SetClipboardData calls need this.
    c.owner = c.openBy;
    c.ours = true;
    c.changed = true;
  }
  for (HGLOBAL h : old) GlobalFree(h);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  auto& c = Clip();
  // Checked before the clipboard's lock is taken, and refusing any handle GlobalAlloc did not
  // make; a refused block stays the caller's.
  if (!data || !GlobalLock(data)) return nullptr;  // not a block of ours
  HGLOBAL replaced = nullptr;
  {
    std::lock_guard lock(c.mutex);
    if (c.openThread != GetCurrentThreadId() || !c.ours) return nullptr;
    auto it = c.data.find(format);
    // Storing the same handle again frees nothing.
    if (it != c.data.end() && it->second != data) replaced = it->second;
    c.data[format] = data;
    c.changed = true;
  }
  if (replaced) GlobalFree(replaced);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  auto& c = Clip();
  // Called before the lock is taken, because it may drop our contents.
  CheckStillOurs(false);
  {
    std::lock_guard lock(c.mutex);
    if (c.openThread != GetCurrentThreadId()) return nullptr;
    if (c.ours) {
      auto it = c.data.find(format);
      if (it != c.data.end()) return it->second;
      // Text asked in the other text form.
      UINT other = format == CF_TEXT ? CF_UNICODETEXT : format == CF_UNICODETEXT ? CF_TEXT : 0;
      it = other ? c.data.find(other) : c.data.end();
      if (it == c.data.end()) return nullptr;
      HGLOBAL from = it->second;
      HGLOBAL made;
      if (format == CF_UNICODETEXT) {
        std::size_t n = GlobalSize(from);
        auto* p = static_cast<const char*>(GlobalLock(from));
        // CF_TEXT bytes are read as UTF-8 up to their first zero or the block's end.
        std::string bytes(p, strnlen(p, n));
        made = BlockFromText(utf8_to_utf16(bytes));
      } else {
        std::string bytes = utf16_to_utf8(TextOfBlock(from));
        made = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
        std::memcpy(GlobalLock(made), bytes.c_str(), bytes.size() + 1);
      }
      // Each call makes a new block, so two such calls give two blocks, both freed on close.
      c.fetched.push_back(made);
      return made;
    }
  }
  // Another program's clipboard: only text crosses over.
  if (format != CF_UNICODETEXT && format != CF_TEXT) return nullptr;
  std::string utf8;
  auto* b = Backend();
  if (!b || !b->ReadSelection(false, &utf8)) return nullptr;
  HGLOBAL made;
  if (format == CF_UNICODETEXT) {
    made = BlockFromText(utf8_to_utf16(utf8));
  } else {
    made = GlobalAlloc(GMEM_MOVEABLE, utf8.size() + 1);
    std::memcpy(GlobalLock(made), utf8.c_str(), utf8.size() + 1);
  }
  std::lock_guard lock(c.mutex);
  c.fetched.push_back(made);
  return made;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  auto& c = Clip();
  CheckStillOurs(false);
  {
    std::lock_guard lock(c.mutex);
    if (c.ours) {
      if (c.data.count(format)) return TRUE;
      // Either text form answers for both, as GetClipboardData converts between them.
      return (format == CF_TEXT || format == CF_UNICODETEXT) && (c.data.count(CF_TEXT) || c.data.count(CF_UNICODETEXT));
    }
  }
  if (format != CF_UNICODETEXT && format != CF_TEXT) return FALSE;
  std::string utf8;
  auto* b = Backend();
  // Tells whether text is there by reading all of it from the display; the clipboard need not be
  // open.
  return b && b->ReadSelection(false, &utf8) ? TRUE : FALSE;
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) return 0;
  auto& c = Clip();
  std::lock_guard lock(c.mutex);
  // A name already registered keeps its id: "Rich" gets 0xC000, "RICH" gets 0xC000 again, and
  // "Other" then gets 0xC001.
  auto [it, added] = c.formats.emplace(Fold(name), c.nextFormat);
  if (added) ++c.nextFormat;
  return it->second;
}

HWND GetClipboardOwner() {
  auto& c = Clip();
  CheckStillOurs(false);
  std::lock_guard lock(c.mutex);
  // Null as well when the owner window has since been destroyed.
  return c.ours && IsWindow(c.owner) ? c.owner : nullptr;
}

namespace platform {

bool SetClipboardText(HWND owner, const std::u16string& text) {
  if (!OpenClipboard(owner)) return false;
  bool ok = EmptyClipboard();
  HGLOBAL h = ok ? BlockFromText(text) : nullptr;
  ok = h && SetClipboardData(CF_UNICODETEXT, h);
  // The clipboard did not take the block, so it is freed here.
  if (h && !ok) GlobalFree(h);
  CloseClipboard();
  return ok;
}

bool GetClipboardText(HWND owner, std::u16string* text) {
  if (!text || !OpenClipboard(owner)) return false;
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  // Copied before CloseClipboard frees the block.
  if (h) *text = TextOfBlock(h);
  CloseClipboard();
  return h != nullptr;
}

void SetPrimarySelection(const std::u16string& text) {
  auto& c = Clip();
  bool claim;
  {
    std::lock_guard lock(c.mutex);
    c.primary = text;
    claim = !text.empty();
    // Clearing a selection this program does not hold leaves the display alone; clearing one it
    // holds gives it up.
    if (!claim && !c.primaryOurs) return;
    c.primaryOurs = claim;
  }
  if (auto* b = Backend()) b->ClaimSelection(true, claim);
}

bool GetPrimarySelection(std::u16string* text) {
  auto& c = Clip();
  CheckStillOurs(true);
  {
    std::lock_guard lock(c.mutex);
    if (c.primaryOurs) {
      *text = c.primary;
      return true;
    }
  }
  std::string utf8;
  auto* b = Backend();
  if (!b || !b->ReadSelection(true, &utf8)) return false;
  *text = utf8_to_utf16(utf8);
  return true;
}

void ClipboardTakenByOther(bool primary) {
  auto& c = Clip();
  std::vector<HGLOBAL> old;
  {
    std::lock_guard lock(c.mutex);
    if (primary) {
      c.primaryOurs = false;
      c.primary.clear();
      return;
    }
    c.ours = false;
    c.owner = nullptr;
    // An open clipboard keeps what it has until it closes.
    if (c.openThread) return;
    for (auto& [format, h] : c.data) old.push_back(h);
    c.data.clear();
  }
  // Freed after the clipboard's lock is released.
  for (HGLOBAL h : old) GlobalFree(h);
}

bool OfferedText(bool primary, std::string* utf8) {
  auto& c = Clip();
  // The blocks' mutex is taken under this lock by TextOfBlock and GlobalLock, in the usual order.
  std::lock_guard lock(c.mutex);
  if (primary) {
    if (!c.primaryOurs) return false;
    *utf8 = utf16_to_utf8(c.primary);
    return true;
  }
  if (!c.ours) return false;
  // UTF-16 text is preferred; CF_TEXT bytes are offered as they are, already taken as UTF-8.
  auto it = c.data.find(CF_UNICODETEXT);
  if (it != c.data.end()) {
    *utf8 = utf16_to_utf8(TextOfBlock(it->second));
    return true;
  }
  it = c.data.find(CF_TEXT);
  if (it == c.data.end()) return false;
  std::size_t n = GlobalSize(it->second);
  auto* p = static_cast<const char*>(GlobalLock(it->second));
  utf8->assign(p, strnlen(p, n));
  return true;
}

}  // namespace platform
