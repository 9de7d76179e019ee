"""Every development server at once, for the demo: the media relay, the image
server and the login/room server, whose classrooms announce the other two.

Run: /usr/bin/python3 tools/devserver/devserver.py [--max-seconds S]
Prints the first line of each server ("media_relay video=.. audio=..",
"image_server image=.. shot=..", "login_room login=.. room=.. control=.."), then runs
until it is stopped or the time is up, and stops them all.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


def start(script, args):
    """The child and its first output line (None when it printed none)."""
    child = subprocess.Popen([sys.executable, os.path.join(HERE, script)] + args,
                             stdout=subprocess.PIPE, text=True)
    line = child.stdout.readline().strip()
    print(line, flush=True)
    return child, line or None


def ports(line, pattern):
    m = re.match(pattern, line or "")
    return [int(g) for g in m.groups()] if m else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--max-seconds", type=float, default=3600.0)
    ap.add_argument("--data", default=None, help="accounts and classrooms (default: accounts.json)")
    args = ap.parse_args()
    limit = ["--max-seconds", str(args.max_seconds)]
    children = []
    store = tempfile.mkdtemp(prefix="lumora_images_")
    try:
        relay, line = start("media_relay.py", limit)
        children.append(relay)
        media = ports(line, r"media_relay video=(\d+) audio=(\d+)")
        image_srv, line = start("image_server.py", ["--root", store, "--lifetime", str(args.max_seconds)])
        children.append(image_srv)
        images = ports(line, r"image_server image=(\d+) shot=(\d+)")
        if media is None or images is None:
            print("devserver: a server did not start", file=sys.stderr)
            return 1
        room_args = limit + ["--video-port", str(media[0]), "--audio-port", str(media[1]),
                             "--image-port", str(images[0]), "--screenshot-port", str(images[1])]
        if args.data:
            room_args += ["--data", args.data]
        login_room, line = start("login_room_server.py", room_args)
        children.append(login_room)
        if line is None:
            return 1
        stop = threading.Event()
        signal.signal(signal.SIGTERM, lambda *_: stop.set())
        signal.signal(signal.SIGINT, lambda *_: stop.set())
        stop.wait(args.max_seconds)
        return 0
    finally:
        for child in children:
            child.terminate()
        for child in children:
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
        shutil.rmtree(store, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
