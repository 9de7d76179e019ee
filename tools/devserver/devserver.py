"""Every development server at once, for the demo: the media relay, the image
server and the login/room server, whose classrooms announce the other two,
and the web side the program fetches at start (update description, line list,
lobby page, user pictures) over loopback HTTP.

Run: /usr/bin/python3 tools/devserver/devserver.py [--max-seconds S]
     [--softconfig PATH] [--update-version V] [--login-port P] [--room-port P]
     [--control-port P] [--http-port P] [--drop-rate R] [--media-log PATH]
     [--image-proxy] [--update-stall S] [--line-stall S]
Prints the first line of each server ("media_relay video=.. audio=.. faults=..",
"image_server image=.. shot=..", "login_room login=.. room=.. control=..",
"web http=.."), then runs until it is stopped or the time is up, and stops
them all. With --softconfig it writes a SoftConfig.xml there that points the
program at these servers. With --image-proxy the classrooms announce a
tools/netproxy.py in front of the image server, whose commands (stall,
blackhole, close...) take page images away as a failing network does; its
line "image_proxy port=.. commands=.." comes before the web's. With
--update-stall the update description stops half-way for S seconds, after
the line "web update description half sent". Each ask for the line list
prints "web line list asked"; with --line-stall it is answered S seconds
later.
"""

import argparse
import hashlib
import html
import http.server
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))


def stage_demo_pages(store, data):
    """Puts the demo lesson's slides (pages/) into the image server's folder
    under their content names, and gives the classrooms' documents those
    names in place of the placeholders that pages/names.json lists."""
    folder = os.path.join(HERE, "pages")
    try:
        with open(os.path.join(folder, "names.json"), encoding="utf-8") as f:
            placeholders = json.load(f)
    except OSError:
        return
    os.makedirs(os.path.join(store, "image"), exist_ok=True)
    content_names = {}
    for placeholder, picture in placeholders.items():
        with open(os.path.join(folder, picture), "rb") as f:
            body = f.read()
        name = hashlib.md5(body).hexdigest() + ".png"
        with open(os.path.join(store, "image", name), "wb") as f:
            f.write(body)
        content_names[placeholder] = name
    for room in data["classrooms"]:
        for doc in room.get("documents", []):
            staged = False
            for key in ("current_page_imgage_file", "next_page_image_file"):
                if doc.get(key, "") in content_names:
                    doc[key] = content_names[doc[key]]
                    staged = True
            # every page of a lesson prepared before the class is on the server
            images = doc.get("page_images", [])
            if any(name in content_names for name in images):
                doc["page_images"] = [content_names.get(name, name) for name in images]
                staged = True
            # The slides were put up by the classroom's administrator, so every
            # participant, the teacher too, fetches them from the image server.
            if staged and room.get("classroom_admins"):
                doc["owner_id"] = room["classroom_admins"][0]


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


class WebHandler(http.server.BaseHTTPRequestHandler):
    """The service's web side, as far as the program reads it."""

    server_version = "lumora-devserver"
    pages = {}
    update_stall = 0.0
    line_stall = 0.0

    def do_GET(self):
        # the program appends its parameters to the lobby address with "&"
        path = re.split(r"[?&]", self.path, maxsplit=1)[0]
        if path == "/lobby/login":
            # the ticket login page: it goes on to the page named by url_go
            # (relative to the site, or a whole address)
            m = re.search(r"[?&]url_go=([^&]*)", self.path)
            if m:
                target = urllib.parse.unquote_plus(m.group(1))
                if not re.match(r"https?://", target):
                    target = "/" + target.lstrip("/")
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        body = self.pages.get(path)
        if path == "/lobby/share":
            body = share_page(self.path)
        if body is None and path.startswith("/lobby/"):
            body = site_page(path)
        if body is None:
            self.send_error(404)
            return
        kind = "text/html; charset=utf-8" if path.startswith("/lobby") or path == "/update" else "application/octet-stream"
        if path.endswith(".xml"):
            kind = "text/xml"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if path == "/line.txt":
            print("web line list asked", flush=True)
            time.sleep(self.line_stall)
        if path == "/update/JudgeUpdate.xml" and self.update_stall > 0:
            # a slow line: half the description, a pause, the rest
            half = len(body) // 2
            self.wfile.write(body[:half])
            self.wfile.flush()
            print("web update description half sent", flush=True)
            time.sleep(self.update_stall)
            body = body[half:]
        self.wfile.write(body)

    def log_message(self, *args):
        pass


FACE = os.path.join(HERE, "..", "..", "skin", "default", "MainDialog", "defuser.png")


def site_page(path):
    """Every other page of the site (help, account, forum...): its name."""
    name = path.rsplit("/", 1)[-1] or "lobby"
    return ("<!doctype html><meta charset=utf-8><title>Lumora %s</title><h1>%s</h1>"
            % (html.escape(name), html.escape(name))).encode("utf-8")


def share_page(address):
    """The site's share page: the classroom's title and link the program
    hands over as "&title=" and "&url=", ready to be passed on."""
    import urllib.parse
    query = address.split("?", 1)[1] if "?" in address else address.split("&", 1)[1] if "&" in address else ""
    fields = urllib.parse.parse_qs(query)
    title = fields.get("title", [""])[0]
    link = fields.get("url", [""])[0]
    return ("<!doctype html><meta charset=utf-8><title>%s</title>"
            "<body style='margin:0;font-family:sans-serif;background:#ffffff'>"
            "<div style='background:#2f80d1;color:#fff;padding:8px 12px;font-size:15px'>%s</div>"
            "<div style='padding:10px 12px;font-size:13px;color:#333'><p>%s</p>"
            "<p><input id=link readonly style='width:95%%' value='%s'></p></div></body>"
            % (html.escape("分享教室"), html.escape("分享教室"), html.escape(title or "Lumora"),
               html.escape(link, quote=True))).encode("utf-8")


def web_pages(update_version, isp_reply):
    lobby = ("<!doctype html><meta charset=utf-8><title>Lumora</title>"
             "<h1>%s</h1><p>Lumora</p>" % html.escape("课程大厅"))
    return {
        "/update/JudgeUpdate.xml": ('<?xml version="1.0" encoding="utf-8"?>\r\n'
                                    '<JudgeUpdate last_version="%s"/>' % update_version).encode("utf-8"),
        "/update": ("<!doctype html><meta charset=utf-8><title>Lumora %s</title><h1>Lumora %s</h1>"
                    % (update_version, update_version)).encode("utf-8"),
        "/line.txt": isp_reply.encode("ascii"),
        "/lobby": lobby.encode("utf-8"),
        "/lobby/login": lobby.encode("utf-8"),
        # user pictures: one of every account, and one far too big for a picture
        "/face/user.png": open(FACE, "rb").read() if os.path.exists(FACE) else b"",
        "/face/huge.png": b"\0" * (3 * 1024 * 1024),
    }


# The key the program's settings use for start parameters (its default).
START_PARAM_KEY = b"wolfpeartrudgemx"


def guest_link(classroom_id, room_port, key=START_PARAM_KEY):
    """The lobby's guest entry: "mireltry://" and the Base64 text of the
    guest parameter enciphered block by block (AES-128, zero-padded), by the
    openssl command line."""
    import base64
    text = ("rid=%d&rport=%d&rtype=0&rip=127.0.0.1" % (classroom_id, room_port)).encode("ascii")
    text += b"\0" * (-len(text) % 16)
    cipher = subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key.hex()],
                            input=text, capture_output=True, check=True).stdout
    return "mireltry://" + base64.b64encode(cipher).decode("ascii") + "/"


def lobby_page(link):
    """The lobby: a guest entry link, in the program's blue and white."""
    return ("<!doctype html><meta charset=utf-8><title>%s</title>"
            "<body style='margin:0;font-family:sans-serif;background:#ffffff'>"
            "<div style='background:#2f80d1;color:#fff;padding:12px 16px;font-size:18px'>%s</div>"
            "<div style='padding:16px;font-size:14px;color:#333'>"
            "<p>%s</p><p><a id=guest href='%s' style='display:inline-block;padding:8px 20px;"
            "background:#2f80d1;color:#fff;border-radius:3px;text-decoration:none'>%s</a></p></div></body>"
            % (html.escape("课程大厅"), html.escape("课程大厅"), html.escape("数学一班 · 代数 第三课"),
               html.escape(link, quote=True), html.escape("以游客身份进入教室"))).encode("utf-8")


def softconfig_text(login_port, http_port):
    web = "http://127.0.0.1:%d" % http_port
    return ('<config file_version="1.1.0.0">\r\n'
            '<login_server ip="127.0.0.1" port="%d"/>\r\n'
            '<login_url register_page="%s/lobby/register" GetPassword_page="%s/lobby/password"/>\r\n'
            '<lobby_url hall_page="%s/lobby" login_page="%s/lobby/login" help_page="lobby/help" '
            'account_page="lobby/account" bbs_page="%s/lobby/bbs" web_home="%s" '
            'online_class="%s/lobby/online"/>\r\n'
            '<room_url withdraw="lobby/withdraw" recharge="lobby/recharge" my_info="lobby/me" '
            'download_courseware="lobby/download" share_classroom="%s/lobby/share"/>\r\n'
            '<update URL="%s/update" file_name="JudgeUpdate.xml"/>\r\n'
            '<log_switch turn_on="true" level="2"/>\r\n'
            '<isp_url URL="%s/line.txt"/>\r\n'
            '</config>\r\n') % ((login_port,) + (web,) * 10)


class WebServer(http.server.ThreadingHTTPServer):
    allow_reuse_address = True


def start_web(update_version, isp_reply, port=0, update_stall=0.0, line_stall=0.0):
    WebHandler.pages = web_pages(update_version, isp_reply)
    WebHandler.update_stall = update_stall
    WebHandler.line_stall = line_stall
    web = WebServer(("127.0.0.1", port), WebHandler)
    threading.Thread(target=web.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    return web


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--max-seconds", type=float, default=3600.0)
    ap.add_argument("--data", default=None, help="accounts and classrooms (default: accounts.json)")
    ap.add_argument("--softconfig", default="", help="write a SoftConfig.xml pointing at these servers here")
    ap.add_argument("--update-version", default="0.0.0.1",
                    help="the last_version of the update description (default: older than any build)")
    ap.add_argument("--update-stall", type=float, default=0.0,
                    help="seconds the update description stops half-way (default: none)")
    ap.add_argument("--isp-reply", default="0", help="the line list's answer (default 0: line 1)")
    ap.add_argument("--line-stall", type=float, default=0.0,
                    help="seconds before the line list is answered (default: none)")
    ap.add_argument("--room-log", default="", help="the classroom service's line per event goes here")
    ap.add_argument("--drop-rate", type=float, default=0.0,
                    help="the share of media packets the relay drops on their way to subscribers (resends pass)")
    ap.add_argument("--media-log", default="",
                    help="the media relay writes every packet it receives and every fault it takes here")
    ap.add_argument("--image-proxy", action="store_true",
                    help="page images pass through tools/netproxy.py, which can stall or drop them")
    # A service started again where it ran before, for the programs that
    # knew it: the same login, room, control and web ports.
    for name in ("login", "room", "control", "http"):
        ap.add_argument("--%s-port" % name, type=int, default=0, help="the %s port (default: any free one)" % name)
    args = ap.parse_args()
    limit = ["--max-seconds", str(args.max_seconds)]
    children = []
    store = tempfile.mkdtemp(prefix="lumora_images_")
    private = tempfile.mkdtemp(prefix="lumora_service_")
    try:
        relay_args = limit + ["--drop-rate", str(args.drop_rate)]
        if args.media_log:
            relay_args += ["--packet-log", args.media_log]
        relay, line = start("media_relay.py", relay_args)
        children.append(relay)
        media = ports(line, r"media_relay video=(\d+) audio=(\d+)")
        image_srv, line = start("image_server.py", ["--root", store, "--lifetime", str(args.max_seconds)])
        children.append(image_srv)
        images = ports(line, r"image_server image=(\d+) shot=(\d+)")
        if media is None or images is None:
            print("devserver: a server did not start", file=sys.stderr)
            return 1
        proxy_line = None
        if args.image_proxy:
            proxy = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "netproxy.py"), "--target",
                                      "127.0.0.1:%d" % images[0]] + limit, stdout=subprocess.PIPE, text=True)
            children.append(proxy)
            proxied = ports(proxy.stdout.readline().strip(), r"netproxy listen=(\d+) control=(\d+)")
            if proxied is None:
                print("devserver: the image proxy did not start", file=sys.stderr)
                return 1
            images = [proxied[0], images[1]]
            proxy_line = "image_proxy port=%d commands=%d" % tuple(proxied)
        web = start_web(args.update_version, args.isp_reply, args.http_port, args.update_stall, args.line_stall)
        http_port = web.server_address[1]
        data_path = args.data or os.path.join(HERE, "accounts.json")
        with open(data_path, encoding="utf-8") as f:
            data = json.load(f)
        for acc in data["accounts"]:
            if not acc.get("avatar_url"):
                picture = "huge" if acc["logname"] == "student2" else "user"
                acc["avatar_url"] = "http://127.0.0.1:%d/face/%s.png" % (http_port, picture)
        stage_demo_pages(store, data)
        data_copy = os.path.join(private, "accounts.json")
        with open(data_copy, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False)
        room_args = limit + ["--video-port", str(media[0]), "--audio-port", str(media[1]),
                             "--image-port", str(images[0]), "--screenshot-port", str(images[1])]
        room_args += ["--data", data_copy]
        if args.room_log:
            room_args += ["--log", args.room_log]
        for name in ("login", "room", "control"):
            room_args += ["--%s-port" % name, str(getattr(args, "%s_port" % name))]
        login_room, line = start("login_room_server.py", room_args)
        children.append(login_room)
        login = ports(line, r"login_room login=(\d+) room=(\d+)")
        if login is None:
            return 1
        guest_room = data["classrooms"][0]["classroom_id"]
        WebHandler.pages["/lobby"] = lobby_page(guest_link(guest_room, login[1]))
        if args.softconfig:
            with open(args.softconfig, "w", encoding="utf-8") as f:
                f.write(softconfig_text(login[0], http_port))
        # The handler only writes to a pipe that the wait watches: one that
        # set an Event would run in this thread, which may just then hold
        # the Event's lock inside its wait, and wait for itself for ever.
        wake_r, wake_w = os.pipe()
        signal.signal(signal.SIGTERM, lambda *_: os.write(wake_w, b"."))
        signal.signal(signal.SIGINT, lambda *_: os.write(wake_w, b"."))
        if proxy_line:
            print(proxy_line, flush=True)
        print("web http=%d" % http_port, flush=True)
        select.select([wake_r], [], [], args.max_seconds)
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
        shutil.rmtree(private, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
