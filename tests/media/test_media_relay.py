"""The loopback media relay of tools/devserver, driven in-process."""

import os
import socket
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "devserver"))
import media_relay  # noqa: E402


def packet(ssrc, seq, payload=b"x" * 10):
    head = bytes(16) + struct.pack("!BBHII", 0x90, 0x82, seq, 1000 + seq, ssrc)
    return head + bytes([1, 1]) + struct.pack("!HHH", len(payload), 0, 1200) + payload


class Client:
    def __init__(self, relay_port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.relay = ("127.0.0.1", relay_port)

    def command(self, ctype, a, b=0):
        self.sock.sendto(media_relay.pack_command(ctype, a, b), self.relay)

    def received(self):
        out = []
        while True:
            try:
                out.append(self.sock.recv(4096))
            except socket.timeout:
                return out

    def close(self):
        self.sock.close()


class MediaRelayTest(unittest.TestCase):
    def setUp(self):
        self.relay = media_relay.MediaRelay()
        port = self.relay.video.port
        self.pub, self.sub, self.other = Client(port), Client(port), Client(port)
        self.pub.command(media_relay.CMD_REGISTER, 11)
        self.sub.command(media_relay.CMD_SUBSCRIBE, 22, 11)
        self.pub.command(media_relay.CMD_SUBSCRIBE, 11, 11)  # even so, never back to the sender
        self.pump()

    def tearDown(self):
        for c in (self.pub, self.sub, self.other):
            c.close()
        self.relay.close()

    def pump(self, rounds=5):
        for _ in range(rounds):
            self.relay.poll(0.02)

    def test_forwards_to_subscribers_only_and_never_back(self):
        self.pub.sock.sendto(packet(11, 1), self.pub.relay)
        self.other.sock.sendto(packet(11, 2), self.pub.relay)  # not the registered sender
        self.pump()
        self.assertEqual([packet(11, 1)], self.sub.received())
        self.assertEqual([], self.pub.received())
        self.assertEqual(1, self.relay.counters.get("unregistered_media"))
        self.sub.command(media_relay.CMD_UNSUBSCRIBE, 22, 11)
        self.pump()
        self.pub.sock.sendto(packet(11, 3), self.pub.relay)
        self.pump()
        self.assertEqual([], self.sub.received())

    def test_nack_is_answered_from_the_ring_or_passed_to_the_publisher(self):
        for seq in range(1, 300):
            self.pub.sock.sendto(packet(11, seq), self.pub.relay)
            self.pump(1)
        self.pump()
        self.sub.received()
        self.sub.command(media_relay.CMD_NACK, 11, (290 << 16) | 292)
        self.pump()
        self.assertEqual([packet(11, s) for s in (290, 291, 292)], self.sub.received())
        # Packet 10 has left the ring: the publisher is asked instead.
        self.sub.command(media_relay.CMD_NACK, 11, (10 << 16) | 10)
        self.pump()
        self.assertEqual([media_relay.pack_command(media_relay.CMD_NACK, 11, (10 << 16) | 10)],
                         self.pub.received())
        self.assertEqual([], self.sub.received())

    def test_logs_every_control_message(self):
        names = [e["name"] for e in self.relay.log]
        self.assertEqual(["REGISTER", "SUBSCRIBE", "SUBSCRIBE"], names)
        self.assertEqual({"relay": "video", "type": 1, "name": "REGISTER", "a": 11, "b": 0},
                         {k: v for k, v in self.relay.log[0].items() if k != "from"})

    def test_refuses_addresses_off_loopback(self):
        with self.assertRaises(ValueError):
            media_relay.MediaRelay(host="0.0.0.0")


if __name__ == "__main__":
    unittest.main()
