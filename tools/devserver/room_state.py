"""The room service's live records: the codes it answers with, the server
clock tests can move, a classroom and its participants."""

import hashlib
import time

OK = 200
ERR_NO_ACCOUNT = 402
ERR_PASSWORD = 403
ERR_INVALID_ACCOUNT = 408
ERR_ROOM_NOT_STARTED = 421
ERR_BAD_CLASSROOM = 422
ERR_AUTH = 425
ERR_BAD_USER = 426
ERR_NO_PERMISSION = 427
ERR_USER_LIMIT = 431
ERR_NO_DOCUMENT = 433
ERR_NO_PAGE = 435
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
CHECK_PASSWORD_REQ = 271

ROLE_STUDENT = 1
ROLE_TEACHER = 2
ROLE_PLATFORM_ADMIN = 3
ROLE_CLASSROOM_ADMIN = 5
ROLE_GUEST = 9
ADMINS = (ROLE_PLATFORM_ADMIN, ROLE_CLASSROOM_ADMIN)

STATUS_IN_CLASS = 2
STATUS_ENDED = 3
STATUS_COUNSELLING = 4

PAY_FREE = 0
PAY_PER_LESSON = 1
PAY_PER_HOUR = 2
#Kick types of the notice 214.
KICK_LOCKED = 3
KICK_NO_BALANCE = 5
KICK_ELSEWHERE = 6
KICK_BALANCE_USED_UP = 8
KICK_BLACK_LIST = 10
KICK_TRIAL_OVER = 13
KICK_GUEST = 14

BOARD_TEACHER = 1
BOARD_PEN = 2
BOARD_FULL = 3


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def sign_extend_low32(v):
    low = v & 0xFFFFFFFF
    return low - (1 << 32) if low & 0x80000000 else low


class Clock:
    """The server clock in seconds: the real time plus what tests moved it by."""

    def __init__(self):
        self.offset = 0

    def now(self):
        return int(time.time()) + self.offset


class Participant:
    def __init__(self, conn, acc, role, media_status):
        self.conn = conn
        self.user_id = acc["user_id"]
        self.name = acc["user_name"]
        self.avatar_url = acc.get("avatar_url", "")
        self.role = role
        self.media_status = media_status
        self.handup = False
        self.feedback = 1
        self.device = None  # MediaDeviceInfo
        self.entered_at = 0
        self.downloads = []  # (document id, page id) whose images this participant holds
        self.charged_minutes = 0
        self.charged_money = 0
        self.speaking_since = 0
        self.charged_since = 0
        self.billable_seconds = 0  # of the charging period, while the teacher was there
        self.billed_to = 0

    def set_media(self, status, now):
        if status == 3 and self.media_status != 3:
            self.speaking_since = now
        self.media_status = status


class Absent:
    """The connection of a participant who is listed but has no program: what
    is sent to him goes nowhere."""

    user_id = 0
    classroom_id = 0
    closed = True

    def __init__(self):
        self.received = []

    def send(self, data):
        pass

    def close(self):
        pass


class Room:
    """One classroom's live state."""

    def __init__(self, data, start_time):
        self.data = data
        self.id = data["classroom_id"]
        self.teacher_id = data.get("teacher_id", 0)
        self.platform_admins = set(data.get("platform_admins", []))
        self.classroom_admins = set(data.get("classroom_admins", []))
        self.participants = {}  # user id -> Participant, in arrival order
        self.handups = []
        self.holder = self.teacher_id
        self.optype = BOARD_FULL
        self.view_type = data.get("view_type", 20)
        self.sharebrowse_url = data.get("sharebrowse_url", "about:blank")
        self.locked = False
        self.password = data.get("password", "")
        self.is_public = data.get("is_public_text", 1)
        self.black = {}  # user id -> name
        self.forbid = {}
        for key, target in (("black_list", self.black), ("forbid_chat_list", self.forbid)):
            for entry in data.get(key, []):
                target[entry] = ""
        self.status = data.get("classroom_status", 1)
        self.plan_start = start_time + data.get("plan_start_offset", -600)
        self.plan_end = start_time + data.get("plan_end_offset", 3600)
#a classroom listed as in class started with the service
        self.real_start = start_time if self.status == 2 else 0
        self.real_end = 0
        self.pay_type = data.get("pay_type", PAY_FREE)
        self.counselling_price = data.get("counselling_price", 0)
        self.evaluations = []  # the participants' ratings of the class, in arrival order
        self.documents = {}  # id -> document dict, in order
#Document 0 is the empty whiteboard every classroom has : never listed,
#never removed, its page 0 drawn on like any other page.
        self.whiteboard = {"owner_id": self.teacher_id, "document_id": 0, "path": "", "page_count": 1,
                           "current_page": 0, "pages": {}}
        self.max_document_id = 0
        self.current_document_id = 0
        # A class already there when the first program enters: listed
        # students without programs of their own (ids from 60001 on).
        for i in range(data.get("present_students", 0)):
            acc = {"user_id": 60001 + i, "user_name": "学生%d" % (i + 1)}
            p = Participant(Absent(), acc, ROLE_STUDENT, 1)
            self.participants[p.user_id] = p
        for d in data.get("documents", []):
            doc = self.add_document(d["owner_id"], d["document_id"], d["document_file_path"], d["page_count"],
                                    d["current_page_id"], d.get("current_page_imgage_file", ""),
                                    d.get("next_page_image_file", ""))
            # a document prepared before the class has the images of all its
            # pages on the server, each named in its page
            for page_id, name in enumerate(d.get("page_images", []), 1):
                self.set_image(doc, page_id, name)

    def role_of(self, acc):
        if acc.get("guest"):
            return ROLE_GUEST
        uid = acc["user_id"]
        if uid == self.teacher_id:
            return ROLE_TEACHER
        if uid in self.platform_admins:
            return ROLE_PLATFORM_ADMIN
        if uid in self.classroom_admins:
            return ROLE_CLASSROOM_ADMIN
        return ROLE_STUDENT

    def role(self, user_id):
        p = self.participants.get(user_id)
        return p.role if p else 0

    def page(self, doc, page_id):
        return doc["pages"].setdefault(page_id, {"image": "", "draws": [], "scroll": (0, 0),
                                                 "cursor": (-1, -1), "downloads": 0})

    def set_image(self, doc, page_id, name):
        # A page keeps its image: an empty name never replaces a known one;
        # the page after the last one is no page.
        if name and 1 <= page_id <= doc["page_count"]:
            self.page(doc, page_id)["image"] = name

    def add_document(self, owner, doc_id, path, page_count, current_page, image, next_image):
        doc = self.documents.get(doc_id)
        if doc is None:
            doc = {"owner_id": owner, "document_id": doc_id, "path": path, "page_count": page_count,
                   "current_page": current_page, "pages": {}}
            self.documents[doc_id] = doc
        else:
            doc.update(path=path, page_count=page_count, current_page=current_page)
        self.set_image(doc, current_page, image)
        self.set_image(doc, current_page + 1, next_image)
        self.max_document_id = max(self.max_document_id, doc_id + 1)
        self.current_document_id = doc_id
        return doc
