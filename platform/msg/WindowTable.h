#pragma once
// The process's table of live windows and registered classes. A window handle
// is a number the table hands out once and never again, so a handle kept after
// its window is gone finds nothing and every call refuses it.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/msg/WinTypes.h"

namespace platform {

class MessageQueue;

struct WindowClass {
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int cbWndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  ATOM atom = 0;
};

// What a window system keeps per window beyond the message core (geometry,
// surface, back-end window). Owned by the record; owner thread only.
class WindowExtension {
 public:
  virtual ~WindowExtension() = default;
};

// A window system (drawing, input, screens) hooks into creation, destruction
// and the default procedure. Without one, windows are message targets only.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Before WM_NCCREATE; may adjust the creation values (default positions).
  virtual void OnCreate(HWND hwnd, CREATESTRUCTW& cs) = 0;
  // After WM_NCCREATE succeeded, before WM_CREATE (the client area).
  virtual void OnNcCreated(HWND, const CREATESTRUCTW&) {}
  // After WM_CREATE succeeded.
  virtual void OnCreated(HWND hwnd, const CREATESTRUCTW& cs) = 0;
  // Before WM_DESTROY: hide, give up capture and focus.
  virtual void OnDestroy(HWND hwnd) = 0;
  // Handles what the default procedure does for drawing and input; false
  // leaves the message to the core's default.
  virtual bool DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
};

// One live window. Fields written after creation are atomics or are guarded
// by `mutex`; `extension` belongs to the owner thread.
struct WindowRecord {
  HWND hwnd = nullptr;
  std::shared_ptr<MessageQueue> queue;
  std::shared_ptr<const WindowClass> cls;
  std::atomic<HINSTANCE> instance{nullptr};
  bool messageOnly = false;
  std::atomic<WNDPROC> proc{nullptr};
  std::atomic<LONG_PTR> userData{0};
  std::atomic<LONG_PTR> id{0};
  std::atomic<DWORD> style{0};
  std::atomic<DWORD> exStyle{0};
  std::atomic<HWND> parent{nullptr};
  std::atomic<HWND> owner{nullptr};
  std::atomic<bool> destroying{false};

  std::mutex mutex;
  std::u16string text;
  std::map<std::u16string, HANDLE> props;
  // The class's cbWndExtra bytes as whole words: a word at a word's offset
  // is read and written without `mutex` (a dialog's procedure reads and
  // writes its result word on every message); one across two words is
  // put together from both under it.
  std::unique_ptr<std::atomic<LONG_PTR>[]> extra;
  std::size_t extraSize = 0;
  std::vector<HWND> children;  // top of the z-order first

  std::unique_ptr<WindowExtension> extension;
};

class WindowTable {
 public:
  static WindowTable& Instance();

  std::shared_ptr<WindowRecord> Find(HWND hwnd);
  HWND Insert(std::shared_ptr<WindowRecord> record);
  void Remove(HWND hwnd);
  // Live windows whose owner thread is `threadId`.
  std::vector<HWND> WindowsOfThread(DWORD threadId);
  std::vector<HWND> TopLevelWindows();

  // 0 when the class is malformed or, unless `keepExisting`, its name is
  // taken; with `keepExisting` a class of that name is kept and its atom
  // returned, in the same step as the lookup.
  ATOM RegisterClass(const WNDCLASSEXW& wc, bool keepExisting = false);
  bool UnregisterClass(LPCWSTR name);
  std::shared_ptr<const WindowClass> FindClass(LPCWSTR name);

  // The thread that installs the window system (else the one that makes the
  // first window) is taken for the interface thread.
  void SetWindowSystem(WindowSystem* system);
  WindowSystem* System() const { return system_.load(); }

 private:
  // The last windows the interface thread looked up, each valid while no
  // window has gone since: a message passes through the table a dozen
  // times (dispatch, the procedures' words, the checks that a window
  // lives), and the lock taken for each was most of a posted message's
  // cost. Read and written by `cacheThread_` only.
  struct Cached {
    std::uintptr_t value = 0;
    std::weak_ptr<WindowRecord> record;
    std::uint64_t removals = 0;
  };
  std::shared_ptr<WindowRecord> FindCached(std::uintptr_t value);
  void ClaimCache();

  std::mutex mutex_;
  std::map<std::uintptr_t, std::shared_ptr<WindowRecord>> windows_;
  std::atomic<std::uint64_t> removals_{0};  // written under mutex_
  std::atomic<unsigned long> cacheThread_{0};
  std::array<Cached, 8> cache_;
  std::size_t cacheNext_ = 0;
  std::uintptr_t nextHandle_ = 0x10000;
  std::map<std::u16string, std::shared_ptr<WindowClass>> classes_;  // key folded to lower case
  ATOM nextAtom_ = 0xC000;
  std::atomic<WindowSystem*> system_{nullptr};
};

}  // namespace platform
