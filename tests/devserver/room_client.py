"""Scripted participants for tests of the loopback login and room service:
each logs in on the login port as the client does (check codes, the sealed
user record) and speaks the room protocol with Apache Thrift's own records."""

import base64
import hashlib
import json
import os
import queue
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEVSERVER = os.path.normpath(os.path.join(HERE, "..", "..", "tools", "devserver"))
sys.path.insert(0, DEVSERVER)
import lumora_proto  # noqa: E402

PROTO = lumora_proto.Protocol()
R = PROTO.room
WAIT = 20.0  # seconds any expected message may take


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def sign_extend_low32(v):
    low = v & 0xFFFFFFFF
    return low - (1 << 32) if low & 0x80000000 else low


class Service:
    """The service as a child process, stopped with the test."""

    def __init__(self, *extra):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(DEVSERVER, "login_room_server.py"), "--max-seconds", "300"] + list(extra),
            stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        ports = dict(w.split("=") for w in line[1:])
        self.login, self.room, self.control_port = int(ports["login"]), int(ports["room"]), int(ports["control"])
        self.ctl = socket.create_connection(("127.0.0.1", self.control_port), timeout=WAIT)
        self.ctl_file = self.ctl.makefile("rwb")

    def control(self, line):
        self.ctl_file.write((line + "\n").encode("utf-8"))
        self.ctl_file.flush()
        return json.loads(self.ctl_file.readline().decode("utf-8"))

    def state(self, room):
        return self.control("state %d" % room)

    def stop(self):
        self.ctl_file.close()
        self.ctl.close()
        self.proc.terminate()
        try:
            self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            # the stand-in is stopped either way; a slow stop is said, not hidden
            sys.stderr.write("the room service took over %.0f s to stop: killed\n" % WAIT)
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class Connection:
    """One TCP connection; a reader thread queues every decoded message."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.sock.settimeout(None)
        self.inbox = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                got = lumora_proto.read_message(self.sock)
            except OSError:
                got = None
            if got is None:
                self.inbox.put((None, None))
                return
            self.inbox.put((got[0], PROTO.decode(got[0], got[1])))

    def send(self, msg_id, body):
        self.sock.sendall(PROTO.encode(msg_id, body))

    def expect(self, msg_id, where=None):
        """The next message `msg_id` (that satisfies `where`); others are kept in `seen`."""
        end = time.monotonic() + WAIT
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("no message %d within %.0f s; seen %s" %
                                     (msg_id, WAIT, [m for m, _ in self.seen]))
            try:
                got_id, body = self.inbox.get(timeout=left)
            except queue.Empty:
                continue
            if got_id is None:
                self.inbox.put((None, None))
                raise AssertionError("connection closed before message %d; seen %s" %
                                     (msg_id, [m for m, _ in self.seen]))
            self.seen.append((got_id, body))
            if got_id == msg_id and (where is None or where(body)):
                return body

    def expect_closed(self):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            try:
                got_id, body = self.inbox.get(timeout=end - time.monotonic())
            except queue.Empty:
                break
            if got_id is None:
                return
            self.seen.append((got_id, body))
        raise AssertionError("connection still open")

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def unseal(sealed, key16):
    raw = base64.b64decode(sealed)
    pad, blocks = raw[0], raw[1:]
    res = subprocess.run(["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", key16.hex()],
                         input=blocks, stdout=subprocess.PIPE, check=True)
    plain = res.stdout[:len(res.stdout) - pad] if pad else res.stdout
    info = PROTO.login.ClientLoginResUserInfo()
    from thrift.TSerialization import deserialize
    return deserialize(info, plain, lumora_proto._FACTORY)


def login(service, logname, password):
    """(user id, session key) of a password login."""
    c = Connection(service.login)
    hello = c.expect(10)
    digest = md5_hex(password.encode("utf-8"))
    check = PROTO.login.ClientPasswordLoginReqCheckCode(logname=logname, password=digest, client_random=7,
                                                         server_random=hello.server_random)
    c.send(126, PROTO.login.ClientPasswordLoginReq(
        logname=logname, logname_type=2, client_random=7,
        check_code=md5_hex(lumora_proto.record_bytes(check))))
    res = c.expect(128)
    c.close()
    assert res.error_code == 200, "login of %s refused with %d" % (logname, res.error_code)
    info = unseal(res.user_info, digest.encode("ascii")[:16])
    return info.user_id, info.session_key


def guest_login(service, guest_digest="7c4f2b9d1a8e36f05b2d9c7e4a1f8b63"):
    c = Connection(service.login)
    c.expect(10)
    rec = PROTO.login.ClientTempUserLoginReq(client_random=3, client_mac="", client_version="", check_code="")
    c.send(145, PROTO.login.ClientTempUserLoginReq(client_random=3, client_mac="m", client_version="v",
                                                   check_code=md5_hex(lumora_proto.record_bytes(rec))))
    res = c.expect(146)
    c.close()
    assert res.error_code == 200
    info = unseal(res.user_info, guest_digest.encode("ascii")[:16])
    return info.user_id, info.session_key


class Participant(Connection):
    """A logged-in user on a room connection."""

    def __init__(self, service, logname=None, password=None, guest=False):
        self.service = service
        self.user_id, self.session_key = guest_login(service) if guest else login(service, logname, password)
        super().__init__(service.room)
        self.hello = self.expect(10)
        self.classroom_id = 0

    def enter(self, classroom_id, media_state=2):
        """Sends the enter request; the code of its answer 201."""
        check = R.EnterClassroomReqCheckCode(from_user_id=self.user_id, session_key=self.session_key,
                                             client_random=11,
                                             server_random=sign_extend_low32(self.hello.server_random))
        self.send(200, R.EnterClassroomReq(
            classroom_id=classroom_id, from_user_id=self.user_id, media_state=media_state, client_random=11,
            server_random=0, login_ticket="", password="wt", telecom_id=0, money_balance=0, score_balance=0,
            check_code=md5_hex(lumora_proto.record_bytes(check)), avatar_url="", hide_flag=False))
        self.classroom_id = classroom_id
        return self.expect(201).error_code

    def enter_fully(self, classroom_id):
        code = self.enter(classroom_id)
        assert code == 200, "enter refused with %d" % code
        self.expect(340)  # the last message of an entry
        return self

    def request(self, msg_id, cls, **fields):
        """Sends request `msg_id` from this participant in its classroom."""
        fields.setdefault("classroom_id", self.classroom_id)
        fields.setdefault("from_user_id", self.user_id)
        self.send(msg_id, cls(**fields))

    def answer(self, msg_id, cls, **fields):
        """Sends a request and returns the code of its answer."""
        self.request(msg_id, cls, **fields)
        return self.expect(msg_id + 1).error_code

    def sync(self):
        """Returns once everything the service sent before now has arrived:
        the service handles in order, so a keep-alive answer comes last."""
        self.send(11, PROTO.common.KeepAliveReq(req_id=self.user_id, current_time_req=0, current_time_res=0))
        return self.expect(12)

    def ids_since(self, mark):
        return [m for m, _ in self.seen[mark:]]
