"""Loopback media relay for tests: one UDP socket for video, one for audio.

It speaks the client's media protocol: 12-byte control messages
(REGISTER, SUBSCRIBE, UNREGISTER, UNSUBSCRIBE, NACK, CLOSE) and media
packets with the 36-byte header. Media from a registered sender is kept in a
ring of 256 packets per SSRC and forwarded unchanged to every subscriber of
that SSRC, never back to the sender. A NACK is answered from the ring, or
passed on to the publisher when the ring no longer holds the packet.

Faults can be injected on what is forwarded to subscribers: listed sequence
numbers dropped once, a random share dropped, pairs reordered, packets
duplicated or delayed. NACK answers pass untouched unless --drop-resends.

A line-based TCP port takes faults while it runs, one command a connection,
answered with one JSON line:
  cut USER SECONDS         the user's network is gone for that long: nothing
                           from it is read, nothing is sent to it, on both
                           relays (its registration stays)
  drop USER SECONDS RELAY  what RELAY ("audio" or "video") forwards to the
                           user is lost for that long (the sender sent it)
  counters                 what the relay counted so far
With --packet-log every media packet a registered sender's relay receives is
written there as one line, "ARRIVED HANDLED RELAY SSRC SEQ TIMESTAMP BYTES"
(ARRIVED: when the system received it, HANDLED: when the relay forwarded
it, both seconds of the wall clock), and every fault taken as "TIME cut USER
SECONDS" or "TIME drop USER SECONDS RELAY": the sender's own gaps can be
told from the relay's (a relay that did not run) and the network's.

Run: /usr/bin/python3 tools/devserver/media_relay.py [options]
The first line on standard output is
"media_relay video=PORT audio=PORT faults=PORT".
"""

import argparse
import heapq
import ipaddress
import json
import os
import random
import selectors
import signal
import socket
import struct
import sys
import time

CMD_REGISTER = 1
CMD_SUBSCRIBE = 2
CMD_UNREGISTER = 3
CMD_UNSUBSCRIBE = 4
CMD_NACK = 6
CMD_CLOSE = 7
CMD_NAMES = {
    CMD_REGISTER: "REGISTER",
    CMD_SUBSCRIBE: "SUBSCRIBE",
    CMD_UNREGISTER: "UNREGISTER",
    CMD_UNSUBSCRIBE: "UNSUBSCRIBE",
    CMD_NACK: "NACK",
    CMD_CLOSE: "CLOSE",
}
CONTROL_SIZE = 12
HEADER_SIZE = 36
RING_SLOTS = 256
MAX_RESEND = 5
HOLD_FLUSH_S = 0.05  # a packet held back for reordering goes out by then
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)  # Linux


def pack_command(ctype, a, b):
    return struct.pack("!HHII", 2, ctype, a, b)


def parse_command(data):
    if len(data) != CONTROL_SIZE:
        return None
    marker, ctype, a, b = struct.unpack("!HHII", data)
    if marker != 2:
        return None
    return ctype, a, b


def media_ids(data):
    """(ssrc, seq) of a media packet, or None when it is too short."""
    if len(data) < HEADER_SIZE:
        return None
    seq = struct.unpack_from("!H", data, 18)[0]
    ssrc = struct.unpack_from("!I", data, 24)[0]
    return ssrc, seq


class FaultPlan:
    def __init__(self, drop_seqs=(), drop_rate=0.0, reorder_rate=0.0,
                 duplicate_rate=0.0, delay_ms=0, drop_resends=False, seed=1):
        self.drop_seqs = set(drop_seqs)
        self.drop_rate = drop_rate
        self.reorder_rate = reorder_rate
        self.duplicate_rate = duplicate_rate
        self.delay_s = delay_ms / 1000.0
        self.drop_resends = drop_resends
        self.rng = random.Random(seed)

    def drops(self, seq):
        if seq in self.drop_seqs:
            self.drop_seqs.discard(seq)  # once: the resend must get through
            return True
        return self.drop_rate > 0 and self.rng.random() < self.drop_rate


class Endpoint:
    """One relay socket with its registrations, subscriptions and rings."""

    def __init__(self, relay, name, host, port):
        self.relay = relay
        self.name = name
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 21)
        self.sock.bind((host, port))
        self.sock.setblocking(False)
        # the system's time of arrival of each datagram, whenever the relay
        # gets to read it
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.port = self.sock.getsockname()[1]
        self.address_of = {}    # user id -> (host, port)
        self.subscribers = {}   # publisher id -> set of subscriber ids
        self.rings = {}         # ssrc -> list of (seq, datagram) or None
        self.held = {}          # destination -> (datagram, time held)

    def close(self):
        self.sock.close()

    def send(self, data, dest):
        if self.relay.is_cut(self, dest):
            self.relay.count("cut")
            return
        try:
            self.sock.sendto(data, dest)
        except OSError as e:
            self.relay.count("send_errors")
            print("media_relay: send to %s:%d failed: %s" % (dest[0], dest[1], e),
                  file=sys.stderr)

    # control ---------------------------------------------------------------
    def on_control(self, ctype, a, b, sender):
        self.relay.log_control(self.name, sender, ctype, a, b)
        if ctype == CMD_REGISTER:
            self.address_of[a] = sender
        elif ctype == CMD_SUBSCRIBE:
            # The subscriber may not have registered yet (it registers when
            # it starts sending); where it asked from is where it listens.
            self.address_of.setdefault(a, sender)
            self.subscribers.setdefault(b, set()).add(a)
        elif ctype == CMD_UNSUBSCRIBE:
            self.subscribers.get(b, set()).discard(a)
        elif ctype in (CMD_UNREGISTER, CMD_CLOSE):
            if self.address_of.get(a) == sender:
                del self.address_of[a]
            for subs in self.subscribers.values():
                subs.discard(a)
            self.subscribers.pop(a, None)
        elif ctype == CMD_NACK:
            self.on_nack(a, b >> 16, b & 0xFFFF, sender)

    def on_nack(self, ssrc, first, last, sender):
        if first > last:
            return
        first = max(first, last - MAX_RESEND + 1)
        ring = self.rings.get(ssrc)
        missing = False
        for seq in range(first, last + 1):
            slot = ring[seq % RING_SLOTS] if ring else None
            if slot is not None and slot[0] == seq:
                self.relay.count("resent")
                if self.relay.faults.drop_resends and self.relay.faults.drops(seq):
                    self.relay.count("dropped")
                    continue
                self.send(slot[1], sender)
            else:
                missing = True
        publisher = self.address_of.get(ssrc)
        if missing and publisher is not None and publisher != sender:
            self.relay.count("nacks_forwarded")
            self.send(pack_command(CMD_NACK, ssrc, (first << 16) | last), publisher)

    # media -----------------------------------------------------------------
    def on_media(self, data, sender, arrived=None):
        ids = media_ids(data)
        if ids is None:
            self.relay.count("malformed")
            return
        ssrc, seq = ids
        if self.address_of.get(ssrc) != sender:
            self.relay.count("unregistered_media")
            return
        self.relay.log_packet(self.name, ssrc, seq, data, arrived)
        ring = self.rings.setdefault(ssrc, [None] * RING_SLOTS)
        ring[seq % RING_SLOTS] = (seq, data)
        dropped_once = self.relay.faults.drops(seq)
        for sub in sorted(self.subscribers.get(ssrc, ())):
            dest = self.address_of.get(sub)
            if dest is None or dest == sender:
                continue
            if dropped_once or self.relay.dropping(self.name, sub):
                self.relay.count("dropped")
                continue
            self.forward(data, dest)

    def forward(self, data, dest):
        faults = self.relay.faults
        self.relay.count("forwarded")
        copies = 2 if faults.duplicate_rate and faults.rng.random() < faults.duplicate_rate else 1
        if copies == 2:
            self.relay.count("duplicated")
        for _ in range(copies):
            if faults.delay_s > 0:
                self.relay.later(time.monotonic() + faults.delay_s, self, data, dest)
            else:
                self.emit(data, dest)

    def emit(self, data, dest):
        """Sends now, or holds the packet back to swap it with the next one."""
        faults = self.relay.faults
        held = self.held.pop(dest, None)
        if held is None and faults.reorder_rate and faults.rng.random() < faults.reorder_rate:
            self.relay.count("reordered")
            self.held[dest] = (data, time.monotonic())
            return
        self.send(data, dest)
        if held is not None:
            self.send(held[0], dest)

    def flush_held(self, now, force=False):
        for dest in list(self.held):
            data, since = self.held[dest]
            if force or now - since >= HOLD_FLUSH_S:
                del self.held[dest]
                self.send(data, dest)

    def on_readable(self):
        for _ in range(256):
            try:
                data, ancillary, _flags, sender = self.sock.recvmsg(4096, socket.CMSG_SPACE(16))
            except BlockingIOError:
                return
            except OSError as e:
                print("media_relay: receive failed: %s" % e, file=sys.stderr)
                return
            arrived = None
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(value) >= 16:
                    seconds, nanoseconds = struct.unpack("qq", value[:16])
                    arrived = seconds + nanoseconds / 1e9
            if self.relay.is_cut(self, sender):
                self.relay.count("cut")
                continue
            cmd = parse_command(data)
            if cmd is not None:
                self.on_control(cmd[0], cmd[1], cmd[2], sender)
            elif len(data) >= 16:
                self.on_media(data, sender, arrived)
            else:
                self.relay.count("malformed")


class MediaRelay:
    def __init__(self, host="127.0.0.1", video_port=0, audio_port=0, faults=None,
                 log_path=None, packet_log_path=None, fault_port=0):
        if not ipaddress.ip_address(host).is_loopback:
            raise ValueError("the media relay serves loopback only, not %s" % host)
        self.faults = faults or FaultPlan()
        self.log = []
        self.log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        # line by line: a test reads it while the relay runs
        self.packet_log = open(packet_log_path, "a", encoding="utf-8", buffering=1) if packet_log_path else None
        self.counters = {}
        self.delayed = []  # heap of (due, order, endpoint, data, dest)
        self.order = 0
        self.cut_until = {}   # user id -> monotonic time its network comes back
        self.drop_until = {}  # (relay name, user id) -> monotonic time forwarding to it resumes
        self.video = Endpoint(self, "video", host, video_port)
        self.audio = Endpoint(self, "audio", host, audio_port)
        self.selector = selectors.DefaultSelector()
        for ep in (self.video, self.audio):
            self.selector.register(ep.sock, selectors.EVENT_READ, ep)
        self.fault_sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.fault_sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.fault_sock.bind((host, fault_port))
        self.fault_sock.listen(8)
        self.fault_sock.setblocking(False)
        self.fault_port = self.fault_sock.getsockname()[1]
        self.selector.register(self.fault_sock, selectors.EVENT_READ, None)
        self.stopping = False

    # faults taken while running ----------------------------------------------
    def is_cut(self, endpoint, address):
        """Whether `address` is the endpoint's address of a user cut off now."""
        if not self.cut_until:
            return False
        now = time.monotonic()
        for user, until in list(self.cut_until.items()):
            if until <= now:
                del self.cut_until[user]
                self.note("back %d" % user)
            elif endpoint.address_of.get(user) == address:
                return True
        return False

    def dropping(self, relay_name, user):
        until = self.drop_until.get((relay_name, user))
        if until is None:
            return False
        if until > time.monotonic():
            return True
        del self.drop_until[(relay_name, user)]
        return False

    def note(self, text):
        if self.packet_log:
            self.packet_log.write("%.4f %s\n" % (time.time(), text))

    def log_packet(self, relay_name, ssrc, seq, data, arrived=None):
        if not self.packet_log:
            return
        ts = struct.unpack_from("!I", data, 20)[0]
        handled = time.time()
        self.packet_log.write("%.4f %.4f %s %d %d %d %d\n" % (handled if arrived is None else arrived, handled,
                                                              relay_name, ssrc, seq, ts, len(data) - HEADER_SIZE))

    def command(self, line):
        """One fault command; the answer as a dict."""
        words = line.split()
        try:
            if len(words) == 3 and words[0] == "cut":
                user, seconds = int(words[1]), float(words[2])
                self.cut_until[user] = time.monotonic() + seconds
                self.note("cut %d %.3f" % (user, seconds))
                return {"ok": True}
            if len(words) == 4 and words[0] == "drop" and words[3] in ("audio", "video"):
                user, seconds = int(words[1]), float(words[2])
                self.drop_until[(words[3], user)] = time.monotonic() + seconds
                self.note("drop %d %.3f %s" % (user, seconds, words[3]))
                return {"ok": True}
            if words == ["counters"]:
                return dict(self.counters, ok=True)
        except ValueError:
            pass
        return {"ok": False, "error": "unknown command: %s" % line.strip()}

    def on_fault_connection(self):
        try:
            conn, _ = self.fault_sock.accept()
        except BlockingIOError:
            return
        with conn:
            conn.settimeout(2.0)
            data = b""
            try:
                while b"\n" not in data and len(data) < 4096:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                answer = self.command(data.decode("utf-8", "replace"))
                conn.sendall((json.dumps(answer, sort_keys=True) + "\n").encode())
            except OSError:
                pass

    def count(self, name):
        self.counters[name] = self.counters.get(name, 0) + 1

    def log_control(self, relay_name, sender, ctype, a, b):
        entry = {"relay": relay_name, "from": "%s:%d" % sender, "type": ctype,
                 "name": CMD_NAMES.get(ctype, "?"), "a": a, "b": b}
        self.log.append(entry)
        if self.log_file:
            self.log_file.write(json.dumps(entry) + "\n")
            self.log_file.flush()

    def later(self, due, endpoint, data, dest):
        self.order += 1
        heapq.heappush(self.delayed, (due, self.order, endpoint, data, dest))

    def poll(self, timeout):
        """One pass: reads what is ready and sends what is due."""
        if self.delayed:
            timeout = max(0.0, min(timeout, self.delayed[0][0] - time.monotonic()))
        for key, _ in self.selector.select(timeout):
            if key.data is None:
                self.on_fault_connection()
            else:
                key.data.on_readable()
        now = time.monotonic()
        while self.delayed and self.delayed[0][0] <= now:
            _, _, ep, data, dest = heapq.heappop(self.delayed)
            ep.emit(data, dest)
        for ep in (self.video, self.audio):
            ep.flush_held(now)

    def run(self, max_seconds, parent_pid=None):
        end = time.monotonic() + max_seconds
        while not self.stopping and time.monotonic() < end:
            if parent_pid is not None and os.getppid() != parent_pid:
                break  # whoever started us is gone
            self.poll(0.05)

    def close(self):
        for ep in (self.video, self.audio):
            ep.flush_held(0, force=True)
            self.selector.unregister(ep.sock)
            ep.close()
        self.selector.unregister(self.fault_sock)
        self.fault_sock.close()
        self.selector.close()
        if self.log_file:
            self.log_file.close()
        if self.packet_log:
            self.packet_log.close()


def parse_args(argv):
    p = argparse.ArgumentParser(description="Loopback media relay for tests")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--video-port", type=int, default=0)
    p.add_argument("--audio-port", type=int, default=0)
    p.add_argument("--drop-seq", default="", help="comma-separated sequence numbers dropped once")
    p.add_argument("--drop-rate", type=float, default=0.0)
    p.add_argument("--reorder-rate", type=float, default=0.0)
    p.add_argument("--duplicate-rate", type=float, default=0.0)
    p.add_argument("--delay-ms", type=int, default=0)
    p.add_argument("--drop-resends", action="store_true")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--log", help="append control messages to this file as JSON lines")
    p.add_argument("--packet-log", help="append every media packet received, and every fault taken, to this file")
    p.add_argument("--fault-port", type=int, default=0)
    p.add_argument("--max-seconds", type=float, default=600.0)
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    seqs = [int(s) for s in args.drop_seq.split(",") if s.strip()]
    faults = FaultPlan(seqs, args.drop_rate, args.reorder_rate, args.duplicate_rate,
                       args.delay_ms, args.drop_resends, args.seed)
    relay = MediaRelay(args.host, args.video_port, args.audio_port, faults, args.log, args.packet_log,
                       args.fault_port)

    def stop(_sig, _frame):
        relay.stopping = True
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("media_relay video=%d audio=%d faults=%d" % (relay.video.port, relay.audio.port, relay.fault_port),
          flush=True)
    relay.run(args.max_seconds, os.getppid())
    relay.close()
    print("media_relay: " + json.dumps(relay.counters, sort_keys=True), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
