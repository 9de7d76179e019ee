#include "app/RememberedPassword.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "app/CUserSettingManage.h"
#include "app/Logging.h"
#include "app/StoredPassword.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/msg/WindowMessage.h"
#include "platform/secret/SecretStore.h"

const char16_t* const kNoSecretStoreTip = u"本机没有运行密钥环服务（Secret Service），不能记住密码，也不能自动登录";

namespace {

bool IsDigest(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::atomic<bool> g_saidUnavailable{false};

bool Available(platform::SecretCall* call) {
  std::string why;
  if (platform::SecretStoreAvailable(&why, call)) {
    g_saidUnavailable = false;
    return true;
  }
  if (!g_saidUnavailable.exchange(true))
    LOG4CPLUS_WARN(AppLog(), "no secret service answers (" << why << "): passwords are not remembered");
  return false;
}

std::string Lookup(const std::u16string& account, platform::SecretCall* call) {
  std::string why;
  std::string found = platform::LookupAccountSecret(platform::utf16_to_utf8(account), &why, call);
  if (!why.empty())
    LOG4CPLUS_WARN(AppLog(), "the remembered password of " << platform::utf16_to_utf8(account)
                                                           << " could not be read from the secret store: " << why);
  return IsDigest(found) ? found : std::string();
}

bool Store(const std::u16string& account, const std::string& digest, platform::SecretCall* call) {
  std::string why;
  if (platform::StoreAccountSecret(platform::utf16_to_utf8(account), digest, &why, call)) return true;
  LOG4CPLUS_WARN(AppLog(), "the password of " << platform::utf16_to_utf8(account)
                                              << " could not be kept in the secret store: " << why);
  return false;
}

bool Clear(const std::u16string& account, platform::SecretCall* call) {
  std::string why;
  if (platform::ClearAccountSecret(platform::utf16_to_utf8(account), &why, call)) return true;
  LOG4CPLUS_WARN(AppLog(), "the remembered password of " << platform::utf16_to_utf8(account)
                                                         << " could not be removed from the secret store: " << why);
  return false;
}

// ---- the keyring's thread ----------------------------------------------------

// kKeyringWaitMs, or the wait LUMORA_KEYRING_WAIT_MS names (the tests'
// keyring that never answers is given up sooner).
int KeyringWaitMs() {
  static const int ms = [] {
    const char* text = std::getenv("LUMORA_KEYRING_WAIT_MS");
    const long asked = text ? std::strtol(text, nullptr, 10) : 0;
    return asked > 0 && asked <= 600000 ? static_cast<int>(asked) : kKeyringWaitMs;
  }();
  return ms;
}

// The answer of a job, posted to the hidden window of the thread that gave it.
constexpr UINT kKeyringAnswerMessage = 0xBF10;
constexpr char16_t kKeyringClass[] = u"LumoraKeyringAnswers";

struct PostedAnswer {
  KeyringDone done;
  KeyringAnswer answer;
};

struct Job {
  std::function<KeyringAnswer(platform::SecretCall*)> work;
  KeyringDone done;
  HWND answers = nullptr;
  const char* what = "";
};

LRESULT AnswerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kKeyringAnswerMessage) return DefWindowProcW(hwnd, message, wParam, lParam);
  std::unique_ptr<PostedAnswer> posted(reinterpret_cast<PostedAnswer*>(lParam));
  if (posted->done) posted->done(posted->answer);
  return 0;
}

void ReleaseAnswer(UINT, WPARAM, LPARAM lParam) { delete reinterpret_cast<PostedAnswer*>(lParam); }

class KeyringThread {
 public:
  static KeyringThread& Get() {
    static KeyringThread thread;
    return thread;
  }
  ~KeyringThread() { Stop(); }

  void Add(Job job) {
    job.answers = AnswerWindow();
    std::lock_guard<std::mutex> g(lock_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stopping_ = true;
      jobs_.clear();
      if (current_) current_->Cancel();
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = false;
  }

 private:
  // One per interface thread that gives jobs; made there on its first job.
  static HWND AnswerWindow() {
    thread_local HWND window = nullptr;
    if (window && IsWindow(window)) return window;
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = &AnswerProc;
    wc.lpszClassName = kKeyringClass;
    platform::RegisterClassOnce(wc);
    platform::RegisterPostedMessageRelease(kKeyringAnswerMessage, kKeyringAnswerMessage, &ReleaseAnswer);
    window = CreateWindowExW(0, kKeyringClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    return window;
  }

  void Run() {
    platform::set_current_thread_name("keyring");
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      platform::SecretCall call;
      current_ = &call;
      const int waitMs = KeyringWaitMs();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
      bool finished = false;
      KeyringAnswer answer;
      // The job runs on a thread of its own, so this one can keep the time
      // and cancel it; the cancelled call returns soon after.
      std::thread worker([&] {
        platform::set_current_thread_name("keyring-call");
        KeyringAnswer a = job.work(&call);
        std::lock_guard<std::mutex> done(lock_);
        answer = std::move(a);
        finished = true;
        wake_.notify_all();
      });
      const bool inTime = wake_.wait_until(g, deadline, [&] { return finished || stopping_; }) && finished;
      if (!finished) call.Cancel();
      wake_.wait(g, [&] { return finished; });
      g.unlock();
      worker.join();
      g.lock();
      current_ = nullptr;
      if (!inTime && !stopping_) {
        LOG4CPLUS_WARN(AppLog(), "the keyring did not answer " << job.what << " within " << waitMs << " ms: given up");
        answer = KeyringAnswer{};
        answer.timedOut = true;
      }
      if (stopping_) return;
      if (job.done && job.answers) {
        auto* posted = new PostedAnswer{std::move(job.done), std::move(answer)};
        if (!platform::PostOwnedMessage(job.answers, kKeyringAnswerMessage, 0, reinterpret_cast<LPARAM>(posted)))
          delete posted;
      }
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::thread thread_;
  platform::SecretCall* current_ = nullptr;
  bool stopping_ = false;
};

}  // namespace

bool CanRememberPasswords() { return Available(nullptr); }

std::string RememberedDigest(const std::u16string& account) { return Lookup(account, nullptr); }

bool RememberDigest(const std::u16string& account, const std::string& digest) {
  return Store(account, digest, nullptr);
}

void ForgetDigest(const std::u16string& account) { Clear(account, nullptr); }

void CheckSecretStoreLater(KeyringDone done) {
  KeyringThread::Get().Add({[](platform::SecretCall* call) {
                              return KeyringAnswer{Available(call), false, {}};
                            },
                            std::move(done), nullptr, "whether it runs"});
}

void LookUpDigestLater(const std::u16string& account, KeyringDone done) {
  KeyringThread::Get().Add({[account](platform::SecretCall* call) {
                              KeyringAnswer a;
                              a.digest = Lookup(account, call);
                              a.ok = !a.digest.empty();
                              return a;
                            },
                            std::move(done), nullptr, "a look-up"});
}

void RememberDigestLater(const std::u16string& account, const std::string& digest, KeyringDone done) {
  KeyringThread::Get().Add({[account, digest](platform::SecretCall* call) {
                              return KeyringAnswer{Store(account, digest, call), false, {}};
                            },
                            std::move(done), nullptr, "keeping a password"});
}

void ForgetDigestLater(const std::u16string& account) {
  KeyringThread::Get().Add({[account](platform::SecretCall* call) {
                              return KeyringAnswer{Clear(account, call), false, {}};
                            },
                            nullptr, nullptr, "forgetting a password"});
}

void StopKeyringJobs() { KeyringThread::Get().Stop(); }

void MoveStoredPasswordsToSecretStore(CUserSettingManage& settings, std::string_view key) {
  const auto stored = settings.StoredPasswords();
  if (stored.empty()) return;
  const bool store = CanRememberPasswords();
  for (const auto& [name, value] : stored) {
    const std::string digest = platform::utf16_to_utf8(DecryptStoredPassword(value, key));
    const bool moved = store && IsDigest(digest) && RememberDigest(name, digest);
    settings.ClearStoredPassword(name, moved);
    LOG4CPLUS_INFO(AppLog(), "the password kept in the settings file for "
                                 << platform::utf16_to_utf8(name)
                                 << (moved ? " moved to the secret store" : " was removed: type it again"));
  }
}
