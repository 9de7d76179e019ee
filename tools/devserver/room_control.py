"""The room service's control port for tests: one command per line, one
JSON line back (the commands are listed in login_room_server.py)."""

import json
import socketserver
import struct


class RoomControl:
    """Reads the live state, moves the server clock and sends notices, under
    the service's lock."""

    def __init__(self, service):
        self.service = service

    @staticmethod
    def document_state(d):
        pages = {str(k): {"image": v["image"], "draws": len(v["draws"]), "scroll": list(v["scroll"]),
                          "cursor": list(v["cursor"]), "downloads": v["downloads"]}
                 for k, v in sorted(d["pages"].items())}
        return {"document_id": d["document_id"], "owner_id": d["owner_id"], "path": d["path"],
                "page_count": d["page_count"], "current_page": d["current_page"], "pages": pages}

    def state_of(self, room):
        docs = [self.document_state(d) for d in room.documents.values()]
        return {
            "classroom_id": room.id, "teacher_id": room.teacher_id, "status": room.status,
            "holder": room.holder, "optype": room.optype, "locked": room.locked, "view_type": room.view_type,
            "sharebrowse_url": room.sharebrowse_url, "password": room.password, "is_public": room.is_public,
            "plan_start_time": room.plan_start, "plan_end_time": room.plan_end,
            "real_start_time": room.real_start, "real_end_time": room.real_end,
            "counselling_price": room.counselling_price, "max_document_id": room.max_document_id,
            "current_document_id": room.current_document_id, "documents": docs,
            "whiteboard": self.document_state(room.whiteboard),
            "participants": [{"user_id": p.user_id, "role": p.role, "media_status": p.media_status,
                              "handup": p.handup, "feedback": p.feedback} for p in room.participants.values()],
            "handup_list": list(room.handups),
            "black_list": sorted(room.black), "forbid_chat_list": sorted(room.forbid),
            "evaluations": list(room.evaluations),
        }

    def command(self, line):
        words = line.split(None, 3)
        if not words:
            return {"error": "empty command"}
        cmd = words[0]
        with self.service.s.lock:
            if cmd == "state" and len(words) == 2:
                room = self.service.s.rooms.get(int(words[1]))
                return self.state_of(room) if room else {"error": "no classroom %s" % words[1]}
            if cmd == "clock" and len(words) <= 2:
                if len(words) == 2:
                    step = int(words[1])
                    if step < 0:
                        return {"error": "the clock only moves forward"}
                    self.service.s.clock.offset += step
                    for room in self.service.s.rooms.values():
                        self.service.bill_room(room)
                return {"time": self.service.now()}
            if cmd == "balance" and len(words) == 2:
                return {"balance": self.service.s.balances.get(int(words[1]), 0)}
            if cmd == "send" and len(words) == 4:
                return self.inject(int(words[1]), int(words[2]), json.loads(words[3]))
            if cmd == "flood":
                words = line.split(None, 4)
                if len(words) == 5:
                    return self.inject(int(words[1]), int(words[2]), json.loads(words[4]), int(words[3]))
            if cmd == "refuse" and len(words) >= 3:
                words = line.split()
                if len(words) in (3, 4):
                    count = int(words[3]) if len(words) == 4 else 1
                    self.service.s.refusals[int(words[1])] = [int(words[2]), max(1, count)]
                    return {"ok": True}
            if cmd == "login-fault" and len(words) == 2 and words[1] in ("close", "garbage"):
                self.service.s.login_faults.append(words[1])
                return {"ok": True}
            if cmd == "kick-waiting" and len(words) == 3:
                return self.service.kick_waiting(int(words[1]), int(words[2]))
            if cmd == "received" and len(words) == 2:
                p = self.participant(int(words[1]))
                return {"ids": list(p.conn.received)} if p else {"error": "user %s is in no classroom" % words[1]}
        return {"error": "unknown command %r" % line[:100]}

    def participant(self, user_id):
        for room in self.service.s.rooms.values():
            p = room.participants.get(user_id)
            if p is not None:
                return p
        return None

    def inject(self, user_id, msg_id, fields, count=1):
        info = self.service.p.messages.get(msg_id)
        if info is None or info["direction"] == "to server":
            return {"error": "message %d is not sent to clients" % msg_id}
        if not 1 <= count <= 100000:
            return {"error": "a flood of %d messages" % count}
        p = self.participant(user_id)
        if p is None:
            return {"error": "user %d is in no classroom" % user_id}
        data = self.service.p.encode(msg_id, record_from_json(info["body"], fields))
        if not self.service.fits(msg_id, data):
            return {"error": "message %d is too long" % msg_id}
        p.conn.send(data * count)
        return {"ok": True}


def record_from_json(cls, fields):
    """A record of `cls` with the named fields set; nested records and lists of
    records from nested objects."""
    rec = cls()
    spec = {f[2]: f for f in cls.thrift_spec[1:] if f is not None}
    for name, value in fields.items():
        f = spec.get(name)
        if f is None:
            raise ValueError("%s has no field %s" % (cls.__name__, name))
        ttype, args = f[1], f[3]
        if ttype == 12:  # struct
            value = record_from_json(args[0], value)
        elif ttype == 15 and args and args[0] == 12:  # list of records
            value = [record_from_json(args[1][0], v) for v in value]
        setattr(rec, name, value)
    return rec


class ControlHandler(socketserver.StreamRequestHandler):
    def handle(self):
        for raw in self.rfile:
            try:
                reply = self.server.control.command(raw.decode("utf-8").strip())
            except (ValueError, TypeError, KeyError, AttributeError, struct.error) as e:
                reply = {"error": str(e)}
            self.wfile.write((json.dumps(reply, ensure_ascii=False) + "\n").encode("utf-8"))
            self.wfile.flush()


class ControlServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, service):
        self.control = RoomControl(service)
        super().__init__(("127.0.0.1", port), ControlHandler)
