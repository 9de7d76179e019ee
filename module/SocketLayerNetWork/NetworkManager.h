#pragma once
// The process-wide owner of the login and the classroom connection and of the
// machinery that serves them: one runner thread reading both sockets, one send
// thread writing both, one stage thread posting room events to the main window
// and sending the keep-alive. It also holds the windows that receive messages,
// the classroom and user of the keep-alive, the network quality and the texts
// of result codes and kick types.
//
// Threads: the window handles are read and written only under their locks
// (never both held); classroom id, user id, keep-alive tick and quality are
// atomics; the text tables are fixed after construction; the settings before
// Init belong to the thread that calls Init.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "module/SocketLayerNetWork/LoginHandler.h"
#include "module/SocketLayerNetWork/RoomHandler.h"
#include "module/SocketLayerNetWork/SocketlayerClientSedaStageHandler.h"
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/msg/WinTypes.h"
#include "socketlayer/SL_ObjectPool_SimpleEx.h"
#include "socketlayer/SL_Seda_Stage.h"
#include "socketlayer/SL_Socket_ClientMonitor.h"
#include "socketlayer/SL_Socket_Select_Runner.h"
#include "socketlayer/SL_Socket_SendControl_HandlerManager.h"
#include "socketlayer/SL_Socket_TcpClient.h"
#include "socketlayer/SL_Sync_SpinMutex.h"

class CNetworkManager {
 public:
  using LoginPool = SL_ObjectPool_SimpleEx<SocketLayerNetWork::CLoginHandler, SL_Sync_SpinMutex>;
  using RoomPool = SL_ObjectPool_SimpleEx<SocketLayerNetWork::CRoomHandler, SL_Sync_SpinMutex>;
  using LoginClient = SL_Socket_TcpClient<SocketLayerNetWork::CLoginHandler, LoginPool>;
  using RoomClient = SL_Socket_TcpClient<SocketLayerNetWork::CRoomHandler, RoomPool>;

  static constexpr uint32_t kKeepAliveIntervalMs = 15000;
  // Keep-alives in a row left without an answer after which the classroom
  // connection is taken as lost: a connection that goes silent without
  // closing (a network that drops everything) is otherwise noticed only
  // when TCP gives up, a quarter of an hour later.
  static constexpr int kKeepAliveMisses = 3;
  // The longest message each connection accepts (head included); a longer
  // one ends the connection. The servers keep the same limit, and send long
  // lists (participants, documents, a page's drawings) in several parts.
  static constexpr int kLoginMessageLimit = 0x4000;
  static constexpr int kRoomMessageLimit = 0x4000;
  // The longest request a sender queues, for the servers read no more; a
  // longer one is refused and logged (a chat line is cut to fit instead).
  static constexpr int kRequestLimit = 0x4000;

  static CNetworkManager* GetInstance();

  CNetworkManager(const CNetworkManager&) = delete;
  CNetworkManager& operator=(const CNetworkManager&) = delete;

  // Starts the runner, send and stage threads; once. Returns 0.
  int Init();
  // Stops every network thread and closes both connections, also when the
  // manager lives on; the destructor does the same.
  int Shutdown();

  std::u16string GetErrorText(int code) const;
  std::u16string GetKickTypeText(int kickType) const;

  void StampKeepAliveTime();
  void UpdateNetworkQuality();
  // The classroom server answered a keep-alive.
  void KeepAliveAnswered() { keep_alive_awaited_.store(false, std::memory_order_release); }
  // At each keep-alive time in a classroom, before the request goes out:
  // how many requests in a row are left unanswered now (0 when the last
  // one was answered). A miss shows the quality at its worst.
  int CountKeepAliveMisses();
  int GetNetworkQuality() const { return network_quality_.load(std::memory_order_acquire); }
  // The stage thread is about to send a keep-alive stamped `tick`. Counted
  // before the request is queued, so whoever sees its answer sees the count.
  void KeepAliveSending(uint32_t tick) {
    keep_alive_sent_tick_.store(tick, std::memory_order_relaxed);
    keep_alives_sent_.fetch_add(1, std::memory_order_release);
  }
  // Keep-alive requests sent since the start, and the stamp of the last one:
  // what a test waits on instead of the request's log line.
  uint64_t KeepAlivesSent() const { return keep_alives_sent_.load(std::memory_order_acquire); }
  uint32_t LastKeepAliveSentTick() const { return keep_alive_sent_tick_.load(std::memory_order_relaxed); }

  void SetMainWindow(HWND hwnd);
  void SetLoginWindow(HWND hwnd);
  // The user id first, so a stage thread that sees the classroom sees its user.
  void SetUserAndClassroom(int32_t userId, int32_t classroomId);
  int32_t ClassroomId() const { return classroom_id_.load(std::memory_order_acquire); }
  int32_t UserId() const { return user_id_.load(std::memory_order_acquire); }

  LoginClient* GetLoginClient() { return &login_client_; }
  RoomClient* GetRoomClient() { return &room_client_; }

  // Settings read by Init (tests shorten them; the program keeps the defaults).
  void SetKeepAliveInterval(uint32_t ms) { keep_alive_interval_ms_ = ms; }
  uint32_t KeepAliveIntervalMs() const { return keep_alive_interval_ms_; }
  // The clock of the keep-alive timer and of the quality measurement.
  void SetClock(const platform::Clock* clock) { clock_ = clock; }
  // The runner's select time-out (1 s) and the send thread's idle sleep
  // (50 ms): how long their threads sleep when nothing wakes them. A new
  // connection and a queued request wake them at once; a longer sleep only
  // keeps an idle program from waking.
  void SetLoopTimings(int selectMs, int sendIdleMs) {
    select_ms_ = selectMs;
    send_idle_ms_ = sendIdleMs;
  }
  // How long SendLeaveClassroomReq pauses after queueing (default 300 ms).
  void SetLeavePause(uint32_t ms) { leave_pause_ms_.store(ms, std::memory_order_release); }
  uint32_t LeavePauseMs() const { return leave_pause_ms_.load(std::memory_order_acquire); }

  // A new classroom connection opens no sooner than this after the last one
  // ended, so the server has let the old one go; a first entry, with no
  // connection before it, does not wait.
  static constexpr uint32_t kRoomReopenPauseMs = 1000;
  // A classroom connection ended now (closed by either side).
  void NoteRoomClosed() { room_closed_ms_.store(platform::monotonic_ms(), std::memory_order_release); }
  // When the last classroom connection ended (platform::monotonic_ms), as
  // the pause counts; 0 when none has.
  uint64_t RoomClosedAtMs() const { return room_closed_ms_.load(std::memory_order_acquire); }
  // Closes the classroom connection, if one is open, and starts the pause.
  void CloseRoomConnection();
  // What is left at `nowMs` (platform::monotonic_ms) of the pause before a
  // new classroom connection; 0 when none ended within it.
  uint32_t RoomReopenPauseMs(uint64_t nowMs) const;

  // For the handlers, the stage handler and the senders.
  SL_Socket_SendControl_HandlerManager& SendManager() { return send_manager_; }
  SL_Seda_Stage<SocketLayerNetWork::CSocketlayerClientSedaStageHandler>& Stage() { return stage_; }
  platform::CriticalSection& MainWindowLock() { return main_wnd_lock_; }
  platform::CriticalSection& LoginWindowLock() { return login_wnd_lock_; }
  // The caller holds the matching lock.
  HWND MainWindowLocked() const { return main_wnd_; }
  HWND LoginWindowLocked() const { return login_wnd_; }
  uint32_t TickCount() const;
  uint32_t KeepAliveTick() const { return keep_alive_tick_.load(std::memory_order_acquire); }
  void SetKeepAliveTick(uint32_t tick) { keep_alive_tick_.store(tick, std::memory_order_release); }

  // The quality class of a reply time: 4 below 50 ms ... 0 from 400 ms.
  static int QualityOfElapsed(int32_t elapsedMs);

 private:
  CNetworkManager();
  ~CNetworkManager();
  void WaitForStageDrain();

  LoginPool login_pool_;
  RoomPool room_pool_;
  LoginClient login_client_;
  RoomClient room_client_;
  SL_Socket_ClientMonitor client_monitor_;  // never started: nothing reconnects on its own
  SL_Socket_Select_Runner<SL_Sync_SpinMutex> runner_;
  SL_Socket_SendControl_HandlerManager send_manager_;
  SL_Seda_Stage<SocketLayerNetWork::CSocketlayerClientSedaStageHandler> stage_;
  HWND main_wnd_ = nullptr;   // under main_wnd_lock_
  HWND login_wnd_ = nullptr;  // under login_wnd_lock_
  platform::CriticalSection login_wnd_lock_;
  platform::CriticalSection main_wnd_lock_;
  std::map<int, std::u16string> error_texts_;
  std::map<int, std::u16string> kick_texts_;
  std::atomic<int32_t> classroom_id_{0};
  std::atomic<int32_t> user_id_{0};
  std::atomic<uint32_t> keep_alive_tick_{0};
  std::atomic<int32_t> network_quality_{0};
  std::atomic<bool> keep_alive_awaited_{false};  // a request went out and no answer came since
  std::atomic<int> keep_alive_misses_{0};        // stage thread, reset with the classroom
  std::atomic<uint64_t> keep_alives_sent_{0};
  std::atomic<uint32_t> keep_alive_sent_tick_{0};  // written before keep_alives_sent_ grows
  uint32_t keep_alive_interval_ms_ = kKeepAliveIntervalMs;
  std::atomic<uint32_t> leave_pause_ms_{300};
  std::atomic<uint64_t> room_closed_ms_{0};  // monotonic; 0: none ended yet
  int select_ms_ = 1000;
  int send_idle_ms_ = 50;
  const platform::Clock* clock_ = nullptr;
  std::atomic<bool> started_{false};
};
