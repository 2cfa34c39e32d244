#!/usr/bin/env python3
"""Modem call latency of the real program while clients read a big call history: from the
NAME line written into the modem's pseudo-terminal to the call's CID.Incoming datagram at
the xAP hub port, calls paced like a modem, on loopback in a network namespace of its own.

The history holds 300 000 calls (made by one bulk INSERT into the file the program
created). Each load runs the program afresh:

  idle    nothing else
  web8    8 web clients, each searching the history over and over
          (GET /api/calls?search=<a text no call has>, which reads every search key)
  ncid    4 NCID clients that connect, take the call log (LogLines=10000) and leave,
          over and over (a client dropped by the server as "not reading" counts as cut)

The load runs in processes of its own, so it never holds this script's timing back.
Prints per load: calls, median and max latency in ms, and how many searches or call logs
the load got through meanwhile.

Usage: bench/history_load_bench.py BUILD/xapvynCID [--calls 200] [--loads idle,web8,ncid]
Runs itself again under `unshare -n` (root).
"""
import argparse, multiprocessing, os, pty, shutil, socket, sqlite3, sys, tempfile, time, tty
from benchrig import (drain, in_private_network, open_modem, program_folder, ring, start_program,
                      wait_hub, wait_text)

WEB_PORT, NCID_PORT, HISTORY_CALLS = 18080, 13333, 300000


def settings():
    return ("CIDCommPort=%%s\r\n[Web]\r\nListen=127.0.0.1:%d\r\n"
            "[NCID]\r\nListen=127.0.0.1:%d\r\nLogLines=10000\r\n" % (WEB_PORT, NCID_PORT))


def fill_history(file, n):
    """n calls one second apart, the newest a minute ago, with their search keys."""
    db = sqlite3.connect(file)
    first = int(time.time() * 1000) - (n + 60) * 1000
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
        " INSERT INTO calls (time, number, display_number, caller_id_name, name, named_by,"
        " source, source_detail, search_key)"
        " SELECT ? + i * 1000, printf('555%07d', i), printf('555%07d', i), 'BULK CALLER',"
        " 'Bulk caller ' || i, 4, 1, '/dev/ttyACM0',"
        " 'bulk caller ' || i || char(10) || 'bulk caller' || char(10) || char(10) ||"
        " printf('555%07d', i) FROM n", (n, first))
    db.commit()
    db.close()


def web_client(k, stop, done):
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", WEB_PORT), timeout=30) as s:
                s.sendall(b"GET /api/calls?search=nobody+%d HTTP/1.1\r\nHost: x\r\n\r\n" % k)
                while s.recv(65536):
                    pass
            with done.get_lock():
                done.value += 1
        except OSError:
            time.sleep(0.05)


def ncid_client(stop, done, cut):
    """Takes the call log and leaves, over and over; counts the logs taken whole and the
    connections the server closed before the end of the log."""
    while not stop.is_set():
        end, seen, whole = b"300 End of connection startup", b"", False
        try:
            with socket.create_connection(("127.0.0.1", NCID_PORT), timeout=30) as s:
                while not whole:
                    got = s.recv(65536)
                    if not got:
                        break
                    seen += got
                    # Calls held during the start may follow the end line in the same read.
                    whole = end in seen[-(len(got) + len(end)):]
        except OSError:
            pass
        counter = done if whole else cut
        with counter.get_lock():
            counter.value += 1
        if not whole:
            time.sleep(0.05)


def run_load(exe, load, calls, template):
    folder = tempfile.mkdtemp(prefix="history-load-")
    shutil.copytree(template, folder + "/home")
    hub = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    hub.bind(("127.0.0.1", 3639))
    master, slave, link = open_modem(folder)
    program_folder(folder, "XAPNode=bench\r\n" + settings() % link)
    p = start_program(exe, folder)
    stop, workers = multiprocessing.Event(), []
    done, cut = multiprocessing.Value("l", 0), multiprocessing.Value("l", 0)
    try:
        assert wait_text(master, b"AT#CID=1", 20), "modem never initialised"
        time.sleep(1.0)
        if load == "web8":
            workers = [multiprocessing.Process(target=web_client, args=(k, stop, done))
                       for k in range(8)]
        elif load == "ncid":
            workers = [multiprocessing.Process(target=ncid_client, args=(stop, done, cut))
                       for _ in range(4)]
        for w in workers:
            w.start()
        time.sleep(1.0)
        drain([hub, master])
        ms = []
        for i in range(calls):
            sent = ring(master, i)
            t = wait_hub(hub, 10)
            if t is not None:
                ms.append((t - sent) * 1e3)
            drain([master])
            time.sleep(0.05)
        return ms, done.value, cut.value
    finally:
        stop.set()
        for w in workers:
            w.join(30)
            if w.is_alive():
                w.terminate()
        p.terminate()
        p.wait(10)
        hub.close()
        os.close(master)
        os.close(slave)
        shutil.rmtree(folder, ignore_errors=True)


def make_template(exe):
    """A program folder whose history the program created, then filled with the calls."""
    folder = tempfile.mkdtemp(prefix="history-load-template-")
    master, slave = pty.openpty()
    tty.setraw(slave)
    program_folder(folder, "XAPNode=bench\r\n" + settings() % os.ttyname(slave))
    p = start_program(exe, folder)
    file = folder + "/home/Data/calls.sqlite"
    try:
        assert wait_text(master, b"AT#CID=1", 20), "modem never initialised"
        end = time.monotonic() + 10
        while not os.path.exists(file) and time.monotonic() < end:
            time.sleep(0.05)
    finally:
        p.terminate()
        p.wait(10)
        os.close(master)
        os.close(slave)
    fill_history(file, HISTORY_CALLS)
    return folder + "/home"


def main():
    a = argparse.ArgumentParser()
    a.add_argument("exe")
    a.add_argument("--calls", type=int, default=200)
    a.add_argument("--loads", default="idle,web8,ncid")
    args = a.parse_args()
    in_private_network("HISTORY_LOAD_BENCH_NETNS")
    exe = os.path.abspath(args.exe)
    template = make_template(exe)
    print("history of %d calls; NAME line -> CID.Incoming datagram" % HISTORY_CALLS)
    print("%-6s %6s %10s %8s %8s  %s" % ("load", "calls", "median ms", "p99 ms", "max ms",
                                          "load done"))
    try:
        for load in args.loads.split(","):
            ms, done, cut = run_load(exe, load, args.calls, template)
            ms.sort()
            what = {"idle": "", "web8": "%d searches" % done,
                    "ncid": "%d call logs taken, %d cut off by the server" % (done, cut)}[load]
            if not ms:
                print("%-6s %6d %10s %8s %8s  %s" % (load, 0, "-", "-", "-", what))
                continue
            print("%-6s %6d %10.2f %8.2f %8.2f  %s" % (load, len(ms), ms[len(ms) // 2],
                                                     ms[min(len(ms) - 1, len(ms) * 99 // 100)],
                                                     ms[-1], what))
            if os.environ.get("HISTORY_LOAD_BENCH_SLOWEST"):
                print("       slowest:", " ".join("%.1f" % v for v in ms[-8:]))
            sys.stdout.flush()
    finally:
        shutil.rmtree(os.path.dirname(template), ignore_errors=True)


if __name__ == "__main__":
    main()
