#pragma once
// Playback of the remote participants' audio: received AAC frames are
// queued, sorted to one player per participant and, on the playback thread,
// fed to each player as its play-out buffer lets them go, all that may go in
// each 10 ms pass: the buffer then lies decoded at the sound output, which
// plays on while this thread waits for a processor. A player decodes (FAAD2),
// hands the PCM to its hook (the level meter) and to its sound output.
// What a player has still to play stays within kBehindMs of the newest
// frame received: a backlog (the program or the sender stopped a while, a
// network that held the frames back) is dropped from its oldest end, so the
// voice keeps up with the picture.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "media/CAudioDecoder.h"
#include "media/CWaveInCapture.h"
#include "media/CWaveOutPlay.h"
#include "media/MediaLog.h"
#include "platform/Clock.h"

// The sample rate a sender uses unless the settings say otherwise; a
// receiver told 0 assumes the same.
inline constexpr uint32_t kDefaultAudioSampleRate = 44100;

struct ReceivedAudioFrame {
  uint32_t sender = 0;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint64_t arrived = 0;  // ms of the manager's clock
  std::vector<uint8_t> bytes;
};

// The play-out buffer of one voice. Frames come as the network and the
// sender's machine let them, not evenly: a voice fed each frame as it comes
// runs dry at every frame that is late, and its hole is as long as the frame
// was late. A stretch of sound (a speech, or the voice after it ran dry)
// therefore starts only once BufferMs of it are there, or its first frame
// has waited that long (after a hole: the hole has lasted that long).
// Frames that came late enough to leave a hole (not a pause of the speaker,
// kPauseMs or more) make the buffer as long as they were late, up to
// kMaxBufferMs; a stretch that starts kShrinkAfterMs after the last such
// hole starts with kShrinkMs less, down to kStartBufferMs.
class PlayoutBuffer {
 public:
  static constexpr uint32_t kStartBufferMs = 80;
  static constexpr uint32_t kMaxBufferMs = 150;
  static constexpr uint32_t kPauseMs = 500;
  static constexpr uint64_t kShrinkAfterMs = 20000;
  static constexpr uint32_t kShrinkMs = 20;

  // Whether the first of `queued` frames (it came at `firstArrived`) is to
  // play now; `sounding`: the output still holds sound. Times in ms.
  bool Ready(uint64_t now, size_t queued, uint64_t firstArrived, bool sounding, double frameMs);
  // A frame of `frameMs` was given to the output at `now`.
  void Played(uint64_t now, double frameMs);
  // Whether the output would still play what it was given.
  bool Playing(uint64_t now) const { return now < playUntil_; }
  uint32_t BufferMs() const { return bufferMs_; }
  // Holes left by frames that came late, and how late the last ones were.
  uint64_t LateHoles() const { return lateHoles_; }
  uint32_t LastLateMs() const { return lastLateMs_; }

 private:
  uint32_t bufferMs_ = kStartBufferMs;
  bool holding_ = false;
  uint64_t holdFrom_ = 0;   // when the stretch began to wait: its first frame came, or the hole began
  uint64_t playUntil_ = 0;  // when what the output was given runs out
  uint64_t lastHole_ = 0;
  uint64_t lateHoles_ = 0;
  uint32_t lastLateMs_ = 0;
};

class CAudioFaadWaveOutPlay : public CMediaSink {
 public:
  static constexpr int kPlaying = 1;
  static constexpr int kStopped = 2;

  explicit CAudioFaadWaveOutPlay(uint32_t userId);
  ~CAudioFaadWaveOutPlay() override;

  bool Open(uint32_t sampleRate, uint32_t channels);
  // The participant announced another rate (the sender changed it and
  // speaks again): decoder and sound output are made anew at that rate;
  // frames still queued at the old one are dropped. Nothing happens at the
  // rate already open.
  bool Reopen(uint32_t sampleRate, uint32_t channels);
  bool Opened() const { return opened_; }
  bool IsFull() override;
  // Decodes one frame when opened and playing; the PCM goes to the hook.
  // The sound output always runs at the rate the frames decode at.
  int Input(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) override;
  int Output(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return 0; }

  void SetHook(PcmHook hook, void* context);
  int State() const { return state_; }
  // The rate the sound output plays at: the one the frames decode at.
  uint32_t SampleRate() const { return sampleRate_; }
  void Pause();
  void Resume();
  // Closes the sound output for good (removal or clearing).
  void Stop(uint32_t waitMs);

  CAudioDecoder* Decoder() { return decoder_.get(); }
  CWaveOutPlay* SoundOutput() { return output_.get(); }
  // The sound still to play, queued here and at the sound output (under the
  // manager's players lock).
  uint32_t QueuedMs();
  // Whether the sound output holds `ms` or more of sound to play.
  bool OutputHolds(uint32_t ms);
  // Drops the oldest queued frames while the sound still to play before the
  // newest one (queued here and at the sound output) lasts longer than
  // `behindMs`; the newest frame stays. The number dropped.
  size_t DropBacklog(uint32_t behindMs);
  // Counts frames dropped as backlog; 0: none in this pass, and a backlog
  // that ended is said in the log.
  void NoteBacklog(size_t dropped);
  // Plays the frame next in the queue (the manager's pass): a frame or two
  // missing before it (given up by the channel, lost for good) are covered
  // by the last sound played again, fading out, so that the voice goes on
  // without a hole or a jump; a longer gap is a pause and stays one.
  // The frames given to the sound output: this one and those covered.
  int PlayNext(uint32_t id);
  static constexpr uint16_t kMaxCovered = 2;
  uint64_t Covered() const { return covered_; }

  // True when the next frame is to be played now (the playback pass).
  // Frames that came late enough to leave a hole are said in the log, one
  // line each from kHeardHoleMs on.
  bool ReadyToPlay(uint64_t now);
  static constexpr uint32_t kHeardHoleMs = 100;
  // The next frame was played at `now`.
  void Played(uint64_t now) { buffer_.Played(now, FrameMs()); }
  const PlayoutBuffer& Buffer() const { return buffer_; }

  std::deque<std::unique_ptr<ReceivedAudioFrame>> queue;  // under the manager's players lock
  uint32_t lastTimestamp = 0;
  uint16_t lastSeq = 0;    // the last packet of the last frame played or dropped
  bool sequenced = false;  // lastSeq holds one
  // Under the manager's players lock: frames dropped as backlog, in all and
  // since the backlog began (said in the log when it ends).
  uint64_t backlogDropped = 0;
  uint64_t backlogDroppedNow = 0;

 private:
  bool opened_ = false;
  uint32_t sampleRate_ = 0;
  std::atomic<int> state_{kPlaying};
  std::unique_ptr<CAudioDecoder> decoder_;
  std::unique_ptr<CWaveOutPlay> output_;
  std::mutex hookLock_;
  PcmHook hook_ = nullptr;
  void* hookContext_ = nullptr;
  std::vector<uint8_t> lastPcm_;  // the last frame decoded (playback thread)
  std::vector<uint8_t> cover_;
  uint64_t covered_ = 0;  // frames covered so far
  double FrameMs() const;
  PlayoutBuffer buffer_;  // playback thread, under the manager's players lock
};

class CAudioManager {
 public:
  static constexpr size_t kIncomingLimit = 1000;  // frames waiting for the playback thread
  // A participant's sound that comes after this long without any is said,
  // with the sender's stamp of its first frame.
  static constexpr uint64_t kQuietSaidMs = 1000;
  static constexpr size_t kPlayerLimit = 200;  // frames waiting at one player
  static constexpr size_t kMovePerPass = 101;
  static constexpr uint32_t kPassMs = 10;
  // With nothing queued the thread waits for a frame, at most this long.
  static constexpr uint32_t kIdleWaitMs = 1000;
  // A removed participant's queued voice plays out for at most this long.
  static constexpr uint32_t kPlayOutMs = 1500;
  // How far a player's sound may be behind the newest frame received.
  static constexpr uint32_t kBehindMs = 200;

  CAudioManager();
  virtual ~CAudioManager();

  // From the audio channel's worker thread: keeps a copy when the sender has
  // a player, the manager is not stopping and the queue has room.
  void QueuePacket(uint32_t sender, const uint8_t* data, uint32_t length, uint16_t seq, uint32_t timestamp);
  // Sample rate 0: kDefaultAudioSampleRate. A user who has a player (or
  // whose removed player still plays out) keeps it, at this rate.
  bool AddUser(uint32_t userId, uint32_t sampleRate);
  // Takes no more frames from the user; what is already queued for the
  // user plays out (at most kPlayOutMs), then the player goes. Adding the
  // user again meanwhile takes the player back.
  void RemoveUser(uint32_t userId);
  void PauseUser(uint32_t userId);
  void ResumeUser(uint32_t userId);
  bool SetUserHook(uint32_t userId, PcmHook hook, void* context);
  bool HasUser(uint32_t userId);
  // The sound outputs that failed (CWaveOutPlay::Failed: what the others
  // say goes nowhere) are opened again, on the speaker chosen now; true
  // when none has failed afterwards.
  bool ReopenFailedSpeakers();

  bool Start();  // the playback thread
  void Stop();   // ends it and waits for it
  // True while frames wait (or removed players play out): the next pass
  // comes kPassMs later; otherwise the thread waits for the next frame.
  bool RunPass();
  void Clear();

  size_t IncomingCount();
  // The rate the user's player was opened for; 0 without a player.
  uint32_t UserSampleRate(uint32_t userId);
  // The user's player, for inspection on the owner's thread; null without.
  CAudioFaadWaveOutPlay* Player(uint32_t userId);
  size_t PlayerQueueLength(uint32_t userId);
  // The user's frames not yet given to the player's sound output, wherever
  // they wait; read at once, so 0 means all of them were.
  size_t FramesWaiting(uint32_t userId);
  uint64_t DroppedIncoming() const { return droppedIncoming_; }
  // The user's frames dropped as backlog so far; 0 without a player.
  uint64_t BacklogDropped(uint32_t userId);
  // Removed players still playing out what was queued for them.
  size_t LeavingCount();
  // The clock of the play-out bound; tests give a manual one (it must
  // outlive the manager).
  void SetClock(const platform::Clock& clock) { clock_ = &clock; }

 private:
  void Run();
  // Ends an idle wait of the playback thread.
  void Wake();

  uint32_t defaultRate_ = kDefaultAudioSampleRate;
  uint32_t defaultChannels_ = 2;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex waitLock_;
  std::condition_variable wake_;
  bool arrived_ = false;  // under waitLock_: work came while the thread may be waiting
  // How late the playback thread's passes come after they were due (after
  // the wait between passes, or after a frame came to wait for one).
  CLateStretch latePasses_{"sound for the speaker"};  // playback thread

  std::mutex playersLock_;
  std::map<uint32_t, std::unique_ptr<CAudioFaadWaveOutPlay>> players_;  // under playersLock_
  struct Leaving {
    std::unique_ptr<CAudioFaadWaveOutPlay> player;
    uint64_t until = 0;  // ms of clock_
  };
  std::map<uint32_t, Leaving> leaving_;  // under playersLock_
  const platform::Clock* clock_ = &platform::system_clock();

  std::mutex queueLock_;
  std::deque<std::unique_ptr<ReceivedAudioFrame>> incoming_;  // under queueLock_
  // Ids with a player, so the channel's thread never waits for a pass.
  std::set<uint32_t> known_;                  // under queueLock_
  std::map<uint32_t, uint64_t> lastArrival_;  // under queueLock_: by sender
  std::atomic<uint64_t> droppedIncoming_{0};
};
