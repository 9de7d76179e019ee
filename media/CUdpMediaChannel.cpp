/*
 * Runs a UDP media channel that talks only to a relay. It binds an ephemeral IPv4 socket and sends
 * commands and fragmented frames to the relay. A receive thread drops every datagram not from the
 * relay and queues the rest in batches, and a worker thread drains that queue to handle commands,
 * media fragments and refresh requests. Peers live in a GLib table keyed by id under peerLock_;
 * the table holds one reference per peer, and FindPeer hands out another. The worker NACKs missing
 * sequence ranges and schedules idle passes from NextDue, which give up late frames and repeat
 * NACKs; Bind comes before StartThreads, and Close undoes both.
 */
#include "media/CUdpMediaChannel.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "media/MediaLog.h"
#include "media/RtpPacketHeader.h"
#include "platform/Thread.h"

namespace {

// Drops are counted always but logged only at the first and then every
// thousandth, so a flood of bad packets cannot flood the log as well.
void LogDrop(const std::atomic<uint64_t>& counter, const char* fmt, ...) {
  // The caller has already incremented the counter, so n == 1 is the first drop: drops 1, 1000,
  // 2000 and so on are logged, and drops 2 to 999 are silent.
  uint64_t n = counter.load(std::memory_order_relaxed);
  if (n != 1 && n % 1000 != 0) return;
  // vsnprintf truncates longer messages to fit this buffer.
  char what[400];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(what, sizeof what, fmt, ap);
  va_end(ap);
  media_log("%s (%llu so far)", what, static_cast<unsigned long long>(n));
}

// The table's value destroy function: removing an entry, or clearing the table, drops the table's
// reference instead of deleting the peer.
void PeerValueRelease(gpointer p) { static_cast<CUdpMediaPeer*>(p)->Release(); }

// Example: tv_sec 5 and tv_nsec 250000000 give 5250 ms.
uint64_t WallMs(const timespec& t) { return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000; }

// Uses CLOCK_REALTIME, the clock behind SCM_TIMESTAMPNS stamps, so the two can be subtracted.
uint64_t WallNowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return WallMs(now);
}

}  // namespace

// Keys are ids cast to pointers and have no destroy function; values are released through
// PeerValueRelease.
CUdpMediaChannel::CUdpMediaChannel() : clock_(&platform::system_clock()) {
  peers_ = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, PeerValueRelease);
}

CUdpMediaChannel::~CUdpMediaChannel() {
  // Close joins both threads before the table they read is destroyed.
  Close();
  g_hash_table_destroy(peers_);
}

int CUdpMediaChannel::Bind(uint32_t ownId) {
  // The id is updated even when the socket is already bound; a second Bind keeps the old socket
  // and port.
  ownId_ = ownId;
  if (socket_ >= 0) return 0;
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    media_log("bind to port %d failed: %s", 0, std::strerror(errno));
    return -1;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the kernel pick one, and getsockname reads it back into localPort_.
  sa.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    media_log("bind to port %d failed: %s", 0, std::strerror(errno));
    ::close(s);
    return -1;
  }
  // The kernel may cap both buffer sizes.
  int size = kSocketBufferBytes;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  socklen_t len = sizeof sa;
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  localPort_ = ntohs(sa.sin_port);
  socket_ = s;
  return 0;
}

void CUdpMediaChannel::SetClock(const platform::Clock& clock) {
  // Once the threads run, they read clock_ through Now(), so the clock can only be swapped before
  // StartThreads.
  if (!started_) clock_ = &clock;
}

void CUdpMediaChannel::SetFrameCallback(FrameCallback callback, void* context) {
  std::lock_guard<std::mutex> lock(callbackLock_);
  callback_ = callback;
  callbackContext_ = context;
}

void CUdpMediaChannel::SetSubscriberCallback(SubscriberCallback callback, void* context) {
  std::lock_guard<std::mutex> lock(callbackLock_);
  subscriberCallback_ = callback;
  subscriberContext_ = context;
}

int CUdpMediaChannel::SetRelay(uint32_t address, uint16_t port) {
  // 0.0.0.0 would reach this machine and 255.255.255.255 is what a failed
  // text conversion yields: neither is ever a relay.
  if (address == INADDR_ANY || address == INADDR_NONE) {
    media_log("relay address %08x refused", address);
    relay_ = 0;
    return -1;
  }
  relay_ = (uint64_t(address) << 16) | port;
  return 0;
}

int CUdpMediaChannel::SetRelayHost(const char* host, uint16_t port) {
  if (host == nullptr || *host == '\0') {
    media_log("no relay host given");
    relay_ = 0;
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  // Only the first IPv4 result is used.
  int rc = getaddrinfo(host, nullptr, &hints, &res);
  if (rc != 0 || res == nullptr) {
    media_log("relay \"%s\" cannot be resolved: %s", host, gai_strerror(rc));
    relay_ = 0;
    return -1;
  }
  // Converted to host order, which is what SetRelay expects.
  uint32_t address = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(res);
  return SetRelay(address, port);
}

bool CUdpMediaChannel::FromRelay(uint32_t address, uint16_t port) const {
  uint64_t relay = relay_.load();
  // The sender is packed the same way as relay_. With no relay set, nothing matches, so every
  // datagram is dropped.
  return relay != 0 && relay == ((uint64_t(address) << 16) | port);
}

int CUdpMediaChannel::StartThreads() {
  if (started_) return 0;
  // The eventfd is created once and reused on later starts.
  if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    media_log("eventfd failed: %s", std::strerror(errno));
    return -1;
  }
  uint64_t pending;
  // Drains wake counts left by an earlier StopThreads, so the new receive loop does not wake at
  // once. The fd is non-blocking, so the loop ends on EAGAIN.
  while (::read(wakeFd_, &pending, sizeof pending) > 0) {
  }
  // Cleared before the threads start so they do not exit at once. refreshedOnce_ is reset so the
  // first receive pass refreshes immediately.
  stop_ = false;
  refreshedOnce_ = false;
  receiveThread_ = std::thread(&CUdpMediaChannel::ReceiveLoop, this);
  workerThread_ = std::thread(&CUdpMediaChannel::WorkerLoop, this);
  started_ = true;
  return 0;
}

void CUdpMediaChannel::StopThreads() {
  if (!started_) return;
  // The stop command wakes the worker, which returns when it reaches it. The eventfd write wakes
  // the receive thread out of poll so it can see stop_.
  stop_ = true;
  auto cmd = std::make_unique<Datagram>();
  cmd->kind = Datagram::kStop;
  {
    // The stop command goes in even when the queue is full.
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.push_back(std::move(cmd));
  }
  queueReady_.notify_one();
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    // Any nonzero counter wakes poll, so the write result does not matter.
    ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n;
  }
  if (receiveThread_.joinable()) receiveThread_.join();
  if (workerThread_.joinable()) workerThread_.join();
  started_ = false;
}

void CUdpMediaChannel::Close() {
  // CLOSE goes to the relay while the socket is still open; with no relay, SendTo refuses it.
  if (socket_ >= 0) SendCommand(MEDIA_CMD_CLOSE, ownId_, 0);
  StopThreads();
  // Peers are freed only after both threads are joined.
  FreePeers();
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    // Drops whatever the worker left behind its stop command.
    queue_.clear();
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
  if (socket_ >= 0) {
    ::close(socket_);
    socket_ = -1;
  }
}

void CUdpMediaChannel::FreePeers() {
  std::lock_guard<std::mutex> lock(peerLock_);
  g_hash_table_remove_all(peers_);
  unsubscribed_.clear();
}

int CUdpMediaChannel::AddPeer(uint32_t id) {
  std::lock_guard<std::mutex> lock(peerLock_);
  gpointer key = GUINT_TO_POINTER(id);
  // A duplicate id is a no-op. Unlike AddRelayedPeer, this path has no kMaxPeers limit.
  if (g_hash_table_contains(peers_, key)) return 0;
  g_hash_table_insert(peers_, key, new CUdpMediaPeer(this, id));
  return 0;
}

void CUdpMediaChannel::AddRelayedPeer(uint32_t id) {
  std::lock_guard<std::mutex> lock(peerLock_);
  gpointer key = GUINT_TO_POINTER(id);
  if (g_hash_table_contains(peers_, key)) return;
  // Ids already in the table were accepted above, even when the table is full.
  if (g_hash_table_size(peers_) >= kMaxPeers) {
    // Anyone in the classroom can have the relay announce ids; the owner's
    // own subscriptions still get their entries through AddPeer.
    ++stats_.peersRefused;
    if (!peerTableFull_)
      media_log("peer table full at %zu entries: REGISTER of %u and further new ids ignored", kMaxPeers, id);
    peerTableFull_ = true;
    return;
  }
  // Reset so that the next time the table fills, it is logged again.
  peerTableFull_ = false;
  g_hash_table_insert(peers_, key, new CUdpMediaPeer(this, id));
}

size_t CUdpMediaChannel::PeerCount() {
  std::lock_guard<std::mutex> lock(peerLock_);
  return g_hash_table_size(peers_);
}

void CUdpMediaChannel::RemovePeer(uint32_t id) {
  std::lock_guard<std::mutex> lock(peerLock_);
  g_hash_table_remove(peers_, GUINT_TO_POINTER(id));
}

CUdpMediaPeerRef CUdpMediaChannel::FindPeer(uint32_t id) {
  std::lock_guard<std::mutex> lock(peerLock_);
  auto* peer = static_cast<CUdpMediaPeer*>(g_hash_table_lookup(peers_, GUINT_TO_POINTER(id)));
  if (peer == nullptr) return nullptr;
  // The reference is added while peerLock_ is held, so a concurrent RemovePeer cannot free the
  // peer before the caller holds its own reference.
  peer->AddRef();
  return CUdpMediaPeerRef(peer);
}

int CUdpMediaChannel::SendTo(const uint8_t* data, size_t len, uint32_t address, uint16_t port) {
  // Without a relay there is nowhere to send; 0.0.0.0 would mean this machine.
  if (socket_ < 0 || address == 0 || port == 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  ssize_t n;
  do {
    // Retried on EINTR. A short send counts as a failure.
    n = ::sendto(socket_, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(len) ? 0 : -1;
}

int CUdpMediaChannel::SendCommandTo(const MediaCommand& m, uint32_t address, uint16_t port) {
  uint8_t buf[MediaCommand::kSize];
  m.Encode(buf);
  if (SendTo(buf, sizeof buf, address, port) != 0) {
    media_log("socket ERROR:%s", "send Command Data failed!");
    return -1;
  }
  return 0;
}

int CUdpMediaChannel::SendCommand(uint16_t type, uint32_t a, uint32_t b) {
  // Tracks the owner's own unsubscriptions so Refresh does not subscribe to those ids again;
  // subscribing again takes the id back out.
  if (a == ownId_ && (type == MEDIA_CMD_SUBSCRIBE || type == MEDIA_CMD_UNSUBSCRIBE)) {
    std::lock_guard<std::mutex> lock(peerLock_);
    if (type == MEDIA_CMD_SUBSCRIBE)
      unsubscribed_.erase(b);
    else
      unsubscribed_.insert(b);
  }
  MediaCommand m;
  m.type = type;
  m.a = a;
  m.b = b;
  return SendCommandTo(m, RelayAddress(), RelayPort());
}

int CUdpMediaChannel::SendFrame(const uint8_t* frame, uint32_t length, uint32_t timestamp, uint8_t payloadType,
                                uint32_t address, uint16_t port) {
  // The own peer entry must exist, through AddPeer(ownId_), because it keeps the sent packets that
  // NACKs ask for.
  CUdpMediaPeerRef own = FindPeer(ownId_);
  if (!own) return -1;
  if (address == 0) address = RelayAddress();
  if (port == 0) port = RelayPort();
  if (length > RtpPacketHeader::kMaxFrameLength) return -1;
  // The length limit is checked first; an empty frame then succeeds without sending anything, even
  // with a null pointer.
  if (length == 0) return 0;
  if (frame == nullptr) return -1;

  RtpPacketHeader h;
  h.timestamp = timestamp;
  h.ssrc = ownId_;
  h.frameLength = uint16_t(length);
  h.unit = uint16_t(RtpPacketHeader::kUnit);
  uint32_t count = h.FragmentCount();
  for (uint32_t k = 0; k < count; ++k) {
    // Every fragment gets a fresh number, incremented before use, so a frame's first fragment is
    // sendSeq_ + 1.
    h.seq = ++sendSeq_;
    h.offset = uint16_t(k * RtpPacketHeader::kUnit);
    // The payload type is masked to 7 bits, and only the last fragment carries the marker bit.
    h.markerPt = uint8_t((payloadType & 0x7F) | (k + 1 == count ? RtpPacketHeader::kMarkerBit : 0));
    uint32_t payload = h.PayloadLength();
    // The builder writes the header and this fragment's slice of the frame into the buffer
    // StoreAndSend supplies and returns the length written; the second lambda sends those bytes to
    // the chosen address.
    own->StoreAndSend(
        h.seq,
        [&](uint8_t* buf) {
          h.Write(buf);
          std::memcpy(buf + RtpPacketHeader::kSize, frame + h.offset, payload);
          return RtpPacketHeader::kSize + payload;
        },
        [&](const uint8_t* data, size_t len) { SendTo(data, len, address, port); });
  }
  return 0;
}

void CUdpMediaChannel::Refresh() {
  uint32_t address = RelayAddress();
  uint16_t port = RelayPort();
  if (address == 0 || port == 0) return;
  MediaCommand m;
  m.a = ownId_;
  // REGISTER is sent only when registered_ is set; SUBSCRIBE is then repeated for every known peer
  // except the own id and ids the owner unsubscribed.
  if (registered_) {
    m.type = MEDIA_CMD_REGISTER;
    SendCommandTo(m, address, port);
  }
  std::vector<uint32_t> ids;
  {
    // Ids are collected under the lock and sent after it is released, so network sends never hold
    // peerLock_.
    std::lock_guard<std::mutex> lock(peerLock_);
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, peers_);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      uint32_t id = GPOINTER_TO_UINT(key);
      if (id != ownId_ && unsubscribed_.count(id) == 0) ids.push_back(id);
    }
  }
  m.type = MEDIA_CMD_SUBSCRIBE;
  for (uint32_t id : ids) {
    m.b = id;
    SendCommandTo(m, address, port);
  }
}

void CUdpMediaChannel::Enqueue(std::unique_ptr<Datagram> d) {
  std::vector<std::unique_ptr<Datagram>> one;
  one.push_back(std::move(d));
  Enqueue(one);
}

void CUdpMediaChannel::Enqueue(std::vector<std::unique_ptr<Datagram>>& batch) {
  if (batch.empty()) return;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    for (auto& d : batch) {
      // Drops each datagram beyond kMaxQueued, which keeps the queue bounded; only StopThreads'
      // stop command bypasses this limit.
      if (queue_.size() >= kMaxQueued) {
        ++stats_.queueFull;
        LogDrop(stats_.queueFull, "receive queue full, datagram dropped");
        continue;
      }
      queue_.push_back(std::move(d));
    }
  }
  // Leaves the caller's vector empty, including the null slots of datagrams moved into the queue.
  batch.clear();
  queueReady_.notify_one();
}

// Reads what the socket holds, up to a batch, and queues it in one go: the
// worker is woken once per batch rather than once per datagram.
void CUdpMediaChannel::ReceiveBurst() {
  std::vector<std::unique_ptr<Datagram>> batch;
  for (size_t i = 0; i < kReceiveBatch; ++i) {
    auto d = std::make_unique_for_overwrite<Datagram>();
    d->kind = Datagram::kReceived;
    sockaddr_in from{};
    iovec data{d->buf, sizeof d->buf};
    alignas(cmsghdr) char stamp[CMSG_SPACE(sizeof(timespec))];
    msghdr m{};
    ssize_t n;
    do {
      // Rebuilt on each retry because recvmsg rewrites msg_namelen and msg_controllen.
      m = msghdr{};
      m.msg_name = &from;
      m.msg_namelen = sizeof from;
      m.msg_iov = &data;
      m.msg_iovlen = 1;
      m.msg_control = stamp;
      m.msg_controllen = sizeof stamp;
      n = ::recvmsg(socket_, &m, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // MSG_DONTWAIT makes an empty socket fail with EAGAIN, which ends the burst.
    if (n < 0) break;  // drained (or an error the next wait will show again)
    // An empty datagram is skipped but still uses up one slot of the batch.
    if (n == 0) continue;
    // A timestamp is present only when SO_TIMESTAMPNS was switched on, which the receive loop does
    // for sound channels.
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
        timespec t;
        std::memcpy(&t, CMSG_DATA(c), sizeof t);
        d->cameMs = WallMs(t);
      }
    d->address = ntohl(from.sin_addr.s_addr);
    d->port = ntohs(from.sin_port);
    d->len = uint32_t(n);
    // Only the relay may register peers, drop the own entry or make this
    // channel resend its history; anything else is dropped unread.
    if (!FromRelay(d->address, d->port)) {
      ++stats_.notFromRelay;
      LogDrop(stats_.notFromRelay, "datagram from %08x:%u dropped: not the relay", d->address, unsigned(d->port));
      continue;
    }
    // An oversized datagram is only counted and logged; it still goes into the batch.
    if (d->len > kReportLength) {
      ++stats_.oversized;
      LogDrop(stats_.oversized, "receive udp packet length > 1600.");
    }
    ++stats_.received;
    batch.push_back(std::move(d));
  }
  Enqueue(batch);
}

void CUdpMediaChannel::ReceiveLoop() {
  platform::set_current_thread_name("media-receive");
  if (forSound_) {
    platform::raise_current_thread_for_sound();
    // Each datagram comes with the time the system received it: how long
    // the sound waited for this program is known.
    int on = 1;
    if (socket_ >= 0) setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  }
  while (!stop_) {
    ++stats_.receiveWakeups;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {socket_, POLLIN, 0}};
    // Without a socket, only the wake fd is polled. The timeout lets the loop check the refresh
    // timer even when no data arrives.
    int rc = ::poll(fds, socket_ >= 0 ? 2 : 1, IdleWaitMs());
    if (rc < 0 && errno != EINTR) {
      media_log("poll failed: %s", std::strerror(errno));
      // Any poll error other than EINTR backs off for 30 ms instead of spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } else if (rc > 0 && socket_ >= 0 && (fds[1].revents & POLLIN)) {
      ReceiveBurst();
    }
    // Refresh is checked on every pass, not only when idle: a busy stream
    // must not keep its own registration from being renewed.
    if (refresh_) {
      uint32_t now = Now();
      // Unsigned subtraction stays correct when Now() wraps. The refresh itself runs on the
      // worker, which receives it as a queued command.
      if (!refreshedOnce_ || now - lastRefresh_ > kRefreshMs) {
        refreshedOnce_ = true;
        lastRefresh_ = now;
        auto cmd = std::make_unique<Datagram>();
        cmd->kind = Datagram::kRefresh;
        Enqueue(std::move(cmd));
      }
    }
  }
}

void CUdpMediaChannel::WorkerLoop() {
  platform::set_current_thread_name("media-worker");
  if (forSound_) platform::raise_current_thread_for_sound();
  std::deque<std::unique_ptr<Datagram>> work;
  int waitMs = kWaitMs;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queueLock_);
      // Waits at most waitMs. The whole queue is swapped out under the lock and handled after it,
      // so the receive thread is not held up.
      queueReady_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !queue_.empty(); });
      work.swap(queue_);
    }
    for (auto& d : work) {
      // Returns at once; datagrams queued behind the stop command in work are destroyed unhandled.
      if (d->kind == Datagram::kStop) return;
      Handle(*d);
    }
    work.clear();
    // Frames waiting behind a gap are given up once their deadline passes,
    // also for a stream that has gone quiet or while another one is busy,
    // and packets still missing are asked for again.
    uint32_t now = Now();
    // An idle pass runs at least once every kWaitMs, or once the earliest due time has come. The
    // signed cast handles wraparound: a due time 5 ms past gives 5, which is at least 0.
    if (now - lastIdlePass_ >= uint32_t(kWaitMs) || (haveDue_ && int32_t(now - due_) >= 0)) {
      lastIdlePass_ = now;
      DeliverIdle();
    }
    // Without anything awaited the worker waits for the next datagram (ten
    // passes a second per channel were most of what an idle classroom
    // cost); otherwise until the next deadline or request is due.
    haveDue_ = NextDue(&due_);
    if (haveDue_) {
      const int32_t left = int32_t(due_ - Now());
      // An overdue time, say 3 ms past, gives left = -3, which is clamped up to a 1 ms wait.
      waitMs = std::clamp(left, 1, kWaitMs);
    } else {
      waitMs = IdleWaitMs();
    }
  }
}

// With any clock other than the system one, the shorter kWaitMs applies, so the worker and receive
// loop wake often.
int CUdpMediaChannel::IdleWaitMs() const { return clock_ == &platform::system_clock() ? kIdleWaitMs : kWaitMs; }

bool CUdpMediaChannel::NextDue(uint32_t* due) {
  const uint32_t again = AskAgainMs();
  bool found = false;
  auto take = [&](uint32_t at) {
    // Keeps the earliest of all candidate times, compared with a signed difference so wraparound
    // is handled.
    if (!found || int32_t(at - *due) < 0) *due = at;
    found = true;
  };
  std::lock_guard<std::mutex> lock(peerLock_);
  GHashTableIter it;
  gpointer key, value;
  g_hash_table_iter_init(&it, peers_);
  while (g_hash_table_iter_next(&it, &key, &value)) {
    const auto* peer = static_cast<CUdpMediaPeer*>(value);
    uint32_t at;
    // The +1 puts the pass just after the deadline, when the peer's frames can be given up.
    if (peer->FirstDeadline(&at)) take(at + 1);  // given up once the deadline has passed
    if (peer->NextAskDue(again, &at)) take(at);
  }
  return found;
}

void CUdpMediaChannel::Handle(const Datagram& d) {
  // Dispatch rules: a refresh command calls Refresh; a datagram of exactly MediaCommand::kSize
  // bytes is a command; any other of 16 bytes or more is media; anything shorter is malformed.
  if (d.kind == Datagram::kRefresh) {
    Refresh();
  } else if (d.len == MediaCommand::kSize) {
    HandleCommand(d);
  } else if (d.len >= 16) {
    HandleMedia(d);
  } else {
    ++stats_.malformed;
    LogDrop(stats_.malformed, "datagram of %u bytes dropped", unsigned(d.len));
  }
}

void CUdpMediaChannel::HandleCommand(const Datagram& d) {
  MediaCommand m;
  // A datagram that does not decode is ignored without being counted.
  if (MediaCommand::Decode(d.buf, d.len, m) != 0) return;  // not a control message of ours
  switch (m.type) {
    case MEDIA_CMD_REGISTER:
      AddRelayedPeer(m.a);
      break;
    case MEDIA_CMD_UNREGISTER:
      RemovePeer(m.a);
      break;
    case MEDIA_CMD_SUBSCRIBE: {
      // A relay that tells a sender of its new receivers: the own stream's
      // next picture is one a newcomer can start from.
      if (m.b != ownId_ || m.a == ownId_) break;
      SubscriberCallback callback;
      void* context;
      {
        // The callback is copied under the lock and called outside it, so it may call the setters
        // without deadlocking.
        std::lock_guard<std::mutex> lock(callbackLock_);
        callback = subscriberCallback_;
        context = subscriberContext_;
      }
      if (callback != nullptr) callback(m.a, context);
      break;
    }
    case MEDIA_CMD_NACK: {
      CUdpMediaPeerRef peer = FindPeer(m.a);
      if (!peer) break;
      // a names the sender whose packets are wanted. At most kMaxResendPerNack packets go back to
      // the NACK's source, which can only be the relay.
      int sent = peer->Resend(m.RangeFirst(), m.RangeLast(), kMaxResendPerNack,
                              [&](const uint8_t* data, size_t len) { SendTo(data, len, d.address, d.port); });
      stats_.packetsResent += uint64_t(sent);
      break;
    }
    default:
      break;  // unsubscribe and close change nothing here
  }
}

void CUdpMediaChannel::HandleMedia(const Datagram& d) {
  RtpPacketHeader h;
  int rc = RtpPacketHeader::Parse(d.buf, d.len, h);
  if (rc != 0) {
    ++stats_.malformed;
    LogDrop(stats_.malformed, "media packet of %u bytes dropped: %s", unsigned(d.len), RtpPacketHeader::ErrorText(rc));
    return;
  }
  CUdpMediaPeerRef peer = FindPeer(h.ssrc);
  if (!peer) {
    ++stats_.unknownSsrc;
    LogDrop(stats_.unknownSsrc, "media packet of unknown sender %u dropped", h.ssrc);
    return;
  }
  // The sound was late only if this program let it wait: a thread of its
  // own not run, on a machine too busy.
  if (d.cameMs) {
    // The difference is clamped to 0 if the wall clock has stepped back.
    const uint64_t wall = WallNowMs();
    lateFromNetwork_.Note(wall > d.cameMs ? wall - d.cameMs : 0);
  }
  uint16_t first, last;
  const uint32_t now = Now();
  // Loss is checked before the fragment is added. The first NACK goes to the packet's source.
  if (peer->CheckLoss(h.seq, &first, &last, now)) SendNack(peer->Id(), first, last, d.address, d.port, false);
  peer->AddFragment(h, d.buf + RtpPacketHeader::kSize, now, frameDeadlineMs_);
  Deliver(peer.get());
}

void CUdpMediaChannel::SendNack(uint32_t ssrc, uint16_t first, uint16_t last, uint32_t address, uint16_t port,
                                bool again) {
  MediaCommand nack;
  nack.type = MEDIA_CMD_NACK;
  nack.a = ssrc;
  auto send = [&](uint16_t from, uint16_t to) {
    nack.b = MediaCommand::PackRange(from, to);
    if (SendCommandTo(nack, address, port) != 0) return;
    ++stats_.nacksSent;
    if (again) ++stats_.nacksRepeated;
  };
  // A range that wraps past 65535 is split in two. Example: 65530 to 3 sends 65530 to 65535, then
  // 0 to 3.
  if (first <= last) {
    send(first, last);
  } else {
    send(first, 0xFFFF);
    send(0, last);
  }
}

void CUdpMediaChannel::Deliver(CUdpMediaPeer* peer) {
  FrameCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(callbackLock_);
    callback = callback_;
    context = callbackContext_;
  }
  // The fresh-frame test is loaded once for the whole call.
  const FreshFrameTest fresh = freshTest_.load();
  int delivered = 0;
  bool gap = false;
  int taken = peer->DeliverFrames(
      Now(),
      [&](RtpFrame& frame, int late) {
        ++delivered;
        if (callback != nullptr) callback(peer, &frame, late, context);
      },
      [fresh](const RtpFrame& frame) { return fresh != nullptr && fresh(frame); }, &gap);
  stats_.framesDelivered += uint64_t(delivered);
  // Frames DeliverFrames took but did not pass to the sink count as dropped.
  stats_.framesDropped += uint64_t(taken - delivered);
  if (gap || taken > delivered) {
    ++stats_.gapsGivenUp;
    // What could not be had in time: lost packets whose resends did not
    // come (or a sender that skipped numbers).
    static const char kGivenUp[] = "given up";
    CRepeatedLog::Instance().Say(peer, kGivenUp, log4cplus::INFO_LOG_LEVEL,
                                 "media of " + std::to_string(peer->Id()) + ": frames given up after " +
                                     std::to_string(frameDeadlineMs_.load()) + " ms without their missing packets (" +
                                     std::to_string(stats_.gapsGivenUp.load()) + " times in all on this channel)");
  }
}

void CUdpMediaChannel::DeliverIdle() {
  std::vector<CUdpMediaPeerRef> peers;
  {
    // Skips peers with nothing pending or missing. References are taken under the lock so Deliver
    // and NACK sending run without holding peerLock_.
    std::lock_guard<std::mutex> lock(peerLock_);
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, peers_);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      auto* peer = static_cast<CUdpMediaPeer*>(value);
      if (peer->FramesPending() == 0 && peer->MissingCount() == 0) continue;
      peer->AddRef();
      peers.emplace_back(peer);
    }
  }
  const uint32_t address = RelayAddress();
  const uint16_t port = RelayPort();
  for (auto& peer : peers) {
    Deliver(peer.get());
    // Repeated NACKs always go to the relay, and again = true counts them as repeats.
    for (const auto& [first, last] : peer->TakeAsksDue(Now(), AskAgainMs()))
      SendNack(peer->Id(), first, last, address, port, true);
  }
}
