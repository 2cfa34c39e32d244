#!/usr/bin/env python3
"""The NCID source across a server restart: how many calls the program never announces.

A scripted NCID server on loopback rings a call every `--every` seconds. After `--before`
calls it goes away for `--down` seconds (the calls of that time still ring and go into its
call log), then listens again and re-sends its call log at each connection start, as ncidd
does. The program takes the server as its caller-ID source (CIDCommPort=ncid:...) and
announces every call on xAP; the benchmark counts the calls whose CID.Incoming never came,
and says how many came late (after the restart) and how long after they rang.

Runs in its own network namespace (as root).
Usage: ncid_restart_bench.py build/xapvynCID [--down 20] [--calls 40] [--before 10]
"""
import argparse, os, select, socket, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchrig import in_private_network, program_folder, start_program  # noqa: E402

PORT = 3344


class NcidServer:
    """Just enough of ncidd: a greeting with the call log, then live CID: lines."""

    def __init__(self):
        self.log, self.clients, self.listener = [], [], None
        self.lock = threading.Lock()

    def up(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", PORT))
        self.listener.listen(8)
        threading.Thread(target=self.accept, args=(self.listener,), daemon=True).start()

    def accept(self, listener):
        while True:
            try:
                c, _ = listener.accept()
            except OSError:
                return
            with self.lock:
                greeting = "200 Server: bench ncidd\r\n210 API 1.0 Feature Set 1\r\n"
                greeting += "".join("CIDLOG: " + line for line in self.log)
                greeting += "250 End of call log\r\n300 End of connection startup\r\n"
                c.sendall(greeting.encode())
                self.clients.append(c)

    def down(self):
        with self.lock:
            self.listener.shutdown(socket.SHUT_RDWR)  # stops listening, wakes accept()
            self.listener.close()
            for c in self.clients:
                c.shutdown(socket.SHUT_RDWR)
                c.close()
            self.clients = []

    def ring(self, i):
        t = time.localtime()
        line = "*DATE*%s*TIME*%s*LINE*-*NMBR*555%07d*MESG*NONE*NAME*BENCH %d*\r\n" % (
            time.strftime("%m%d%Y", t), time.strftime("%H%M", t), 200000 + i, i)
        with self.lock:
            self.log.append(line)
            for c in list(self.clients):
                try:
                    c.sendall(("CID: " + line).encode())
                except OSError:
                    self.clients.remove(c)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("exe")
    a.add_argument("--calls", type=int, default=40)
    a.add_argument("--before", type=int, default=10)
    a.add_argument("--down", type=float, default=20)
    a.add_argument("--every", type=float, default=1)
    args = a.parse_args()
    in_private_network("NCID_RESTART_BENCH_NETNS")
    folder = program_folder(tempfile.mkdtemp(prefix="ncid-restart-"),
                            "CIDCommPort=ncid:127.0.0.1:%d\r\n" % PORT)
    hub = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    hub.bind(("127.0.0.1", 3639))
    server = NcidServer()
    server.up()
    program = start_program(os.path.abspath(args.exe), folder)
    rung, heard = {}, {}

    def listen():
        while True:
            r, _, _ = select.select([hub], [], [], 0.5)
            if r:
                data = hub.recv(65536)
                if b"class=CID.Incoming" in data:
                    for i in rung:
                        if (b"555%07d" % (200000 + i)) in data and i not in heard:
                            heard[i] = time.monotonic()

    threading.Thread(target=listen, daemon=True).start()
    try:
        time.sleep(2)  # connected, greeting read
        back_at = None
        for i in range(args.calls):
            if i == args.before:
                server.down()
                down_until = time.monotonic() + args.down
            if back_at is None and i > args.before and time.monotonic() >= down_until:
                server.up()
                back_at = time.monotonic()
            rung[i] = time.monotonic()
            server.ring(i)
            time.sleep(args.every)
        if back_at is None:
            server.up()
            back_at = time.monotonic()
        time.sleep(15)  # reconnect back-off and the catch-up
    finally:
        program.terminate()
        program.wait(10)
    lost = sorted(set(rung) - set(heard))
    late = [i for i in heard if heard[i] >= back_at and rung[i] < back_at]
    delay = sorted(heard[i] - rung[i] for i in late)
    print("calls rung %d, during the %.0f s the server was away %d" %
          (len(rung), args.down, sum(1 for i in rung if args.before <= i and rung[i] < back_at)))
    print("announced %d, lost %d%s" % (len(heard), len(lost), (" " + str(lost)) if lost else ""))
    if delay:
        print("taken late after the restart: %d, announced %.1f s (median) to %.1f s (max) "
              "after they rang" % (len(late), delay[len(delay) // 2], delay[-1]))
    return 1 if lost else 0


if __name__ == "__main__":
    sys.exit(main())
