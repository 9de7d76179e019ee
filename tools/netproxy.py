"""A loopback TCP proxy for tests that fails the way networks fail.

Every connection made to the proxy's listening port is forwarded to the
target. On a command the proxy stops forwarding without closing anything (a
cable pulled somewhere between: the peers' sockets stay open and nothing
arrives), closes the connections, or lets a connection pass a few more bytes
towards its client and then stall (a transfer that stops midway). Bytes held
while forwarding is stopped are not lost: they go on when it resumes, as TCP
delivers them once the network is back.

Control port (loopback, one command per line, one JSON line back):
  target HOST:PORT   where new connections go (also --target)
  blackhole          forward nothing on any connection, open or new
  stall N            the connections open now pass N more bytes towards
                     their clients, then forward nothing (new ones pass)
  stall-next N [K]   the same for the next K connections made (default 1)
  trickle N S        the connections open now pass N more bytes towards
                     their clients, then one byte every S seconds (a
                     transfer that never quite stops)
  pass               forward everything again, what was held first
  close              close every open connection (new ones are taken)
  state              the mode, the connections and their byte counts

Run: /usr/bin/python3 tools/netproxy.py [--target HOST:PORT] [--listen-port P]
     [--control-port P] [--max-seconds S]
The first line on standard output is "netproxy listen=PORT control=PORT".
It listens on 127.0.0.1 only and stops after --max-seconds, or when its
standard input closes with --exit-on-stdin-eof.
"""

import argparse
import json
import os
import selectors
import socket
import sys
import time

CHUNK = 65536


class Link:
    """One forwarded connection: the client's socket and the target's."""

    def __init__(self, number, client, server):
        self.number = number
        self.client = client
        self.server = server
        self.up = 0  # bytes forwarded to the target
        self.down = 0  # bytes forwarded to the client
        self.budget = None  # bytes still allowed towards the client; None: no limit
        self.held = False  # this connection forwards nothing until "pass"
        self.drip = None  # seconds between single bytes once held; None: none
        self.next_drip = 0.0
        self.to_client = b""
        self.to_server = b""

    def close(self):
        for s in (self.client, self.server):
            try:
                s.close()
            except OSError:
                pass


class Proxy:
    def __init__(self, target, listen_port, control_port):
        self.target = target
        self.blackhole = False
        self.next_stalls = []  # the budgets of the next connections made
        self.links = []
        self.count = 0
        self.sel = selectors.DefaultSelector()
        self.listener = self.listen(listen_port)
        self.control = self.listen(control_port)
        self.sel.register(self.listener, selectors.EVENT_READ, ("accept", None))
        self.sel.register(self.control, selectors.EVENT_READ, ("control", None))
        self.commands = {}  # control socket -> bytes read so far

    @staticmethod
    def listen(port):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        s.listen(64)
        s.setblocking(False)
        return s

    # --- what each link waits for ----------------------------------------

    def update(self, link):
        """Registers each socket of the link for what it may do now: read
        while its bytes may be forwarded and the other side's queue is empty,
        write while it has bytes queued. A stalled link still hands its
        client the bytes it took before it stalled."""
        open_ = not self.blackhole
        go = open_ and not link.held
        for sock, queued_to_it, may_write, may_read in (
                (link.client, link.to_client, open_, go and not link.to_server),
                (link.server, link.to_server, go, go and not link.to_client and link.budget != 0)):
            events = 0
            if may_read:
                events |= selectors.EVENT_READ
            if queued_to_it and may_write:
                events |= selectors.EVENT_WRITE
            try:
                key = self.sel.get_key(sock)
            except (KeyError, ValueError):
                key = None
            if events and key is None:
                self.sel.register(sock, events, ("link", link))
            elif events and key is not None and key.events != events:
                self.sel.modify(sock, events, ("link", link))
            elif not events and key is not None:
                self.sel.unregister(sock)

    def drop(self, link):
        for sock in (link.client, link.server):
            try:
                self.sel.unregister(sock)
            except (KeyError, ValueError):
                pass
        link.close()
        if link in self.links:
            self.links.remove(link)

    # --- events -------------------------------------------------------------

    def accept(self):
        try:
            client, _ = self.listener.accept()
        except OSError:
            return
        if self.target is None:
            client.close()
            return
        try:
            server = socket.create_connection(self.target, timeout=5)
        except OSError:
            client.close()
            return
        for s in (client, server):
            s.setblocking(False)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.count += 1
        link = Link(self.count, client, server)
        if self.next_stalls:
            self.stall(link, self.next_stalls.pop(0))
        self.links.append(link)
        self.update(link)

    def pump(self, link, sock, mask):
        if mask & selectors.EVENT_READ:
            towards_client = sock is link.server
            limit = CHUNK
            if towards_client and link.budget is not None:
                limit = min(limit, link.budget)
            try:
                data = sock.recv(limit) if limit > 0 else b""
            except BlockingIOError:
                data = None
            except OSError:
                data = b""
            if data == b"":
                # one side closed: the other is told by closing it as well
                self.drop(link)
                return
            if data:
                if towards_client:
                    link.to_client += data
                    if link.budget is not None:
                        link.budget -= len(data)
                        if link.budget == 0:
                            link.held = True
                            link.budget = None
                            if link.drip is not None:
                                link.next_drip = time.monotonic() + link.drip
                else:
                    link.to_server += data
        if mask & selectors.EVENT_WRITE:
            towards_client = sock is link.client
            queued = link.to_client if towards_client else link.to_server
            try:
                n = sock.send(queued)
            except BlockingIOError:
                n = 0
            except OSError:
                self.drop(link)
                return
            if towards_client:
                link.to_client = queued[n:]
                link.down += n
            else:
                link.to_server = queued[n:]
                link.up += n
        self.update(link)

    @staticmethod
    def stall(link, budget):
        # bytes already read towards the client count against it
        link.budget = max(budget - len(link.to_client), 0)
        link.held = link.budget == 0
        if link.held:
            link.budget = None

    def command(self, line):
        words = line.split()
        if not words:
            return {"error": "empty command"}
        cmd = words[0]
        if cmd == "target" and len(words) == 2:
            host, _, port = words[1].rpartition(":")
            self.target = (host or "127.0.0.1", int(port))
        elif cmd == "blackhole" and len(words) == 1:
            self.blackhole = True
        elif cmd == "stall" and len(words) == 2 and int(words[1]) >= 0:
            for link in self.links:
                self.stall(link, int(words[1]))
        elif cmd == "trickle" and len(words) == 3 and int(words[1]) >= 0 and float(words[2]) > 0:
            for link in self.links:
                link.drip = float(words[2])
                self.stall(link, int(words[1]))
                link.next_drip = time.monotonic() + link.drip
        elif cmd == "stall-next" and len(words) in (2, 3) and int(words[1]) >= 0:
            self.next_stalls = [int(words[1])] * (int(words[2]) if len(words) == 3 else 1)
        elif cmd == "pass" and len(words) == 1:
            self.blackhole = False
            self.next_stalls = []
            for link in self.links:
                link.held = False
                link.budget = None
                link.drip = None
        elif cmd == "close" and len(words) == 1:
            for link in list(self.links):
                self.drop(link)
        elif cmd != "state" or len(words) != 1:
            return {"error": "unknown command %r" % line[:100]}
        for link in list(self.links):
            self.update(link)
        return self.state()

    def state(self):
        return {"blackhole": self.blackhole, "stalls_ahead": len(self.next_stalls),
                "trickling": sum(1 for l in self.links if l.drip is not None),
                "target": "%s:%d" % self.target if self.target else "",
                "connections": [{"number": l.number, "up": l.up, "down": l.down, "held": l.held or self.blackhole}
                                for l in self.links]}

    def control_read(self, sock):
        try:
            data = sock.recv(4096)
        except OSError:
            data = b""
        if not data:
            self.sel.unregister(sock)
            self.commands.pop(sock, None)
            sock.close()
            return
        buf = self.commands.get(sock, b"") + data
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            try:
                reply = self.command(line.decode("utf-8", "replace").strip())
            except ValueError as e:
                reply = {"error": str(e)}
            sock.setblocking(True)
            sock.sendall((json.dumps(reply) + "\n").encode("utf-8"))
            sock.setblocking(False)
        self.commands[sock] = buf

    def drip(self):
        """Lets each trickling connection whose time has come pass one byte
        more towards its client; returns the seconds to the next drip."""
        now = time.monotonic()
        wait = 1.0
        for link in list(self.links):
            if link.drip is None or not link.held:
                continue
            if now >= link.next_drip:
                link.held = False
                link.budget = 1
                link.next_drip = now + link.drip
                self.update(link)
            wait = min(wait, max(0.0, link.next_drip - now))
        return wait

    def run(self, seconds, watch_stdin):
        if watch_stdin:
            self.sel.register(sys.stdin, selectors.EVENT_READ, ("stdin", None))
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            wait = self.drip()
            for key, mask in self.sel.select(timeout=max(0.0, min(wait, end - time.monotonic()))):
                kind, link = key.data
                if kind == "accept":
                    self.accept()
                elif kind == "control":
                    try:
                        conn, _ = self.control.accept()
                    except OSError:
                        continue
                    conn.setblocking(False)
                    self.sel.register(conn, selectors.EVENT_READ, ("command", None))
                elif kind == "command":
                    self.control_read(key.fileobj)
                elif kind == "stdin":
                    if not os.read(sys.stdin.fileno(), 4096):
                        return
                elif link in self.links:
                    self.pump(link, key.fileobj, mask)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--target", default="", help="HOST:PORT of the server (or the control command)")
    ap.add_argument("--listen-port", type=int, default=0, help="0 picks a free port")
    ap.add_argument("--control-port", type=int, default=0, help="0 picks a free port")
    ap.add_argument("--max-seconds", type=float, default=600.0)
    ap.add_argument("--exit-on-stdin-eof", action="store_true")
    args = ap.parse_args()
    target = None
    if args.target:
        host, _, port = args.target.rpartition(":")
        target = (host or "127.0.0.1", int(port))
    proxy = Proxy(target, args.listen_port, args.control_port)
    print("netproxy listen=%d control=%d" % (proxy.listener.getsockname()[1], proxy.control.getsockname()[1]),
          flush=True)
    try:
        proxy.run(args.max_seconds, args.exit_on_stdin_eof)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
