#pragma once
// Sound devices: what stands in for wave-in, wave-out and their mixer.
//
// Capture opens a device by name and reads fixed periods on its own thread.
// Playback goes through one process-wide mixer: every player opens a voice,
// queues buffers on it, and the mixer plays the sum of all voices on one
// output stream at 48 kHz stereo with a software volume. The real back end is
// ALSA (the device "default" reaches PulseAudio or PipeWire on desktops; any
// ALSA PCM name works, which is how tests reach ALSA's file plug-in).
//
// Synthetic devices stand in for machines without sound hardware. They are
// listed only when the environment variable LUMORA_SYNTHETIC_AUDIO is set to
// a non-empty value other than "0", but can always be opened by name:
// - kToneMicrophone: a sine tone (SetSyntheticToneHz, 1 kHz by default),
//   paced by the platform clock;
// - kTestSpeaker: keeps what the mixer plays (SyntheticSpeakerTake) or, when
//   LUMORA_SYNTHETIC_SPEAKER_WAV names a file, writes it there as WAV.
//
// ALSA's own messages go to the program's log, never to stderr.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

inline constexpr const char* kToneMicrophone = "lumora-tone-microphone";
inline constexpr const char* kTestSpeaker = "lumora-test-speaker";
inline constexpr int kMixerRate = 48000;
inline constexpr int kMixerChannels = 2;

struct PcmFormat {
  int channels = 2;        // 1 or 2
  int sampleRate = 44100;  // 8,000 to 96,000
  int bitsPerSample = 16;  // 8 (unsigned) or 16 (signed little-endian)
  int BytesPerFrame() const { return channels * bitsPerSample / 8; }
  bool Valid() const;
};

struct DeviceInfo {
  std::string name;         // what Open takes
  std::string description;  // one line, for people
};

// The devices that record (or play): "default" first when there is a sound
// card or server behind it, then the sound servers ALSA reaches (PulseAudio,
// PipeWire), then each sound card's devices for that direction, opened with
// ALSA's conversions ("plughw:CARD=id,DEV=n", described "card: device"),
// then the synthetic device when the switch is set. ALSA's plug-ins and
// stand-ins (its null device, mixing and surround layers) are not devices
// of the machine and are not listed. Never fails; an empty list when the
// machine has no sound.
std::vector<DeviceInfo> ListCaptureDevices();
std::vector<DeviceInfo> ListPlaybackDevices();
bool SyntheticDevicesListed();
inline constexpr const char* kDefaultDeviceDescription = "The system's default device";

// What ALSA tells of the machine's sound for one direction, and the list
// made from it (the lists above, made testable).
struct SoundHardware {
  struct Pcm {
    std::string card;      // the card's id ("PCH")
    std::string cardName;  // its name for people ("HDA Intel PCH")
    int device = 0;
    std::string pcmName;  // the device's name ("ALC892 Analog")
  };
  std::vector<Pcm> pcms;
  std::vector<DeviceInfo> servers;
};
std::vector<DeviceInfo> DevicesOf(const SoundHardware& hw, bool synthetic, bool capture);

// Receives each period read from the device: normally a full period, fewer
// bytes only as the last one before the device failed. Runs on the capture
// thread.
using CaptureCallback = std::function<void(const uint8_t* data, size_t bytes)>;

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Ends the capture thread and waits for it; no callback runs afterwards.
  virtual void Stop() = 0;
};

// Opens the named device, starts the capture thread and returns the stream;
// null (reason in *error and in the log) when the device or the format is
// refused.
std::unique_ptr<CaptureStream> OpenCapture(const std::string& name, const PcmFormat& format, size_t framesPerPeriod,
                                           CaptureCallback callback, std::string* error = nullptr);

// One player's stream into the mixer. Buffers are played in the order they
// were written; a buffer counts as queued until its last frame has been
// mixed. Thread-safe.
class Voice {
 public:
  virtual ~Voice() = default;
  // Copies one buffer of whole frames in the voice's format. -1 when the
  // voice is closed or the length is not whole frames.
  virtual int Write(const uint8_t* data, size_t bytes) = 0;
  virtual size_t Queued() const = 0;
  // Waits until nothing is queued or the time is up; true when drained.
  virtual bool WaitDrained(uint32_t timeoutMs) = 0;
  // Waits until fewer than `count` buffers are queued or the time is up.
  virtual bool WaitBelow(size_t count, uint32_t timeoutMs) = 0;
  // Drops what is queued.
  virtual void Reset() = 0;
};

// Opens a voice in `format` on the mixer, starting its output stream on the
// selected playback device when it is not running. Null (reason in *error
// and in the log) when the format is invalid or the device cannot be opened.
std::shared_ptr<Voice> OpenVoice(const PcmFormat& format, std::string* error = nullptr);
// Closing the last reference removes the voice; the mixer stops its output
// stream when no voice is left.

// The playback device the mixer plays on ("default" until set). A running
// stream moves to a newly selected device at its next 10 ms period; when
// that device cannot be opened, it stays where it is (reason in the log).
void SelectPlaybackDevice(const std::string& name);
std::string SelectedPlaybackDevice();

// Software volume of the mixer's output, 0 to 65,535 per side (the wave-out
// volume's two words).
void SetOutputVolume(uint16_t left, uint16_t right);
void GetOutputVolume(uint16_t* left, uint16_t* right);

// Receives what the mixer plays, after the volume: `frames` frames of
// 48 kHz stereo 16-bit, interleaved. Runs on the mixer's thread and must not
// block. The tap is removed when the returned handle goes; no call runs
// after that.
using PlaybackTap = std::function<void(const int16_t* frames, size_t count)>;
std::shared_ptr<void> AddPlaybackTap(PlaybackTap tap);

// The synthetic devices' controls.
void SetSyntheticToneHz(double hz);
// What the test speaker has played since the last take: 48 kHz stereo 16-bit
// samples, interleaved. Bounded to the last 60 seconds.
std::vector<int16_t> SyntheticSpeakerTake();

}  // namespace platform::audio
