#pragma once
// What the process tests of one real `lumora` in class share: the local
// service (its room log in the test's folder, its ports read), the program
// started from that folder, and the second starts that hand it a link.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../program/ProgramProcess.h"
#include "../program/StartLink.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"

class ClassroomProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (program_) program_->Stop();
  }

  // The local service, up, its ports known.
  void StartService() {
    service_ = std::make_unique<LocalService>(folder_, std::vector<std::string>{"--room-log", RoomLogPath()});
    ASSERT_TRUE(service_->Ready()) << ReadFile(folder_ / "devserver.err");
    const std::string log = ReadFile(folder_ / "devserver.log");
    loginPort_ = PortOf(log, "login");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(roomPort_, 0) << log;
  }

  virtual std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + (folder_ / "run").string(), "LUMORA_WEB_ENGINE=null"};
  }
  std::string RoomLogPath() const { return (folder_ / "room.log").string(); }
  std::string RoomLog() const { return ReadFile(RoomLogPath()); }
  std::string Errors() const { return ReadFile(folder_ / "lumora.err"); }
  // The program has said `text` `times` times.
  bool Says(const std::string& text, double seconds = 40, int times = 1) const {
    return WaitFor([&] { return Occurrences(Errors(), text) >= times; }, seconds);
  }
  std::string State() { return Control(controlPort_, "state 501"); }

  // Started with `args`.
  void Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(folder_ / "lumora").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    program_ = std::make_unique<Child>(argv, folder_ / "lumora.out", folder_ / "lumora.err", folder_.Dir(), Env());
  }
  // A second start of the program with `args`: it hands them over and ends.
  void HandOver(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(folder_ / "lumora").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Child second(argv, folder_ / "second.out", folder_ / "second.err", folder_.Dir(), Env());
    ASSERT_EQ(second.Wait(30), 0) << ReadFile(folder_ / "second.err");
  }
  std::string GuestLink(int classroom) const {
    return platform::utf16_to_utf8(
        BuildShareUrl(classroom, {{"127.0.0.1", roomPort_, 1}}, CSoftConfig::kDefaultStartParamKey));
  }

  ProgramFolder folder_;
  XConnection x_;
  std::unique_ptr<LocalService> service_;
  std::unique_ptr<Child> program_;
  Window room_ = 0;
  int loginPort_ = 0, roomPort_ = 0, controlPort_ = 0;
};
