#include "app/RememberedPassword.h"

#include "app/RunLater.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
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

using Clock = std::chrono::steady_clock;

bool IsDigest(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// What a call to the keyring came back with, and the keyring's reason when
// it failed. The call's own thread only fills it in: everything else (the
// log, the answer) is done by the keyring's thread, so that a call that
// returns long after it was given up, even while the program ends, touches
// nothing but this.
struct Outcome {
  KeyringAnswer answer;
  std::string why;
};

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

// How long a cancelled call is given to return before it is left to itself.
// libsecret ends a cancelled call at once; one that does not has lost its
// way (a prompt whose keyring daemon died under it waits for ever).
constexpr std::chrono::milliseconds kCancelGrace{1000};

struct Job {
  std::function<Outcome(platform::SecretCall*)> work;
  // Logs what the keyring said, on the keyring's thread.
  std::function<void(const Outcome&)> log;
  KeyringDone done;
  const char* what = "";
  HWND answers = nullptr;  // the window of the thread that gave it (RunOn)
  Clock::time_point deadline;
};

// One call on its own thread, shared with it: the thread may outlive the
// keyring's thread, and the program.
struct Call {
  platform::SecretCall secret;
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  bool stopping = false;  // the program ends: nobody waits for the call any more
  Outcome outcome;
};

KeyringAnswer TimedOut() {
  KeyringAnswer a;
  a.timedOut = true;
  return a;
}

class KeyringThread {
 public:
  static KeyringThread& Get() {
    static KeyringThread thread;
    return thread;
  }
  ~KeyringThread() { Stop(); }

  void Add(Job job) {
    job.answers = LaterWindow();
    job.deadline = Clock::now() + std::chrono::milliseconds(KeyringWaitMs());
    std::lock_guard<std::mutex> g(lock_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
  }

  // Waits only for the keyring's thread, which itself waits for no call.
  void Stop() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stopping_ = true;
      jobs_.clear();
      if (current_) {
        current_->secret.Cancel();
        std::lock_guard<std::mutex> c(current_->lock);
        current_->stopping = true;
        current_->changed.notify_all();
      }
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = false;
  }

 private:
  static void Answer(Job& job, const KeyringAnswer& answer) {
    if (!job.done || !job.answers) return;
    // to the thread that gave the job, from its loop
    RunOn(job.answers, [done = std::move(job.done), answer] { done(answer); });
  }

  // True once the call returned; false at `deadline`, or at once when the
  // program ends.
  static bool WaitFor(Call& call, Clock::time_point deadline) {
    std::unique_lock<std::mutex> c(call.lock);
    call.changed.wait_until(c, deadline, [&] { return call.finished || call.stopping; });
    return call.finished;
  }

  bool Stopping() {
    std::lock_guard<std::mutex> g(lock_);
    return stopping_;
  }

  void Run() {
    platform::set_current_thread_name("keyring");
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      g.unlock();
      Do(job);
      g.lock();
    }
  }

  void Do(Job& job) {
    const int waitMs = KeyringWaitMs();
    if (stuck_) {
      if (!WaitFor(*stuck_, Clock::now())) {
        // libsecret keeps state per process: no second call beside one lost in it
        LOG4CPLUS_WARN(AppLog(),
                       "the keyring has not returned a call given up earlier: " << job.what << " is not asked");
        Answer(job, TimedOut());
        return;
      }
      LOG4CPLUS_INFO(AppLog(), "the keyring's call given up earlier has returned");
      stuck_.reset();
    }
    if (Clock::now() >= job.deadline) {
      LOG4CPLUS_WARN(AppLog(), "the keyring did not come to " << job.what << " within " << waitMs << " ms: given up");
      Answer(job, TimedOut());
      return;
    }
    auto call = std::make_shared<Call>();
    {
      std::lock_guard<std::mutex> g(lock_);
      if (stopping_) return;
      current_ = call;
    }
    std::thread worker([call, work = job.work] {
      platform::set_current_thread_name("keyring-call");
      Outcome outcome = work(&call->secret);
      std::lock_guard<std::mutex> c(call->lock);
      call->outcome = std::move(outcome);
      call->finished = true;
      call->changed.notify_all();
    });
    const bool inTime = WaitFor(*call, job.deadline);
    if (inTime) {
      worker.join();
      if (job.log) job.log(call->outcome);
      Answer(job, call->outcome.answer);
    } else {
      call->secret.Cancel();
      if (!Stopping()) {
        LOG4CPLUS_WARN(AppLog(), "the keyring did not answer " << job.what << " within " << waitMs << " ms: given up");
        Answer(job, TimedOut());
      }
      if (WaitFor(*call, Clock::now() + kCancelGrace)) {
        worker.join();
      } else {
        // It may return one day, or never: nobody joins it, the program's
        // end included.
        worker.detach();
        stuck_ = call;
        LOG4CPLUS_WARN(AppLog(),
                       "the keyring's call for " << job.what << " did not end when cancelled: left to itself");
      }
    }
    std::lock_guard<std::mutex> g(lock_);
    current_.reset();
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::thread thread_;
  std::shared_ptr<Call> current_;  // the call under way, for Stop
  std::shared_ptr<Call> stuck_;    // keyring's thread only: a call given up that ignored its cancel
  bool stopping_ = false;
};

std::string Account(const std::u16string& account) { return platform::utf16_to_utf8(account); }

// Whether the keyring was last found not to run (said once per run of
// failures). The keyring's thread only.
bool g_saidUnavailable = false;

}  // namespace

void CheckSecretStoreLater(KeyringDone done) {
  Job job;
  job.work = [](platform::SecretCall* call) {
    Outcome o;
    o.answer.ok = platform::SecretStoreAvailable(&o.why, call);
    return o;
  };
  job.log = [](const Outcome& o) {
    if (o.answer.ok) {
      g_saidUnavailable = false;
    } else if (!g_saidUnavailable) {
      g_saidUnavailable = true;
      LOG4CPLUS_WARN(AppLog(), "no secret service answers (" << o.why << "): passwords are not remembered");
    }
  };
  job.done = std::move(done);
  job.what = "whether it runs";
  KeyringThread::Get().Add(std::move(job));
}

void LookUpDigestLater(const std::u16string& account, KeyringDone done) {
  Job job;
  job.work = [name = Account(account)](platform::SecretCall* call) {
    Outcome o;
    const std::string found = platform::LookupAccountSecret(name, &o.why, call, &o.answer.locked);
    if (IsDigest(found)) o.answer.digest = found;
    o.answer.ok = !o.answer.digest.empty();
    return o;
  };
  job.log = [name = Account(account)](const Outcome& o) {
    if (o.answer.locked)
      LOG4CPLUS_WARN(AppLog(), "the keyring stayed locked when asked to unlock: the remembered password of "
                                   << name << " was not read");
    if (!o.why.empty())
      LOG4CPLUS_WARN(AppLog(),
                     "the remembered password of " << name << " could not be read from the secret store: " << o.why);
  };
  job.done = std::move(done);
  job.what = "a look-up";
  KeyringThread::Get().Add(std::move(job));
}

void RememberDigestLater(const std::u16string& account, const std::string& digest, KeyringDone done) {
  Job job;
  job.work = [name = Account(account), digest](platform::SecretCall* call) {
    Outcome o;
    o.answer.ok = platform::StoreAccountSecret(name, digest, &o.why, call);
    return o;
  };
  job.log = [name = Account(account)](const Outcome& o) {
    if (!o.answer.ok)
      LOG4CPLUS_WARN(AppLog(), "the password of " << name << " could not be kept in the secret store: " << o.why);
  };
  job.done = std::move(done);
  job.what = "keeping a password";
  KeyringThread::Get().Add(std::move(job));
}

void ForgetDigestLater(const std::u16string& account) {
  Job job;
  job.work = [name = Account(account)](platform::SecretCall* call) {
    Outcome o;
    o.answer.ok = platform::ClearAccountSecret(name, &o.why, call);
    return o;
  };
  job.log = [name = Account(account)](const Outcome& o) {
    if (!o.answer.ok)
      LOG4CPLUS_WARN(AppLog(),
                     "the remembered password of " << name << " could not be removed from the secret store: " << o.why);
  };
  job.what = "forgetting a password";
  KeyringThread::Get().Add(std::move(job));
}

void StopKeyringJobs() { KeyringThread::Get().Stop(); }

void MoveStoredPasswordsToSecretStore(CUserSettingManage& settings, std::string_view key) {
  for (const auto& [name, value] : settings.StoredPasswords()) {
    const std::string digest = platform::utf16_to_utf8(DecryptStoredPassword(value, key));
    const bool movable = IsDigest(digest);
    // Out of the file at once, whatever the keyring says and whenever.
    settings.ClearStoredPassword(name, movable);
    if (!movable) {
      LOG4CPLUS_INFO(AppLog(), "the password kept in the settings file for "
                                   << Account(name) << " does not decipher: removed, type it again");
      continue;
    }
    RememberDigestLater(name, digest, [&settings, name = name](const KeyringAnswer& answer) {
      if (answer.ok) {
        LOG4CPLUS_INFO(AppLog(),
                       "the password kept in the settings file for " << Account(name) << " moved to the secret store");
        return;
      }
      settings.SetRememberPassword(name, false);
      settings.SetAutoLogin(name, false);
      LOG4CPLUS_INFO(AppLog(), "the password kept in the settings file for "
                                   << Account(name) << " was not taken by the secret store: type it again");
    });
  }
}
