#pragma once
// One UDP endpoint towards a media relay: registers the own id, subscribes to
// other participants, cuts outgoing frames into packets and keeps them for
// resends, asks for lost packets, and reassembles incoming packets into
// frames handed to the owner in order.
//
// Threads: the receive thread owns the socket's reading side and the refresh
// timer; the worker thread owns all protocol state reached through peer
// entries (loss state, frames); queue_ is shared under queueLock_, the peer
// table and unsubscribed_ under peerLock_, the callback under callbackLock_;
// flags, the relay and the counters are atomics. SendFrame runs on one
// sending thread at a time; the rest is called from the owner's thread.
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "media/CUdpMediaPeer.h"
#include "media/MediaCommand.h"
#include "media/MediaLog.h"
#include "media/RtpFrame.h"
#include "platform/Clock.h"

class CUdpMediaChannel {
 public:
  using FrameCallback = void (*)(CUdpMediaPeer* peer, RtpFrame* frame, int late, void* context);
  // The relay says that `subscriber` now receives the own stream.
  using SubscriberCallback = void (*)(uint32_t subscriber, void* context);
  // Whether a complete frame can be used without the frames before it.
  using FreshFrameTest = bool (*)(const RtpFrame& frame);

  static constexpr size_t kRecvBufferSize = 2048;
  static constexpr size_t kReportLength = 1600;
  static constexpr int kSocketBufferBytes = 409600;
  static constexpr size_t kMaxQueued = 9999;
  static constexpr uint32_t kRefreshMs = 5000;
  static constexpr int kMaxResendPerNack = CUdpMediaPeer::kMaxNack;
  static constexpr int kWaitMs = 100;  // longest wait of either thread while frames wait or on a test's clock
  // Longest wait of either thread with nothing to do on the real clock:
  // arrivals and the stop end it at once, a refresh is due every kRefreshMs.
  static constexpr int kIdleWaitMs = 1000;
  static constexpr size_t kReceiveBatch = 64;
  // Peer entries the relay's REGISTERs may make; the owner's own entries
  // (AddPeer) are not limited.
  static constexpr size_t kMaxPeers = 1024;

  struct Stats {
    std::atomic<uint64_t> received{0};      // datagrams queued for the worker
    std::atomic<uint64_t> notFromRelay{0};  // dropped: another sender than the relay
    std::atomic<uint64_t> malformed{0};     // dropped: bad length or header
    std::atomic<uint64_t> unknownSsrc{0};   // dropped: no peer entry
    std::atomic<uint64_t> queueFull{0};     // dropped: worker too far behind
    std::atomic<uint64_t> nacksSent{0};
    std::atomic<uint64_t> nacksRepeated{0};  // of nacksSent: packets still missing, asked for again
    std::atomic<uint64_t> packetsResent{0};
    std::atomic<uint64_t> framesDelivered{0};  // complete frames handed to the callback
    std::atomic<uint64_t> framesDropped{0};    // incomplete frames given up at their deadline
    std::atomic<uint64_t> gapsGivenUp{0};      // frames delivered late: one before them was given up
    std::atomic<uint64_t> receiveWakeups{0};   // passes of the receive loop
    std::atomic<uint64_t> oversized{0};        // datagrams longer than kReportLength (still read)
    std::atomic<uint64_t> peersRefused{0};     // REGISTERs of new ids refused: the peer table is full
  };

  CUdpMediaChannel();
  ~CUdpMediaChannel();
  CUdpMediaChannel(const CUdpMediaChannel&) = delete;
  CUdpMediaChannel& operator=(const CUdpMediaChannel&) = delete;

  int Bind(uint32_t ownId);
  int StartThreads();
  void StopThreads();
  void Close();

  int AddPeer(uint32_t id);
  void RemovePeer(uint32_t id);
  CUdpMediaPeerRef FindPeer(uint32_t id);
  size_t PeerCount();

  // A SUBSCRIBE or UNSUBSCRIBE of the own id is also remembered, so that a
  // refresh never subscribes again to someone the owner let go.
  int SendCommand(uint16_t type, uint32_t a, uint32_t b);
  int SendFrame(const uint8_t* frame, uint32_t length, uint32_t timestamp, uint8_t payloadType, uint32_t address,
                uint16_t port);
  void Refresh();

  // The relay: an IPv4 address in host byte order and a port, or a name that
  // is resolved here. 0 when set; -1 (relay cleared, reason logged) when the
  // name does not resolve or names no single host.
  int SetRelay(uint32_t address, uint16_t port);
  int SetRelayHost(const char* host, uint16_t port);
  uint32_t RelayAddress() const { return uint32_t(relay_.load() >> 16); }
  uint16_t RelayPort() const { return uint16_t(relay_.load() & 0xFFFF); }

  void SetFrameCallback(FrameCallback callback, void* context);
  void SetSubscriberCallback(SubscriberCallback callback, void* context);
  // With a test, a complete frame it passes is handed over as soon as it
  // is complete, the frames still awaited before it given up (they could
  // only be shown before it, older). None by default: every frame waits
  // for the ones before it, up to its deadline.
  void SetFreshFrameTest(FreshFrameTest test) { freshTest_ = test; }
  // The channel carries sound: its threads run ahead of the machine's
  // ordinary work where the system allows it. Before StartThreads.
  void SetForSound(bool on) { forSound_ = on; }
  // How long a frame may wait for its missing packets before it is given
  // up and the frames behind it go on (CUdpMediaPeer::kDeadlineMs unless
  // set). Packets still missing are asked for again every quarter of it.
  void SetFrameDeadline(uint32_t ms) { frameDeadlineMs_ = ms ? ms : CUdpMediaPeer::kDeadlineMs; }
  uint32_t FrameDeadline() const { return frameDeadlineMs_; }
  void SetRefresh(bool on) { refresh_ = on; }
  void SetRegistered(bool on) { registered_ = on; }
  bool Registered() const { return registered_; }
  // The clock of deadlines and refreshes; tests give a manual one. Before
  // StartThreads only; the clock must outlive the channel.
  void SetClock(const platform::Clock& clock);

  uint32_t OwnId() const { return ownId_; }
  uint16_t LocalPort() const { return localPort_; }
  bool Started() const { return started_; }
  const Stats& GetStats() const { return stats_; }

 private:
  struct Datagram {
    enum Kind { kReceived, kStop, kRefresh } kind = kReceived;
    uint32_t address = 0;  // host byte order
    uint16_t port = 0;
    uint32_t len = 0;
    // When the system received it, ms of the wall clock (a sound channel's
    // datagrams; 0 otherwise).
    uint64_t cameMs = 0;
    uint8_t buf[kRecvBufferSize];
  };

  void ReceiveLoop();
  void WorkerLoop();
  void Enqueue(std::unique_ptr<Datagram> d);
  void Enqueue(std::vector<std::unique_ptr<Datagram>>& batch);
  void ReceiveBurst();
  void Handle(const Datagram& d);
  void HandleCommand(const Datagram& d);
  // A REGISTER relayed for an id: an entry while the table has room.
  void AddRelayedPeer(uint32_t id);
  void HandleMedia(const Datagram& d);
  // Gives up the frames whose deadlines passed and asks again for the
  // packets still missing that are due.
  void DeliverIdle();
  // How long a thread with nothing to do waits: kIdleWaitMs on the real
  // clock; kWaitMs on a test's, which moves without waking anybody.
  int IdleWaitMs() const;
  // The next moment the worker has something to do without a datagram (a
  // frame's deadline passing, a missing packet to ask for again); false
  // when no stream waits for anything (worker thread).
  bool NextDue(uint32_t* due);
  uint32_t AskAgainMs() const { return std::max<uint32_t>(frameDeadlineMs_ / 4, 20); }
  // One NACK per side of the wrap: a range whose first number is above its
  // last asks for nothing at a sender.
  void SendNack(uint32_t ssrc, uint16_t first, uint16_t last, uint32_t address, uint16_t port, bool again);
  void Deliver(CUdpMediaPeer* peer);
  int SendTo(const uint8_t* data, size_t len, uint32_t address, uint16_t port);
  int SendCommandTo(const MediaCommand& m, uint32_t address, uint16_t port);
  bool FromRelay(uint32_t address, uint16_t port) const;
  // Deadlines live on the wrapping 32-bit millisecond tick, like the
  // timestamps they are compared with.
  uint32_t Now() const { return uint32_t(clock_->now_ms()); }
  void FreePeers();

  uint32_t ownId_ = 0;
  int socket_ = -1;
  uint16_t localPort_ = 0;
  int wakeFd_ = -1;  // eventfd that ends the receive thread's wait at once
  std::atomic<uint16_t> sendSeq_{0};

  std::mutex queueLock_;
  std::condition_variable queueReady_;
  std::deque<std::unique_ptr<Datagram>> queue_;  // under queueLock_

  std::mutex peerLock_;
  GHashTable* peers_ = nullptr;      // id -> CUdpMediaPeer*, holds one reference each; under peerLock_
  std::set<uint32_t> unsubscribed_;  // under peerLock_
  bool peerTableFull_ = false;       // under peerLock_: the refusal was said

  std::thread receiveThread_;
  std::thread workerThread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> refresh_{false};
  std::atomic<bool> registered_{false};
  std::atomic<uint64_t> relay_{0};  // address << 16 | port

  std::mutex callbackLock_;
  FrameCallback callback_ = nullptr;                 // under callbackLock_
  void* callbackContext_ = nullptr;                  // under callbackLock_
  SubscriberCallback subscriberCallback_ = nullptr;  // under callbackLock_
  void* subscriberContext_ = nullptr;                // under callbackLock_
  std::atomic<uint32_t> frameDeadlineMs_{CUdpMediaPeer::kDeadlineMs};
  std::atomic<FreshFrameTest> freshTest_{nullptr};
  bool forSound_ = false;
  // How late the worker handles the sound's datagrams after the system
  // received them: the receive thread's and the worker's own not running.
  CLateStretch lateFromNetwork_{"sound from the network"};  // worker thread

  const platform::Clock* clock_;
  bool refreshedOnce_ = false;  // receive thread
  uint32_t lastRefresh_ = 0;    // receive thread
  uint32_t lastIdlePass_ = 0;   // worker thread
  bool haveDue_ = false;        // worker thread: due_ holds the next moment of NextDue
  uint32_t due_ = 0;            // worker thread
  Stats stats_;
};
