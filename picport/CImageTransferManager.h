#pragma once
// The process-wide manager behind the exported interface: settings, the
// observer that hears image events, the link to the image servers, the event
// stage and the transfer queue.
//
// Threads: init/fini and the queuing calls on the program's threads
// (init_lock_ serialises init and fini); deliver on the worker, stage and
// calling threads, outside any lock of the library's own: an observer that
// waits in its handler for another thread while that thread queues an image
// already present (whose event comes at once, on that thread) would
// otherwise wait for itself. fini and release wait until the deliveries of
// other threads are over; push_message and connection_closed on the runner
// thread.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "picport/CCallBackSedaStage.h"
#include "picport/CImageTransferConnection.h"
#include "picport/CImageTransferQueue.h"
#include "socketlayer/SL_Seda_Stage.h"

class CIMImageTransferInterface;

class CImageTransferManager {
 public:
  static CImageTransferManager& instance();
  ~CImageTransferManager();
  CImageTransferManager(const CImageTransferManager&) = delete;
  CImageTransferManager& operator=(const CImageTransferManager&) = delete;

  // Makes `observer` the one that hears events; starts everything unless started.
  int init(CIMImageTransferInterface* observer, const char16_t* image_folder);
  // Stops everything and drops every job without an event, then clears the observer.
  int fini();
  // The interface object is going away: it no longer hears events, and when
  // it was the observer the manager shuts down.
  void release(CIMImageTransferInterface* object);

  int get_imagefile_name(const char16_t* source, char* out, size_t out_size, uint8_t mode);
  int upload(const char* key, const char* name, uint8_t type, const char* address, uint16_t port);
  int download(const char* key, const char* name, const char* address, uint16_t port);
  int prefer(const char* name);

  // Runner thread: hands a received message to the stage; 0, or -1 when the
  // stage's queue is full (the message is then lost).
  int push_message(CImageTransferHandle* handle, ImageStageCallback callback, void* message);
  void connection_closed(SL_Socket_Handler* handler, uint32_t generation);

  bool initialised() const { return initialised_.load(std::memory_order_acquire); }
  CImageTransferQueue& queue() { return queue_; }
  CImageTransferConnection& connection() { return connection_; }
  // The image folder as a UTF-8 path ending with '/'.
  std::string folder() const;

  // Settings for tests and for the program; take effect at the next init.
  void set_request_timeout(uint64_t ms) { request_timeout_ms_ = ms; }
  void set_stall_timeout(uint64_t ms) { stall_timeout_ms_ = ms; }
  void set_connect_timeout(uint32_t ms) { connection_.set_connect_timeout(ms); }
  void set_send_stall_timeout(uint32_t ms) { connection_.set_send_stall_timeout(ms); }
  void set_clock(const platform::Clock* clock) { clock_ = clock; }

 private:
  CImageTransferManager();
  void shutdown();
  void deliver(const std::string& key, const std::string& name, int event, int percent);
  // Until no thread but this one is in the observer's handler.
  void wait_for_deliveries(std::unique_lock<std::mutex>& lock);
  int place_image(const std::string& source, const std::string& name, uint8_t mode);

  std::mutex observer_lock_;
  CIMImageTransferInterface* observer_ = nullptr;
  bool events_on_ = false;
  // Handlers running, on every thread; a thread's own count is its own.
  int delivering_ = 0;
  std::condition_variable delivered_;

  CImageTransferConnection connection_;
  SL_Seda_Stage<CCallBackSedaStage> stage_;
  CImageTransferQueue queue_;

  std::mutex init_lock_;
  std::atomic<bool> initialised_{false};
  uint64_t request_timeout_ms_ = CImageTransferQueue::kRequestTimeoutMs;
  uint64_t stall_timeout_ms_ = CImageTransferQueue::kStallTimeoutMs;
  const platform::Clock* clock_ = nullptr;
};
