// The media manager's control paths seen from the relay's log: when relay
// addresses take effect, registration and subscriptions, the own id, and
// the goodbye at Stop. Also its volume mapping.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "media/CClientMediaManager.h"
#include "platform/audio/AudioDevice.h"
#include "tests/media/AudioTestSupport.h"
#include "tests/media/MediaRelayProcess.h"

namespace {

using namespace audiotest;

struct Entry {
  std::string relay, name;
  uint32_t a = 0, b = 0;
};

// The relay's JSON lines, read with just enough parsing for its own format.
std::vector<Entry> ReadLog(const std::string& path) {
  std::vector<Entry> out;
  std::ifstream in(path);
  auto field = [](const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\": ");
    if (at == std::string::npos) return std::string();
    at += key.size() + 4;
    size_t end = line.find_first_of(",}", at);
    std::string v = line.substr(at, end - at);
    if (!v.empty() && v[0] == '"') v = v.substr(1, v.size() - 2);
    return v;
  };
  for (std::string line; std::getline(in, line);) {
    Entry e;
    e.relay = field(line, "relay");
    e.name = field(line, "name");
    e.a = uint32_t(std::stoul(field(line, "a")));
    e.b = uint32_t(std::stoul(field(line, "b")));
    out.push_back(e);
  }
  return out;
}

size_t Count(const std::vector<Entry>& log, const std::string& relay, const std::string& name, uint32_t a, uint32_t b) {
  size_t n = 0;
  for (const auto& e : log) n += e.relay == relay && e.name == name && e.a == a && e.b == b;
  return n;
}

TEST(MediaManagerControl, RelaysRegistrationAndGoodbye) {
  const TempDir made("lumora-media");
  std::string dir = made.str();
  std::string logPath = dir + "/relay.log";
  MediaRelayProcess relay({}, logPath);
  ASSERT_TRUE(relay.Ok());

  CClientMediaManager m;
  m.SetOwnId(5);
  // Given before the session: reaches the channel when the session starts.
  m.SetAudioServer("127.0.0.1", relay.AudioPort());
  EXPECT_EQ(m.AudioChannel()->RelayPort(), 0);
  ASSERT_EQ(m.StartSession(u"", 0, 15, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(m.AudioChannel()->RelayPort(), relay.AudioPort());
  m.AddRemoteUser(6);
  m.AddRemoteUser(5);  // the own id: nothing
  m.RemoveRemoteUser(5);
  // Given after: registers and subscribes at once.
  m.SetVideoServer("127.0.0.1", relay.VideoPort());
  // Audio goes out without any video being started.
  m.EnableAudioSend(1);
  ASSERT_TRUE(WaitFor(
      [&] {
        auto log = ReadLog(logPath);
        return Count(log, "audio", "REGISTER", 5, 0) >= 1 && Count(log, "video", "SUBSCRIBE", 5, 6) >= 1;
      },
      10000));
  auto log = ReadLog(logPath);
  EXPECT_EQ(Count(log, "audio", "SUBSCRIBE", 5, 6), 1u);
  EXPECT_EQ(Count(log, "video", "REGISTER", 5, 0), 1u);
  for (const auto& e : log) EXPECT_FALSE(e.b == 5 && (e.name == "SUBSCRIBE" || e.name == "UNSUBSCRIBE")) << e.relay;

  // An address text longer than 32 bytes is refused and changes nothing.
  m.SetAudioServer("127.000.000.001.000000000000000001", 9);
  EXPECT_EQ(m.AudioChannel()->RelayPort(), relay.AudioPort());

  size_t before = ReadLog(logPath).size();
  m.Stop();
  ASSERT_TRUE(WaitFor(
      [&] {
        auto l = ReadLog(logPath);
        return Count(l, "audio", "CLOSE", 5, 0) + Count(l, "video", "CLOSE", 5, 0) >= 4;
      },
      10000));
  log = ReadLog(logPath);
  for (const char* channel : {"video", "audio"}) {
    std::vector<std::string> goodbye;
    for (size_t i = before; i < log.size(); ++i)
      if (log[i].relay == channel) goodbye.push_back(log[i].name);
    EXPECT_EQ(goodbye, (std::vector<std::string>{"UNREGISTER", "CLOSE", "CLOSE"})) << channel;
  }
  std::string out;
  RunTool("rm -rf " + dir, &out);
}

struct VolumeCase {
  uint32_t percent;
  uint16_t level;
};

TEST(MediaManagerControl, SpeakerVolumeMapsPercentOntoBothSides) {
  CClientMediaManager m;
  for (VolumeCase c : {VolumeCase{100, 65500}, VolumeCase{101, 65535}, VolumeCase{0, 0}, VolumeCase{50, 32750},
                       VolumeCase{70000, 65535}}) {
    m.SetSpeakerVolume(c.percent);
    uint16_t l = 1, r = 1;
    platform::audio::GetOutputVolume(&l, &r);
    EXPECT_EQ(l, c.level) << c.percent;
    EXPECT_EQ(r, c.level) << c.percent;
  }
  platform::audio::SetOutputVolume(65535, 65535);
}

}  // namespace
