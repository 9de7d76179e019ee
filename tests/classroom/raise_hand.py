"""A scripted student for the classroom tests: logs in on the given login
and room ports, enters a classroom, raises a hand, says "raised" on standard
output and stays in the classroom until standard input closes."""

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
    student = room_client.Participant(Ports(login_port, room_port), sys.argv[4], sys.argv[5])
    student.enter_fully(classroom)
    code = student.answer(224, room_client.R.CommonReq)
    print("raised" if code == 200 else "refused %d" % code, flush=True)
    sys.stdin.read()
    student.close()


if __name__ == "__main__":
    main()
