"""Loopback login and room servers for tests and the demo.

Login server: hello with a server random; login by password (126), web ticket
(127) and as a guest (145), each checked against its check code; the answer
(128, or 146 for a guest) carries the user record enciphered with AES-128-ECB
(a pad-count byte, then zero-padded blocks), Base64-encoded.

Room server: a stateful stand-in for the classroom server. Hello; enter (200)
checked against the session of the login and its check code, a classroom
password asked for (438) and checked (271/272); after a good entry the
classroom information (208), the participant list (211), the document list
(241), the special lists (311) and the lesson information (340). Every request
N is answered with N + 1 (200 on success) where the message catalogue has an
answer, and its outcome relayed as N + 2. The service keeps per classroom the
participants (role, media, hand-up, feedback, devices), the documents and
pages, the whiteboard holder, view, shared address, lock, password, the black
and forbid-chat lists, the class status and times, and charges the students
of paid classrooms. Roles on the wire: 1 student, 2 teacher, 3 platform
administrator, 5 classroom administrator, 9 guest, given by the classroom.

Control port (loopback, one command per line, one JSON line back):
  state ROOM              the live state of a classroom (with the ratings it was given)
  clock [+SECONDS]        the server clock, moved forward first when asked
                          (charges and trial ends that fall due are applied)
  balance USER            the money balance the service keeps for a user
  send USER ID JSON       sends message ID with the body given as JSON
                          fields to USER's room connection
  flood USER ID N JSON    the same message N times in one write (a burst
                          of notices)
  received USER           the ids of the last messages read from USER's
                          room connection, oldest first
  refuse ID CODE [N]      the next room request ID (the next N of them), from
                          anybody, is refused with CODE (as a service
                          refuses what it will not take); ID 10, the hello,
                          refuses the next room connections in their greeting,
                          ID 200 their enter requests
  login-fault FAULT       the next login connection goes wrong: "close"
                          ends it at once, without a greeting; "garbage"
                          greets it with a message that does not decode
  kick-waiting USER TYPE  USER, whose entry waits for a classroom's
                          password, is put out with kick TYPE (the notice,
                          then the connection closes) before he is in

Accounts and classrooms come from a JSON data file (default: accounts.json
beside this file). Beside the ClassRoomInfo fields a classroom names its
"platform_admins" and "classroom_admins", its "black_list" and
"forbid_chat_list", "plan_start_offset"/"plan_end_offset" in seconds from
the service's start, and "present_students": a number of students listed as
present from the start without a program of their own; an account may list the classrooms it "bought" and the
trial minutes it used per classroom ("trial_used").

Rules: only the teacher starts (when the planned start is less than the start
margin away) and ends the class, grants the whiteboard, makes others speak,
changes the lists and sets the password; administrators lock and unlock, and
take the whiteboard back to the teacher; document 0 is the empty whiteboard;
no message longer than 16384 bytes is read or sent (long lists go in parts);
documents and page turns come from the board holder with full control (3),
drawings also from a pen holder (2). Money is in ten-thousandths of a yuan and
prices are per hour: in class a per-hour classroom charges its students each
minute its teacher is there, after a class ended with counselling the speaking students pay the
counselling rate; every charge is a 335 notice, and a student who cannot pay
the next minute is kicked (5 at entry, 8 later). A student who did not buy a
per-lesson classroom with a trial is kicked (13) when the trial is used up; a
guest in a paid classroom (14) and anyone but the teacher and administrators
in a locked one (3) are kept out; entering again ends the older connection (6).
Listens on 127.0.0.1 only and stops after --max-seconds. The room server's
behaviour is room_service.py, its live records room_state.py, the control
port room_control.py.

Run: /usr/bin/python3 tools/devserver/login_room_server.py [--login-port P]
     [--room-port P] [--control-port P] [--data FILE] [--server-random N]
     [--max-seconds S]
The first line on standard output is
"login_room login=PORT room=PORT control=PORT".
"""

import argparse
import base64
import collections
import hashlib
import json
import os
import random
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lumora_proto  # noqa: E402
from room_control import ControlServer  # noqa: E402
from room_service import RoomService  # noqa: E402
from room_state import (ERR_AUTH, ERR_INVALID_ACCOUNT, ERR_NO_ACCOUNT, ERR_PASSWORD, GUEST_LOGIN,  # noqa: E402
                        GUEST_LOGIN_RES, HELLO, LOGIN_RES, OK, PASSWORD_LOGIN, TICKET_LOGIN, Clock, Room, md5_hex)


def aes_encipher(key16, plain):
    """Pad-count byte, then the zero-padded 16-byte blocks enciphered one by one."""
    pad = (16 - len(plain) % 16) % 16
    res = subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key16.hex()],
                         input=plain + b"\0" * pad, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True)
    return bytes([pad]) + res.stdout


class Conn:
    """One client connection; writes are serialised by its lock."""

    def __init__(self, sock, server_random):
        self.sock = sock
        self.server_random = server_random
        self.lock = threading.Lock()
        self.user_id = 0
        self.classroom_id = 0
        self.pending_enter = None  # an enter request waiting for the classroom password
        self.received = collections.deque(maxlen=4096)  # the ids of the messages read from it, in order
        self.closed = False

    def send(self, data):
        with self.lock:
            if self.closed:
                return
            try:
                self.sock.sendall(data)
            except OSError:
                self.closed = True

    def close(self):
        with self.lock:
            if self.closed:
                return
            self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class State:
    """Accounts, sessions and classrooms, shared by all servers under one lock.
    Every room request is handled whole under the lock, so every participant
    sees the notices in the same order."""

    def __init__(self, proto, data, server_random, log):
        self.proto = proto
        self.lock = threading.RLock()
        self.clock = Clock()
        self.accounts = {a["logname"]: a for a in data["accounts"]}
        self.by_id = {a["user_id"]: a for a in data["accounts"]}
        self.balances = {a["user_id"]: a.get("money_balance", 0) for a in data["accounts"]}
        start = self.clock.now()
        self.rooms = {c["classroom_id"]: Room(c, start) for c in data["classrooms"]}
        self.guest_digest = data["guest_digest"]
        self.server_random = server_random
        self.sessions = {}  # user_id -> (session_key, account)
        self.next_guest = 900000
        self.log = log
        # request id -> [the code the next such requests are refused with,
        # how many more] (the control port's "refuse")
        self.refusals = {}
        # what goes wrong with the next login connections (the control
        # port's "login-fault"), first asked first served
        self.login_faults = collections.deque()
        # user_id -> the room connection whose entry waits for the password
        self.password_waits = {}

    def take_refusal(self, msg_id):
        """The code the control port asked this request to be refused with,
        or None; counts it."""
        refusal = self.refusals.get(msg_id)
        if refusal is None:
            return None
        refusal[1] -= 1
        if refusal[1] <= 0:
            del self.refusals[msg_id]
        return refusal[0]

    def new_server_random(self):
        if self.server_random is not None:
            return self.server_random
        return random.getrandbits(63)


# --- login -----------------------------------------------------------------

class LoginService:
    def __init__(self, state):
        self.s = state
        self.p = state.proto

    def hello(self, conn):
        with self.s.lock:
            fault = self.s.login_faults.popleft() if self.s.login_faults else None
        if fault == "close":
            self.s.log("login: connection closed at once, as the control port asked")
            conn.close()
            return
        body = self.p.common.HelloNotify(error_code=OK, error_text="", server_random=conn.server_random,
                                         server_time=self.s.clock.now())
        data = self.p.encode(HELLO, body)
        if fault == "garbage":
            # the greeting's head, then a field whose length is negative
            self.s.log("login: greeted with garbage, as the control port asked")
            garbage = bytes([0x0b, 0x7f, 0xff]) + b"\xee" * 29
            data = lumora_proto.HEAD.pack(lumora_proto.HEAD_SIZE + len(garbage), 0, HELLO, 0, 0) + garbage
        conn.send(data)

    def handle(self, conn, msg_id, body):
        if msg_id == PASSWORD_LOGIN:
            self.password_login(conn, body)
        elif msg_id == TICKET_LOGIN:
            self.ticket_login(conn, body)
        elif msg_id == GUEST_LOGIN:
            self.guest_login(conn, body)
        else:
            self.s.log("login: ignored message %d" % msg_id)

    def refuse(self, conn, res_id, code):
        conn.send(self.p.encode(res_id, self.p.login.ClientLoginRes(error_code=code, error_text="")))

    def password_login(self, conn, req):
        acc = self.s.accounts.get(req.logname)
        if acc is None:
            return self.refuse(conn, LOGIN_RES, ERR_NO_ACCOUNT)
        digest = md5_hex(acc["password"].encode("utf-8"))
        rec = self.p.login.ClientPasswordLoginReqCheckCode(
            logname=req.logname, password=digest, client_random=req.client_random or 0,
            server_random=conn.server_random)
        if md5_hex(lumora_proto.record_bytes(rec)) != req.check_code:
            return self.refuse(conn, LOGIN_RES, ERR_PASSWORD)
        self.accept(conn, LOGIN_RES, acc, digest.encode("ascii")[:16])

    def ticket_login(self, conn, req):
        acc = self.s.by_id.get(req.user_id)
        if acc is None or not acc.get("web_ticket") or acc["web_ticket"] != req.web_ticket:
            return self.refuse(conn, LOGIN_RES, ERR_INVALID_ACCOUNT)
        rec = self.p.login.ClientWebTicketLoginReqCheckCode(
            user_id=req.user_id, web_ticket=req.web_ticket, client_random=req.client_random or 0,
            server_random=conn.server_random)
        if md5_hex(lumora_proto.record_bytes(rec)) != req.check_code:
            return self.refuse(conn, LOGIN_RES, ERR_AUTH)
        self.accept(conn, LOGIN_RES, acc, hashlib.md5(req.web_ticket.encode("utf-8")).digest())

    def guest_login(self, conn, req):
        rec = self.p.login.ClientTempUserLoginReq(client_random=req.client_random or 0, client_mac="",
                                                  client_version="", check_code="")
        if md5_hex(lumora_proto.record_bytes(rec)) != req.check_code:
            return self.refuse(conn, GUEST_LOGIN_RES, ERR_AUTH)
        with self.s.lock:
            self.s.next_guest += 1
            uid = self.s.next_guest
        acc = {"user_id": uid, "logname": "guest%d" % uid, "user_name": "游客%d" % uid,
               "rolelist": "guest", "avatar_url": "", "money_balance": 0,
               "score_balance": 0, "guest": True}
        self.accept(conn, GUEST_LOGIN_RES, acc, self.s.guest_digest.encode("ascii")[:16])

    def accept(self, conn, res_id, acc, key16):
        session_key = "%032x" % random.getrandbits(128)
        with self.s.lock:
            self.s.sessions[acc["user_id"]] = (session_key, acc)
            self.s.balances.setdefault(acc["user_id"], acc.get("money_balance", 0))
            money = self.s.balances[acc["user_id"]]
        info = self.p.login.ClientLoginResUserInfo(
            user_id=acc["user_id"], user_name=acc["user_name"], avatar_url=acc.get("avatar_url", ""),
            user_rolelist=acc.get("rolelist", ""), session_key=session_key, client_ip="127.0.0.1",
            money_balance=money, score_balance=acc.get("score_balance", 0))
        sealed = aes_encipher(key16, lumora_proto.record_bytes(info))
        res = self.p.login.ClientLoginRes(
            error_code=OK, error_text="", user_info=base64.b64encode(sealed).decode("ascii"),
            login_ticket="lt-%d" % acc["user_id"], web_ticket=acc.get("web_ticket", ""),
            check_code=md5_hex(session_key.encode("ascii")))
        conn.send(self.p.encode(res_id, res))
        self.s.log("login: user %d logged in" % acc["user_id"])


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, service, state):
        self.service = service
        self.state = state
        super().__init__(("127.0.0.1", port), Handler)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        srv = self.server
        # Several small answers in a row must not wait for the peer's delayed ACK.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # A peer that stops reading must not hold up the others: its writes
        # give up after five seconds and its connection counts as closed.
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, struct.pack("ll", 5, 0))
        conn = Conn(self.request, srv.state.new_server_random())
        srv.service.hello(conn)
        try:
            # Reads on after a failed write: a client that closes right after
            # its last request (a leave) resets the connection when our
            # answers reach it, and what it sent before must still be served.
            while True:
                got = lumora_proto.read_message(self.request)
                if got is None:
                    break
                msg_id, data = got
                body = srv.state.proto.decode(msg_id, data)
                if body is None:
                    srv.state.log("message %d does not decode" % msg_id)
                    continue
                srv.service.handle(conn, msg_id, body)
        except OSError:
            pass
        finally:
            if isinstance(srv.service, RoomService):
                srv.service.lost(conn)
            conn.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--login-port", type=int, default=0)
    ap.add_argument("--room-port", type=int, default=0)
    ap.add_argument("--control-port", type=int, default=0)
    ap.add_argument("--data", default=os.path.join(here, "accounts.json"))
    ap.add_argument("--schema", default=lumora_proto.DEFAULT_SCHEMA)
    ap.add_argument("--thrift", default="thrift")
    ap.add_argument("--server-random", type=lambda s: int(s, 0), default=None,
                    help="the server random of every hello (default: a new one per connection)")
    for service in ("video", "audio", "image", "screenshot"):
        ap.add_argument("--%s-port" % service, type=int, default=None,
                        help="the %s service port every classroom announces" % service)
    ap.add_argument("--max-seconds", type=float, default=600.0)
    ap.add_argument("--log", default="", help="file for a line per event (default: none)")
    args = ap.parse_args()

    with open(args.data, encoding="utf-8") as f:
        data = json.load(f)
    proto = lumora_proto.Protocol(args.schema, args.thrift)
    # SIGTERM and SIGINT are taken by the wait at the end, not by a handler:
    # a handler that sets an Event runs in this thread, which may just then
    # hold that Event's lock inside its own wait, and waits for itself for
    # ever. Blocked before any thread starts, so every thread inherits the
    # mask and a signal that comes early is kept for the wait.
    stops = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stops)
    log_file = open(args.log, "a", encoding="utf-8") if args.log else None
    log_lock = threading.Lock()

    def log(line):
        if log_file is not None:
            with log_lock:
                log_file.write(line + "\n")
                log_file.flush()

    for room in data["classrooms"]:
        for service in ("video", "audio", "image", "screenshot"):
            port = getattr(args, "%s_port" % service)
            if port is not None:
                room["%s_service_ip" % service] = "127.0.0.1"
                room["%s_service_port" % service] = port
    state = State(proto, data, args.server_random, log)
    login = Server(args.login_port, LoginService(state), state)
    service = RoomService(state)
    room = Server(args.room_port, service, state)
    control = ControlServer(args.control_port, service)
    servers = (login, room, control)
    for s in servers:
        threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    print("login_room login=%d room=%d control=%d" % (login.server_address[1], room.server_address[1],
                                                      control.server_address[1]), flush=True)

    stop = threading.Event()

    def charge():
        # Charges and trial ends fall due with the clock, once a second.
        while not stop.wait(1.0):
            service.bill_all()

    threading.Thread(target=charge, daemon=True).start()
    signal.sigtimedwait(stops, args.max_seconds)
    stop.set()
    for s in servers:
        s.shutdown()
        s.server_close()
    proto.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
