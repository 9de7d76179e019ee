"""Loopback login and room servers for tests and the demo.

Login server: hello with a server random; login by password (126), web ticket
(127) and as a guest (145), each checked against its check code; the answer
(128, or 146 for a guest) carries the user record enciphered with AES-128-ECB
(a pad-count byte, then zero-padded blocks), Base64-encoded.

Room server: hello; enter (200) checked against the session of the login and
its check code; after a successful enter the classroom information (208), the
participant list (211), the document list (241) and the special lists (311);
keep-alive 11 answered with 12; every other request answered and broadcast as
the message catalogue pairs them (request N, answer N + 1, notification N + 2).
A kicked participant's connection is closed after the notification.

Accounts and classrooms come from a JSON data file (default: accounts.json
beside this file). Listens on 127.0.0.1 only and stops after --max-seconds.

Run: /usr/bin/python3 tools/devserver/login_room_server.py [--login-port P]
     [--room-port P] [--data FILE] [--server-random N] [--max-seconds S]
The first line on standard output is "login_room login=PORT room=PORT".
"""

import argparse
import base64
import hashlib
import json
import os
import random
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lumora_proto  # noqa: E402

OK = 200
ERR_NO_ACCOUNT = 402
ERR_PASSWORD = 403
ERR_INVALID_ACCOUNT = 408
ERR_BAD_CLASSROOM = 422
ERR_AUTH = 425
ERR_NO_PERMISSION = 427
ERR_USER_LIMIT = 431
ERR_ROOM_PASSWORD_NEEDED = 438
ERR_ROOM_PASSWORD = 439
ERR_BLACK_LIST = 442
ERR_BAD_REQUEST = 490

HELLO = 10
KEEPALIVE_REQ = 11
KEEPALIVE_RES = 12
PASSWORD_LOGIN = 126
TICKET_LOGIN = 127
LOGIN_RES = 128
GUEST_LOGIN = 145
GUEST_LOGIN_RES = 146
ENTER_REQ = 200
LEAVE_REQ = 203
KICK_REQ = 212


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def aes_encipher(key16, plain):
    """Pad-count byte, then the zero-padded 16-byte blocks enciphered one by one."""
    pad = (16 - len(plain) % 16) % 16
    res = subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key16.hex()],
                         input=plain + b"\0" * pad, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True)
    return bytes([pad]) + res.stdout


def sign_extend_low32(v):
    low = v & 0xFFFFFFFF
    return low - (1 << 32) if low & 0x80000000 else low


class Conn:
    """One client connection; writes are serialised by its lock."""

    def __init__(self, sock, server_random):
        self.sock = sock
        self.server_random = server_random
        self.lock = threading.Lock()
        self.user_id = 0
        self.classroom_id = 0
        self.closed = False

    def send(self, data):
        with self.lock:
            self.send_locked(data)

    def send_locked(self, data):
        """send() for a caller that holds the lock already."""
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
    """Accounts, sessions and classrooms, shared by both servers under one lock."""

    def __init__(self, proto, data, server_random, log):
        self.proto = proto
        self.lock = threading.Lock()
        self.accounts = {a["logname"]: a for a in data["accounts"]}
        self.by_id = {a["user_id"]: a for a in data["accounts"]}
        self.classrooms = {c["classroom_id"]: c for c in data["classrooms"]}
        self.guest_digest = data["guest_digest"]
        self.server_random = server_random
        self.sessions = {}  # user_id -> (session_key, account)
        self.members = {}  # classroom_id -> {user_id: (Conn, room UserInfo)}
        self.next_guest = 900000
        self.log = log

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
        body = self.p.common.HelloNotify(error_code=OK, error_text="", server_random=conn.server_random,
                                         server_time=int(time.time()))
        conn.send(self.p.encode(HELLO, body))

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
               "role_type": 3, "rolelist": "guest", "avatar_url": "", "money_balance": 0,
               "score_balance": 0}
        self.accept(conn, GUEST_LOGIN_RES, acc, self.s.guest_digest.encode("ascii")[:16])

    def accept(self, conn, res_id, acc, key16):
        session_key = "%032x" % random.getrandbits(128)
        with self.s.lock:
            self.s.sessions[acc["user_id"]] = (session_key, acc)
        info = self.p.login.ClientLoginResUserInfo(
            user_id=acc["user_id"], user_name=acc["user_name"], avatar_url=acc.get("avatar_url", ""),
            user_rolelist=acc.get("rolelist", ""), session_key=session_key, client_ip="127.0.0.1",
            money_balance=acc.get("money_balance", 0), score_balance=acc.get("score_balance", 0))
        sealed = aes_encipher(key16, lumora_proto.record_bytes(info))
        res = self.p.login.ClientLoginRes(
            error_code=OK, error_text="", user_info=base64.b64encode(sealed).decode("ascii"),
            login_ticket="lt-%d" % acc["user_id"], web_ticket=acc.get("web_ticket", ""),
            check_code=md5_hex(session_key.encode("ascii")))
        conn.send(self.p.encode(res_id, res))
        self.s.log("login: user %d logged in" % acc["user_id"])


# --- room ------------------------------------------------------------------

class RoomService:
    def __init__(self, state):
        self.s = state
        self.p = state.proto
        self.own = {
            KEEPALIVE_REQ: self.keepalive, ENTER_REQ: self.enter, LEAVE_REQ: self.leave,
            206: self.get_info, 209: self.get_users, 239: self.get_documents,
            248: self.get_page, 260: self.get_draws, 271: self.check_password,
            309: self.get_special, 273: self.start_end_class, 276: self.start_end_class,
            KICK_REQ: self.kick, 218: self.media, 341: self.force_media, 342: self.force_media_res,
            344: self.lock_room, 347: self.lock_room,
        }

    def hello(self, conn):
        body = self.p.common.HelloNotify(error_code=OK, error_text="", server_random=conn.server_random,
                                         server_time=int(time.time()))
        conn.send(self.p.encode(HELLO, body))

    def handle(self, conn, msg_id, body):
        fn = self.own.get(msg_id)
        if fn is not None:
            return fn(conn, msg_id, body)
        if conn.classroom_id == 0:
            self.s.log("room: message %d before entering" % msg_id)
            return
        self.exchange(conn, msg_id, body)

    def exchange(self, conn, msg_id, body):
        """Answer N + 1 to the asker and notification N + 2 to the classroom, as
        far as the catalogue has them."""
        msgs = self.p.messages
        res = msgs.get(msg_id + 1)
        if res and res["kind"] == "answer" and res["direction"] != "to server":
            conn.send(self.p.encode(msg_id + 1, self.answer(res["body"], OK, conn)))
        note = msgs.get(msg_id + 2)
        if note and note["kind"] == "notification":
            self.broadcast(conn.classroom_id, msg_id + 2, self.notification(note["body"], msg_id, body, conn))

    def answer(self, cls, code, conn):
        if cls is self.p.room.CommonErrorRes:
            return cls(error_code=code, error_text="")
        return cls(error_code=code, error_text="", classroom_id=conn.classroom_id,
                   from_user_id=conn.user_id, server_current_time=int(time.time()))

    def notification(self, cls, req_id, body, conn):
        if isinstance(body, cls):
            return body
        if cls is self.p.room.CommonNotify:
            return cls(classroom_id=conn.classroom_id, from_user_id=conn.user_id)
        if cls is self.p.room.RemoveDocumentNotify:
            room = self.s.classrooms[conn.classroom_id]
            with self.s.lock:
                room["documents"] = [d for d in room.get("documents", []) if d["document_id"] != body.document_id]
            return cls(classroom_id=conn.classroom_id, from_user_id=conn.user_id, document_id=body.document_id,
                       current_document_id=0)
        return cls()

    def members(self, classroom_id):
        with self.s.lock:
            return list(self.s.members.get(classroom_id, {}).values())

    def broadcast(self, classroom_id, msg_id, body):
        data = self.p.encode(msg_id, body)
        for member_conn, _ in self.members(classroom_id):
            member_conn.send(data)

    def room_user(self, acc, media_state):
        return self.p.room.UserInfo(
            user_id=acc["user_id"], user_name=acc["user_name"], role_type=acc.get("role_type", 2),
            avatar_url=acc.get("avatar_url", ""), handup_flag=False, hide_flag=False,
            media_status=media_state or 0, status=0, feedback_time=0, feedback_result=0,
            counselling_flag=False)

    def keepalive(self, conn, _id, req):
        res = self.p.common.KeepAliveReq(req_id=req.req_id or 0, current_time_req=req.current_time_req or 0,
                                         current_time_res=int(time.time() * 1000))
        conn.send(self.p.encode(KEEPALIVE_RES, res))

    def enter_code(self, conn, req):
        """The result code of an enter request, and the account on success."""
        with self.s.lock:
            session = self.s.sessions.get(req.from_user_id)
        if session is None:
            return ERR_AUTH, None
        session_key, acc = session
        rec = self.p.room.EnterClassroomReqCheckCode(
            from_user_id=req.from_user_id, session_key=session_key, client_random=req.client_random or 0,
            server_random=sign_extend_low32(conn.server_random))
        if md5_hex(lumora_proto.record_bytes(rec)) != req.check_code:
            return ERR_AUTH, None
        room = self.s.classrooms.get(req.classroom_id)
        if room is None:
            return ERR_BAD_CLASSROOM, None
        if req.from_user_id in room.get("black_list", []):
            return ERR_BLACK_LIST, None
        if room.get("password"):
            if not req.password:
                return ERR_ROOM_PASSWORD_NEEDED, None
            if req.password != room["password"]:
                return ERR_ROOM_PASSWORD, None
        with self.s.lock:
            if len(self.s.members.get(req.classroom_id, {})) >= room.get("max_user_count", 100):
                return ERR_USER_LIMIT, None
        return OK, acc

    def enter(self, conn, _id, req):
        code, acc = self.enter_code(conn, req)
        answer = self.p.encode(201, self.p.room.CommonErrorRes(error_code=code, error_text=""))
        if code != OK:
            conn.send(answer)
            self.s.log("room: enter refused with %d" % code)
            return
        user = self.room_user(acc, req.media_state)
        # A participant that has the answer is in the classroom: it joins
        # before the answer leaves, and its write lock keeps any broadcast
        # that already sees it behind the answer.
        with conn.lock:
            with self.s.lock:
                room_members = self.s.members.setdefault(req.classroom_id, {})
                before = list(room_members.values())
                old = room_members.get(acc["user_id"])
                room_members[acc["user_id"]] = (conn, user)
                conn.user_id = acc["user_id"]
                conn.classroom_id = req.classroom_id
            conn.send_locked(answer)
        note = self.p.encode(202, self.p.room.EnterClassroomNotify(user_info=user))
        for member_conn, _ in before:
            member_conn.send(note)
        if old is not None and old[0] is not conn:
            old[0].close()
        self.get_info(conn, 206, None)
        self.get_users(conn, 209, None)
        self.get_documents(conn, 239, None)
        self.get_special(conn, 309, None)
        self.s.log("room: user %d entered %d" % (conn.user_id, conn.classroom_id))

    def drop_member(self, conn):
        with self.s.lock:
            room_members = self.s.members.get(conn.classroom_id, {})
            entry = room_members.get(conn.user_id)
            if entry is not None and entry[0] is conn:
                del room_members[conn.user_id]
                return True
        return False

    def leave(self, conn, _id, req):
        if conn.classroom_id == 0:
            return
        conn.send(self.p.encode(204, self.p.room.CommonErrorRes(error_code=OK, error_text="")))
        if self.drop_member(conn):
            note = self.p.room.LeaveClassroomReq(classroom_id=conn.classroom_id, from_user_id=conn.user_id,
                                                 page_image_download_list=[])
            self.broadcast(conn.classroom_id, 205, note)
        self.s.log("room: user %d left %d" % (conn.user_id, conn.classroom_id))
        conn.classroom_id = 0

    def lost(self, conn):
        if conn.classroom_id != 0 and self.drop_member(conn):
            note = self.p.room.LeaveClassroomReq(classroom_id=conn.classroom_id, from_user_id=conn.user_id,
                                                 page_image_download_list=[])
            self.broadcast(conn.classroom_id, 205, note)

    def room_info(self, room):
        r = self.p.room
        info = r.ClassRoomInfo()
        for field in info.thrift_spec[1:]:
            if field is None:
                continue
            name, ttype = field[2], field[1]
            default = "" if ttype == 11 else 0
            setattr(info, name, room.get(name, default))
        info.online_user_count = len(self.members(room["classroom_id"]))
        info.document_count = len(room.get("documents", []))
        return info

    def get_info(self, conn, _id, _req):
        room = self.s.classrooms.get(conn.classroom_id)
        if room is None:
            return
        conn.send(self.p.encode(208, self.p.room.GetClassroomInfoNotify(classroom_info=self.room_info(room))))

    def get_users(self, conn, _id, _req):
        users = [u for _, u in self.members(conn.classroom_id)]
        conn.send(self.p.encode(211, self.p.room.GetUserListNotify(user_list=users)))

    def get_documents(self, conn, _id, _req):
        room = self.s.classrooms.get(conn.classroom_id, {})
        docs = [self.p.room.DocumentInfo(**d) for d in room.get("documents", [])]
        conn.send(self.p.encode(241, self.p.room.GetDocumentListNotiy(document_list=docs)))

    def get_special(self, conn, _id, _req):
        room = self.s.classrooms.get(conn.classroom_id, {})
        entries = []
        for list_type, key in ((1, "black_list"), (2, "forbid_chat_list")):
            for uid in room.get(key, []):
                acc = self.s.by_id.get(uid, {})
                entries.append(self.p.room.SpecialUser(user_id=uid, user_name=acc.get("user_name", ""),
                                                       list_type=list_type))
        conn.send(self.p.encode(311, self.p.room.GetSpecialListNotify(
            classroom_id=conn.classroom_id, from_user_id=conn.user_id, special_user_list=entries)))

    def get_page(self, conn, _id, req):
        conn.send(self.p.encode(249, self.p.room.CommonErrorRes(error_code=OK, error_text="")))
        page = self.p.room.DocumentPage(page_id=req.page_id, page_image_file="", next_page_image_file="")
        conn.send(self.p.encode(250, self.p.room.GetDocumentPageNotify(
            classroom_id=conn.classroom_id, from_user_id=conn.user_id, document_id=req.document_id, page=page)))

    def get_draws(self, conn, _id, req):
        conn.send(self.p.encode(261, self.p.room.CommonErrorRes(error_code=OK, error_text="")))
        conn.send(self.p.encode(262, self.p.room.GetPageDrawListNotify(
            document_id=req.document_id, page_id=req.page_id, page_draw_list=[])))

    def check_password(self, conn, _id, req):
        room = self.s.classrooms.get(req.classroom_id)
        code = ERR_BAD_CLASSROOM if room is None else (
            OK if room.get("password", "") == (req.password or "") else ERR_ROOM_PASSWORD)
        conn.send(self.p.encode(272, self.p.room.CommonErrorRes(error_code=code, error_text="")))

    def start_end_class(self, conn, msg_id, req):
        if conn.classroom_id == 0:
            return
        room = self.s.classrooms[conn.classroom_id]
        res = self.p.room.StartEndClassRes(
            error_code=OK, error_text="", classroom_id=conn.classroom_id, from_user_id=conn.user_id,
            server_current_time=int(time.time()), plan_start_time=room.get("plan_start_time", 0),
            plan_end_time=room.get("plan_end_time", 0))
        conn.send(self.p.encode(msg_id + 1, res))
        self.broadcast(conn.classroom_id, msg_id + 2, req)

    def kick(self, conn, _id, req):
        if conn.classroom_id == 0:
            return
        room = self.s.classrooms[conn.classroom_id]
        allowed = req.to_user_id == conn.user_id or conn.user_id == room.get("teacher_id")
        code = OK if allowed else ERR_NO_PERMISSION
        conn.send(self.p.encode(213, self.p.room.CommonErrorRes(error_code=code, error_text="")))
        if not allowed:
            return
        self.broadcast(conn.classroom_id, 214, req)
        with self.s.lock:
            entry = self.s.members.get(conn.classroom_id, {}).get(req.to_user_id)
        if entry is not None:
            victim = entry[0]
            self.drop_member(victim)
            victim.classroom_id = 0
            victim.close()

    def media(self, conn, msg_id, req):
        """Answered and broadcast like any request; the server then asks the
        target to subscribe (221) and tells the asker (222)."""
        if conn.classroom_id == 0:
            return
        self.exchange(conn, msg_id, req)
        with self.s.lock:
            entry = self.s.members.get(conn.classroom_id, {}).get(req.to_user_id)
        ask = self.p.room.ProcessMediaReq(classroom_id=conn.classroom_id, from_user_id=conn.user_id,
                                          to_user_id=req.to_user_id)
        if entry is not None:
            entry[0].send(self.p.encode(221, ask))
        res = self.p.room.ProcessMediaRes(classroom_id=conn.classroom_id, from_user_id=conn.user_id,
                                          to_user_id=req.to_user_id, result=0)
        conn.send(self.p.encode(222, res))

    def force_media(self, conn, _id, req):
        with self.s.lock:
            entry = self.s.members.get(conn.classroom_id, {}).get(req.to_user_id)
        if entry is not None:
            entry[0].send(self.p.encode(341, req))

    def force_media_res(self, conn, _id, res):
        if conn.classroom_id != 0:
            self.broadcast(conn.classroom_id, 343, res)

    def lock_room(self, conn, msg_id, req):
        if conn.classroom_id != 0:
            self.broadcast(conn.classroom_id, msg_id + 2, req)


# --- sockets ---------------------------------------------------------------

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
    room = Server(args.room_port, RoomService(state), state)
    for s in (login, room):
        threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    print("login_room login=%d room=%d" % (login.server_address[1], room.server_address[1]), flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait(args.max_seconds)
    for s in (login, room):
        s.shutdown()
        s.server_close()
    proto.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
