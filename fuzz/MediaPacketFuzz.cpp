// Feeds arbitrary datagrams through what a media channel does with bytes
// from the network: the control-message and packet-header checks, the loss
// check, reassembly and in-order delivery under a moving clock.
//
// Input: a sequence of records {2-byte length, that many bytes}; each record
// is one datagram, and the clock moves on by a byte-chosen step after each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/CUdpMediaPeer.h"
#include "media/MediaCommand.h"
#include "media/RtpPacketHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CUdpMediaPeerRef peer(new CUdpMediaPeer(nullptr, 7));
  uint32_t now = 0xFFFFF000u;  // close to the wrap, which the deadlines must survive
  volatile uint32_t sink = 0;
  size_t pos = 0;
  while (pos + 3 <= size) {
    size_t len = ((size_t(data[pos]) << 8) | data[pos + 1]) % 2049;
    uint8_t step = data[pos + 2];
    pos += 3;
    if (len > size - pos) len = size - pos;
    const uint8_t* d = data + pos;
    pos += len;

    MediaCommand m;
    if (MediaCommand::Decode(d, len, m) == 0) {
      sink = sink + m.RangeFirst() + m.RangeLast();
    } else {
      RtpPacketHeader h;
      if (RtpPacketHeader::Parse(d, len, h) == 0) {
        uint16_t first = 0, last = 0;
        // a loss request never spans more than five packets (its range may
        // run past the wrap)
        if (peer->CheckLoss(h.seq, &first, &last, now) && uint16_t(last - first) >= CUdpMediaPeer::kMaxNack) abort();
        peer->AddFragment(h, d + RtpPacketHeader::kSize, now, step % 2 ? 200 : CUdpMediaPeer::kDeadlineMs);
        for (const auto& [from, to] : peer->TakeAsksDue(now, 50))
          if (uint16_t(to - from) >= CUdpMediaPeer::kMaxNack || from > to) abort();
      }
    }
    now += uint32_t(step) * 8;
    peer->DeliverFrames(now, [&](RtpFrame& f, int) {
      if (!f.Complete() || f.BytesReceived() != f.FrameLength() || f.FrameLength() > RtpPacketHeader::kMaxFrameLength)
        abort();
      const uint8_t* p = f.Payload();
      for (uint32_t i = 0; i < f.BytesReceived(); ++i) sink = sink + p[i];
    });
  }
  return 0;
}
