"""The loopback room service against scripted teacher, student,
administrator and guest clients speaking the classroom protocol."""

import html
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

from room_client import DEVSERVER, PROTO, R, WAIT, Participant, Service

FREE, HOURLY, COUNSELLING, TRIAL, PAID, PROTECTED = 503, 504, 505, 506, 501, 502


class ServiceTest(unittest.TestCase):
    def setUp(self):
        self.service = Service()
        self.people = []

    def tearDown(self):
        for p in self.people:
            p.close()
        self.service.stop()

    def join(self, logname, password, room=None, guest=False):
        p = Participant(self.service, logname, password, guest=guest)
        self.people.append(p)
        if room is not None:
            p.enter_fully(room)
        return p

    def teacher(self, room):
        return self.join("teacher1", "secret1", room)

    def clock(self, seconds):
        return self.service.control("clock +%d" % seconds)["time"]


class Entering(ServiceTest):
    def test_good_entry_brings_the_classroom_in_order(self):
        t = self.join("teacher1", "secret1")
        self.assertEqual(t.enter(PAID), 200)
        t.expect(340)
        self.assertEqual([m for m, _ in t.seen], [10, 201, 208, 211, 241, 311, 340])
        info = t.seen[2][1].classroom_info
        self.assertEqual((info.teacher_id, info.white_board_ower_id, info.white_board_optype), (1001, 1001, 3))
        self.assertEqual(info.online_user_count, 1)
        self.assertEqual([u.user_id for u in t.seen[3][1].user_list], [1001])

    def test_service_ports_above_32767_travel_as_16_bits(self):
        self.service.stop()
        self.service = Service("--image-port", "40000", "--video-port", "5000")
        t = self.teacher(PAID)
        info = t.seen[2][1].classroom_info
        self.assertEqual((info.image_service_port & 0xFFFF, info.video_service_port), (40000, 5000))

    def test_roles_come_from_the_classroom(self):
        cases = [("teacher1", "secret1", 2), ("student1", "pass2001", 1), ("admin1", "admin3001", 3),
                 ("roomadmin1", "admin3002", 5)]
        for logname, password, _ in cases:
            last = self.join(logname, password, PAID)
        roles = {u.user_id: u.role_type for u in last.seen[3][1].user_list}
        self.assertEqual(roles, {1001: 2, 2001: 1, 3001: 3, 3002: 5})
        guest = self.join(None, None, FREE, guest=True)
        self.assertEqual({u.user_id: u.role_type for u in guest.seen[3][1].user_list}[guest.user_id], 9)

    def test_password_is_asked_checked_and_entry_goes_on(self):
        s = self.join("student1", "pass2001")
        self.assertEqual(s.enter(PROTECTED), 438)
        s.request(271, R.CheckPasswordReq, classroom_id=PROTECTED, password="window")
        self.assertEqual(s.expect(272).error_code, 439)
        s.request(271, R.CheckPasswordReq, classroom_id=PROTECTED, password="door")
        self.assertEqual(s.expect(272).error_code, 200)
        s.expect(208)
        s.expect(311)
        self.assertEqual([p["user_id"] for p in self.service.state(PROTECTED)["participants"]], [2001])

    def test_refusals_of_the_entry(self):
        blacklisted = self.join("student2", "pass2002")
        self.assertEqual(blacklisted.enter(PAID), 442)
        guest = self.join(None, None, guest=True)
        self.assertEqual(guest.enter(PAID), 200)
        self.assertEqual(guest.expect(214).kick_type, 14)  # a guest in a paid classroom
        guest.expect_closed()
        self.assertEqual(self.service.state(PAID)["participants"], [])

    def test_second_login_ends_the_first_connection(self):
        watcher = self.teacher(PAID)
        first = self.join("student1", "pass2001", PAID)
        second = self.join("student1", "pass2001", PAID)
        kick = first.expect(214)
        self.assertEqual((kick.to_user_id, kick.kick_type), (2001, 6))
        first.expect_closed()
        watcher.sync()
        self.assertNotIn(205, [m for m, _ in watcher.seen])  # the student is still there
        self.assertEqual([p["user_id"] for p in self.service.state(PAID)["participants"]], [1001, 2001])
        self.assertEqual(second.sync().req_id, 2001)

    def test_keepalive_time_is_in_seconds_of_the_hello(self):
        s = self.join("student1", "pass2001", PAID)
        moved = self.clock(100)
        res = s.sync()
        # the service's clock goes on between the move and the answer
        self.assertIn(res.current_time_res - moved, (0, 1, 2))
        self.assertLess(abs(res.current_time_res - 100 - s.hello.server_time), 5)


class Requests(ServiceTest):
    def test_nobody_speaks_for_another(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        s.request(224, R.CommonReq, from_user_id=1001)
        self.assertEqual(s.expect(225).error_code, 426)
        s.request(224, R.CommonReq, classroom_id=FREE)
        self.assertEqual(s.expect(225).error_code, 422)
        t.sync()
        self.assertNotIn(226, [m for m, _ in t.seen])
        self.assertEqual(self.service.state(PAID)["handup_list"], [])

    def test_a_students_grant_is_refused(self):
        self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        self.assertEqual(s.answer(233, R.GrantWhiteboardReq, to_user_id=2001, op_type=3), 427)
        self.assertEqual(self.service.state(PAID)["holder"], 1001)

    def test_what_only_the_teacher_or_an_administrator_may_do(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        a = self.join("admin1", "admin3001", PAID)
        cases = [
            (s, 218, R.MediaReq, dict(to_user_id=1001, action=2), 427),
            (s, 218, R.MediaReq, dict(to_user_id=2001, action=2), 200),
            (s, 273, R.StartClassReq, {}, 427),
            (s, 285, R.ClassRoomSettingReq, dict(is_public_text=0, password="x"), 427),
            (s, 297, R.AddBlackListReq, dict(to_user_id=3001, to_user_name=""), 427),
            (s, 230, R.CommonReq, {}, 427),
            (s, 212, R.KickUserReq, dict(to_user_id=1001, kick_type=7), 427),
            (a, 233, R.GrantWhiteboardReq, dict(to_user_id=3001, op_type=3), 427),
            (a, 230, R.CommonReq, {}, 200),
            (t, 285, R.ClassRoomSettingReq, dict(is_public_text=0, password="pw"), 200),
        ]
        for who, msg_id, cls, fields, code in cases:
            self.assertEqual(who.answer(msg_id, cls, **fields), code, (who.user_id, msg_id))
        self.assertEqual(self.service.state(PAID)["password"], "pw")
        a.request(341, R.ProcessMediaReq, to_user_id=2001)  # only the teacher makes others speak
        a.sync()
        s.sync()
        self.assertNotIn(341, [m for m, _ in s.seen])

    def test_hand_up_is_in_the_list_of_a_later_entrant(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        self.assertEqual(s.answer(224, R.CommonReq), 200)
        self.assertEqual(t.expect(226).from_user_id, 2001)
        late = self.join("admin1", "admin3001")
        late.enter(PAID)
        users = {u.user_id: u.handup_flag for u in late.expect(211).user_list}
        self.assertEqual(users, {1001: False, 2001: True, 3001: False})

    def test_only_the_board_holder_draws_and_only_full_control_opens_documents(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        draw = R.PageDraw(draw_type=100, line_width=2, color_value=255, start_pos_x=1, start_pos_y=2,
                          end_pos_x=3, end_pos_y=4, transparency=0)
        self.assertEqual(s.answer(263, R.AddPageDrawReq, document_id=1, page_id=1, page_draw=draw), 427)
        self.assertEqual(t.answer(233, R.GrantWhiteboardReq, to_user_id=2001, op_type=2), 200)
        s.expect(235)
        self.assertEqual(s.answer(263, R.AddPageDrawReq, document_id=1, page_id=1, page_draw=draw), 200)
        self.assertEqual(t.expect(265).page_draw.end_pos_y, 4)
        self.assertEqual(t.answer(263, R.AddPageDrawReq, document_id=1, page_id=1, page_draw=draw), 427)
        self.assertEqual(s.answer(242, R.AddDocumentReq, document_id=9, document_file_path="x.doc", page_count=2,
                                  current_page_id=1, current_page_image_file="x1", next_page_image_file=""), 427)
        self.assertEqual(s.answer(251, R.ChangeDocumentPageReq, document_id=1, page_id=2), 427)
        page = self.service.state(PAID)["documents"][0]["pages"]["1"]
        self.assertEqual(page["draws"], 1)
        s.close()  # the holder goes: the board returns to the teacher with full control
        t.expect(205)
        state = self.service.state(PAID)
        self.assertEqual((state["holder"], state["optype"]), (1001, 3))

    def test_a_page_keeps_its_image_against_an_empty_name(self):
        t = self.teacher(PAID)
        self.assertEqual(t.answer(251, R.ChangeDocumentPageReq, document_id=1, page_id=2, page_image_file="",
                                  next_image_file="a3.png"), 200)
        t.request(248, R.GetDocumentPageReq, document_id=1, page_id=2)
        page = t.expect(250).page
        self.assertEqual((page.page_image_file, page.next_page_image_file), ("a2.png", "a3.png"))

    def test_a_lesson_prepared_before_the_class_names_every_page_image(self):
        t = self.teacher(PAID)  # document 1 has 12 pages, all on the image server
        for page_id in (3, 11, 12):
            t.request(248, R.GetDocumentPageReq, document_id=1, page_id=page_id)
            page = t.expect(250).page
            following = "a%d.png" % (page_id + 1) if page_id < 12 else ""
            self.assertEqual((page.page_image_file, page.next_page_image_file), ("a%d.png" % page_id, following))

    def test_pages_outside_the_document_are_refused_and_kept_nowhere(self):
        t = self.teacher(PAID)  # document 1 has 12 pages
        draw = R.PageDraw(draw_type=200, start_pos_x=1, start_pos_y=2)
        for page in (0, 13, 32767, -1, -32768):
            for msg_id, cls, fields in ((251, R.ChangeDocumentPageReq, {"page_image_file": "x.png"}),
                                        (248, R.GetDocumentPageReq, {}),
                                        (254, R.ChangePageCursorPosReq, {"cursor_pos_x": 5, "cursor_pos_y": 5}),
                                        (257, R.ChangePageScrollPosReq, {"scroll_pos_x": 5, "scroll_pos_y": 5}),
                                        (263, R.AddPageDrawReq, {"page_draw": draw}),
                                        (266, R.ClearPageDrawReq, {}),
                                        (291, R.DownloadPageImageReq, {})):
                self.assertEqual(t.answer(msg_id, cls, document_id=1, page_id=page, **fields), 435, (msg_id, page))
        self.assertEqual(t.answer(242, R.AddDocumentReq, document_id=9, document_file_path="x.doc", page_count=2,
                                  current_page_id=3, current_page_image_file="x3", next_page_image_file=""), 490)
        # the last page has no page after it to name an image for
        self.assertEqual(t.answer(251, R.ChangeDocumentPageReq, document_id=1, page_id=12, page_image_file="a12.png",
                                  next_image_file="a13.png"), 200)
        doc = self.service.state(PAID)["documents"][0]
        self.assertEqual((doc["current_page"], sorted(doc["pages"], key=int)[-1]), (12, "12"))
        self.assertEqual(len(self.service.state(PAID)["documents"]), 1)

    def test_refused_content(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        for url, code in (("javascript:alert(1)", 490), ("file:///etc/passwd", 490), ("https://x.example/", 200)):
            self.assertEqual(t.answer(282, R.ShareBrowseReq, view_control_type=0, url=url), code, url)
        self.assertEqual(self.service.state(PAID)["sharebrowse_url"], "https://x.example/")
        self.assertEqual(t.answer(303, R.AddForbidChatListReq, to_user_id=2001, to_user_name="李同学"), 200)
        s.expect(305)
        self.assertEqual(s.answer(215, R.ChatReq, to_user_id=0, chat_type=5, chat_text="hi", color_value=0,
                                  font_info=R.FontInfo(name="", size=14)), 427)
        self.assertEqual(s.answer(303, R.AddForbidChatListReq, to_user_id=1001, to_user_name=""), 427)

    def test_administrators_lock_and_teachers_cannot(self):
        t = self.teacher(PAID)
        a = self.join("roomadmin1", "admin3002", PAID)
        t.request(344, R.CommonReq)
        t.sync()
        self.assertFalse(self.service.state(PAID)["locked"])
        a.request(344, R.CommonReq)
        self.assertEqual(t.expect(346).from_user_id, 3002)
        self.assertTrue(self.service.state(PAID)["locked"])
        late = self.join("student1", "pass2001")
        self.assertEqual(late.enter(PAID), 200)
        self.assertEqual(late.expect(214).kick_type, 3)

    def test_leaving_relays_the_pages_also_when_the_connection_is_lost(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        self.assertEqual(s.answer(291, R.DownloadPageImageReq, document_id=1, page_id=2), 200)
        self.assertEqual(self.service.state(PAID)["documents"][0]["pages"]["2"]["downloads"], 1)
        s.close()
        left = t.expect(205)
        self.assertEqual((left.from_user_id, [(e.documnet_id, e.page_id) for e in left.page_image_download_list]),
                         (2001, [(1, 2)]))
        self.assertEqual(self.service.state(PAID)["documents"][0]["pages"]["2"]["downloads"], 0)

    def test_requests_missing_fields_are_refused_and_the_service_goes_on(self):
        t = self.teacher(PAID)
        t.send(233, R.GrantWhiteboardReq(classroom_id=PAID, from_user_id=1001, to_user_id=2001))  # no op type
        self.assertEqual(t.expect(234).error_code, 490)
        t.send(263, R.AddPageDrawReq(classroom_id=PAID, from_user_id=1001, document_id=1, page_id=1))
        self.assertEqual(t.expect(264).error_code, 490)
        body = b"\x0b\x00\x05\x7f\xff\xff\xff"  # a string field claiming 2 GiB
        t.sock.sendall(struct.pack("!ihHii", 16 + len(body), 0, 215, 0, 0) + body)
        self.assertEqual(t.answer(224, R.CommonReq), 200)

    def test_list_requests_are_answered_before_their_lists(self):
        t = self.teacher(PAID)
        for req, answer, notice in ((206, 207, 208), (209, 210, 211), (239, 240, 241), (309, 310, 311)):
            mark = len(t.seen)
            t.request(req, R.CommonReq if req != 309 else R.GetSpecialListReq)
            t.expect(notice)
            self.assertEqual(t.ids_since(mark), [answer, notice])
            self.assertEqual(t.seen[mark][1].error_code, 200)


class ClassAndMoney(ServiceTest):
    def test_start_is_refused_before_the_margin_and_accepted_after(self):
        t = self.teacher(FREE)
        s = self.join("student1", "pass2001", FREE)
        asked = self.clock(0)
        t.request(273, R.StartClassReq)
        res = t.expect(274)
        answered = self.clock(0)
        self.assertNotEqual(res.error_code, 200)
        # the refusal tells the planned start, 20 minutes after the service
        # started (some seconds before the request), and the service's time
        # when it refused: more than the margin of 10 minutes early
        self.assertEqual(res.plan_start_time, self.service.state(FREE)["plan_start_time"])
        self.assertTrue(asked <= res.server_current_time <= answered, (asked, res.server_current_time, answered))
        self.assertTrue(600 <= res.plan_start_time - res.server_current_time <= 1200,
                        res.plan_start_time - res.server_current_time)
        self.assertEqual(s.answer(273, R.StartClassReq), 427)
        before = self.clock(601)
        t.request(273, R.StartClassReq)
        self.assertEqual(t.expect(274).error_code, 200)
        self.assertEqual(s.expect(275).from_user_id, 1001)
        state = self.service.state(FREE)
        # the class clock runs on in seconds meanwhile
        self.assertEqual(state["status"], 2)
        self.assertTrue(before <= state["real_start_time"] <= self.clock(0), state["real_start_time"])

    def test_trial_student_is_kicked_at_the_end_of_the_trial(self):
        t = self.teacher(TRIAL)
        s = self.join("student3", "pass2003", TRIAL)
        info = s.seen[-1][1]
        self.assertEqual((info.sum_test_duration, info.is_buy_order), (5, 0))
        bought = self.join("student1", "pass2001", TRIAL)
        t.request(273, R.StartClassReq)
        self.assertEqual(t.expect(274).error_code, 200)
        self.clock(9 * 60)  # 5 minutes used before + 9 < 15
        s.sync()
        self.clock(60)
        kick = s.expect(214)
        self.assertEqual((kick.to_user_id, kick.kick_type), (2003, 13))
        s.expect_closed()
        self.assertEqual(t.expect(214).to_user_id, 2003)
        self.assertEqual(bought.sync().req_id, 2001)  # who bought the lesson stays
        self.assertEqual([p["user_id"] for p in self.service.state(TRIAL)["participants"]], [1001, 2001])

    def test_hourly_room_charges_each_minute_and_kicks_when_the_money_is_gone(self):
        t = self.teacher(HOURLY)
        s = self.join("student3", "pass2003", HOURLY)  # 3500 at 60000 an hour: 1000 a minute
        t.request(273, R.StartClassReq)
        self.assertEqual(t.expect(274).error_code, 200)
        balances = []
        for _ in range(3):
            self.clock(60)
            note = s.expect(335)
            self.assertEqual((note.from_user_id, note.money_change_value), (2003, -1000))
            balances.append(note.money_balance)
        self.assertEqual(balances, [2500, 1500, 500])
        self.assertEqual(s.expect(214).kick_type, 8)
        self.assertEqual(self.service.control("balance 2003")["balance"], 500)
        t.sync()
        self.assertNotIn(335, [m for m, _ in t.seen])  # the teacher pays nothing
        poor = self.join("student3", "pass2003")
        self.assertEqual(poor.enter(HOURLY), 200)
        self.assertEqual(poor.expect(214).kick_type, 5)

    def test_counselling_charges_the_speaking_student_by_the_hour(self):
        t = self.teacher(COUNSELLING)
        s = self.join("student4", "pass2004", COUNSELLING)
        t.request(273, R.StartClassReq)
        self.assertEqual(t.expect(274).error_code, 200)
        t.request(276, R.EndClassReq, is_counselling=1, counselling_price=120000)  # 12 yuan an hour
        self.assertEqual(t.expect(277).error_code, 200)
        self.assertEqual(s.expect(278).counselling_price, 120000)
        self.clock(60)
        s.sync()
        self.assertNotIn(335, [m for m, _ in s.seen])  # not speaking: nothing to pay
        t.request(341, R.ProcessMediaReq, to_user_id=2004)
        s.expect(341)
        s.request(342, R.ProcessMediaRes, to_user_id=1001, result=1)
        self.assertEqual(t.expect(343).from_user_id, 2004)
        self.clock(60)
        note = s.expect(335)
        self.assertEqual((note.change_type, note.money_change_value, note.money_balance), (2, -2000, 998000))


class ScriptedClass(ServiceTest):
    def test_teacher_and_student_through_a_whole_class(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        self.assertEqual(t.expect(202).user_info.role_type, 1)
        self.assertEqual(s.answer(224, R.CommonReq), 200)
        t.expect(226)
        self.assertEqual(t.answer(233, R.GrantWhiteboardReq, to_user_id=2001, op_type=3), 200)
        grant = s.expect(235)
        self.assertEqual((grant.to_user_id, grant.op_type), (2001, 3))
        draw = R.PageDraw(draw_type=1, line_width=1, color_value=0, start_pos_x=5, start_pos_y=6, end_pos_x=50,
                          end_pos_y=16, transparency=0, draw_text="x", font_info=R.FontInfo(name="Arial", size=14))
        self.assertEqual(s.answer(263, R.AddPageDrawReq, document_id=1, page_id=1, page_draw=draw), 200)
        self.assertEqual(t.expect(265).page_draw.draw_text, "x")
        s.expect(265)
        self.assertEqual(t.answer(273, R.StartClassReq), 200)
        s.expect(275)
        self.clock(3000)
        t.request(276, R.EndClassReq, is_counselling=0, counselling_price=0)
        res = t.expect(277)
        self.assertEqual(res.error_code, 200)
        s.expect(278)
        state = self.service.state(PAID)
        self.assertEqual((state["status"], state["holder"], state["optype"]), (3, 1001, 3))
        self.assertEqual(state["handup_list"], [2001])
        self.assertEqual(state["documents"][0]["pages"]["1"]["draws"], 1)
        s.request(260, R.GetPageDrawListReq, document_id=1, page_id=1)
        self.assertEqual(len(s.expect(262).page_draw_list), 1)

    def test_a_students_rating_is_kept_and_one_in_anothers_name_is_not(self):
        self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        s.request(316, R.EvaluateReq, to_user_id=1001, evaluate_value=1, evaluate_content="清楚",
                  evaluate_item1=4, evaluate_item2=5, evaluate_item3=3, evaluate_item4=0, evaluate_item5=0)
        s.request(316, R.EvaluateReq, from_user_id=1001, to_user_id=1001, evaluate_value=-1)
        s.sync()
        self.assertEqual(self.service.state(PAID)["evaluations"],
                         [{"from_user_id": 2001, "to_user_id": 1001, "value": 1, "items": [4, 5, 3, 0, 0],
                           "content": "清楚"}])


class Control(ServiceTest):
    def test_any_notice_reaches_the_chosen_user(self):
        s = self.join("student1", "pass2001", PAID)
        reply = self.service.control('send 2001 339 {"prompt_type": 1, "prompt_text": "hello"}')
        self.assertEqual(reply, {"ok": True}, reply)
        self.assertEqual(s.expect(339).prompt_text, "hello")
        self.assertIn("error", self.service.control("send 2001 200 {}"))
        self.assertIn("error", self.service.control("clock -5"))

    def test_a_flood_of_one_notice_and_what_a_user_sent(self):
        s = self.join("student1", "pass2001", PAID)
        reply = self.service.control('flood 2001 339 3 {"prompt_type": 1, "prompt_text": "again"}')
        self.assertEqual(reply, {"ok": True}, reply)
        self.assertEqual([s.expect(339).prompt_text for _ in range(3)], ["again"] * 3)
        self.assertIn("error", self.service.control('flood 2001 339 0 {"prompt_type": 1}'))
        s.request(224, R.CommonReq, classroom_id=PAID)
        s.expect(225)
        ids = self.service.control("received 2001")["ids"]
        self.assertEqual(ids[0], 200, ids)  # the enter request first
        self.assertEqual(ids[-1], 224, ids)
        self.assertIn("error", self.service.control("received 2002"))

    def test_the_next_request_of_an_id_is_refused_as_asked(self):
        t = self.teacher(PAID)
        self.assertEqual(self.service.control("refuse 242 490"), {"ok": True})
        add = dict(document_id=7, document_file_path="x.pdf", page_count=2, current_page_id=1,
                   current_page_image_file="x1.png", next_page_image_file="")
        self.assertEqual(t.answer(242, R.AddDocumentReq, **add), 490)
        self.assertEqual([d["document_id"] for d in self.service.state(PAID)["documents"]], [1])
        self.assertEqual(t.answer(242, R.AddDocumentReq, **add), 200)  # only the next one
        self.assertEqual([d["document_id"] for d in self.service.state(PAID)["documents"]], [1, 7])
        self.assertIn("error", self.service.control("refuse 242"))

    def test_students_present_from_the_start_are_listed_and_told_nothing(self):
        self.service.stop()
        with open(os.path.join(DEVSERVER, "accounts.json"), encoding="utf-8") as f:
            data = json.load(f)
        for room in data["classrooms"]:
            if room["classroom_id"] == FREE:
                room["present_students"] = 3
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "accounts.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False)
        self.service = Service("--data", path)
        t = self.teacher(FREE)
        self.assertEqual([u.user_id for u in t.seen[3][1].user_list], [60001, 60002, 60003, 1001])
        self.assertEqual(t.seen[3][1].user_list[0].user_name, "学生1")
        t.request(224, R.CommonReq, classroom_id=FREE)  # a notice to all reaches the listed ones too
        t.expect(225)
        self.assertEqual(len(self.service.state(FREE)["participants"]), 4)


if __name__ == "__main__":
    unittest.main()


class HeldClass(ServiceTest):
    """Message limits, the empty whiteboard, charges without the teacher,
    an administrator's take-back of the board, and the share page."""

    def test_a_message_over_16384_bytes_ends_the_connection(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        bare = len(PROTO.encode(215, R.ChatReq(classroom_id=PAID, from_user_id=2001, to_user_id=0, chat_type=5,
                                               chat_text="")))
        text = "x" * (16384 - bare)
        self.assertEqual(len(PROTO.encode(215, R.ChatReq(classroom_id=PAID, from_user_id=2001, to_user_id=0,
                                                         chat_type=5, chat_text=text))), 16384)
        s.request(215, R.ChatReq, to_user_id=0, chat_type=5, chat_text=text)
        self.assertEqual(len(t.expect(217).chat_text), len(text))
        s.request(215, R.ChatReq, to_user_id=0, chat_type=5, chat_text=text + "y")
        s.expect_closed()
        self.assertEqual(t.expect(205).from_user_id, 2001)
        t.sync()
        self.assertEqual([m for m, _ in t.seen].count(217), 1)

    def test_long_lists_come_in_parts_that_fit(self):
        # 120 participants with names and pictures as long as real ones
        with open(os.path.join(DEVSERVER, "accounts.json"), encoding="utf-8") as f:
            data = json.load(f)
        for i in range(120):
            data["accounts"].append({
                "user_id": 5000 + i, "logname": "many%d" % i, "password": "p%d" % i,
                "user_name": "第%d位同学的名字" % i, "rolelist": "student",
                "avatar_url": "http://127.0.0.1:43210/face/user%d.png?size=large" % i, "money_balance": 0,
                "score_balance": 0})
        for room in data["classrooms"]:
            if room["classroom_id"] == FREE:
                room["max_user_count"] = 200
        folder = tempfile.mkdtemp(prefix="lumora_many_")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "accounts.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False)
        self.service.stop()
        self.service = Service("--data", path)
        self.teacher(FREE)
        for i in range(119):
            self.join("many%d" % i, "p%d" % i, FREE)
        last = self.people[-1]
        parts = [b for m, b in last.seen if m == 211]
        self.assertEqual(sum(len(b.user_list) for b in parts), 120)
        for b in parts:
            self.assertLessEqual(len(PROTO.encode(211, b)), 16384)

    def test_a_busy_page_comes_in_parts_that_fit(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        draws = 1000
        for i in range(draws):
            t.request(263, R.AddPageDrawReq, document_id=1, page_id=1, page_draw=R.PageDraw(
                draw_type=100, line_width=3, color_value=0xFF, start_pos_x=i % 800, start_pos_y=i % 600,
                end_pos_x=(i * 7) % 800, end_pos_y=(i * 3) % 600, transparency=0))
        t.sync()
        s.request(260, R.GetPageDrawListReq, document_id=1, page_id=1)
        self.assertEqual(s.expect(261).error_code, 200)
        s.sync()
        parts = [b for m, b in s.seen if m == 262]
        self.assertGreater(len(parts), 1)
        self.assertEqual(sum(len(b.page_draw_list) for b in parts), draws)
        for b in parts:
            self.assertLessEqual(len(PROTO.encode(262, b)), 16384)

    def test_document_zero_is_the_empty_whiteboard(self):
        t = self.teacher(FREE)
        s = self.join("student1", "pass2001", FREE)
        s.request(248, R.GetDocumentPageReq, document_id=0, page_id=0)
        self.assertEqual(s.expect(249).error_code, 200)
        page = s.expect(250)
        self.assertEqual((page.document_id, page.page.page_id, page.page.page_image_file), (0, 0, ""))
        self.assertEqual(t.answer(263, R.AddPageDrawReq, document_id=0, page_id=0, page_draw=R.PageDraw(
            draw_type=100, line_width=3, color_value=0, start_pos_x=1, start_pos_y=2, end_pos_x=3, end_pos_y=4,
            transparency=0)), 200)
        s.expect(265)
        s.request(260, R.GetPageDrawListReq, document_id=0, page_id=0)
        self.assertEqual(len(s.expect(262).page_draw_list), 1)
        self.assertEqual(self.service.state(FREE)["whiteboard"]["pages"]["0"]["draws"], 1)
        self.assertEqual(t.answer(266, R.ClearPageDrawReq, document_id=0, page_id=0), 200)
        s.expect(268)
        self.assertEqual(self.service.state(FREE)["whiteboard"]["pages"]["0"]["draws"], 0)
        self.assertEqual(t.answer(245, R.RemoveDocumentReq, document_id=0), 433)
        self.assertEqual(self.service.state(FREE)["documents"], [])

    def test_no_charge_while_the_teacher_is_away(self):
        t = self.teacher(HOURLY)
        s = self.join("student4", "pass2004", HOURLY)  # 60000 an hour: 1000 a minute
        self.assertEqual(t.answer(273, R.StartClassReq), 200)
        self.clock(60)
        self.assertEqual(s.expect(335).money_change_value, -1000)
        t.request(203, R.LeaveClassroomReq)
        s.expect(205)
        self.clock(180)
        s.sync()
        self.assertEqual([m for m, _ in s.seen].count(335), 1)
        back = self.teacher(HOURLY)
        self.clock(60)
        note = s.expect(335)
        self.assertEqual((note.money_change_value, note.money_balance), (-1000, 1000000 - 2000))
        back.sync()

    def test_an_administrator_takes_the_board_back_and_only_that(self):
        t = self.teacher(PAID)
        s = self.join("student1", "pass2001", PAID)
        admin = self.join("roomadmin1", "admin3002", PAID)
        self.assertEqual(t.answer(233, R.GrantWhiteboardReq, to_user_id=2001, op_type=3), 200)
        self.assertEqual(admin.answer(233, R.GrantWhiteboardReq, to_user_id=2001, op_type=2), 427)
        self.assertEqual(self.service.state(PAID)["holder"], 2001)
        self.assertEqual(admin.answer(233, R.GrantWhiteboardReq, to_user_id=1001, op_type=3), 200)
        grant = s.expect(235, lambda b: b.from_user_id == 3002)
        self.assertEqual((grant.to_user_id, grant.op_type), (1001, 3))
        self.assertEqual(self.service.state(PAID)["holder"], 1001)
        self.assertEqual(s.answer(233, R.GrantWhiteboardReq, to_user_id=1001, op_type=3), 427)

    def test_the_share_page_shows_the_classroom_link(self):
        folder = tempfile.mkdtemp(prefix="lumora_share_")
        self.addCleanup(shutil.rmtree, folder, True)
        web = subprocess.Popen([sys.executable, os.path.join(DEVSERVER, "devserver.py"), "--max-seconds", "60"],
                               stdout=subprocess.PIPE, text=True, cwd=folder)
        try:
            port = 0
            for line in web.stdout:
                if line.startswith("web http="):
                    port = int(line.split("=")[1])
                    break
            link = "mirel://abc+/="
            url = "http://127.0.0.1:%d/lobby/share&title=%s&url=%s" % (
                port, urllib.parse.quote("Lumora - 代数"), urllib.parse.quote(link, safe=""))
            with urllib.request.urlopen(url, timeout=WAIT) as res:
                self.assertEqual(res.status, 200)
                page = res.read().decode("utf-8")
            self.assertIn("Lumora - 代数", page)
            self.assertIn(html.escape(link, quote=True), page)
        finally:
            web.terminate()
            web.wait(timeout=WAIT)
            web.stdout.close()
