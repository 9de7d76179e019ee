#include "module/SocketLayerNetWork/NetworkManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "module/SocketLayerNetWork/NetLog.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Text.h"
#include "platform/msg/WindowMessage.h"
#include "socketlayer/SL_Socket.h"

namespace {

// The texts shown to the user, exactly as the service words them.
const std::map<int, std::u16string>& ErrorTextTable() {
  static const std::map<int, std::u16string> table = {
      {200, u"成功"},
      {401, u"帐号已存在"},
      {402, u"帐号不存在"},
      {403, u"密码错误"},
      {404, u"用户ID无效"},
      {405, u"密码过期"},
      {406, u"账号未激活"},
      {407, u"账号锁定"},
      {408, u"账号无效"},
      {409, u"客户端版本过期，请下载最新版本"},
      {420, u"未知教室错误"},
      {421, u"教室未开启"},
      {422, u"教室ID无效"},
      {423, u"教室关闭"},
      {425, u"身份验证失败，请重新登录"},
      {426, u"用户ID无效"},
      {427, u"\u6C92有权限"},
      {428, u"余额不足"},
      {429, u"用户踢出失败"},
      {430, u"账号在异地登陆"},
      {431, u"用户数达到上限"},
      {432, u"文档已存在"},
      {433, u"文档不存在"},
      {434, u"文档数到达上限"},
      {435, u"文档页不存在"},
      {436, u"文档页已存在"},
      {437, u"画板内容达到上限"},
      {438, u"需要教室密码"},
      {439, u"教室密码错误"},
      {440, u"需要支付密码"},
      {441, u"支付密码错误"},
      {442, u"您已被加入教室黑名单"},
      {490, u"请求错误"},
      {491, u"请求超时"},
      {492, u"数据库错误，操作失败"},
      {500, u"系统繁忙"},
      {501, u"未知错误"},
  };
  return table;
}

const std::map<int, std::u16string>& KickTextTable() {
  static const std::map<int, std::u16string> table = {
      {1, u"教室未开启"},
      {2, u"教室关闭"},
      {3, u"教室被锁"},
      {4, u"教室人满"},
      {5, u"余额不足"},
      {6, u"账号在其他地方登陆"},
      {7, u"被请出教室"},
      {8, u"余额不足，请充值."},
      {9, u"账号无效"},
      {10, u"被加入黑名单"},
      {11, u"支付密码错误"},
      {12, u"账务系统错误"},
      {13, u"试听时间结束，您没有预定此课程，无法进入教室，请预定课程后再进教室。"},
      {14, u"您是游客，不能进入计费课程。"},
  };
  return table;
}

std::u16string LookUp(const std::map<int, std::u16string>& table, int key) {
  auto it = table.find(key);
  if (it != table.end()) return it->second;
  char number[16];
  std::snprintf(number, sizeof number, "%d", key);
  return u"未知错误，错误码" + platform::utf8_to_utf16(number);
}

}  // namespace

CNetworkManager* CNetworkManager::GetInstance() {
  static CNetworkManager instance;
  return &instance;
}

CNetworkManager::CNetworkManager() : error_texts_(ErrorTextTable()), kick_texts_(KickTextTable()) {
  // The logger's statics are made before this object, so they outlive the
  // network threads that this object stops when it is destroyed at exit.
  NetLog();
}

CNetworkManager::~CNetworkManager() { Shutdown(); }

int CNetworkManager::Init() {
  if (started_.exchange(true)) return 0;
  // Message objects posted to a window that is destroyed before it reads
  // them are deleted, not lost.
  platform::RegisterPostedMessageRelease(WM_NET_OBJECT_FIRST, WM_NET_OBJECT_LAST, ReleaseMessageObject);
  sl_socket_init(2, 2);
  login_pool_.init(10, 10, 10);
  room_pool_.init(50, 50, 10);

  login_client_.set_pool(&login_pool_);
  room_client_.set_pool(&room_pool_);
  login_client_.set_config(0, 0, 1, 0x4000, kLoginMessageLimit, 4, 1);
  room_client_.set_config(0, 0, 1, 0x4000, kRoomMessageLimit, 4, 1);
  login_client_.set_runner(&runner_);
  room_client_.set_runner(&runner_);

  stage_.set_clock(clock_);
  stage_.set_thread_name("net-stage");
  stage_.open(1, 10000, 64, 1);
  send_manager_.set_thread_name("net-send");
  send_manager_.open(1, 0x4000, 8, 0, 100, send_idle_ms_, 200);
  runner_.open(15, 1000, select_ms_, 4);
  runner_.set_thread_name("net-runner");
  runner_.thread_run(select_ms_);
  return 0;
}

// Threads first, then what they use: the runner (it calls the handlers), the
// send thread (it writes through them), the stage (it posts with the window
// lock), and only then the connections and their handlers.
int CNetworkManager::Shutdown() {
  if (!started_.exchange(false)) return 0;
  runner_.close();
  send_manager_.close();
  {
    std::lock_guard<platform::CriticalSection> guard(main_wnd_lock_);
    main_wnd_ = nullptr;  // what is still queued is freed, not posted
  }
  WaitForStageDrain();
  stage_.close();
  login_client_.set_runner(nullptr);
  room_client_.set_runner(nullptr);
  login_client_.set_close_flush_ms(0);
  room_client_.set_close_flush_ms(0);
  // With the send thread gone nobody hands these back: close their sockets here.
  SL_Socket_Handler* open_handlers[] = {room_client_.get_current_handler(), login_client_.get_current_handler()};
  room_client_.close();
  login_client_.close();
  for (SL_Socket_Handler* h : open_handlers)
    if (h != nullptr) h->close_socket();
  room_pool_.clear();
  login_pool_.clear();
  return 0;
}

void CNetworkManager::WaitForStageDrain() {
  std::atomic<bool> drained{false};
  SL_Seda_EventRecord<sizeof(void*)> record;
  record.head.type = SocketLayerNetWork::SEDA_EVENT_DRAIN;
  record.head.length = sizeof(void*);
  sl_seda_event_put(&record.head, 0, &drained);
  if (stage_.push_event(&record.head, -1) < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!drained.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::u16string CNetworkManager::GetErrorText(int code) const { return LookUp(error_texts_, code); }

std::u16string CNetworkManager::GetKickTypeText(int kickType) const { return LookUp(kick_texts_, kickType); }

uint32_t CNetworkManager::TickCount() const {
  return clock_ != nullptr ? static_cast<uint32_t>(clock_->now_ms()) : platform::tick_ms32();
}

void CNetworkManager::StampKeepAliveTime() { SetKeepAliveTick(TickCount()); }

int CNetworkManager::QualityOfElapsed(int32_t elapsedMs) {
  if (elapsedMs < 50) return 4;
  if (elapsedMs < 100) return 3;
  if (elapsedMs < 200) return 2;
  if (elapsedMs < 400) return 1;
  return 0;
}

void CNetworkManager::CloseRoomConnection() {
  // the runner notes the end of a connection closed here only at its next pass
  const bool open = room_client_.get_current_handler() != nullptr;
  room_client_.close_connection();
  if (open) NoteRoomClosed();
}

uint32_t CNetworkManager::RoomReopenPauseMs(uint64_t nowMs) const {
  const uint64_t closed = room_closed_ms_.load(std::memory_order_acquire);
  if (closed == 0 || nowMs >= closed + kRoomReopenPauseMs) return 0;
  return static_cast<uint32_t>(closed + kRoomReopenPauseMs - std::max(nowMs, closed));
}

void CNetworkManager::UpdateNetworkQuality() {
  const auto elapsed = static_cast<int32_t>(TickCount() - KeepAliveTick());
  network_quality_.store(QualityOfElapsed(elapsed), std::memory_order_release);
}

int CNetworkManager::CountKeepAliveMisses() {
  if (!keep_alive_awaited_.exchange(true, std::memory_order_acq_rel)) {
    keep_alive_misses_.store(0, std::memory_order_release);
    return 0;
  }
  // an answer later than a whole interval is as bad as the scale goes
  network_quality_.store(0, std::memory_order_release);
  return keep_alive_misses_.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void CNetworkManager::SetMainWindow(HWND hwnd) {
  std::lock_guard<platform::CriticalSection> guard(main_wnd_lock_);
  main_wnd_ = hwnd;
}

void CNetworkManager::SetLoginWindow(HWND hwnd) {
  std::lock_guard<platform::CriticalSection> guard(login_wnd_lock_);
  login_wnd_ = hwnd;
}

void CNetworkManager::SetUserAndClassroom(int32_t userId, int32_t classroomId) {
  // each classroom connection is judged by its own answers
  keep_alive_awaited_.store(false, std::memory_order_release);
  keep_alive_misses_.store(0, std::memory_order_release);
  user_id_.store(userId, std::memory_order_release);
  classroom_id_.store(classroomId, std::memory_order_release);
}
