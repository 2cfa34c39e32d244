"""Helpers shared by the whole-program benchmarks of this folder."""
import os, pty, select, subprocess, sys, time, tty


def in_private_network(tag):
    """Runs this script again under `unshare -n` (root) with loopback up, once."""
    if os.environ.get(tag) == "1":
        return
    os.environ[tag] = "1"
    inner = "ip link set lo up && exec \"$@\""
    os.execvp("unshare", ["unshare", "-n", "sh", "-c", inner, "sh", sys.executable] + sys.argv)


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def wait_text(fd, text, timeout):
    """True once text has been read from fd within timeout seconds."""
    seen, end = b"", time.monotonic() + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            seen += os.read(fd, 4096)
            if text in seen:
                return True
    return False


def program_folder(folder, ringlet, address="127.0.0.1"):
    """Settings for a headless run in folder: loopback only (address, a 127.x.y.z), OCID off,
    ringlet appended to [General] of vynRinglet.ini (later sections may follow in it)."""
    assert address.startswith("127."), "loopback only"
    os.makedirs(folder + "/home/Config", exist_ok=True)
    os.makedirs(folder + "/xdg/xapvynCID", exist_ok=True)
    write(folder + "/home/Config/vynXap.ini",
          "[Interface]\r\nBroadcastAddress=%s\r\nInterfaceAddress=%s\r\n" % (address, address))
    write(folder + "/home/Config/vynRinglet.ini", "[General]\r\nOCID=0\r\n" + ringlet)
    return folder


def start_program(exe, folder):
    """The program headless on the settings of program_folder, its standard error discarded."""
    env = dict(os.environ, XDG_CONFIG_HOME=folder + "/xdg")
    env.pop("DISPLAY", None)
    return subprocess.Popen([exe, "--headless", "--home", folder + "/home"], env=env,
                            stderr=subprocess.DEVNULL)


def open_modem(folder):
    """A pseudo-terminal as the modem: (master, slave, folder/modem linked to it)."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    link = folder + "/modem"
    os.symlink(os.ttyname(slave), link)
    return master, slave, link


def ring(master, i):
    """Call i into the modem, lines 1 ms apart; the time its NAME line was written."""
    for line in ("RING", "DATE = 0101", "TIME = 1200", "NMBR = 555%07d" % (100000 + i)):
        os.write(master, (line + "\r\n").encode())
        time.sleep(0.001)
    sent = time.monotonic()
    os.write(master, ("NAME = BENCH %d\r\n" % i).encode())
    return sent


def wait_hub(hub, timeout):
    """Time at which a CID.Incoming datagram reached hub, or None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([hub], [], [], end - time.monotonic())
        if r and b"class=CID.Incoming" in hub.recv(65536):
            return time.monotonic()
    return None


def drain(sources):
    """Reads whatever waits on each socket or file descriptor."""
    for s in sources:
        while select.select([s], [], [], 0)[0]:
            if not (s.recv(65536) if hasattr(s, "recv") else os.read(s, 65536)):
                break
