#!/usr/bin/env python3
"""Modem call latency while the xAP network floods the program with CID.Incoming calls.

The program runs headless with a pseudo-terminal modem; each call is written into the modem
line by line (1 ms apart) and timed from its NAME line to the CID.Incoming datagram at the hub
port. Modes, each on a fresh program:

  idle:    no flood
  flood1:  1 000 CID.Incoming a second from one address and one xAP source
  flood50: 1 000 CID.Incoming a second in all from 50 addresses (127.0.0.2..51), each its
           own xAP source

The flood goes straight to the program's xAP port, as a hub relays it, from a process of its
own. Prints calls, median and maximum in milliseconds, and how many network calls the program
took (the Message.Display announcements of the flood's callers). The goal: a maximum under
100 ms in every mode. On loopback in a network namespace of its own (runs itself again under
`unshare -n`, root).

Usage: bench/flood_bench.py BUILD/xapvynCID [--calls 300] [--modes idle,flood1,flood50]
With FLOOD_BENCH_SLOW=1 each call slower than 20 ms is printed as it happens.
"""
import argparse, multiprocessing, os, pty, select, shutil, socket, tempfile, time, tty
from benchrig import in_private_network, program_folder, start_program, wait_text


def flood(port, senders, rate, stop):
    socks = []
    for i in range(senders):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.%d" % (2 + i), 0))
        msg = ("xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=CID.Incoming\n"
               "source=acme.flood%d.pc\n}\nCID.Incoming\n{\nType=Voice\nPhone=555000%04d\n"
               "Name=FLOOD\n}\n" % (i, i)).encode()
        socks.append((s, msg))
    sent, start, n = 0, time.monotonic(), 0
    while not stop.is_set():
        # 10 datagrams every 10 ms: 1 000 a second
        for _ in range(rate // 100):
            s, msg = socks[n % len(socks)]
            s.sendto(msg, ("127.0.0.1", port))
            n += 1
        sent += rate // 100
        delay = start + sent / rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)


def run_mode(exe, mode, calls):
    folder = tempfile.mkdtemp(prefix="flood-bench-")
    hub = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    hub.bind(("127.0.0.1", 3639))
    hub.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    master, slave = pty.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    link = folder + "/modem"
    os.symlink(os.ttyname(slave), link)
    p = start_program(exe, program_folder(folder, "XAPNode=bench\r\nCIDCommPort=%s\r\n" % link))
    stop, flooder = multiprocessing.Event(), None
    shown = 0
    try:
        assert wait_text(master, b"AT#CID=1", 10), "modem never initialised"
        port = None
        end = time.monotonic() + 10
        while port is None and time.monotonic() < end:
            if select.select([hub], [], [], 1)[0]:
                data = hub.recv(65536)
                if data.startswith(b"xap-hbeat") and b"port=" in data:
                    port = int(data.split(b"port=")[1].split(b"\n")[0])
        assert port, "no heartbeat"
        if mode != "idle":
            flooder = multiprocessing.Process(
                target=flood, args=(port, 1 if mode == "flood1" else 50, 1000, stop))
            flooder.start()
            time.sleep(1.0)
        ms = []
        for i in range(calls):
            number = "555%07d" % (100000 + i)
            for line in ("RING", "DATE = 0101", "TIME = 1200", "NMBR = " + number):
                os.write(master, (line + "\r\n").encode())
                time.sleep(0.001)
            sent = time.monotonic()
            os.write(master, ("NAME = BENCH %d\r\n" % i).encode())
            got, end = None, sent + 5
            while got is None and time.monotonic() < end:
                if select.select([hub], [], [], end - time.monotonic())[0]:
                    data = hub.recv(65536)
                    if b"class=CID.Incoming" in data and ("BENCH %d\n" % i).encode() in data:
                        got = time.monotonic()
                    elif b"class=Message.Display" in data and b"FLOOD" in data:
                        shown += 1
            if got is not None:
                ms.append((got - sent) * 1e3)
                if os.environ.get("FLOOD_BENCH_SLOW") and ms[-1] > 20:
                    print("  call %d: %.1f ms" % (i, ms[-1]))
            while select.select([master], [], [], 0)[0]:
                os.read(master, 4096)
            time.sleep(0.01)
        return ms, shown
    finally:
        stop.set()
        if flooder:
            flooder.join(5)
        p.terminate()
        p.wait(10)
        hub.close()
        os.close(master)
        os.close(slave)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("exe")
    a.add_argument("--calls", type=int, default=300)
    a.add_argument("--modes", default="idle,flood1,flood50")
    args = a.parse_args()
    in_private_network("FLOOD_BENCH_NETNS")
    print("%-8s %6s %10s %8s %14s" % ("mode", "calls", "median ms", "max ms", "network calls"))
    for mode in args.modes.split(","):
        ms, shown = run_mode(os.path.abspath(args.exe), mode, args.calls)
        ms.sort()
        if not ms:
            print("%-8s %6d %10s %8s %14d" % (mode, 0, "-", "-", shown))
            continue
        print("%-8s %6d %10.2f %8.2f %14d" % (mode, len(ms), ms[len(ms) // 2], ms[-1], shown))


if __name__ == "__main__":
    main()
