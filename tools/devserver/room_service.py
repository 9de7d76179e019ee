"""The room server's behaviour: every request checked against its sender and
the classroom's rules, answered, relayed and applied to the live state, and
the charges of paid classrooms."""

import json
import struct

import lumora_proto
from room_state import (
    ADMINS, BOARD_FULL, BOARD_PEN, BOARD_TEACHER, CHECK_PASSWORD_REQ, ENTER_REQ, ERR_AUTH, ERR_BAD_CLASSROOM,
    ERR_BAD_REQUEST, ERR_BAD_USER, ERR_BLACK_LIST, ERR_NO_DOCUMENT, ERR_NO_PAGE, ERR_NO_PERMISSION,
    ERR_ROOM_NOT_STARTED,
    ERR_ROOM_PASSWORD, ERR_ROOM_PASSWORD_NEEDED, ERR_USER_LIMIT, HELLO, KEEPALIVE_REQ, KEEPALIVE_RES,
    KICK_BALANCE_USED_UP, KICK_BLACK_LIST, KICK_ELSEWHERE, KICK_GUEST, KICK_LOCKED, KICK_NO_BALANCE,
    KICK_TRIAL_OVER, OK, PAY_FREE, PAY_PER_HOUR, PAY_PER_LESSON, ROLE_GUEST, ROLE_STUDENT, ROLE_TEACHER,
    STATUS_COUNSELLING, STATUS_ENDED, STATUS_IN_CLASS, Participant, md5_hex, sign_extend_low32)


class RoomService:
    def __init__(self, state):
        self.s = state
        self.p = state.proto
        self.handlers = {
            203: self.leave, 206: self.get_info, 209: self.get_users, 212: self.kick, 215: self.chat,
            218: self.media, 224: self.handup, 227: self.cancel_handup, 230: self.clear_handups,
            233: self.grant, 239: self.get_documents, 242: self.add_document, 245: self.remove_document,
            248: self.get_page, 251: self.change_page, 254: self.cursor, 257: self.scroll,
            260: self.get_draws, 263: self.add_draw, 266: self.clear_draws, 273: self.start_class,
            276: self.end_class, 279: self.switch_view, 282: self.share_browse, 285: self.settings,
            288: self.device_setting, 291: self.page_downloaded, 294: self.feedback,
            297: self.black_add, 300: self.black_remove, 303: self.forbid_add, 306: self.forbid_remove,
            309: self.get_special, 341: self.force_media, 342: self.force_media_res,
            344: self.lock_room, 347: self.unlock_room, 316: self.evaluate,
        }

    # --- plumbing ----------------------------------------------------------

    def now(self):
        return self.s.clock.now()

    def hello(self, conn):
        with self.s.lock:
            code = self.s.take_refusal(HELLO) or OK
        body = self.p.common.HelloNotify(error_code=code, error_text="", server_random=conn.server_random,
                                         server_time=self.now())
        conn.send(self.p.encode(HELLO, body))

    def send(self, conn, msg_id, body):
        data = self.p.encode(msg_id, body)
        if self.fits(msg_id, data):
            conn.send(data)

    def fits(self, msg_id, data):
        """A message longer than a peer accepts would only end its connection:
        it is logged and left out."""
        if len(data) <= lumora_proto.MAX_MESSAGE:
            return True
        self.s.log("room: message %d of %d bytes is longer than %d, not sent" %
                   (msg_id, len(data), lumora_proto.MAX_MESSAGE))
        return False

    def send_list(self, conn, msg_id, make, items):
        """A list notice in as many messages as it takes for each to fit: the
        client adds up the participants and documents of every part, and adds
        each page drawing as it comes."""
        for part in self.list_parts(msg_id, make, list(items)):
            conn.send(part)

    def list_parts(self, msg_id, make, items):
        data = self.p.encode(msg_id, make(items))
        if len(data) <= lumora_proto.MAX_MESSAGE or len(items) <= 1:
            return [data] if self.fits(msg_id, data) else []
        half = len(items) // 2
        return self.list_parts(msg_id, make, items[:half]) + self.list_parts(msg_id, make, items[half:])

    def answer(self, conn, req_id, code, now=None):
        """The answer N + 1 to request N, when the catalogue has one; `now` is
        the server time the request was decided at (read once, so the answer
        tells the same time the decision used)."""
        res = self.p.messages.get(req_id + 1)
        if res is None or res["kind"] != "answer" or res["direction"] != "to client":
            return
        cls = res["body"]
        if cls is self.p.room.CommonErrorRes:
            body = cls(error_code=code, error_text="")
        else:
            room = self.s.rooms.get(conn.classroom_id)
            body = cls(error_code=code, error_text="", classroom_id=conn.classroom_id,
                       from_user_id=conn.user_id, server_current_time=self.now() if now is None else now,
                       plan_start_time=room.plan_start if room else 0,
                       plan_end_time=room.plan_end if room else 0)
        self.send(conn, req_id + 1, body)

    def refuse(self, conn, req_id, code, why, now=None):
        self.s.log("room: request %d of user %d refused with %d: %s" % (req_id, conn.user_id, code, why))
        self.answer(conn, req_id, code, now)

    def broadcast(self, room, msg_id, body, only=None):
        data = self.p.encode(msg_id, body)
        if not self.fits(msg_id, data):
            return
        for p in list(room.participants.values()):
            if only is None or p.user_id in only:
                p.conn.send(data)

    def common_notify(self, room, user_id):
        return self.p.room.CommonNotify(classroom_id=room.id, from_user_id=user_id)

    def handle(self, conn, msg_id, body):
        with self.s.lock:
            conn.received.append(msg_id)
            try:
                self.handle_locked(conn, msg_id, body)
            except (TypeError, ValueError, AttributeError, KeyError, struct.error) as e:
                # A request missing a field it needs: refused, never fatal.
                self.s.log("room: request %d of user %d not served: %s" % (msg_id, conn.user_id, e))
                self.answer(conn, msg_id, ERR_BAD_REQUEST)

    def handle_locked(self, conn, msg_id, body):
        if msg_id == KEEPALIVE_REQ:
            return self.keepalive(conn, body)
        if msg_id == ENTER_REQ:
            return self.enter(conn, body)
        if msg_id == CHECK_PASSWORD_REQ:
            return self.check_password(conn, body)
        room = self.s.rooms.get(conn.classroom_id)
        if room is None or room.participants.get(conn.user_id, None) is None \
                or room.participants[conn.user_id].conn is not conn:
            self.s.log("room: message %d outside a classroom" % msg_id)
            return
        # A participant speaks for himself in his own classroom only.
        if getattr(body, "classroom_id", room.id) != room.id:
            return self.refuse(conn, msg_id, ERR_BAD_CLASSROOM, "classroom id %s" % body.classroom_id)
        if getattr(body, "from_user_id", conn.user_id) != conn.user_id:
            return self.refuse(conn, msg_id, ERR_BAD_USER, "sender id %s" % body.from_user_id)
        code = self.s.take_refusal(msg_id)
        if code is not None:
            return self.refuse(conn, msg_id, code, "as the control port asked")
        fn = self.handlers.get(msg_id)
        if fn is None:
            return self.relay(conn, room, msg_id, body)
        fn(conn, room, msg_id, body)

    def relay(self, conn, room, msg_id, body):
        """Answer 200 and relay the request as its notification, where the
        catalogue has them."""
        self.answer(conn, msg_id, OK)
        note = self.p.messages.get(msg_id + 2)
        if note and note["kind"] == "notification" and isinstance(body, note["body"]):
            self.broadcast(room, msg_id + 2, body)

    def permitted(self, conn, room, msg_id, allowed, why):
        if not allowed:
            self.refuse(conn, msg_id, ERR_NO_PERMISSION, why)
        return allowed

    def is_teacher(self, room, user_id):
        return user_id == room.teacher_id

    def is_admin(self, room, user_id):
        return room.role(user_id) in ADMINS

    def holds_board(self, room, user_id, optypes):
        return room.holder == user_id and room.optype in optypes

    # --- records -----------------------------------------------------------

    def user_info(self, p):
        return self.p.room.UserInfo(
            user_id=p.user_id, user_name=p.name, role_type=p.role, avatar_url=p.avatar_url,
            handup_flag=p.handup, hide_flag=False, media_status=p.media_status, status=0, feedback_time=0,
            feedback_result=p.feedback, counselling_flag=False, media_device_info=p.device)

    def room_info(self, room):
        info = self.p.room.ClassRoomInfo()
        for field in info.thrift_spec[1:]:
            if field is None:
                continue
            name, ttype = field[2], field[1]
            setattr(info, name, room.data.get(name, "" if ttype == 11 else 0))
        info.teacher_id = room.teacher_id
        info.online_user_count = len(room.participants)
        info.white_board_ower_id = room.holder
        info.white_board_optype = room.optype
        info.max_document_id = room.max_document_id
        info.document_count = len(room.documents)
        info.current_document_id = room.current_document_id
        info.classroom_status = room.status
        info.view_type = room.view_type
        info.sharebrowse_url = room.sharebrowse_url
        info.plan_start_time = room.plan_start
        info.plan_end_time = room.plan_end
        info.real_start_time = room.real_start
        info.real_end_time = room.real_end
        info.pay_type = room.pay_type
        info.counselling_price = room.counselling_price
        info.is_public_text = 1 if room.is_public else 0
        info.is_password = 1 if room.password else 0
        info.is_locked = 1 if room.locked else 0
        # Ports travel as 16-bit signed numbers: those above 32767 wrap.
        for service in ("video", "audio", "image", "screenshot"):
            name = "%s_service_port" % service
            port = getattr(info, name) & 0xFFFF
            setattr(info, name, port - 0x10000 if port > 0x7FFF else port)
        return info

    def document_info(self, room, doc):
        page = doc["pages"].get(doc["current_page"], {})
        following = doc["pages"].get(doc["current_page"] + 1, {})
        return self.p.room.DocumentInfo(
            owner_id=doc["owner_id"], document_id=doc["document_id"], document_file_path=doc["path"],
            page_count=doc["page_count"], current_page_id=doc["current_page"],
            current_page_imgage_file=page.get("image", ""), next_page_image_file=following.get("image", ""))

    def kick_notice(self, room, from_id, to_id, kick_type):
        return self.p.room.KickUserReq(classroom_id=room.id, from_user_id=from_id, to_user_id=to_id,
                                       kick_type=kick_type)

    # --- keep-alive, entering, leaving -------------------------------------

    def keepalive(self, conn, req):
        # The answer's time is on the scale of the hello's server_time: seconds.
        res = self.p.common.KeepAliveReq(req_id=req.req_id or 0, current_time_req=req.current_time_req or 0,
                                         current_time_res=self.now())
        self.send(conn, KEEPALIVE_RES, res)

    def enter_code(self, conn, req):
        """The result code of an enter request, and the account on success."""
        session = self.s.sessions.get(req.from_user_id)
        if session is None:
            return ERR_AUTH, None
        session_key, acc = session
        rec = self.p.room.EnterClassroomReqCheckCode(
            from_user_id=req.from_user_id, session_key=session_key, client_random=req.client_random or 0,
            server_random=sign_extend_low32(conn.server_random))
        if md5_hex(lumora_proto.record_bytes(rec)) != req.check_code:
            return ERR_AUTH, None
        room = self.s.rooms.get(req.classroom_id)
        if room is None:
            return ERR_BAD_CLASSROOM, None
        if req.from_user_id in room.black:
            return ERR_BLACK_LIST, None
        if len(room.participants) >= room.data.get("max_user_count", 100) \
                and req.from_user_id not in room.participants:
            return ERR_USER_LIMIT, None
        # The enter request's password field carries the web ticket, never
        # the classroom's password: a protected classroom always asks.
        if room.password:
            return ERR_ROOM_PASSWORD_NEEDED, acc
        return OK, acc

    def enter(self, conn, req):
        refused = self.s.take_refusal(ENTER_REQ)
        if refused is not None:
            self.s.log("room: enter refused with %d as the control port asked" % refused)
            return self.answer(conn, ENTER_REQ, refused)
        if conn.classroom_id:
            self.s.log("room: second enter on one connection")
            return self.answer(conn, ENTER_REQ, ERR_BAD_REQUEST)
        code, acc = self.enter_code(conn, req)
        if code == ERR_ROOM_PASSWORD_NEEDED:
            conn.pending_enter = (req, acc)
            self.s.password_waits[acc["user_id"]] = conn
        if code != OK:
            self.s.log("room: enter refused with %d" % code)
            return self.answer(conn, ENTER_REQ, code)
        self.answer(conn, ENTER_REQ, OK)
        self.admit(conn, req, acc)

    def check_password(self, conn, req):
        pending = conn.pending_enter
        if pending is None or req.classroom_id != pending[0].classroom_id \
                or req.from_user_id != pending[0].from_user_id:
            self.s.log("room: password check without an entry waiting for it")
            return self.answer(conn, CHECK_PASSWORD_REQ, ERR_BAD_REQUEST)
        room = self.s.rooms[pending[0].classroom_id]
        if (req.password or "") != room.password:
            self.s.log("room: wrong classroom password from user %d" % req.from_user_id)
            return self.answer(conn, CHECK_PASSWORD_REQ, ERR_ROOM_PASSWORD)
        conn.pending_enter = None
        self.answer(conn, CHECK_PASSWORD_REQ, OK)
        self.admit(conn, pending[0], pending[1])

    def kick_waiting(self, uid, kick_type):
        """Puts out a user whose entry waits for the classroom password: the
        kick notice, then the connection closes (the control port's
        "kick-waiting")."""
        conn = self.s.password_waits.pop(uid, None)
        if conn is None or conn.closed or conn.pending_enter is None:
            return {"error": "user %d waits for no classroom password" % uid}
        room = self.s.rooms[conn.pending_enter[0].classroom_id]
        self.send(conn, 214, self.kick_notice(room, 0, uid, kick_type))
        self.s.log("room: user %d put out of %d while asked for the password, kick type %d" % (uid, room.id, kick_type))
        conn.close()
        return {"ok": True}

    def admit(self, conn, req, acc):
        """The entry after a good enter answer: refusals by kick, or the
        participant joins and gets the classroom."""
        room = self.s.rooms[req.classroom_id]
        uid = acc["user_id"]
        role = room.role_of(acc)
        kick = 0
        if role == ROLE_GUEST and room.pay_type != PAY_FREE:
            kick = KICK_GUEST
        elif room.locked and role not in ADMINS + (ROLE_TEACHER,):
            kick = KICK_LOCKED
        elif role == ROLE_STUDENT and room.pay_type == PAY_PER_HOUR \
                and self.s.balances.get(uid, 0) < self.minute_price(room.data.get("time_price", 0)):
            kick = KICK_NO_BALANCE
        if kick:
            self.send(conn, 214, self.kick_notice(room, 0, uid, kick))
            self.s.log("room: user %d kept out of %d with kick type %d" % (uid, room.id, kick))
            conn.close()
            return
        old = room.participants.get(uid)
        if old is not None and old.conn is not conn:
            # Entering again elsewhere ends the older connection.
            self.send(old.conn, 214, self.kick_notice(room, 0, uid, KICK_ELSEWHERE))
            old.conn.classroom_id = 0
            old.conn.close()
        if uid == room.teacher_id and old is None:
            self.bill_room(room)  # the minutes without the teacher stay free
        p = Participant(conn, acc, role, req.media_state or 1)
        p.entered_at = self.now()
        if old is not None:
            p.downloads, p.charged_since = old.downloads, old.charged_since
            p.charged_minutes, p.charged_money = old.charged_minutes, old.charged_money
            p.billable_seconds, p.billed_to = old.billable_seconds, old.billed_to
            p.entered_at = old.entered_at
            p.handup, p.feedback = old.handup, old.feedback
        # A participant entering again keeps his place in the list.
        others = [q for q in room.participants.values() if q.user_id != uid]
        room.participants[uid] = p
        conn.user_id = uid
        conn.classroom_id = room.id
        note = self.p.encode(202, self.p.room.EnterClassroomNotify(user_info=self.user_info(p)))
        for other in others:
            other.conn.send(note)
        self.send(conn, 208, self.p.room.GetClassroomInfoNotify(classroom_info=self.room_info(room)))
        self.send_users(conn, room)
        self.send_documents(conn, room)
        self.send_special(conn, room, uid)
        self.send(conn, 340, self.p.room.UserLessonInfoNotity(
            classroom_id=room.id, from_user_id=uid, sum_test_duration=self.trial_used(acc, room),
            is_buy_order=1 if self.bought(acc, room) else 0, is_favorite=0))
        self.s.log("room: user %d entered %d as role %d with media state %d" % (uid, room.id, role, p.media_status))
        self.bill_room(room)

    def remove(self, room, p, pages):
        """Takes a participant out and tells the others, with the pages whose
        images it held."""
        if room.participants.get(p.user_id) is not p:
            return
        del room.participants[p.user_id]
        if p.user_id in room.handups:
            room.handups.remove(p.user_id)
        for doc_id, page_id in pages:
            doc = room.documents.get(doc_id)
            if doc is not None and page_id in doc["pages"]:
                page = doc["pages"][page_id]
                page["downloads"] = max(0, page["downloads"] - 1)
        if room.holder == p.user_id:
            room.holder, room.optype = room.teacher_id, BOARD_FULL
        p.conn.classroom_id = 0

    def page_list(self, pages):
        return [self.p.room.PageImageDownload(documnet_id=d, page_id=pg) for d, pg in pages]

    def leave(self, conn, room, msg_id, req):
        self.answer(conn, msg_id, OK)
        p = room.participants[conn.user_id]
        if p.user_id == room.teacher_id:
            self.bill_room(room)  # the minutes up to the teacher's leaving
        pages = [(e.documnet_id, e.page_id) for e in (req.page_image_download_list or [])]
        self.remove(room, p, pages)
        note = self.p.room.LeaveClassroomReq(classroom_id=room.id, from_user_id=p.user_id,
                                             page_image_download_list=self.page_list(pages))
        self.broadcast(room, 205, note)
        self.s.log("room: user %d left %d with pages [%s]" % (p.user_id, room.id,
                                                             ",".join("%d:%d" % page for page in pages)))

    def lost(self, conn):
        with self.s.lock:
            room = self.s.rooms.get(conn.classroom_id)
            if room is None:
                return
            p = room.participants.get(conn.user_id)
            if p is None or p.conn is not conn:
                return
            if p.user_id == room.teacher_id:
                self.bill_room(room)
            pages = list(p.downloads)
            self.remove(room, p, pages)
            note = self.p.room.LeaveClassroomReq(classroom_id=room.id, from_user_id=p.user_id,
                                                 page_image_download_list=self.page_list(pages))
            self.broadcast(room, 205, note)
            self.s.log("room: user %d lost from %d" % (p.user_id, room.id))

    def kick_out(self, room, from_id, to_id, kick_type):
        """The kick notice to everybody (the target too), then the target goes."""
        target = room.participants.get(to_id)
        self.broadcast(room, 214, self.kick_notice(room, from_id, to_id, kick_type))
        if target is not None:
            self.remove(room, target, [])
            target.conn.close()
        self.s.log("room: user %d kicked from %d with type %d" % (to_id, room.id, kick_type))

    # --- lists of the entry --------------------------------------------------

    def send_special(self, conn, room, uid):
        # The special lists end the entry at the client: they come in one
        # message, cut to what fits (the black list first).
        entries = [self.p.room.SpecialUser(user_id=u, user_name=self.name_of(u, n), list_type=1)
                   for u, n in room.black.items()]
        entries += [self.p.room.SpecialUser(user_id=u, user_name=self.name_of(u, n), list_type=2)
                    for u, n in room.forbid.items()]
        while True:
            body = self.p.room.GetSpecialListNotify(classroom_id=room.id, from_user_id=uid,
                                                    special_user_list=entries)
            if len(self.p.encode(311, body)) <= lumora_proto.MAX_MESSAGE or not entries:
                break
            entries = entries[:len(entries) * 9 // 10]
        self.send(conn, 311, body)

    def send_users(self, conn, room):
        self.send_list(conn, 211, lambda part: self.p.room.GetUserListNotify(user_list=part),
                       [self.user_info(q) for q in room.participants.values()])

    def send_documents(self, conn, room):
        self.send_list(conn, 241, lambda part: self.p.room.GetDocumentListNotiy(document_list=part),
                       [self.document_info(room, d) for d in room.documents.values()])

    def name_of(self, uid, given=""):
        return given or self.s.by_id.get(uid, {}).get("user_name", "")

    def get_info(self, conn, room, msg_id, _req):
        self.answer(conn, msg_id, OK)
        self.send(conn, 208, self.p.room.GetClassroomInfoNotify(classroom_info=self.room_info(room)))

    def get_users(self, conn, room, msg_id, _req):
        self.answer(conn, msg_id, OK)
        self.send_users(conn, room)

    def get_documents(self, conn, room, msg_id, _req):
        self.answer(conn, msg_id, OK)
        self.send_documents(conn, room)

    def get_special(self, conn, room, msg_id, _req):
        self.answer(conn, msg_id, OK)
        self.send_special(conn, room, conn.user_id)

    # --- participants --------------------------------------------------------

    def kick(self, conn, room, msg_id, req):
        uid = conn.user_id
        allowed = req.to_user_id == uid or self.is_teacher(room, uid) or self.is_admin(room, uid)
        if req.to_user_id == room.teacher_id and req.to_user_id != uid and not self.is_admin(room, uid):
            allowed = False
        if not self.permitted(conn, room, msg_id, allowed, "kick %d" % req.to_user_id):
            return
        self.answer(conn, msg_id, OK)
        self.kick_out(room, uid, req.to_user_id, req.kick_type)

    def chat(self, conn, room, msg_id, req):
        if conn.user_id in room.forbid:
            return self.refuse(conn, msg_id, ERR_NO_PERMISSION, "chat forbidden")
        self.answer(conn, msg_id, OK)
        text = req.chat_text or ""
        if isinstance(text, bytes):
            text = text.decode("utf-8", "replace")
        self.s.log("room: chat line of user %d in %d line(s): %s"
                   % (conn.user_id, len(text.splitlines()) or 1, json.dumps(text)))
        only = None if not req.to_user_id else {conn.user_id, req.to_user_id}
        self.broadcast(room, 217, req, only)

    def media(self, conn, room, msg_id, req):
        uid = conn.user_id
        manager = self.is_teacher(room, uid) or self.is_admin(room, uid)
        if not self.permitted(conn, room, msg_id, manager or req.to_user_id == uid,
                              "media of %d" % req.to_user_id):
            return
        target = room.participants.get(req.to_user_id)
        if target is not None:
            target.set_media(3 if req.action == 1 else 2, self.now())
            if req.media_device_info is not None:
                target.device = req.media_device_info
        self.relay(conn, room, msg_id, req)
        # The server then asks the target to subscribe and tells the asker.
        if target is not None:
            self.send(target.conn, 221, self.p.room.ProcessMediaReq(
                classroom_id=room.id, from_user_id=uid, to_user_id=req.to_user_id))
        self.send(conn, 222, self.p.room.ProcessMediaRes(classroom_id=room.id, from_user_id=uid,
                                                         to_user_id=req.to_user_id, result=0))

    def force_media(self, conn, room, msg_id, req):
        uid = conn.user_id
        if not self.is_teacher(room, uid):
            self.s.log("room: user %d may not force media" % uid)
            return
        target = room.participants.get(req.to_user_id)
        if target is not None:
            self.send(target.conn, 341, req)

    def force_media_res(self, conn, room, _id, res):
        p = room.participants[conn.user_id]
        if res.result is not None and res.result >= 0:
            p.set_media(3, self.now())
        if res.media_device_info is not None:
            p.device = res.media_device_info
        self.broadcast(room, 343, res)

    def handup(self, conn, room, msg_id, req):
        p = room.participants[conn.user_id]
        p.handup = True
        if p.user_id not in room.handups:
            room.handups.append(p.user_id)
        self.answer(conn, msg_id, OK)
        self.broadcast(room, 226, self.common_notify(room, p.user_id))

    def cancel_handup(self, conn, room, msg_id, req):
        p = room.participants[conn.user_id]
        p.handup = False
        if p.user_id in room.handups:
            room.handups.remove(p.user_id)
        self.answer(conn, msg_id, OK)
        self.broadcast(room, 229, self.common_notify(room, p.user_id))

    def clear_handups(self, conn, room, msg_id, req):
        uid = conn.user_id
        if not self.permitted(conn, room, msg_id, self.is_teacher(room, uid) or self.is_admin(room, uid),
                              "clear the hand-ups"):
            return
        room.handups = []
        for p in room.participants.values():
            p.handup = False
        self.answer(conn, msg_id, OK)
        self.broadcast(room, 232, self.common_notify(room, uid))

    def grant(self, conn, room, msg_id, req):
        # The teacher hands the board out and takes it back; an administrator
        # of the classroom or the platform may only take it back to the
        # teacher ("收回授权" of the participant list).
        uid = conn.user_id
        take_back = req.to_user_id == room.teacher_id or req.op_type == BOARD_TEACHER
        allowed = self.is_teacher(room, uid) or (self.is_admin(room, uid) and take_back)
        if not self.permitted(conn, room, msg_id, allowed, "grant the board"):
            return
        if req.op_type == BOARD_TEACHER:
            room.holder = room.teacher_id
        elif req.op_type in (BOARD_PEN, BOARD_FULL):
            if req.to_user_id not in room.participants:
                return self.refuse(conn, msg_id, ERR_BAD_USER, "grant to an absent user")
            room.holder = req.to_user_id
        else:
            return self.refuse(conn, msg_id, ERR_BAD_REQUEST, "op type %d" % req.op_type)
        room.optype = req.op_type
        self.relay(conn, room, msg_id, req)

    def feedback(self, conn, room, msg_id, req):
        room.participants[conn.user_id].feedback = req.feedback_result
        self.relay(conn, room, msg_id, req)

    def evaluate(self, conn, room, msg_id, req):
        """A participant's rating of the class: kept for the control port
        (the request has no answer)."""
        room.evaluations.append({
            "from_user_id": req.from_user_id, "to_user_id": req.to_user_id, "value": req.evaluate_value,
            "items": [req.evaluate_item1, req.evaluate_item2, req.evaluate_item3, req.evaluate_item4,
                      req.evaluate_item5],
            "content": req.evaluate_content})
        self.s.log("room: user %d rated the class of %d in %d with %d" % (req.from_user_id, req.to_user_id, room.id,
                                                                        req.evaluate_value))

    def device_setting(self, conn, room, msg_id, req):
        room.participants[conn.user_id].device = req.media_device_info
        self.relay(conn, room, msg_id, req)

    def special_change(self, conn, room, msg_id, req, table, add):
        if not self.permitted(conn, room, msg_id, self.is_teacher(room, conn.user_id), "change a list"):
            return False
        if add:
            table[req.to_user_id] = req.to_user_name or self.name_of(req.to_user_id)
        else:
            table.pop(req.to_user_id, None)
        self.relay(conn, room, msg_id, req)
        return True

    def black_add(self, conn, room, msg_id, req):
        if self.special_change(conn, room, msg_id, req, room.black, True) and req.to_user_id in room.participants:
            self.kick_out(room, conn.user_id, req.to_user_id, KICK_BLACK_LIST)

    def black_remove(self, conn, room, msg_id, req):
        self.special_change(conn, room, msg_id, req, room.black, False)

    def forbid_add(self, conn, room, msg_id, req):
        self.special_change(conn, room, msg_id, req, room.forbid, True)

    def forbid_remove(self, conn, room, msg_id, req):
        self.special_change(conn, room, msg_id, req, room.forbid, False)

    # --- documents and drawings --------------------------------------------

    def board_request(self, conn, room, msg_id, optypes):
        return self.permitted(conn, room, msg_id, self.holds_board(room, conn.user_id, optypes),
                              "the whiteboard is held by %d with %d" % (room.holder, room.optype))

    def document(self, conn, room, msg_id, doc_id):
        doc = room.whiteboard if doc_id == 0 else room.documents.get(doc_id)
        if doc is None:
            self.refuse(conn, msg_id, ERR_NO_DOCUMENT, "document %d" % doc_id)
        return doc

    def page(self, conn, room, msg_id, doc, page_id):
        """The page of a document, or None when the document has no such
        page (refused and kept nowhere): pages run from 1 to the page count,
        the empty whiteboard has its page 0 only."""
        first, last = (0, 0) if doc["document_id"] == 0 else (1, doc["page_count"])
        if not first <= page_id <= last:
            self.refuse(conn, msg_id, ERR_NO_PAGE, "page %d of document %d" % (page_id, doc["document_id"]))
            return None
        return room.page(doc, page_id)

    def add_document(self, conn, room, msg_id, req):
        if not self.board_request(conn, room, msg_id, (BOARD_FULL,)):
            return
        if req.document_id <= 0 or req.page_count <= 0 or not 1 <= req.current_page_id <= req.page_count:
            return self.refuse(conn, msg_id, ERR_BAD_REQUEST, "document %d of %d pages at page %d" %
                               (req.document_id, req.page_count, req.current_page_id))
        room.add_document(conn.user_id, req.document_id, req.document_file_path or "", req.page_count,
                          req.current_page_id, req.current_page_image_file or "", req.next_page_image_file or "")
        self.relay(conn, room, msg_id, req)

    def remove_document(self, conn, room, msg_id, req):
        if not self.board_request(conn, room, msg_id, (BOARD_FULL,)):
            return
        if req.document_id not in room.documents:
            return self.refuse(conn, msg_id, ERR_NO_DOCUMENT, "document %d" % req.document_id)
        del room.documents[req.document_id]
        if room.current_document_id == req.document_id:
            room.current_document_id = list(room.documents)[-1] if room.documents else 0
        self.answer(conn, msg_id, OK)
        self.broadcast(room, 247, self.p.room.RemoveDocumentNotify(
            classroom_id=room.id, from_user_id=conn.user_id, document_id=req.document_id,
            current_document_id=room.current_document_id))

    def get_page(self, conn, room, msg_id, req):
        doc = self.document(conn, room, msg_id, req.document_id)
        page = doc and self.page(conn, room, msg_id, doc, req.page_id)
        if page is None:
            return
        following = doc["pages"].get(req.page_id + 1, {})
        self.answer(conn, msg_id, OK)
        self.send(conn, 250, self.p.room.GetDocumentPageNotify(
            classroom_id=room.id, from_user_id=conn.user_id, document_id=req.document_id,
            page=self.p.room.DocumentPage(
                page_id=req.page_id, cursor_pos_x=page["cursor"][0], cursor_pos_y=page["cursor"][1],
                scroll_pos_x=page["scroll"][0], scroll_pos_y=page["scroll"][1], draws_count=len(page["draws"]),
                page_image_file=page["image"], next_page_image_file=following.get("image", ""),
                page_image_download_count=page["downloads"])))

    def change_page(self, conn, room, msg_id, req):
        if not self.board_request(conn, room, msg_id, (BOARD_FULL,)):
            return
        doc = self.document(conn, room, msg_id, req.document_id)
        if doc is None or self.page(conn, room, msg_id, doc, req.page_id) is None:
            return
        doc["current_page"] = req.page_id
        room.current_document_id = req.document_id
        room.set_image(doc, req.page_id, req.page_image_file)
        room.set_image(doc, req.page_id + 1, req.next_image_file)
        self.relay(conn, room, msg_id, req)

    def cursor(self, conn, room, msg_id, req):
        if not self.board_request(conn, room, msg_id, (BOARD_PEN, BOARD_FULL)):
            return
        doc = self.document(conn, room, msg_id, req.document_id)
        page = doc and self.page(conn, room, msg_id, doc, req.page_id)
        if page is not None:
            page["cursor"] = (req.cursor_pos_x, req.cursor_pos_y)
            self.relay(conn, room, msg_id, req)

    def scroll(self, conn, room, msg_id, req):
        if not self.board_request(conn, room, msg_id, (BOARD_PEN, BOARD_FULL)):
            return
        doc = self.document(conn, room, msg_id, req.document_id)
        page = doc and self.page(conn, room, msg_id, doc, req.page_id)
        if page is not None:
            page["scroll"] = (req.scroll_pos_x, req.scroll_pos_y)
            self.relay(conn, room, msg_id, req)

    def get_draws(self, conn, room, msg_id, req):
        doc = self.document(conn, room, msg_id, req.document_id)
        page = doc and self.page(conn, room, msg_id, doc, req.page_id)
        if page is None:
            return
        self.answer(conn, msg_id, OK)
        self.send_list(conn, 262, lambda part: self.p.room.GetPageDrawListNotify(
            document_id=req.document_id, page_id=req.page_id, page_draw_list=part), page["draws"])

    def add_draw(self, conn, room, msg_id, req):
        if not self.board_request(conn, room, msg_id, (BOARD_PEN, BOARD_FULL)):
            return
        doc = self.document(conn, room, msg_id, req.document_id)
        page = doc and self.page(conn, room, msg_id, doc, req.page_id)
        if page is None:
            return
        if req.page_draw is None:
            return self.refuse(conn, msg_id, ERR_BAD_REQUEST, "drawing without a record")
        page["draws"].append(req.page_draw)
        self.relay(conn, room, msg_id, req)

    def clear_draws(self, conn, room, msg_id, req):
        if not self.board_request(conn, room, msg_id, (BOARD_PEN, BOARD_FULL)):
            return
        doc = self.document(conn, room, msg_id, req.document_id)
        page = doc and self.page(conn, room, msg_id, doc, req.page_id)
        if page is None:
            return
        page["draws"] = []
        self.relay(conn, room, msg_id, req)

    def page_downloaded(self, conn, room, msg_id, req):
        doc = self.document(conn, room, msg_id, req.document_id)
        page = doc and self.page(conn, room, msg_id, doc, req.page_id)
        if page is None:
            return
        p = room.participants[conn.user_id]
        key = (req.document_id, req.page_id)
        if key not in p.downloads:
            p.downloads.append(key)
            page["downloads"] += 1
        self.relay(conn, room, msg_id, req)

    def switch_view(self, conn, room, msg_id, req):
        uid = conn.user_id
        if not self.permitted(conn, room, msg_id,
                              self.is_teacher(room, uid) or self.holds_board(room, uid, (BOARD_FULL,)),
                              "switch the view"):
            return
        room.view_type = req.view_type
        self.relay(conn, room, msg_id, req)

    def share_browse(self, conn, room, msg_id, req):
        uid = conn.user_id
        if not self.permitted(conn, room, msg_id,
                              self.is_teacher(room, uid) or self.holds_board(room, uid, (BOARD_FULL,)),
                              "share an address"):
            return
        url = req.url or ""
        if not (url.lower().startswith("http://") or url.lower().startswith("https://")):
            return self.refuse(conn, msg_id, ERR_BAD_REQUEST, "shared address %r" % url[:200])
        room.sharebrowse_url = url
        self.relay(conn, room, msg_id, req)

    # --- class control -------------------------------------------------------

    def settings(self, conn, room, msg_id, req):
        if not self.permitted(conn, room, msg_id, self.is_teacher(room, conn.user_id), "classroom settings"):
            return
        room.is_public = 1 if req.is_public_text else 0
        room.password = req.password or ""
        self.answer(conn, msg_id, OK)
        self.broadcast(room, 287, self.common_notify(room, conn.user_id))

    def lock_room(self, conn, room, msg_id, req):
        if not self.is_admin(room, conn.user_id):
            self.s.log("room: user %d may not lock" % conn.user_id)
            return
        room.locked = True
        for p in room.participants.values():
            if p.media_status == 3:
                p.media_status = 2
        self.broadcast(room, 346, req)

    def unlock_room(self, conn, room, msg_id, req):
        if not self.is_admin(room, conn.user_id):
            self.s.log("room: user %d may not unlock" % conn.user_id)
            return
        room.locked = False
        if room.optype == BOARD_TEACHER:
            room.holder = room.teacher_id
        self.broadcast(room, 349, req)

    def start_class(self, conn, room, msg_id, req):
        if not self.permitted(conn, room, msg_id, self.is_teacher(room, conn.user_id), "start the class"):
            return
        margin = room.data.get("start_class_error_seconds", 0)
        now = self.now()
        if room.status == STATUS_IN_CLASS:
            return self.refuse(conn, msg_id, ERR_BAD_REQUEST, "the class runs already", now)
        if room.plan_start - now >= margin:
            return self.refuse(conn, msg_id, ERR_ROOM_NOT_STARTED, "too early by %d s" % (room.plan_start - now), now)
        room.status = STATUS_IN_CLASS
        room.real_start = now
        self.answer(conn, msg_id, OK, now)
        self.broadcast(room, 275, req)
        self.bill_room(room)

    def end_class(self, conn, room, msg_id, req):
        if not self.permitted(conn, room, msg_id, self.is_teacher(room, conn.user_id), "end the class"):
            return
        margin = room.data.get("end_class_error_seconds", 0)
        now = self.now()
        if room.status != STATUS_IN_CLASS:
            return self.refuse(conn, msg_id, ERR_BAD_REQUEST, "no class runs", now)
        if room.plan_end - now >= margin:
            return self.refuse(conn, msg_id, ERR_BAD_REQUEST, "too early by %d s" % (room.plan_end - now), now)
        self.bill_room(room)  # the minutes of the class up to now
        room.real_end = now
        room.status = STATUS_COUNSELLING if req.is_counselling else STATUS_ENDED
        if req.is_counselling:
            room.counselling_price = req.counselling_price or 0
        room.holder = room.teacher_id
        room.optype = BOARD_FULL
        for p in room.participants.values():
            if p.user_id != room.teacher_id and p.media_status == 3:
                p.media_status = 2
        self.answer(conn, msg_id, OK, now)
        self.broadcast(room, 278, req)

    # --- billing -------------------------------------------------------------

    @staticmethod
    def minute_price(per_hour):
        return int(round(per_hour / 60.0))

    def bought(self, acc, room):
        return room.id in acc.get("bought", [])

    def trial_used(self, acc, room):
        return int(acc.get("trial_used", {}).get(str(room.id), 0))

    def bill_all(self):
        with self.s.lock:
            for room in self.s.rooms.values():
                self.bill_room(room)

    def bill_room(self, room):
        """Charges what fell due, ends trials, and keeps out who cannot pay.
        Money is in ten-thousandths of a yuan; prices are per hour."""
        now = self.now()
        for p in list(room.participants.values()):
            if p.role != ROLE_STUDENT:
                continue
            acc = self.s.by_id.get(p.user_id, {})
            if room.status == STATUS_IN_CLASS and room.pay_type == PAY_PER_LESSON \
                    and room.data.get("test_duration_minutes", 0) > 0 and not self.bought(acc, room):
                reference = max(room.plan_start, room.real_start, p.entered_at)
                minutes = (now - reference) // 60 if now > reference else 0
                if minutes + self.trial_used(acc, room) >= room.data["test_duration_minutes"]:
                    self.kick_out(room, 0, p.user_id, KICK_TRIAL_OVER)
                    continue
            rate, change_type = 0, 0
            if room.status == STATUS_IN_CLASS and room.pay_type == PAY_PER_HOUR:
                rate, change_type = room.data.get("time_price", 0), 1
            elif room.status == STATUS_COUNSELLING and p.media_status == 3:
                rate, change_type = room.counselling_price, 2
            if rate <= 0:
                continue
            since = max(room.real_start, p.entered_at)
            if change_type == 2:
                since = max(room.real_end, p.entered_at, p.speaking_since)
            if since != p.charged_since:
                # A new charging period (class, or a new turn of speaking).
                p.charged_since, p.charged_minutes, p.charged_money = since, 0, 0
                p.billable_seconds, p.billed_to = 0, since
            if now > p.billed_to:
                # The class is charged only while its teacher is there: the
                # students are told so when the teacher leaves.
                if change_type == 2 or room.teacher_id in room.participants:
                    p.billable_seconds += now - p.billed_to
                p.billed_to = now
            minutes = p.billable_seconds // 60
            if minutes > p.charged_minutes:
                due = int(round(rate * minutes / 60.0)) - p.charged_money
                p.charged_minutes, p.charged_money = minutes, p.charged_money + due
                balance = self.s.balances.get(p.user_id, 0) - due
                self.s.balances[p.user_id] = balance
                self.send(p.conn, 335, self.p.room.BalanceChangeNotify(
                    classroom_id=room.id, from_user_id=p.user_id, change_type=change_type,
                    money_change_value=-due, money_balance=balance, score_change_value=0,
                    score_balance=acc.get("score_balance", 0)))
            if self.s.balances.get(p.user_id, 0) < self.minute_price(rate):
                self.kick_out(room, 0, p.user_id, KICK_BALANCE_USED_UP)
