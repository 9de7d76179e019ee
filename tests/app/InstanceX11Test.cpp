// Under a private Xvfb with a window manager: a minimised instance, an icon
// the manager keeps, that a later start hands over to is restored and
// becomes the active window.
#include "DriverProcess.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Runs command through the shell and returns everything it prints on stdout. stderr is not
// captured, and a failed popen gives an empty string.
std::string capture(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// Polls `probe` for up to 20 s until it holds.
template <class F>
bool eventually(F probe) {
  // 400 tries 50 ms apart make up the 20 s bound.
  for (int i = 0; i < 400; ++i) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(InstanceX11, AMinimisedInstanceIsRestoredAndActivated) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run through with-xvfb.sh)";
  // `command -v` prints nothing for a tool that is not on PATH.
  for (const char* tool : {"openbox", "xdotool", "xprop"})
    if (capture(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is missing";
  DriverRun run;
  pid_t wm = -1;
  {
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    // posix_spawnp searches PATH and passes on the test's own environment, so the manager joins
    // the same display.
    ASSERT_EQ(posix_spawnp(&wm, "openbox", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }
  // A manager that supports EWMH sets _NET_SUPPORTING_WM_CHECK on the root window, so this waits
  // until such a manager is running before the instance starts.
  ASSERT_TRUE(eventually(
      [] { return capture("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }));
  // DISPLAY is passed explicitly because start drops the inherited one.
  pid_t instance = run.start({"instance", "--iconic"}, {"LUMORA_TEST_X11=1", "LUMORA_DISPLAY=x11",
                                                        std::string("DISPLAY=") + std::getenv("DISPLAY")});
  ASSERT_TRUE(run.waitFor("main-window")) << run.text();
  std::string id;
  ASSERT_TRUE(eventually([&] {
    id = capture("xdotool search --class lumora 2>/dev/null | head -n1");
    return !id.empty();
  }));
  // xdotool prints the window id in decimal while xprop shows ids in hex, so the id is turned into
  // 0x form for the searches below.
  unsigned long window = std::stoul(id);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", window);
  // Started minimised, the window must not be the active one yet.
  EXPECT_EQ(capture("xprop -root _NET_ACTIVE_WINDOW").find(hex), std::string::npos);
  // an icon the window manager keeps, for its task bar
  EXPECT_TRUE(eventually([&] {
    return capture("xprop -id " + std::string(hex) + " WM_STATE").find("Iconic") != std::string::npos;
  })) << capture("xprop -id " + std::string(hex) + " WM_STATE");

  // The second start hands its text over to the first and must exit with 0; it carries a startup
  // id, as a desktop launcher would.
  int status = DriverRun::waitExit(run.start({"instance"}, {"DESKTOP_STARTUP_ID=test_TIME0"}));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.text();
  ASSERT_TRUE(run.waitFor("raised")) << run.text();
  EXPECT_TRUE(eventually([&] { return capture("xprop -root _NET_ACTIVE_WINDOW").find(hex) != std::string::npos; }))
      << capture("xprop -root _NET_ACTIVE_WINDOW");
  EXPECT_NE(capture("xprop -id " + std::string(hex) + " WM_STATE").find("Normal"), std::string::npos);

  // The instance and the manager are stopped and reaped, so neither outlives the test.
  kill(instance, SIGTERM);
  DriverRun::waitExit(instance);
  kill(wm, SIGTERM);
  waitpid(wm, nullptr, 0);
}

}  // namespace
