#include "media/CAudioManager.h"
#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "media/RtpPacketHeader.h"

#include "platform/Thread.h"

// ---------------------------------------------------------------- player

CAudioFaadWaveOutPlay::CAudioFaadWaveOutPlay(uint32_t userId) : CMediaSink(userId) {}

CAudioFaadWaveOutPlay::~CAudioFaadWaveOutPlay() {
  Stop(0);
  NoteBacklog(0);
  CRepeatedLog::Instance().Forget(this);
}

bool CAudioFaadWaveOutPlay::Open(uint32_t sampleRate, uint32_t channels) {
  if (opened_) return true;
  auto decoder = std::make_unique<CAudioDecoder>();
  auto output = std::make_unique<CWaveOutPlay>();
  if (!decoder->Open(sampleRate, channels)) return false;
  platform::audio::PcmFormat f;
  f.channels = int(channels);
  f.sampleRate = int(sampleRate);
  f.bitsPerSample = 16;
  output->SetFormat(f);
  // Without a sound device the player still decodes and feeds its hook.
  output->Open();
  decoder->AddSink(output.get());
  decoder_ = std::move(decoder);
  output_ = std::move(output);
  sampleRate_ = sampleRate;
  opened_ = true;
  return true;
}

bool CAudioFaadWaveOutPlay::Reopen(uint32_t sampleRate, uint32_t channels) {
  if (opened_ && sampleRate == sampleRate_) return true;
  LOG4CPLUS_INFO(MediaLog(),
                 "player of " << NodeId() << " reopened at " << sampleRate << " Hz (was " << sampleRate_ << " Hz)");
  const bool paused = state_ != kPlaying;
  if (output_) output_->Close(0);
  decoder_.reset();
  output_.reset();
  opened_ = false;
  queue.clear();
  sequenced = false;
  lastPcm_.clear();
  const bool ok = Open(sampleRate, channels);
  if (ok && paused) output_->Close(0);  // silent until resumed, as before
  return ok;
}

bool CAudioFaadWaveOutPlay::IsFull() { return decoder_ && decoder_->IsFull(); }

int CAudioFaadWaveOutPlay::Input(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) {
  if (!opened_ || state_ != kPlaying || !decoder_) return 0;
  decoder_->Input(id, data, length, timestamp);
  // The decoder took the rate the sender's frames decode at (on a frame
  // that gave no sound): the sound output follows before the next frame.
  const uint32_t rate = decoder_->StreamRate();
  if (rate && rate != sampleRate_ && output_) {
    platform::audio::PcmFormat f = output_->Format();
    f.sampleRate = int(rate);
    output_->Close(0);
    output_->SetFormat(f);
    output_->Open();
    sampleRate_ = rate;
  }
  uint32_t n = decoder_->LastLength();
  if (n) {
    lastPcm_.assign(decoder_->Pcm(), decoder_->Pcm() + n);
    std::lock_guard<std::mutex> l(hookLock_);
    if (hook_) hook_(decoder_->Pcm(), n, hookContext_);
  }
  return int(n);
}

namespace {
// The packets a frame of this many bytes took on the wire.
uint16_t PacketsOf(size_t bytes) { return uint16_t(bytes ? (bytes - 1) / RtpPacketHeader::kUnit + 1 : 1); }
}  // namespace

bool PlayoutBuffer::Ready(uint64_t now, size_t queued, uint64_t firstArrived, bool sounding, double frameMs) {
  if (queued == 0) return false;
  if (!holding_) {
    if (sounding || Playing(now)) return true;
    // The voice ran dry (or never played): a stretch of sound starts.
    const uint64_t arrived = std::min(firstArrived, now);
    const bool late = playUntil_ != 0 && arrived > playUntil_ && arrived - playUntil_ < kPauseMs;
    if (late) {
      // Frames that came late, not a pause: a hole as long as they were
      // late, and as long a buffer from now on.
      lastLateMs_ = uint32_t(arrived - playUntil_);
      bufferMs_ = std::max(bufferMs_, std::min<uint32_t>(kMaxBufferMs, lastLateMs_ + uint32_t(frameMs)));
      ++lateHoles_;
      lastHole_ = now;
    } else if (lastHole_ != 0 && now - lastHole_ >= kShrinkAfterMs && bufferMs_ > kStartBufferMs) {
      bufferMs_ = std::max(kStartBufferMs, bufferMs_ - kShrinkMs);
      lastHole_ = now;
    }
    holding_ = true;
    // After a hole the silence so far counts: what came late brings the
    // sound owed for it, and the stretch waits only for the rest of its
    // buffer.
    holdFrom_ = late ? playUntil_ : arrived;
  }
  if (double(queued) * frameMs < bufferMs_ && now - holdFrom_ < bufferMs_) return false;
  holding_ = false;
  return true;
}

void PlayoutBuffer::Played(uint64_t now, double frameMs) {
  playUntil_ = std::max(playUntil_, now) + uint64_t(std::lround(frameMs));
}

double CAudioFaadWaveOutPlay::FrameMs() const {
  if (!decoder_ || sampleRate_ == 0) return 1024.0 * 1000 / kDefaultAudioSampleRate;
  return double(decoder_->FrameLength()) * 1000 / sampleRate_;
}

bool CAudioFaadWaveOutPlay::ReadyToPlay(uint64_t now) {
  if (queue.empty()) return false;
  // Without a sound device nothing runs dry: the hook is fed at once.
  if (!output_ || !output_->Opened()) return true;
  const uint64_t holes = buffer_.LateHoles();
  const bool ready = buffer_.Ready(now, queue.size(), queue.front()->arrived, output_->Queued() > 0, FrameMs());
  if (buffer_.LateHoles() != holes) {
    // A hole the listener hears is said each time; shorter ones are counted.
    const std::string line = "sound of " + std::to_string(NodeId()) + " came " + std::to_string(buffer_.LastLateMs()) +
                             " ms late, a hole; " + std::to_string(buffer_.BufferMs()) +
                             " ms are gathered before it plays on";
    static const char kLate[] = "late";
    if (buffer_.LastLateMs() >= kHeardHoleMs)
      LOG4CPLUS_INFO(MediaLog(), line);
    else
      CRepeatedLog::Instance().Say(this, kLate, log4cplus::INFO_LOG_LEVEL, line);
  }
  return ready;
}

int CAudioFaadWaveOutPlay::PlayNext(uint32_t id) {
  std::unique_ptr<ReceivedAudioFrame> f = std::move(queue.front());
  queue.pop_front();
  const uint16_t missing = uint16_t(f->seq - lastSeq - 1);
  int given = 1;
  if (sequenced && missing >= 1 && missing <= kMaxCovered && !lastPcm_.empty() && output_ && opened_ &&
      state_ == kPlaying) {
    // The missing frames are the last one again, fading to nothing over
    // them: the decoder has nothing else to go on.
    const size_t samples = lastPcm_.size() / 2, total = samples * missing;
    for (uint16_t k = 0; k < missing; ++k) {
      cover_.resize(lastPcm_.size());
      for (size_t i = 0; i < samples; ++i) {
        int16_t v;
        std::memcpy(&v, &lastPcm_[i * 2], 2);
        const double gain = 1.0 - double(k * samples + i) / double(total);
        v = int16_t(std::lround(v * gain));
        std::memcpy(&cover_[i * 2], &v, 2);
      }
      output_->Input(id, cover_.data(), uint32_t(cover_.size()), f->timestamp);
      ++covered_;
      ++given;
    }
  }
  sequenced = true;
  lastSeq = uint16_t(f->seq + PacketsOf(f->bytes.size()) - 1);
  lastTimestamp = f->timestamp;
  Input(id, f->bytes.data(), uint32_t(f->bytes.size()), f->timestamp);
  return given;
}

bool CAudioFaadWaveOutPlay::OutputHolds(uint32_t ms) {
  return output_ && double(output_->Queued()) * FrameMs() >= double(ms);
}

uint32_t CAudioFaadWaveOutPlay::QueuedMs() {
  const size_t frames = queue.size() + (output_ ? output_->Queued() : 0);
  return uint32_t(std::lround(double(frames) * FrameMs()));
}

size_t CAudioFaadWaveOutPlay::DropBacklog(uint32_t behindMs) {
  if (queue.size() < 2 || !decoder_ || sampleRate_ == 0) return 0;
  // Every frame, here or at the sound output (one buffer each), lasts a
  // frame length at the player's rate.
  const uint64_t frameMs = std::max<uint64_t>(1, uint64_t(decoder_->FrameLength()) * 1000 / sampleRate_);
  const size_t keep = size_t((behindMs + frameMs - 1) / frameMs);
  const size_t atOutput = output_ ? output_->Queued() : 0;
  size_t dropped = 0;
  while (queue.size() > 1 && queue.size() + atOutput > keep) {
    // dropped on purpose: not a gap to cover
    lastSeq = uint16_t(queue.front()->seq + PacketsOf(queue.front()->bytes.size()) - 1);
    sequenced = true;
    queue.pop_front();
    ++dropped;
  }
  return dropped;
}

void CAudioFaadWaveOutPlay::NoteBacklog(size_t dropped) {
  backlogDropped += dropped;
  if (dropped) {
    backlogDroppedNow += dropped;
    return;
  }
  if (!backlogDroppedNow) return;
  // One line a backlog, once it is gone, however many passes it took; a
  // sender that keeps falling behind is counted a minute at a time.
  static const char kBacklog[] = "backlog";
  CRepeatedLog::Instance().Say(this, kBacklog, log4cplus::WARN_LOG_LEVEL,
                               "sound of " + std::to_string(NodeId()) +
                                   " fell behind: " + std::to_string(backlogDroppedNow) +
                                   " frames dropped to keep within " + std::to_string(CAudioManager::kBehindMs) +
                                   " ms, " + std::to_string(backlogDropped) + " in all");
  backlogDroppedNow = 0;
}

void CAudioFaadWaveOutPlay::SetHook(PcmHook hook, void* context) {
  std::lock_guard<std::mutex> l(hookLock_);
  hook_ = hook;
  hookContext_ = context;
}

void CAudioFaadWaveOutPlay::Pause() {
  state_ = kStopped;
  if (output_) output_->Close();
}

void CAudioFaadWaveOutPlay::Resume() {
  if (output_) output_->Open();
  state_ = kPlaying;
}

void CAudioFaadWaveOutPlay::Stop(uint32_t waitMs) {
  state_ = kStopped;
  if (output_) output_->Close(waitMs);
}

// ---------------------------------------------------------------- manager

CAudioManager::CAudioManager() = default;

CAudioManager::~CAudioManager() {
  Stop();
  Clear();
}

void CAudioManager::QueuePacket(uint32_t sender, const uint8_t* data, uint32_t length, uint16_t seq,
                                uint32_t timestamp) {
  if (stop_ || !data || length == 0) return;
  {
    std::lock_guard<std::mutex> l(queueLock_);
    if (!known_.count(sender)) return;  // no player: dropped at once
    if (incoming_.size() >= kIncomingLimit) {
      if (droppedIncoming_++ % 1000 == 0)
        LOG4CPLUS_WARN(MediaLog(),
                       "audio queue full, frame from " << sender << " dropped (" << droppedIncoming_ << " so far)");
      return;
    }
    auto f = std::make_unique<ReceivedAudioFrame>();
    f->sender = sender;
    f->seq = seq;
    f->timestamp = timestamp;
    f->arrived = clock_->now_ms();
    auto [last, first] = lastArrival_.try_emplace(sender, f->arrived);
    if (!first && f->arrived - last->second >= kQuietSaidMs)
      LOG4CPLUS_INFO(MediaLog(), "sound of " << sender << " comes again after " << f->arrived - last->second
                                             << " ms without any, stamped " << timestamp);
    last->second = f->arrived;
    f->bytes.assign(data, data + length);
    incoming_.push_back(std::move(f));
  }
  Wake();
}

void CAudioManager::Wake() {
  {
    std::lock_guard<std::mutex> w(waitLock_);
    arrived_ = true;
  }
  wake_.notify_one();
}

bool CAudioManager::AddUser(uint32_t userId, uint32_t sampleRate) {
  std::lock_guard<std::mutex> l(playersLock_);
  if (sampleRate == 0) sampleRate = defaultRate_;
  // A player kept (or taken back) plays at the rate announced now: the
  // sender may have changed it since the player was made.
  auto present = players_.find(userId);
  if (present != players_.end()) return present->second->Reopen(sampleRate, defaultChannels_);
  auto back = leaving_.find(userId);
  if (back != leaving_.end()) {
    bool ok = back->second.player->Reopen(sampleRate, defaultChannels_);
    players_[userId] = std::move(back->second.player);
    leaving_.erase(back);
    std::lock_guard<std::mutex> q(queueLock_);
    known_.insert(userId);
    return ok;
  }
  auto player = std::make_unique<CAudioFaadWaveOutPlay>(userId);
  bool ok = player->Open(sampleRate, defaultChannels_);
  if (!ok) LOG4CPLUS_WARN(MediaLog(), "player of " << userId << " stays silent: decoder not opened");
  players_[userId] = std::move(player);
  std::lock_guard<std::mutex> q(queueLock_);
  known_.insert(userId);
  return ok;
}

void CAudioManager::RemoveUser(uint32_t userId) {
  std::lock_guard<std::mutex> l(playersLock_);
  auto it = players_.find(userId);
  if (it == players_.end()) return;
  // A participant's last words are still on their way to the speaker: they
  // play out, the playback pass ends the player afterwards.
  LOG4CPLUS_INFO(MediaLog(), "the last words of " << userId << ": " << it->second->QueuedMs() << " ms still to play");
  leaving_[userId] = Leaving{std::move(it->second), clock_->now_ms() + kPlayOutMs};
  players_.erase(it);
  {
    std::lock_guard<std::mutex> q(queueLock_);
    known_.erase(userId);
    lastArrival_.erase(userId);
  }
  Wake();  // the passes that play it out
}

size_t CAudioManager::LeavingCount() {
  std::lock_guard<std::mutex> l(playersLock_);
  return leaving_.size();
}

void CAudioManager::PauseUser(uint32_t userId) {
  std::lock_guard<std::mutex> l(playersLock_);
  auto it = players_.find(userId);
  if (it != players_.end()) it->second->Pause();
}

void CAudioManager::ResumeUser(uint32_t userId) {
  std::lock_guard<std::mutex> l(playersLock_);
  auto it = players_.find(userId);
  if (it != players_.end()) it->second->Resume();
}

bool CAudioManager::SetUserHook(uint32_t userId, PcmHook hook, void* context) {
  std::lock_guard<std::mutex> l(playersLock_);
  auto it = players_.find(userId);
  if (it == players_.end()) return false;
  it->second->SetHook(hook, context);
  return true;
}

bool CAudioManager::ReopenFailedSpeakers() {
  std::lock_guard<std::mutex> l(playersLock_);
  bool all = true;
  for (auto& [id, player] : players_)
    if (CWaveOutPlay* out = player->SoundOutput(); out && out->Failed()) {
      all = out->Open() && all;
      LOG4CPLUS_INFO(MediaLog(), "the sound output of "
                                     << id << " opened again: " << (out->Opened() ? "it plays" : "it still fails"));
    }
  return all;
}

bool CAudioManager::HasUser(uint32_t userId) {
  std::lock_guard<std::mutex> l(playersLock_);
  return players_.count(userId) != 0;
}

size_t CAudioManager::IncomingCount() {
  std::lock_guard<std::mutex> l(queueLock_);
  return incoming_.size();
}

uint32_t CAudioManager::UserSampleRate(uint32_t userId) {
  std::lock_guard<std::mutex> l(playersLock_);
  auto it = players_.find(userId);
  if (it == players_.end() || !it->second->Decoder()) return 0;
  return it->second->Decoder()->Opened() ? it->second->SampleRate() : 0;
}

CAudioFaadWaveOutPlay* CAudioManager::Player(uint32_t userId) {
  std::lock_guard<std::mutex> l(playersLock_);
  auto it = players_.find(userId);
  return it == players_.end() ? nullptr : it->second.get();
}

size_t CAudioManager::PlayerQueueLength(uint32_t userId) {
  std::lock_guard<std::mutex> l(playersLock_);
  auto it = players_.find(userId);
  return it == players_.end() ? 0 : it->second->queue.size();
}

uint64_t CAudioManager::BacklogDropped(uint32_t userId) {
  std::lock_guard<std::mutex> l(playersLock_);
  auto it = players_.find(userId);
  return it == players_.end() ? 0 : it->second->backlogDropped;
}

size_t CAudioManager::FramesWaiting(uint32_t userId) {
  std::lock_guard<std::mutex> l(playersLock_);
  size_t n = 0;
  if (auto it = players_.find(userId); it != players_.end()) n += it->second->queue.size();
  if (auto it = leaving_.find(userId); it != leaving_.end()) n += it->second.player->queue.size();
  std::lock_guard<std::mutex> q(queueLock_);
  for (const auto& f : incoming_) n += f->sender == userId ? 1 : 0;
  return n;
}

bool CAudioManager::RunPass() {
  for (size_t i = 0; i < kMovePerPass; ++i) {
    // Both held while a frame moves: FramesWaiting never sees it between
    // the queues.
    std::lock_guard<std::mutex> l(playersLock_);
    std::unique_ptr<ReceivedAudioFrame> f;
    {
      std::lock_guard<std::mutex> q(queueLock_);
      if (incoming_.empty()) break;
      f = std::move(incoming_.front());
      incoming_.pop_front();
    }
    CAudioFaadWaveOutPlay* player = nullptr;
    auto it = players_.find(f->sender);
    if (it != players_.end()) {
      player = it->second.get();
    } else {
      // queued before the sender was removed: part of the last words
      auto gone = leaving_.find(f->sender);
      if (gone != leaving_.end()) player = gone->second.player.get();
    }
    if (player && player->Opened() && player->queue.size() < kPlayerLimit) player->queue.push_back(std::move(f));
  }
  std::vector<std::unique_ptr<CAudioFaadWaveOutPlay>> ended;
  bool more = false;
  {
    std::lock_guard<std::mutex> l(playersLock_);
    const uint64_t now = clock_->now_ms();
    auto serve = [now](uint32_t id, CAudioFaadWaveOutPlay& player) {
      // A sound output that takes nothing more (a blocked device) keeps
      // what waits for it, up to the queue's bound.
      if (player.IsFull()) return;
      player.NoteBacklog(player.DropBacklog(kBehindMs));
      // What the sound output holds counts as well: a burst spread over a
      // few passes (a sender catching up after a stall) would otherwise
      // reach the speaker whole, a frame past the bound at each pass, and
      // the voice would stay that far behind for the rest of the speech.
      while (!player.IsFull() && !player.OutputHolds(kBehindMs) && player.ReadyToPlay(now))
        for (int given = player.PlayNext(id); given > 0; --given) player.Played(now);
    };
    for (auto& [id, player] : players_) serve(id, *player);
    for (auto it = leaving_.begin(); it != leaving_.end();) {
      CAudioFaadWaveOutPlay& player = *it->second.player;
      serve(it->first, player);
      const bool sounding = player.SoundOutput() && player.SoundOutput()->IsPlaying();
      if ((player.queue.empty() && !sounding) || now >= it->second.until) {
        ended.push_back(std::move(it->second.player));
        it = leaving_.erase(it);
      } else {
        ++it;
      }
    }
    more = !leaving_.empty();
    for (auto& [id, player] : players_) more = more || !player->queue.empty();
  }
  // Closed outside the lock; what is left past the bound is cut.
  for (auto& player : ended) player->Stop(0);
  std::lock_guard<std::mutex> q(queueLock_);
  return more || !incoming_.empty();
}

bool CAudioManager::Start() {
  if (thread_.joinable()) return true;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void CAudioManager::Run() {
  platform::set_current_thread_name("audio-playback");
  platform::raise_current_thread_for_sound();
  uint64_t due = 0;  // when the next pass is owed after the wait (0: only when a frame comes)
  while (!stop_) {
    // After a timed wait the pass was owed at its time; after a wait for
    // work (nothing was queued when it began) at the first frame's coming.
    // A frame that came while the last pass still ran (decoding a burst)
    // waited for a thread that was running, not for one that was not run:
    // counted, it gave a hole the relay made a cause in this program.
    uint64_t owed = due;
    if (owed == 0) {
      std::lock_guard<std::mutex> q(queueLock_);
      if (!incoming_.empty()) owed = incoming_.front()->arrived;
    }
    const uint64_t now = clock_->now_ms();
    latePasses_.Note(owed != 0 && now > owed ? now - owed : 0);
    const bool more = RunPass();
    std::unique_lock<std::mutex> l(waitLock_);
    // Passes every kPassMs only while there is something to play: in a
    // class where nobody speaks they cost an idle program most of its time.
    if (more) {
      due = clock_->now_ms() + kPassMs;
      wake_.wait_for(l, std::chrono::milliseconds(kPassMs), [this] { return stop_.load(); });
    } else {
      due = 0;
      wake_.wait_for(l, std::chrono::milliseconds(kIdleWaitMs), [this] { return stop_.load() || arrived_; });
    }
    arrived_ = false;
  }
}

void CAudioManager::Stop() {
  {
    std::lock_guard<std::mutex> l(waitLock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CAudioManager::Clear() {
  std::vector<std::unique_ptr<CAudioFaadWaveOutPlay>> gone;
  {
    std::lock_guard<std::mutex> l(playersLock_);
    for (auto& [id, player] : players_) gone.push_back(std::move(player));
    for (auto& [id, leaving] : leaving_) gone.push_back(std::move(leaving.player));
    players_.clear();
    leaving_.clear();
    std::lock_guard<std::mutex> q(queueLock_);
    incoming_.clear();
    known_.clear();
    lastArrival_.clear();
  }
  for (auto& player : gone) player->Stop(0);
}
