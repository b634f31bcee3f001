#!/usr/bin/python3
"""The board's serial console, driven as a person at a terminal program drives it.

Started by scripts/board-test inside its network namespace, with the QEMU command after
"--". QEMU's serial port (the guest's ttyAMA0) is a pseudo-terminal; this program opens it
in raw mode, as a terminal program opens a serial line, types key by key, reads what the
board writes, and answers the terminal's cursor-position question when a case says so.
The session's cases are one table (CASES): the keys sent and the text expected on the
console, and what the server must show afterwards (its tables, its log). Prints the
device's figures; any failure names the step and ends with status 1.

  console.py --psql PSQL --port N --server-log FILE --log FILE -- qemu-system-arm ...
  console.py --local-start BINARY          start-up time and peak memory on this machine
"""
import argparse
import os
import re
import select
import statistics
import subprocess
import sys
import threading
import time
import tty

PROMPT = b"root@board:~# "
MENU = (b"Select Operation\r\n"
        b"(1)Connect (2)Query row data (3)Insert Query\r\n"
        b"(4)Update Query (5)Delete Query (6)Alter Query\r\n"
        b"(7)Exit & Close connection\r\n"
        b"Please enter your selection (1 - 7):")
SELECTION = b"Please enter your selection (1 - 7):"
PAUSE = b"-- more --"
# A listing stopped at the pause once its rows had all come, its END sent; and one stopped
# while its rows flowed, which ends in ROLLBACK or a closed connection.
FINISHED = b"The listing was stopped before its end; the server had finished it.\r\n"
ROLLED_BACK = b"The listing was stopped before its end; nothing of its transaction was committed.\r\n"
KEY_PACE = 0.03  # seconds between keys: a quick typist, far slower than the line
LINE_SETTLE = 0.2  # after Enter: longer than the 50 ms that tells typing from a paste


class Failure(Exception):
    pass


class Console:
    """The terminal program's end of a serial line."""

    def __init__(self, fd, log):
        self.fd = fd
        self.buf = bytearray()
        self.mark = 0  # what expect() has consumed
        self.scanned = 0  # how far the cursor-position questions were looked for
        self.answer = None  # (rows, columns) to report, or None to leave it unanswered
        self.questions = 0
        self.log = open(log, "wb")

    def pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            raise Failure("the serial line closed (QEMU ended)")
        self.log.write(data)
        self.log.flush()
        self.buf += data
        while True:
            at = self.buf.find(b"\x1b[6n", max(self.scanned - 3, 0))
            if at < 0:
                self.scanned = len(self.buf)
                break
            self.scanned = at + 4
            self.questions += 1
            if self.answer:
                # The cursor was sent far right and down first: it stands at the last cell.
                os.write(self.fd, b"\x1b[%d;%dR" % self.answer)

    def type(self, keys):
        for key in keys:
            os.write(self.fd, key.encode("utf-8"))
            end = time.monotonic() + (LINE_SETTLE if key == "\r" else KEY_PACE)
            while time.monotonic() < end:
                self.pump(max(end - time.monotonic(), 0))

    def expect(self, text, timeout):
        """Waits for text after what was consumed; returns what came before it."""
        if isinstance(text, str):
            text = text.encode("utf-8")
        end = time.monotonic() + timeout
        while True:
            at = self.buf.find(text, self.mark)
            if at >= 0:
                before = bytes(self.buf[self.mark:at])
                self.mark = at + len(text)
                return before
            left = end - time.monotonic()
            if left <= 0:
                tail = bytes(self.buf[max(self.mark, len(self.buf) - 1500):])
                raise Failure("expected %r within %g s; the console showed since:\n%s"
                              % (text, timeout, tail.decode("utf-8", "replace")))
            self.pump(min(left, 0.5))

    def drain(self, quiet=0.5):
        end = time.monotonic() + quiet
        while time.monotonic() < end:
            self.pump(0.1)
        self.mark = len(self.buf)

    def shell(self, command, expect=None, timeout=60):
        """Runs a command at the shell; returns what it wrote before the next prompt."""
        self.type(command + "\r")
        out = self.expect(PROMPT, timeout)
        # The echo of the line, which the shell's editor may have wrapped, ends where the
        # shell switches bracketed paste off, before the command runs.
        echoed = out.rfind(b"\x1b[?2004l")
        out = out[echoed + 8:] if echoed >= 0 else out[out.find(b"\n") + 1:]
        out = out.replace(b"\x1b[?2004h", b"")
        if expect is not None and expect.encode("utf-8") not in out:
            raise Failure("`%s` did not write %r:\n%s" % (command, expect, out.decode("utf-8", "replace")))
        return out.decode("utf-8", "replace")


class Server:
    def __init__(self, psql, port, log):
        self.psql = psql
        self.port = port
        self.log = log

    def sql(self, query):
        done = subprocess.run([self.psql, "-X", "-At", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
                               "-p", str(self.port), "-U", "postgres", "-d", "postgres", "-c", query],
                              capture_output=True, text=True, check=False)
        if done.returncode != 0:
            raise Failure("the server refused %r: %s" % (query, done.stderr.strip()))
        return done.stdout.strip()

    def log_size(self):
        return os.path.getsize(self.log)

    def log_since(self, offset):
        with open(self.log, "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")


def rows_between(text):
    """The row numbers (first column) of a page of the 200-row listing."""
    return [int(m) for m in re.findall(r"(?m)^(\d+) +row \d+ *\r?$", text.replace("\r\n", "\n"))]


def paged(size):
    """A check of a 200-row listing's first page and of the page after Space, at a window of
    size (rows, columns): a page is the height less one line, the first beginning with the
    column names and an empty line, the next with the column names alone."""
    def check(console):
        rows = size[0] - 3
        page = console.expect(PAUSE, 60).decode("utf-8", "replace")
        got = rows_between(page)
        if got != list(range(1, rows + 1)):
            raise Failure("first page at %dx%d: rows %s, expected 1 to %d" % (size + (got, rows)))
        console.type(" ")
        page = console.expect(PAUSE, 60).decode("utf-8", "replace")
        got = rows_between(page)
        more = list(range(rows + 1, rows + size[0] - 1))
        if got != more:
            raise Failure("second page at %dx%d: rows %s, expected %d to %d"
                          % (size + (got, more[0], more[-1])))
        if "n              label" not in page:
            raise Failure("the second page does not begin with the column names")
    return check


LISTING_200 = "2 SELECT i AS n, 'row ' || i AS label FROM generate_series(1, 200) i\r"
LISTING_1M = "2 SELECT i, board_note(i) FROM generate_series(1, 1000000) i\r"

# The session: each case is the keys sent and the text expected on the console, in turn,
# then what the server must show: (SQL, its answer) and patterns that its log must hold
# since the case began ("!" before a pattern: must not hold). A step's text may be a check
# of the console instead.
# Steps: ("type", keys), ("expect", text), ("answer", (rows, columns) or None), ("check", f).
CASES = [
    ("the menu's texts, byte for byte",
     [("type", "pgmenu\r"), ("expect", b"pgmenu\r\n"),
      # The prompt's tab is shown as the blanks up to its tab stop.
      ("expect", b"\r\n" + MENU + b"    ")],
     [], [r"!pgmenu\|"]),
    ("connect across QEMU's link",
     [("type", "1\r"), ("expect", b"\r\nConnection successful\r\n"), ("expect", MENU)],
     [("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pgmenu'"
       " AND client_addr = '127.0.0.1'", "1")], []),
    ("200 rows paged at the size the terminal answers (30x100), Space, q",
     [("answer", (30, 100)), ("type", LISTING_200),
      ("check", paged((30, 100))),
      ("type", "q"), ("expect", FINISHED), ("expect", MENU)],
     [], [r"pgmenu\|.*DECLARE myportal CURSOR FOR SELECT i AS n, 'row ' \|\| i AS label"]),
    ("200 rows paged unanswered (24x80), Space, q",
     [("answer", None), ("type", LISTING_200),
      ("check", paged((24, 80))),
      ("type", "q"), ("expect", FINISHED), ("expect", MENU)],
     [], [r"pgmenu\|.*DECLARE myportal CURSOR FOR SELECT i AS n"]),
    ("\u00e9 and \u65e5 typed in the C locale, stored and listed as typed",
     [("type", "3 INSERT INTO board_text VALUES ('\u00e9\u65e5')\r"),
      ("expect", b"INSERT query successful\r\n"), ("expect", MENU),
      ("type", "2 SELECT t FROM board_text\r"), ("expect", "\u00e9\u65e5"), ("expect", MENU)],
     [("SELECT t = U&'\\00E9\\65E5' FROM board_text", "t")],
     [r"pgmenu\|.*INSERT INTO board_text VALUES \('\u00e9\u65e5'\)"]),
    ("an UPDATE inside BEGIN ... COMMIT",
     [("type", "3 BEGIN\r"), ("expect", b"INSERT query successful\r\n"), ("expect", MENU),
      ("type", "4 UPDATE board_count SET n = n + 1\r"), ("expect", b"UPDATE query successful\r\n"),
      ("expect", MENU),
      ("sql", ("SELECT n FROM board_count", "0")),
      ("type", "3 COMMIT\r"), ("expect", b"INSERT query successful\r\n"), ("expect", MENU)],
     [("SELECT n FROM board_count", "1")],
     [r"pgmenu\|.*statement: BEGIN\n(.*\n)*?pgmenu\|.*UPDATE board_count SET n = n \+ 1\n"
      r"(.*\n)*?pgmenu\|.*statement: COMMIT"]),
    ("Ctrl-Z and fg in the login shell",
     [("type", "\x1a"), ("expect", b"Stopped"), ("expect", PROMPT),
      ("type", "fg\r"), ("expect", b"pgmenu\r\n"), ("expect", SELECTION)],
     [("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pgmenu'", "1")], []),
    ("choice 7, with exit status 1",
     [("type", "7\r"), ("expect", PROMPT), ("type", "echo status $?\r"),
      ("expect", b"status 1\r\n"), ("expect", PROMPT)],
     [("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pgmenu'", "0")], []),
    ("1,000,000 rows with PGMENU_PAGER=off, Ctrl-C once rows flow",
     [("type", "PGMENU_PAGER=off pgmenu\r"), ("expect", MENU), ("type", "1\r"),
      ("expect", MENU), ("type", LISTING_1M), ("expect", b"\r\n2000           2000"),
      ("type", "\x03"), ("stopwatch", None),
      ("expect", ROLLED_BACK), ("expect", MENU),
      ("within", 30), ("type", "7\r"), ("expect", PROMPT)],
     [("SELECT count(*) FROM board_noted", "0")],
     [r"pgmenu\|.*DECLARE myportal CURSOR FOR SELECT i, board_note\(i\)"]),
]


def server_wait(server, query, want, timeout=15):
    end = time.monotonic() + timeout
    while True:
        got = server.sql(query)
        if got == want or time.monotonic() > end:
            return got
        time.sleep(0.3)


def run_case(console, server, case):
    name, steps, sql_checks, log_checks = case
    offset = server.log_size()
    watch = None
    for kind, what in steps:
        if kind == "type":
            console.type(what)
        elif kind == "expect":
            console.expect(what, 120)
        elif kind == "answer":
            console.answer = what
        elif kind == "check":
            what(console)
        elif kind == "sql":
            got = server.sql(what[0])
            if got != what[1]:
                raise Failure("while the case ran the server gave %r for %s, expected %r"
                              % (got, what[0], what[1]))
        elif kind == "stopwatch":
            watch = time.monotonic()
        elif kind == "within":
            took = time.monotonic() - watch
            print("  the menu came back %.1f s after Ctrl-C" % took)
            if took > what:
                raise Failure("the menu came back only %.1f s after Ctrl-C" % took)
    for query, want in sql_checks:
        got = server_wait(server, query, want)
        if got != want:
            raise Failure("the server gave %r for %s, expected %r" % (got, query, want))
    log = server.log_since(offset)
    for pattern in log_checks:
        if pattern.startswith("!"):
            if re.search(pattern[1:], log):
                raise Failure("the server's log holds %r; since the case began:\n%s"
                              % (pattern[1:], log[-3000:]))
        elif not re.search(pattern, log):
            raise Failure("the server's log lacks %r; it holds since the case began:\n%s"
                          % (pattern, log[-3000:]))


def median_start(console, command):
    """The time from Enter on `command` to the whole menu, the median of five."""
    times = []
    for _ in range(5):
        console.type(command)
        os.write(console.fd, b"\r")
        began = time.monotonic()
        console.expect(SELECTION, 60)
        times.append(time.monotonic() - began)
        console.type("7\r")
        console.expect(PROMPT, 30)
    return statistics.median(times)


# Peak resident memory of pgmenu listing 1,000,000 rows through a pipe, sampled from /proc.
PEAK_SCRIPT = ("printf '1\\n2 SELECT i, md5(i::text) FROM generate_series(1, 1000000) i\\n7\\n' |"
               " pgmenu >/dev/null 2>&1 & p=$!; h=0; while kill -0 $p 2>/dev/null; do"
               " s=$(awk '/VmHWM/ {print $2}' /proc/$p/status 2>/dev/null); [ -n \"$s\" ] && h=$s;"
               " sleep 0.2; done; echo \"peak kB $h\"")


def local_figures(binary, port):
    """The same start-up and memory figures on this machine, at a pseudo-terminal of 0x0."""
    import pty
    pid, fd = pty.fork()
    if pid == 0:
        env = {"PATH": os.path.dirname(os.path.abspath(binary)) + ":/usr/bin:/bin",
               "TERM": "vt220", "HOME": os.environ["HOME"], "PS1": PROMPT.decode(),
               "PGHOSTADDR": "127.0.0.1", "PGPORT": str(port), "PGUSER": "postgres",
               "PGPASSFILE": os.environ["PGPASSFILE"]}
        os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
    tty.setraw(fd)
    console = Console(fd, os.devnull)
    console.expect(PROMPT, 10)
    start = median_start(console, "pgmenu")
    out = console.shell(PEAK_SCRIPT, "peak kB", 300)
    peak = int(re.search(r"peak kB (\d+)", out).group(1))
    os.write(fd, b"exit\r")
    os.waitpid(pid, 0)
    return start, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psql")
    parser.add_argument("--port", type=int)
    parser.add_argument("--server-log")
    parser.add_argument("--log")
    parser.add_argument("--host-binary")
    parser.add_argument("--host-deb")
    parser.add_argument("qemu", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    qemu = args.qemu[1:] if args.qemu[:1] == ["--"] else args.qemu
    server = Server(args.psql, args.port, args.server_log)
    step = "QEMU's start"
    proc = None
    try:
        # QEMU names its pseudo-terminal on standard output; the guest's first lines, written
        # before it is opened, are the kernel's and are not needed.
        # QEMU ends with this program, however it ends.
        proc = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--"] + qemu + ["-monitor", "none"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE)
        said = ""
        found = None
        while not found:
            line = proc.stdout.readline().decode()
            if not line:
                raise Failure("QEMU gave no serial pseudo-terminal: " + said[-2000:])
            said += line
            found = re.search(r"char device redirected to (/dev/pts/\d+)", line)
        # The rest of what QEMU says goes on to this program's standard error.
        threading.Thread(target=lambda: [sys.stderr.write(x.decode("utf-8", "replace"))
                                         for x in proc.stdout], daemon=True).start()
        fd = os.open(found.group(1), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        console = Console(fd, args.log)

        step = "the boot, to the serial getty's automatic login"
        began = time.monotonic()
        console.expect(PROMPT, 900)
        print("  booted to the login shell in %.0f s" % (time.monotonic() - began))
        console.drain(2)

        step = "the board's console"
        out = console.shell('echo "$TERM $LANG $(stty size)"')
        print("  as booted: TERM, LANG, size: " + out.strip().splitlines()[-1])
        # Debian 12's systemd gives LANG=C.UTF-8 where no locale is configured, and agetty
        # sets 24x80 on a serial line whose size is unset: the board's console as a person
        # meets it where neither is set (no locale, a window of 0x0) is made here.
        console.shell("unset LANG; stty rows 0 cols 0")
        out = console.shell('echo "TERM=$TERM LANG=$LANG LC_ALL=$LC_ALL size=$(stty size)"'
                            ' $(env | grep -c -e ^COLUMNS= -e ^LINES= -e ^LC_)')
        if "TERM=vt220 LANG= LC_ALL= size=0 0 0" not in out:
            raise Failure("the console is not the board's: %s" % out)

        step = "the package, copied in and installed with dpkg -i"
        console.shell("tar -xf /dev/disk/by-id/virtio-pgmenu-copy -C /root && chmod 600 /root/.pgpass && echo copied", "copied")
        console.shell("dpkg -i /root/pgmenu_*_armhf.deb >/root/dpkg.log 2>&1; echo dpkg status $?",
                      "dpkg status 0", 300)
        console.shell("dpkg -L pgmenu >/root/pgmenu.files && cat /root/pgmenu.files", "/usr/bin/pgmenu")
        installed = console.shell("dpkg -L pgmenu | while read -r f; do [ -f \"$f\" ] && stat -c %s \"$f\";"
                                  " done | awk '{ s += $1 } END { print \"installed bytes\", s }'",
                                  "installed bytes")
        installed = int(re.search(r"installed bytes (\d+)", installed).group(1))
        console.shell(". /root/board.env && echo $PGHOSTADDR:$PGPORT", "10.0.2.2:%d" % args.port)

        for case in CASES:
            step = "case: " + case[0]
            began = time.monotonic()
            run_case(console, server, case)
            print("  passed in %4.1f s: %s" % (time.monotonic() - began, case[0]))

        step = "the figures"
        board_start = median_start(console, "pgmenu")
        out = console.shell(PEAK_SCRIPT, "peak kB", 1800)
        board_peak = int(re.search(r"peak kB (\d+)", out).group(1))
        host_start, host_peak = local_figures(args.host_binary, args.port)
        host_installed = 0
        listing = subprocess.run(["dpkg-deb", "-c", args.host_deb], capture_output=True, text=True,
                                 check=True).stdout
        for entry in listing.splitlines():
            fields = entry.split()
            if entry.startswith("-"):
                host_installed += int(fields[2])

        step = "the purge, leaving nothing"
        console.shell("dpkg -P pgmenu >/root/dpkg-purge.log 2>&1; echo purge status $?", "purge status 0", 300)
        out = console.shell("while read -r f; do case $f in *pgmenu*) [ -e \"$f\" ] && echo \"left: $f\";;"
                            " esac; done </root/pgmenu.files; find / -xdev -name '*pgmenu*' -not -path '/root/*';"
                            " dpkg-query -W pgmenu 2>&1; echo checked")
        left = [x for x in out.splitlines() if x.strip() and "no packages found matching pgmenu" not in x
                and x.strip() != "checked"]
        if left:
            raise Failure("the purge left behind: %s" % "; ".join(left))

        step = "the power-off"
        console.type("poweroff\r")
        proc.wait(300)

        print("figures (board under emulation / build machine):")
        print("  start-up to the menu: %.3f s / %.3f s = %.1f" % (board_start, host_start, board_start / host_start))
        print("  peak memory (VmHWM), 1,000,000 rows: %d kB / %d kB = %.2f"
              % (board_peak, host_peak, board_peak / host_peak))
        print("  installed size: %d bytes / %d bytes = %.2f"
              % (installed, host_installed, installed / host_installed))
        return 0
    except (Failure, OSError, subprocess.SubprocessError) as failure:
        print("board-test: %s: %s" % (step, failure), file=sys.stderr)
        return 1
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(main())
