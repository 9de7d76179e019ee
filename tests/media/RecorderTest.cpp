// The screen and sound recorder, headless: real files checked with ffprobe
// and decoded by ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "media/CVideoCapture.h"
#include "media/CutRecording.h"
#include "tests/support/CutRecordingFile.h"
#include "platform/Text.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "tests/support/Windows.h"
#include "tests/media/RecorderTestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using namespace rectest;

class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_support::StartHeadlessWindows(800, 600));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &DemoProc;
    wc.lpszClassName = u"RecorderTestDemo";
    RegisterClassExW(&wc);
    demo = CreateWindowExW(0, u"RecorderTestDemo", u"", WS_POPUP | WS_VISIBLE, 100, 80, 320, 240, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_TRUE(demo);
    SetTimer(demo, 1, 40, nullptr);
    UpdateWindow(demo);
    dir = fs::temp_directory_path() / ("lumora-recorder-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    DestroyWindow(demo);
    platform::ShutdownWindowSystem();
    if (!std::getenv("LUMORA_KEEP_RECORDINGS")) fs::remove_all(dir);
  }
  // Runs the window's messages (the recording asks them for pictures) for
  // `ms` of the monotonic clock: the recording's own length.
  void PumpFor(int ms) {
    platform::MessageLoop loop;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) loop.PumpOne(true);
  }
  template <class F>
  bool PumpUntil(F done) {
    platform::MessageLoop loop;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop.PumpOne(true);
    }
    return true;
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
  // The recorder of the demo window's area with the tone microphone, ready.
  void Prepare(CVideoCapture& rec) {
    ASSERT_TRUE(rec.Create(nullptr));
    rec.SetMicrophone(platform::audio::kToneMicrophone);
    rec.SetCaptureRect(100, 80, 420, 320);
    ASSERT_TRUE(rec.InitRecording()) << rec.LastError();
  }
  static std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  HWND demo = nullptr;
  fs::path dir;
};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RecorderWatermark, BuiltInResourceDecodesWithTheDefaultKey) {
  platform::Image wm;
  std::string why;
  ASSERT_TRUE(DecodeWatermark(BuiltInWatermarkResource(), kDefaultWatermarkKey, &wm, &why)) << why;
  EXPECT_EQ(wm.Width(), 96);
  EXPECT_EQ(wm.Height(), 28);
}

TEST(RecorderWatermark, DamagedResourceOrWrongKeyLeavesNoWatermark) {
  std::string good = BuiltInWatermarkResource();
  std::string flipped = good;
  flipped[good.size() / 2] = flipped[good.size() / 2] == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string resource;
    std::string key;
  } cases[] = {
      {"not hexadecimal", "zz" + good.substr(2), kDefaultWatermarkKey},
      {"odd length", good.substr(0, good.size() - 1), kDefaultWatermarkKey},
      {"cut short", good.substr(0, 200), kDefaultWatermarkKey},
      {"one digit changed", flipped, kDefaultWatermarkKey},
      {"wrong key", good, "0123456789abcdef"},
      {"short key", good, "short"},
      {"empty", "", kDefaultWatermarkKey},
  };
  for (const Case& c : cases) {
    CVideoCapture rec(c.resource, c.key);
    EXPECT_FALSE(rec.HasWatermark()) << c.what;
  }
  CVideoCapture ok(good, kDefaultWatermarkKey);
  EXPECT_TRUE(ok.HasWatermark());
}

TEST(RecorderWaveFormat, SelectorsGiveTheTwelveFormats) {
  struct Case {
    int selector, rate, channels, bits, block, perSecond;
  } cases[] = {
      {1, 11025, 1, 8, 1, 11025},   {2, 11025, 2, 8, 2, 22050},     {4, 11025, 1, 16, 2, 22050},
      {8, 11025, 2, 16, 4, 44100},  {16, 22050, 1, 8, 1, 22050},    {32, 22050, 2, 8, 2, 44100},
      {64, 22050, 1, 16, 2, 44100}, {128, 22050, 2, 16, 4, 88200},  {256, 44100, 1, 8, 1, 44100},
      {512, 44100, 2, 8, 2, 88200}, {1024, 44100, 1, 16, 2, 88200}, {2048, 44100, 2, 16, 4, 176400},
  };
  for (const Case& c : cases) {
    RecorderWaveFormat f;
    ASSERT_TRUE(WaveFormatFromSelector(c.selector, &f)) << c.selector;
    EXPECT_EQ(f.sampleRate, c.rate) << c.selector;
    EXPECT_EQ(f.channels, c.channels) << c.selector;
    EXPECT_EQ(f.bitsPerSample, c.bits) << c.selector;
    EXPECT_EQ(f.BlockAlign(), c.block) << c.selector;
    EXPECT_EQ(f.BytesPerSecond(), c.perSecond) << c.selector;
  }
  for (int bad : {0, 3, 4096, -1, 96}) {
    RecorderWaveFormat f;
    EXPECT_FALSE(WaveFormatFromSelector(bad, &f)) << bad;
  }
}

// Three seconds of the demo window with the tone microphone: the file's
// streams, their lengths, a clean decode, the sound and the watermark.
TEST_F(Recorder, ThreeSecondsOfPictureSoundAndWatermark) {
  CVideoCapture rec;
  ASSERT_TRUE(rec.HasWatermark());
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(100, 80, 420, 320);
  ASSERT_TRUE(rec.InitRecording()) << rec.LastError();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);
  std::string file = Path("class.avi");
  using Clock = std::chrono::steady_clock;
  const auto starting = Clock::now();
  ASSERT_TRUE(rec.StartRecording(U16(file))) << rec.LastError();
  const auto started = Clock::now();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kRecording);
  PumpFor(3000);
  const auto stopping = Clock::now();
  rec.StopRecording();
  const auto stopped = Clock::now();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);
  // The length the file should have: 3 s, a little more on a slow machine,
  // where starting and stopping take long enough to count; somewhere
  // between the time it surely recorded and the time it may have.
  const double least = std::chrono::duration<double>(stopping - started).count() * 0.95;
  const double most = std::chrono::duration<double>(stopped - starting).count() * 1.05;

  auto p = Probe(file);
  EXPECT_EQ(p["v.codec_name"], "msvideo1");
  EXPECT_EQ(p["v.width"], "320");
  EXPECT_EQ(p["v.height"], "240");
  EXPECT_EQ(p["a.codec_name"], "pcm_s16le");
  EXPECT_EQ(p["a.sample_rate"], "22050");
  EXPECT_EQ(p["a.channels"], "1");
  // Within 5%; the sound device may hand over its first period up front.
  const double video = std::atof(p["v.duration"].c_str());
  EXPECT_TRUE(video >= least && video <= most) << "video " << video << " s, not within " << least << "-" << most;
  // The audio header counts samples (a byte count would say twice as long).
  const double audio = std::atof(p["a.nb_frames"].c_str()) / 22050;
  EXPECT_TRUE(audio >= least && audio <= most) << "audio header " << audio << " s, not within " << least << "-" << most;
  EXPECT_EQ(DecodeErrors(file), "");

  // The tone is in the sound.
  std::string pcm = Shell("ffmpeg -nostdin -v error -i '" + file + "' -map 0:a -f s16le -");
  const double decoded = double(pcm.size()) / 2 / 22050;
  EXPECT_TRUE(decoded >= least && decoded <= most) << "audio decoded " << decoded << " s";
  ASSERT_GE(pcm.size(), 22050u * 2);
  int peak = SoundPeak(file);
  EXPECT_GT(peak, 1000);

  // A frame from the middle: the watermark against the top-right corner,
  // the demo window's picture elsewhere.
  std::string png = Path("frame.png");
  Shell("ffmpeg -nostdin -v error -ss 1.5 -i '" + file + "' -frames:v 1 '" + png + "'");
  platform::Image frame;
  ASSERT_EQ(frame.Load(png), 0);
  ASSERT_EQ(frame.Width(), 320);
  const platform::Image& wm = rec.Watermark();
  int opaque = 0, matching = 0;
  MatchWatermark(frame, wm, &opaque, &matching);
  ASSERT_GT(opaque, 1000);
  // msvideo1 codes 4x4 blocks in two or eight colours: the letters' edges blur.
  EXPECT_GT(matching, opaque * 85 / 100);
  // Below the watermark: the demo's white field or its pattern, not blue.
  uint32_t below = frame.Row(60)[300];
  EXPECT_FALSE((below & 0xFF) > 150 && ((below >> 16) & 0xFF) < 100) << std::hex << below;
}

// All zeros means the whole screen; a damaged watermark records without it.
TEST_F(Recorder, ZeroRectangleRecordsTheWholeScreen) {
  CVideoCapture rec("00ff", kDefaultWatermarkKey);
  ASSERT_FALSE(rec.HasWatermark());
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(0, 0, 0, 0);
  ASSERT_TRUE(rec.InitRecording());
  std::string file = Path("screen.avi");
  ASSERT_TRUE(rec.StartRecording(U16(file)));
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 5; }));
  rec.StopRecording();
  auto p = Probe(file);
  EXPECT_EQ(p["v.width"], "800");
  EXPECT_EQ(p["v.height"], "600");
  EXPECT_EQ(DecodeErrors(file), "");
}

TEST_F(Recorder, StartTwiceOpensOneFile) {
  CVideoCapture rec;
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(100, 80, 420, 320);
  ASSERT_TRUE(rec.InitRecording());
  std::string first = Path("first.avi"), second = Path("second.avi");
  ASSERT_TRUE(rec.StartRecording(U16(first)));
  ASSERT_TRUE(rec.StartRecording(U16(second)));
  EXPECT_EQ(rec.GetState(), CVideoCapture::kRecording);
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 3; }));
  rec.StopRecording();
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(Probe(first)["v.codec_name"], "msvideo1");
  // Stopping again releases nothing and keeps the state.
  rec.StopRecording();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);
}

// Stop while frames and sound are on their way, again and again: every file
// closes whole (ASan and TSan watch the threads).
TEST_F(Recorder, StopWhileWritingIsClean) {
  CVideoCapture rec;
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(100, 80, 420, 320);
  ASSERT_TRUE(rec.InitRecording());
  for (int i = 0; i < 4; ++i) {
    std::string file = Path(("run" + std::to_string(i) + ".avi").c_str());
    ASSERT_TRUE(rec.StartRecording(U16(file)));
    ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 1 + i; }));
    rec.StopRecording();
    EXPECT_EQ(DecodeErrors(file), "") << i;
  }
}

// What the program plays (the other side's voices) is mixed into the
// microphone's sound: with a silent microphone the played tone is recorded.
TEST_F(Recorder, PlayedSoundIsMixedIn) {
  platform::audio::SetSyntheticToneHz(0);  // a silent microphone
  platform::audio::SelectPlaybackDevice(platform::audio::kTestSpeaker);
  CVideoCapture rec;
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(100, 80, 420, 320);
  ASSERT_TRUE(rec.InitRecording());

  std::string quiet = Path("quiet.avi");
  ASSERT_TRUE(rec.StartRecording(U16(quiet)));
  ASSERT_TRUE(PumpUntil([&] { return rec.AudioSamplesWritten() >= 22050; }));
  rec.StopRecording();
  EXPECT_LT(SoundPeak(quiet), 100);

  platform::audio::PcmFormat f{1, 22050, 16};
  auto voice = platform::audio::OpenVoice(f);
  ASSERT_TRUE(voice);
  std::vector<int16_t> tone(22050 * 3);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 22050));
  ASSERT_EQ(voice->Write(reinterpret_cast<const uint8_t*>(tone.data()), tone.size() * 2), 0);
  std::string played = Path("played.avi");
  ASSERT_TRUE(rec.StartRecording(U16(played)));
  ASSERT_TRUE(PumpUntil([&] { return rec.AudioSamplesWritten() >= 22050; }));
  rec.StopRecording();
  voice->Reset();
  voice.reset();
  platform::audio::SetSyntheticToneHz(1000);
  EXPECT_GT(SoundPeak(played), 3000);
}

TEST(RecorderFile, NamedByFolderAndTimeStamp) {
  EXPECT_EQ(RecordingFilePath(u"/data/video/", u"2026-12-13-02-05-00"), u"/data/video/2026-12-13-02-05-00.avi");
  EXPECT_EQ(RecordingFilePath(u"/data/video", u"2026-12-13-02-05-00"), u"/data/video/2026-12-13-02-05-00.avi");
}

// The video folder is made on first use; a file that cannot be made leaves
// the recorder initialised, with the reason.
TEST_F(Recorder, MissingFolderIsMadeAndAnUnwritableFileRefused) {
  CVideoCapture rec;
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(100, 80, 420, 320);
  ASSERT_TRUE(rec.InitRecording());
  std::string file = platform::utf16_to_utf8(RecordingFilePath(U16((dir / "video").string()), u"2026-12-13-02-05-00"));
  ASSERT_TRUE(rec.StartRecording(U16(file))) << rec.LastError();
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 2; }));
  rec.StopRecording();
  EXPECT_EQ(Probe(file)["v.codec_name"], "msvideo1");

  std::string blocked = (dir / "plain-file").string();
  {
    std::FILE* f = std::fopen(blocked.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  EXPECT_FALSE(rec.StartRecording(U16(blocked + "/x.avi")));
  EXPECT_NE(rec.LastError().find("Could not open AVI file"), std::string::npos) << rec.LastError();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);
  rec.StopRecording();
}

// A microphone that cannot start: the check says so, a recording still makes
// a playable picture and Stop ends its threads.
TEST_F(Recorder, NoMicrophoneStillRecordsAndStops) {
  CVideoCapture rec;
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone("lumora-no-such-microphone");
  rec.SetCaptureRect(100, 80, 420, 320);
  EXPECT_FALSE(rec.InitRecording());
  EXPECT_NE(rec.LastError().find("There is no driver present for the microphone!"), std::string::npos);
  std::string file = Path("mute.avi");
  ASSERT_TRUE(rec.StartRecording(U16(file)));
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 3; }));
  rec.StopRecording();
  EXPECT_EQ(Probe(file)["v.codec_name"], "msvideo1");
  EXPECT_EQ(DecodeErrors(file), "");
}

// The recording of a process that is killed: run by KilledRecordingLosesAtMostASecond
// in a process of its own, with the file to record to in the environment.
TEST_F(Recorder, RecordUntilKilled) {
  const char* file = std::getenv("LUMORA_RECORDER_KILL_FILE");
  if (!file) GTEST_SKIP() << "run by KilledRecordingLosesAtMostASecond";
  CVideoCapture rec;
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(100, 80, 420, 320);
  ASSERT_TRUE(rec.InitRecording());
  ASSERT_TRUE(rec.StartRecording(U16(file)));
  std::FILE* started = std::fopen((std::string(file) + ".started").c_str(), "w");
  ASSERT_TRUE(started);
  std::fclose(started);
  PumpFor(60000);  // the parent kills it long before
}

// A recording cut by SIGKILL: what was recorded up to about a second before
// is in a file under the temporary name that ffmpeg reads; the final name
// is never taken.
TEST_F(Recorder, KilledRecordingLosesAtMostASecond) {
  if (std::getenv("LUMORA_RECORDER_KILL_FILE")) GTEST_SKIP();
  const std::string file = Path("killed.avi");
  const std::string env = "LUMORA_RECORDER_KILL_FILE=" + file;
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=Recorder.RecordUntilKilled"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  envs.push_back(env);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(file + ".started") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto began = std::chrono::steady_clock::now();
  const bool started = fs::exists(file + ".started");
  if (started) std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The killed process could not clear its own test folder.
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("lumora-recorder-" + std::to_string(pid) + "-RecordUntilKilled"), ec);
  ASSERT_TRUE(started) << "the recording process did not start recording";
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_FALSE(fs::exists(file)) << "a cut recording took the name of a whole one";
  const std::string temp = RecordingTemporaryPath(file);
  ASSERT_TRUE(fs::exists(temp));
  // ffmpeg reads it through, without its index.
  int rc = 0;
  std::string pcm = Shell("ffmpeg -nostdin -v error -i '" + temp + "' -map 0:a -f s16le - 2>/dev/null", &rc);
  EXPECT_EQ(rc, 0);
  std::string frames = Shell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of csv=p=0 '" +
          temp + "'",
      &rc);
  EXPECT_EQ(rc, 0);
  const double sound = double(pcm.size()) / 2 / 22050, picture = std::atof(frames.c_str()) / 25;
  std::cout << "recorded " << recorded << " s; the file holds " << picture << " s of pictures and " << sound
            << " s of sound\n";
  EXPECT_GE(picture, recorded - 1.25);
  EXPECT_GE(sound, recorded - 1.25);
  EXPECT_GT(SoundPeak(temp), 1000);

  // Finished (as the next start does), it takes its own name and tells its
  // length, with a key picture every two seconds to seek to.
  FinishedRecording finished;
  std::string why;
  ASSERT_TRUE(FinishCutRecording(temp, RecordingFinalPath(temp), &finished, &why)) << why;
  EXPECT_EQ(finished.path, file);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(finished.indexed);
  EXPECT_NEAR(finished.seconds, picture, 0.05);
  const double duration =
      std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'").c_str());
  EXPECT_NEAR(duration, picture, 0.1) << "the length the file says";
  const std::string flags =
      Shell("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + file + "'");
  EXPECT_GE(std::count(flags.begin(), flags.end(), 'K'), std::max(1L, long(picture / 2))) << flags.substr(0, 200);
  EXPECT_EQ(DecodeErrors(file), "");
}

// A recording cut before its close and finished afterwards is the file its
// close would have written, byte for byte; finishing it again changes
// nothing.
TEST_F(Recorder, ACutRecordingFinishedIsTheFileItsCloseWrites) {
  CVideoCapture rec;
  Prepare(rec);
  const std::string whole = Path("whole.avi");
  ASSERT_TRUE(rec.StartRecording(U16(whole)));
  PumpFor(2500);  // past a second key picture
  // while it is recorded, it is not a recording cut short
  FinishedRecording finished;
  std::string why;
  const std::string writing = RecordingTemporaryPath(whole);
  EXPECT_FALSE(FinishCutRecording(writing, whole, &finished, &why));
  EXPECT_EQ(why, "it is being recorded");
  rec.StopRecording();
  ASSERT_TRUE(rec.LastRecordingWritten()) << rec.LastError();
  const std::string closed = Bytes(whole);
  const std::string cut = test_support::AsCut(closed);
  ASSERT_LT(cut.size(), closed.size() + 108);
  const std::string part = Path("cut.part.avi");
  std::ofstream(part, std::ios::binary) << cut;
  ASSERT_TRUE(FinishCutRecording(part, RecordingFinalPath(part), &finished, &why)) << why;
  EXPECT_EQ(finished.path, Path("cut.avi"));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(Bytes(finished.path) == closed) << "the finished file differs from the closed one";
  EXPECT_EQ(finished.pictures, rec.FramesWritten());

  const std::string again = Path("again.part.avi");
  fs::copy_file(finished.path, again);
  ASSERT_TRUE(FinishCutRecording(again, RecordingFinalPath(again), &finished, &why)) << why;
  EXPECT_TRUE(Bytes(Path("again.avi")) == closed);
  // the name of a file that is there already is not taken from it
  std::ofstream(again, std::ios::binary) << cut;
  ASSERT_TRUE(FinishCutRecording(again, RecordingFinalPath(again), &finished, &why)) << why;
  EXPECT_EQ(finished.path, Path("again (2).avi"));
  EXPECT_TRUE(Bytes(Path("again (2).avi")) == closed);

  // not a recording: left as it is, with the reason
  const std::string other = Path("other.part.avi");
  std::ofstream(other, std::ios::binary) << std::string(5000, 'z');
  EXPECT_FALSE(FinishCutRecording(other, RecordingFinalPath(other), &finished, &why));
  EXPECT_EQ(why, "not an AVI file");
  EXPECT_EQ(Bytes(other), std::string(5000, 'z'));
}

// The disk fills while recording (a small tmpfs where this test may mount
// one, else a file size limit): the owner is told once, at once, with the
// system's reason, and what reached the disk plays under the recording's
// own name, finished.
TEST_F(Recorder, AFullDiskIsToldOnceAndWhatWasWrittenKeepsItsName) {
  const fs::path folder = dir / "full";
  fs::create_directories(folder);
  const bool tmpfs = ::mount("lumora-test", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
  struct Unmount {
    fs::path at;
    bool mounted;
    ~Unmount() {
      if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
  } unmount{folder, tmpfs};
  constexpr uint64_t kRoom = 200 * 1024;
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  if (tmpfs) {
    // all but kRoom taken by another file
    struct statvfs v {};
    ASSERT_EQ(statvfs(folder.c_str(), &v), 0);
    const uint64_t free = uint64_t(v.f_bavail) * v.f_frsize;
    ASSERT_GT(free, kRoom);
    std::ofstream(folder / "filler", std::ios::binary) << std::string(size_t(free - kRoom), 'f');
  }
  CVideoCapture rec;
  Prepare(rec);
  int told = 0;
  rec.SetWriteFailedHandler([&] {
    ++told;
    rec.StopRecording();
  });
  const std::string file = (folder / "class.avi").string();
  if (!tmpfs) {
    // a file may grow to kRoom, no further: its writes fail as on a full disk
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = kRoom;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ASSERT_TRUE(rec.StartRecording(U16(file))) << rec.LastError();
  const bool filled = PumpUntil([&] { return told > 0; });
  PumpFor(300);  // nothing more is said
  setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_TRUE(filled) << "never told; " << rec.FramesWritten() << " pictures";
  EXPECT_EQ(told, 1);
  EXPECT_EQ(rec.WriteErrorNumber(), tmpfs ? ENOSPC : EFBIG) << rec.WriteErrorText();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);
  EXPECT_FALSE(rec.LastRecordingWritten());
  EXPECT_EQ(rec.KeptPath(), file) << rec.LastError();
  EXPECT_FALSE(fs::exists(RecordingTemporaryPath(file)));
  EXPECT_GT(rec.KeptSeconds(), 0.5);
  const double duration =
      std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'").c_str());
  EXPECT_NEAR(duration, rec.KeptSeconds(), 0.1);
  EXPECT_EQ(DecodeErrors(file), "");
  std::cout << (tmpfs ? "tmpfs" : "file size limit") << ": " << rec.KeptSeconds() << " s kept of "
            << rec.FramesWritten() / double(CVideoCapture::kFrameRate) << " s recorded\n";
}

}  // namespace
