#pragma once
// The local camera. One capture object per process: it opens a camera by
// name, agrees a pixel format and size with it, and hands every frame,
// thinned to the requested rate, to the frame callback on the camera's own
// thread. Cameras are V4L2 devices read through libv4l2 (which also turns
// compressed-only cameras into plain formats). A synthetic camera showing
// moving colour bars and a frame counter stands in for machines without
// one: it is listed only when LUMORA_SYNTHETIC_VIDEO is set to a non-empty
// value other than "0", but can always be opened by its name.
//
// Names: a camera is listed under the name its driver gives. When two
// cameras share a name, the second is listed as "<name> (2)", the third as
// "<name> (3)" and so on, in device-node order, so every listed name opens
// exactly one camera.
//
// Threads: the user-interface thread builds, runs, stops and releases; the
// camera's thread runs SampleCB (thinning state) and the callback, which is
// swapped under callbackLock_.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"

// Own pixel-format ids of camera formats (a format not listed is -1).
enum CameraFormatId : int {
  kFormatIYUV = 0,
  kFormatI420 = 1,
  kFormatY422 = 2,
  kFormatY411 = 3,
  kFormatY41P = 7,
  kFormatYUY2 = 8,
  kFormatYUYV = 9,
  kFormatYVYU = 10,
  kFormatUYVY = 11,
  kFormatYV12 = 12,
  kFormatRGB555 = 13,
  kFormatRGB565 = 14,
  kFormatRGB1 = 15,
  kFormatRGB4 = 16,
  kFormatRGB8 = 17,
  kFormatRGB32 = 19,
  kFormatARGB32 = 20,
  kFormatRGB24 = 21,
  kFormatNV12 = 23,
};

inline constexpr const char* kSyntheticCameraName = "Lumora Test Camera";

// The frame handed to the callback; the bytes are valid only during the call.
// RGB24 frames are bottom-up rows of B, G, R; YUY2 and I420 are top-down.
struct CaptureFrame {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  uint32_t size = 0;
  int formatId = -1;
};

// Bytes of one tightly packed frame of a format the program uses; 0 for
// any other format.
uint32_t CaptureFrameBytes(int formatId, int width, int height);

// A driver's frame (rows `stride` bytes apart, `used` bytes in all) into the
// program's layout: tight rows, RGB24 padded to 4 bytes and turned
// bottom-up. False when the frame is shorter than its rows need.
bool RepackCameraRows(int formatId, int width, int height, const uint8_t* src, uint32_t used, uint32_t stride,
                      uint8_t* out);

// The format to ask a camera for, given the ids it offers at any size: the
// requested one when offered, else YUY2, I420, RGB24 in this order; -1 when
// none of the three is offered.
int ChooseCaptureFormat(const std::vector<int>& offered, int requested);

// One opened camera, as the capture object drives it.
class CameraSource {
 public:
  using FrameSink = std::function<void(const CaptureFrame&)>;
  virtual ~CameraSource() = default;
  virtual std::vector<int> OfferedFormats() = 0;
  // Asks for the format at the size and rate; false when the camera refuses.
  virtual bool SetFormat(int formatId, int width, int height, int fps) = 0;
  virtual bool Start(FrameSink sink) = 0;
  virtual void Stop() = 0;
};

// The synthetic camera's picture: colour bars moved 2 pixels per frame and
// the low 10 bits of the frame number as 16x16 black or white squares along
// the top left, most significant first (white = 1). I420, w x h x 3 / 2.
void SyntheticPatternI420(uint32_t frameNumber, int width, int height, std::vector<uint8_t>* out);
// Reads the frame number back from a decoded I420 picture; -1 when the
// squares are not clearly black or white.
int ReadPatternNumber(const uint8_t* i420, int width, int height);
// Formats the synthetic camera offers (tests narrow them); by default YUY2,
// I420 and RGB24.
void SetSyntheticCameraFormats(const std::vector<int>& formats);

// Called on the synthetic camera's thread with each frame's number just
// before the frame is handed on (latency measurements); null: none.
void SetSyntheticCaptureObserver(void (*observer)(uint32_t frameNumber, void* context), void* context);

// Names as listed: the second and later cameras of one name get " (2)",
// " (3)" and so on, in the order given.
std::vector<std::string> DisambiguateCameraNames(const std::vector<std::string>& driverNames);

// Camera names, in the order they are listed (see above).
std::vector<std::string> ListCameraNames();
// Opens a listed camera by name (empty: the first listed), or null.
std::unique_ptr<CameraSource> OpenCamera(const std::string& name);

class CSampleGrabberCB {
 public:
  using FrameCallback = void (*)(CSampleGrabberCB* grabber, const CaptureFrame& frame, void* context);

  CSampleGrabberCB();
  ~CSampleGrabberCB();
  CSampleGrabberCB(const CSampleGrabberCB&) = delete;
  CSampleGrabberCB& operator=(const CSampleGrabberCB&) = delete;

  // 0 on success; a failure leaves no camera open and its reason logged.
  int BuildCaptureGraph(const std::string& cameraName, int formatId, int width, int height, int fps);
  bool RunGraph();
  void StopGraph();
  void ReleaseGraph();
  // Agrees a format with the camera; false (reason logged) when it offers
  // none the program can use or accepts none of them.
  bool SetCaptureFormat(CameraSource* camera, int formatId, int width, int height, int fps);

  // One frame from the camera: thinned to the frame rate, then handed on.
  void SampleCB(const CaptureFrame& frame);

  void SetFrameCallback(FrameCallback callback, void* context);
  // The clock of the thinning; tests give a manual one (it must outlive
  // the object).
  void SetClock(const platform::Clock& clock) { clock_ = &clock; }
  // Takes a camera opened elsewhere (tests build graphs on their own sources).
  int BuildWithCamera(std::unique_ptr<CameraSource> camera, int formatId, int width, int height, int fps);

  int FormatId() const { return formatId_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Built() const { return camera_ != nullptr; }
  bool Running() const { return running_; }

 private:
  std::unique_ptr<CameraSource> camera_;
  std::atomic<bool> running_{false};
  int formatId_ = 0;
  int width_ = 0;
  int height_ = 0;
  int fps_ = 0;
  std::mutex callbackLock_;
  FrameCallback callback_ = nullptr;  // under callbackLock_
  void* context_ = nullptr;
  static constexpr double kThinSlackMs = 2;
  double nextDue_ = 0;
  bool delivered_ = false;
  double minInterval_ = 0;
  const platform::Clock* clock_;
};

// The process-wide list of camera names, refilled at the start of a session.
std::vector<std::string>& CameraNameList();
// Appends every camera's name to the list; 0 when the cameras could be
// looked at, 1 when not.
int EnumVideoCaptureDeviceNames();
