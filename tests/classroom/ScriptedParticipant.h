#pragma once
// Another participant, played by tests/classroom/scripted_participant.py,
// in classroom 501 while the programs under test are; it leaves when the
// object goes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "../program/ProgramProcess.h"

class ScriptedParticipant {
 public:
  ScriptedParticipant(const fs::path& folder, int loginPort, int roomPort, const std::string& account,
                      const std::string& password, const std::string& action)
      : out_(folder / (account + ".out")) {
    const std::string script = std::string(LUMORA_SOURCE_DIR) + "/tests/classroom/scripted_participant.py";
    // The end we write to is ours alone: a program the test starts later
    // would keep it open, and the participant would never see its end.
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], 0);
      close(input[1]);
      if (!freopen(out_.c_str(), "w", stdout)) _exit(126);
      execl("/usr/bin/python3", "python3", script.c_str(), std::to_string(loginPort).c_str(),
            std::to_string(roomPort).c_str(), "501", account.c_str(), password.c_str(), action.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    input_ = input[1];
  }
  ~ScriptedParticipant() {
    if (input_ >= 0) close(input_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  ScriptedParticipant(const ScriptedParticipant&) = delete;
  ScriptedParticipant& operator=(const ScriptedParticipant&) = delete;

  // Its one action was answered with success.
  bool Done() { return Says("done"); }
  // With the action "lines": one more action, done in turn.
  bool Send(const std::string& action) {
    const std::string line = action + "\n";
    return input_ >= 0 && write(input_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  bool Says(const std::string& text, double seconds = 30) {
    return WaitFor([&] { return ReadFile(out_).find(text) != std::string::npos; }, seconds);
  }
  std::string Output() const { return ReadFile(out_); }

 private:
  fs::path out_;
  pid_t pid_ = -1;
  int input_ = -1;
};
