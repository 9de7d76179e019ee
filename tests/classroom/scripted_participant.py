"""A scripted participant for the classroom tests: logs in on the given
login and room ports, enters a classroom and does one thing: "hand" raises
a hand, "kick:ID" puts participant ID out as the participant list's
"赶出教室" does (kick type 7), "grant:ID:OP" hands the whiteboard to ID with
operation type OP, "lock" and "unlock" lock and unlock the classroom as its
administrator does, "start" and "end" start and end the class as its
teacher does. It says "done" (or why not) on standard
output and stays in the classroom until standard input closes. With the
action "lines" it says "entered", then does the action of each line of
standard input in turn and says "done ACTION" (or why not) for each.

Usage: scripted_participant.py LOGIN_PORT ROOM_PORT CLASSROOM ACCOUNT PASSWORD ACTION"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "devserver"))
import room_client  # noqa: E402


class Ports:
    def __init__(self, login, room):
        self.login = login
        self.room = room


def act(who, action):
    """The answer's code of one action (200 for a notice that came back)."""
    if action == "hand":
        return who.answer(224, room_client.R.CommonReq)
    if action.startswith("kick:"):
        return who.answer(212, room_client.R.KickUserReq, to_user_id=int(action[5:]), kick_type=7)
    if action.startswith("grant:"):
        # "grant:ID:OP" hands the board to ID with operation type OP; the
        # participant list's "收回授权" is a grant to the teacher with 3
        to, op = action[6:].split(":")
        return who.answer(233, room_client.R.GrantWhiteboardReq, to_user_id=int(to), op_type=int(op))
    if action == "start":
        return who.answer(273, room_client.R.StartClassReq)
    if action == "end":
        return who.answer(276, room_client.R.EndClassReq, is_counselling=0, counselling_price=0)
    # a lock has no answer: the service tells everyone, the sender too
    if action in ("lock", "unlock"):
        req, note = (344, 346) if action == "lock" else (347, 349)
        who.request(req, room_client.R.CommonReq)
        who.expect(note)
        return 200
    return -1


def main():
    login_port, room_port, classroom = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    who = room_client.Participant(Ports(login_port, room_port), sys.argv[4], sys.argv[5])
    who.enter_fully(classroom)
    action = sys.argv[6]
    if action == "lines":
        print("entered", flush=True)
        for line in sys.stdin:
            step = line.strip()
            code = act(who, step)
            print("done %s" % step if code == 200 else "refused %s %d" % (step, code), flush=True)
    else:
        code = act(who, action)
        print("done" if code == 200 else "refused %d" % code, flush=True)
        sys.stdin.read()
    who.close()


if __name__ == "__main__":
    main()
