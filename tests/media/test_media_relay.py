"""The loopback media relay of tools/devserver, driven in-process."""

import json
import os
import socket
import tempfile
import struct
import sys
import time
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

    def fault(self, line):
        """One command on the relay's fault port, as a test process sends it."""
        with socket.create_connection(("127.0.0.1", self.relay.fault_port)) as conn:
            conn.sendall(line.encode() + b"\n")
            answer = b""
            while not answer.endswith(b"\n"):
                self.relay.poll(0.02)
                conn.settimeout(0.05)
                try:
                    answer += conn.recv(4096)
                except socket.timeout:
                    pass
        return json.loads(answer)

    def test_a_cut_user_is_neither_heard_nor_sent_to_until_its_time_is_up(self):
        self.assertTrue(self.fault("cut 22 0.3")["ok"])
        self.pub.sock.sendto(packet(11, 1), self.pub.relay)
        self.sub.command(media_relay.CMD_NACK, 11, (1 << 16) | 1)  # its answer is lost too
        self.pump()
        self.assertEqual([], self.sub.received())
        time.sleep(0.3)
        self.pub.sock.sendto(packet(11, 2), self.pub.relay)
        self.pump()
        self.assertEqual([packet(11, 2)], self.sub.received())
        # the sender cut: what it sends meanwhile never arrives, for anyone
        self.assertTrue(self.fault("cut 11 5")["ok"])
        self.pub.sock.sendto(packet(11, 3), self.pub.relay)
        self.pump()
        self.assertEqual([], self.sub.received())

    def test_a_drop_loses_what_one_relay_forwards_to_the_user(self):
        self.assertTrue(self.fault("drop 22 5 video")["ok"])
        self.assertTrue(self.fault("drop 22 5 audio")["ok"])
        self.pub.sock.sendto(packet(11, 1), self.pub.relay)
        self.pump()
        self.assertEqual([], self.sub.received())
        self.assertFalse(self.fault("drop 22 5 screen")["ok"])
        self.assertFalse(self.fault("cut twenty")["ok"])

    def test_refuses_addresses_off_loopback(self):
        with self.assertRaises(ValueError):
            media_relay.MediaRelay(host="0.0.0.0")


class PacketLogTest(unittest.TestCase):
    def test_every_packet_received_and_every_fault_is_a_line(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "packets.log")
            relay = media_relay.MediaRelay(packet_log_path=path)
            pub = Client(relay.audio.port)
            try:
                pub.command(media_relay.CMD_REGISTER, 11)
                for _ in range(3):
                    relay.poll(0.02)
                before = time.time()
                pub.sock.sendto(packet(11, 7, b"y" * 25), pub.relay)
                for _ in range(3):
                    relay.poll(0.02)
                relay.command("cut 11 0.5")
                with open(path, encoding="utf-8") as f:  # read while the relay runs
                    lines = [l.split() for l in f.read().splitlines()]
            finally:
                pub.close()
                relay.close()
        self.assertEqual(2, len(lines), lines)
        self.assertEqual(["audio", "11", "7", str(1000 + 7), "25"], lines[0][2:])
        arrived, handled = float(lines[0][0]), float(lines[0][1])
        self.assertLessEqual(before - 0.01, arrived)
        self.assertLessEqual(arrived, handled)
        self.assertEqual(["cut", "11", "0.500"], lines[1][1:])


if __name__ == "__main__":
    unittest.main()
