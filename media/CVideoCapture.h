#pragma once
// Records a rectangle of the screen with the sound of the class into an AVI
// file (msvideo1 pictures, 16-bit PCM at 22,050 Hz mono) with the product's
// watermark in the top-right corner.
//
// Threads:
// - the owner's (UI) thread creates the recorder, starts and stops it and,
//   where the screen is made up of our windows alone (headless), composes
//   the pictures: the recording thread posts a grab request to the
//   recorder's window and waits a bounded time;
// - the recording thread ticks on the monotonic clock, reads the capture
//   rectangle back from the X server itself (shared memory where offered),
//   mixes the watermark in and codes the picture. Every tick of the file's
//   rate gets a picture: a tick missed on a busy machine shows the last
//   picture again, so the rate the file declares is the rate it holds;
// - the sound arrives on the capture device's thread; what the program
//   plays (the remote voices) is mixed into it;
// - the writer thread owns the muxer: frames and sound reach it through one
//   queue, so the file is only ever touched by one thread. It hands what it
//   wrote to the system at least twice a second, so a recording cut short
//   (a crash, a kill, a power cut) loses at most about a second.
// The file is written under a temporary name (RecordingTemporaryPath) and
// takes its own name at a clean stop. When writing fails (a full disk) the
// owner is told at once, on its own thread; at the stop what reached the
// disk is finished in place (media/CutRecording.h) and takes the
// recording's own name all the same. A file left under the temporary name
// (the program was killed) plays as far as it got, without its index, until
// it is finished at the next start.
// Stop ends the recording thread and the capture before the writer drains
// the queue and closes the file.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/WatermarkKey.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"

class CMsvideo1Encoder;

namespace platform {
class ScreenReader;
}
namespace platform::audio {
class CaptureStream;
}

// The watermark resource as built into the program: hexadecimal text of the
// AES-enciphered PNG picture.
const char* BuiltInWatermarkResource();

// Deciphers a watermark resource with a 16-byte key and decodes the PNG.
// False (reason in *error) for text that is not hexadecimal, a wrong key or
// a damaged picture.
bool DecodeWatermark(const std::string& hexText, const std::string& key, platform::Image* out, std::string* error);

// The selector's wave format (the twelve standard input format flags).
struct RecorderWaveFormat {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  int BlockAlign() const { return channels * bitsPerSample / 8; }
  int BytesPerSecond() const { return sampleRate * BlockAlign(); }
};
bool WaveFormatFromSelector(int selector, RecorderWaveFormat* out);

// A recording's file: the video folder (the device settings' videopath), the
// time stamp of its start and ".avi". A folder without a final separator
// gets one.
std::u16string RecordingFilePath(const std::u16string& videoFolder, const std::u16string& timeStamp);
// The name a recording is written under until it stops cleanly:
// "x.avi" -> "x.part.avi" (players still take it for a video).
std::string RecordingTemporaryPath(const std::string& path);

class CVideoCapture {
 public:
  enum State { kConstructed = 1, kInitialised = 2, kRecording = 3 };
  static constexpr int kFrameRate = 25;
  static constexpr int kFormatSelector = 64;  // 22,050 Hz mono 16-bit
  // How long the recording thread waits for the UI thread to compose a frame.
  static constexpr int kGrabWaitMs = 1000;
  // A picture coded whole every two seconds: players seek to them.
  static constexpr int kKeyInterval = 2 * kFrameRate;
  // How late a tick may be read from the screen: a busy machine that holds
  // the recording thread back for a moment does not cost pictures.
  static constexpr int kCatchUpTicks = 3;
  // At least this often what was written goes to the system.
  static constexpr int kFlushMs = 500;
  // Messages of the recorder's window: the sound device opened, closed and a
  // period of sound written (kept for owners that watch them).
  static constexpr UINT MM_WIM_OPEN = 958;
  static constexpr UINT MM_WIM_CLOSE = 959;
  static constexpr UINT MM_WIM_DATA = 960;

  // The built-in watermark, deciphered with `watermarkKey`.
  explicit CVideoCapture(const std::string& watermarkKey = kDefaultWatermarkKey);
  // A watermark resource of the caller's (tests, other builds).
  CVideoCapture(const std::string& watermarkResource, const std::string& watermarkKey);
  ~CVideoCapture();
  CVideoCapture(const CVideoCapture&) = delete;
  CVideoCapture& operator=(const CVideoCapture&) = delete;

  // The recorder's window, a child of `parent` (or a hidden top-level window
  // without one); must be made on the thread that pumps messages.
  bool Create(HWND parent);
  HWND Window() const { return window_; }

  void SetCaptureRect(int left, int top, int right, int bottom);
  // The capture device (the default device unless set; tests use the tone
  // microphone).
  void SetMicrophone(const std::string& deviceName) { microphone_ = deviceName; }

  bool InitRecording();
  // Opens `path` (making its folder when missing) and starts recording; a
  // second call while recording does nothing. False when the file cannot be
  // made.
  bool StartRecording(const std::u16string& path);
  void StopRecording();
  // Whether the last recording that was stopped reached its file whole: no
  // write failed, the file was closed and holds at least one picture.
  bool LastRecordingWritten() const { return lastWritten_; }
  // The file of the last recording started (its own name).
  const std::string& FilePath() const { return path_; }
  // Of a recording that did not reach its file whole: where what was kept
  // of it is (empty when nothing was), and how long it plays.
  const std::string& KeptPath() const { return keptPath_; }
  double KeptSeconds() const { return keptSeconds_; }

  // Called once a recording, on the thread that made the recorder's window,
  // when its file can no longer be written; the owner stops the recording.
  // WriteError tells why: the system's error number (0 when none is known)
  // and its text.
  void SetWriteFailedHandler(std::function<void()> handler) { writeFailedHandler_ = std::move(handler); }
  int WriteErrorNumber() const;
  std::string WriteErrorText() const;

  int GetState() const { return state_; }
  bool HasWatermark() const { return !watermark_.Empty(); }
  const platform::Image& Watermark() const { return watermark_; }
  // Why the last operation failed (also in the log).
  const std::string& LastError() const { return lastError_; }
  // Frames encoded (one per tick of the file's rate) and sound samples
  // queued for writing so far.
  int64_t FramesWritten() const { return framesWritten_; }
  // Pictures read from the screen so far (the other frames show the last
  // one again).
  int64_t PicturesGrabbed() const { return picturesGrabbed_; }
  // How the screen is read ("MIT-SHM", "XGetImage", "windows"), once
  // recording.
  const char* ScreenMethod() const { return screenMethod_; }
  int64_t AudioSamplesWritten() const { return audioSamples_; }

 private:
  struct Muxer;
  struct Item {
    bool video = false;
    int64_t pts = 0;
    bool key = false;
    std::vector<uint8_t> data;
  };
  struct GrabRequest {
    std::mutex lock;
    std::condition_variable done;
    uint64_t seq = 0;       // the request asked for
    uint64_t answered = 0;  // the last request answered
    bool ok = false;
    std::vector<uint32_t> pixels;
  };

  static LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void LoadWatermark(const std::string& resource, const std::string& key);
  void Fail(const std::string& why);
  RECT AreaOnScreen() const;
  bool ReadArea(std::vector<uint32_t>* pixels);     // UI thread (headless)
  void AnswerGrab(uint64_t seq);                    // UI thread
  bool RequestGrab(std::vector<uint32_t>* pixels);  // recording thread
  bool Grab(std::vector<uint32_t>* pixels);         // recording thread
  void RecordThreadProc();
  void QueueVideo(int64_t pts, bool key, std::vector<uint8_t> data);
  void OnSound(const uint8_t* data, size_t bytes);  // capture thread
  void WriterThreadProc();
  void WriteFailed(int averror, const char* what);  // writer thread
  void Push(Item item);
  void MixWatermark(std::vector<uint32_t>* pixels) const;
  bool OpenAviFile(const std::string& path);
  void CloseAviFile();

  HWND window_ = nullptr;
  mutable std::mutex rectLock_;  // the owner moves the rectangle while recording
  RECT rect_{0, 0, 0, 0};
  int width_ = 0, height_ = 0;  // of the file's pictures
  platform::Image watermark_;
  std::string microphone_ = "default";
  int state_ = kConstructed;
  bool started_ = false;
  std::string lastError_;

  std::unique_ptr<Muxer> muxer_;
  std::unique_ptr<CMsvideo1Encoder> encoder_;       // recording thread
  std::unique_ptr<platform::ScreenReader> reader_;  // recording thread, or UI thread (headless)
  const char* screenMethod_ = "";
  std::string path_, tempPath_;
  int tempLock_ = -1;  // RecordingLock of tempPath_ while it is written
  std::thread recordThread_;
  std::thread writerThread_;
  std::atomic<bool> stopRecording_{false};
  std::mutex stopLock_;
  std::condition_variable stopWake_;
  GrabRequest grab_;
  std::unique_ptr<platform::audio::CaptureStream> capture_;
  std::shared_ptr<void> playbackTap_;

  std::mutex queueLock_;
  std::condition_variable queueWake_;
  std::deque<Item> queue_;
  bool writerDone_ = false;

  std::atomic<int64_t> framesWritten_{0};
  std::atomic<int64_t> picturesGrabbed_{0};
  std::atomic<bool> writeFailed_{false};
  bool lastWritten_ = false;
  std::string keptPath_;
  double keptSeconds_ = 0;
  std::function<void()> writeFailedHandler_;
  mutable std::mutex writeErrorLock_;
  int writeErrorNumber_ = 0;    // under writeErrorLock_
  std::string writeErrorText_;  // under writeErrorLock_
  std::atomic<int64_t> audioSamples_{0};
  uint64_t startUs_ = 0;

  std::mutex remoteLock_;
  std::deque<int16_t> remote_;  // played sound, 22,050 Hz mono, not yet mixed
  double remotePhase_ = 0;
};
