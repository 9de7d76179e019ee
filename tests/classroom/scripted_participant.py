"""A scripted participant for the classroom tests: logs in on the given
login and room ports, enters a classroom and does one thing: "hand" raises
a hand, "kick:ID" puts participant ID out as the participant list's
"赶出教室" does (kick type 7). It says "done" (or why not) on standard
output and stays in the classroom until standard input closes.

Usage: scripted_participant.py LOGIN_PORT ROOM_PORT CLASSROOM ACCOUNT PASSWORD ACTION"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "devserver"))
import room_client  # noqa: E402


class Ports:
    def __init__(self, login, room):
        self.login = login
        self.room = room


def main():
    login_port, room_port, classroom = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    who = room_client.Participant(Ports(login_port, room_port), sys.argv[4], sys.argv[5])
    who.enter_fully(classroom)
    action = sys.argv[6]
    if action == "hand":
        code = who.answer(224, room_client.R.CommonReq)
    elif action.startswith("kick:"):
        code = who.answer(212, room_client.R.KickUserReq, to_user_id=int(action[5:]), kick_type=7)
    else:
        code = -1
    print("done" if code == 200 else "refused %d" % code, flush=True)
    sys.stdin.read()
    who.close()


if __name__ == "__main__":
    main()
