#!/usr/bin/env python3
"""The talk console under an operator's hands: signals, the shell's keys, the progress line.

Each case starts the built console (through pipes, or a pseudo-terminal where the terminal
matters), waits for patterns in its output with a deadline (never a fixed pause), acts, and
checks what came out.

    console_session.py --console build/release/bin/voxlane CASE
"""
import argparse
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time

CONSOLE = None
QUIET = ["--log-level", "off"]
STARTED = []  # the consoles this run started, ended on a failure
OUTPUTS = []  # what they wrote, shown on a failure


def fail(message):
    print("console_session: " + message, file=sys.stderr)
    for output in OUTPUTS:
        print("--- %s:\n%r" % (output.name, output.data[-1500:]), file=sys.stderr)
    for proc in STARTED:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    sys.exit(1)


class Output:
    """Collects what a descriptor gives and waits for patterns in it."""

    def __init__(self, fd, name):
        self.fd, self.name, self.data, self.closed = fd, name, b"", False
        OUTPUTS.append(self)

    def pump(self, timeout):
        """Reads whatever any open output has (so that no writer blocks on a full pipe); False
        when nothing came in time, None when this output has closed."""
        open_outputs = [o for o in OUTPUTS if not o.closed]
        ready, _, _ = select.select([o.fd for o in open_outputs], [], [], max(0.0, timeout))
        for output in open_outputs:
            if output.fd not in ready:
                continue
            try:
                chunk = os.read(output.fd, 65536)
            except OSError:  # a pseudo-terminal whose other side has closed
                chunk = b""
            if chunk:
                output.data += chunk
            else:
                output.closed = True
        if self.closed:
            return None
        return self.fd in ready

    def expect(self, pattern, timeout=30, since=0):
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern.encode())
        while True:
            match = regex.search(self.data, since)
            if match:
                return match.end()
            got = self.pump(deadline - time.monotonic())
            if got is None or time.monotonic() >= deadline:
                fail("%s never showed /%s/; it holds:\n%s" % (self.name, pattern, self.text()[-3000:]))

    def drain(self, timeout=30):
        deadline = time.monotonic() + timeout
        while self.pump(deadline - time.monotonic()) is not None:
            if time.monotonic() >= deadline:
                fail(self.name + " did not close")

    def text(self):
        return self.data.decode(errors="replace")


def wait_exit(proc, timeout=30):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("the console did not exit within %d s" % timeout)


def start_piped(args):
    proc = subprocess.Popen([CONSOLE] + args + QUIET, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    STARTED.append(proc)
    return proc, Output(proc.stdout.fileno(), "stdout")


def start_pty(args, stdout_pipe=False, columns=120):
    """The console on a pseudo-terminal (stdin, stderr, and stdout unless stdout_pipe) of that width."""
    master, slave = pty.openpty()
    os.set_blocking(master, True)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))
    env = dict(os.environ, TERM="xterm", COLUMNS=str(columns), LINES="40")
    out = subprocess.PIPE if stdout_pipe else slave

    def own_terminal():
        # A session of its own with the pseudo-terminal as its controlling terminal, so that ^C
        # typed there is a SIGINT, as on an operator's terminal.
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen([CONSOLE] + args + QUIET, stdin=slave, stdout=out, stderr=slave, env=env,
                            preexec_fn=own_terminal)
    STARTED.append(proc)
    os.close(slave)
    return proc, Output(master, "the terminal"), master


def wait_editing(master, timeout=10):
    """Until the line editor has the terminal (echo off), so that typed keys reach it and not the
    terminal's own echo of a line in progress."""
    deadline = time.monotonic() + timeout
    while termios.tcgetattr(master)[3] & termios.ECHO:
        if time.monotonic() >= deadline:
            fail("the line editor never took the terminal")
        select.select([], [], [], 0.005)


def type_at_prompt(master, keys):
    """Keys typed at a prompt: only once the editor has the terminal. Typed before, they meet the
    terminal's own line discipline, whose pending input the editor's switch of modes may drop."""
    wait_editing(master)
    os.write(master, keys)


def screen(raw, width=None):
    """What a terminal shows for raw output: enough of one for lines, \\r, erase and cursor moves;
    with a width, lines wrap as on a terminal with automatic margins (xterm: a character written
    in the last column leaves the wrap pending until the next one)."""
    lines, row, col, pending = [""], 0, 0, False
    text = raw.decode(errors="replace")

    def at(r):
        while len(lines) <= r:
            lines.append("")

    i = 0
    while i < len(text):
        c = text[i]
        if c == "\x1b":
            match = re.match(r"\x1b\[([0-9;?]*)([A-Za-z])", text[i:])
            if match:
                arg, op = match.group(1), match.group(2)
                n = int(arg) if arg.isdigit() else None
                if op == "K":
                    lines[row] = lines[row][:col] if (n or 0) == 0 else ""
                elif op == "J":
                    lines[row] = lines[row][:col]
                    del lines[row + 1:]
                elif op == "G":
                    col = (n or 1) - 1
                elif op == "C":
                    col += n or 1
                elif op == "D":
                    col = max(0, col - (n or 1))
                elif op == "A":
                    row = max(0, row - (n or 1))
                if width:
                    col = min(col, width - 1)
                pending = False
                i += len(match.group(0))
                continue
            i += 1
            continue
        if c == "\r":
            col, pending = 0, False
        elif c == "\n":
            row += 1
            pending = False
            at(row)
        elif c == "\b":
            col, pending = max(0, col - 1), False
        elif c >= " ":
            if pending:
                row, col, pending = row + 1, 0, False
                at(row)
            line = lines[row].ljust(col)
            lines[row] = line[:col] + c + line[col + 1:]
            if width and col == width - 1:
                pending = True
            else:
                col += 1
        i += 1
    return [line.rstrip() for line in lines]


def json_lines(text):
    lines = [line for line in text.splitlines() if line]
    for line in lines:
        try:
            json.loads(line)
        except ValueError:
            fail("not JSON on stdout: %r" % line)
    return [json.loads(line) for line in lines]


# --- Signals ----------------------------------------------------------------------------------

def case_sigint_talk():
    """SIGINT during a talk: StopTalk, DetachComponent, the summary last and interrupted, exit 130."""
    proc, out = start_piped(["talk", "cam1", "--for", "60s", "--json"])
    out.expect('"callback":"OnTalkStartResult"')
    proc.send_signal(signal.SIGINT)
    rc = wait_exit(proc)
    out.drain()
    objects = json_lines(out.text())
    ops = [o.get("op") for o in objects if o["type"] == "call"]
    if rc != 130:
        fail("exit %d, not 130" % rc)
    if ops[-2:] != ["StopTalk", "DetachComponent"]:
        fail("the calls end with %s" % ops[-3:])
    last = objects[-1]
    if last["type"] != "summary" or last.get("interrupted") is not True or last["total"]["stopped"] != 1:
        fail("the last line is not an interrupted summary with the stopped talk: %s" % json.dumps(last)[:400])


def case_sigterm_broadcast():
    """SIGTERM during a broadcast: StopBroadCast, every camera stopped, exit 143."""
    proc, out = start_piped(["broadcast", "cam1..cam5", "--for", "60s"])
    out.expect(r"(< OnTalkStartResult[^\n]*\n[^\n]*){5}")
    proc.send_signal(signal.SIGTERM)
    rc = wait_exit(proc)
    out.drain()
    text = out.text()
    if rc != 143:
        fail("exit %d, not 143:\n%s" % (rc, text))
    for pattern in [r"> StopBroadCast +-> 0", r"> DetachComponent", r"Summary \(interrupted\)",
                    r"total +5 +5 +0 +0 +0 +0 +5 ", r"result: interrupted by a signal"]:
        if not re.search(pattern, text):
            fail("no /%s/ in:\n%s" % (pattern, text))


def case_second_sigint():
    """A second SIGINT while the first one's stop waits for its answer ends the console at once."""
    proc, out = start_piped(["d2d", "door1", "desk1", "--for", "60s", "--all", "stop-latency=60s"])
    out.expect(r"(< OnTalkStartResult[^\n]*\n[^\n]*){2}")
    proc.send_signal(signal.SIGINT)
    out.expect(r"> StopDevToDevTalk +talkDevice=door1 localDevice=desk1 -> 0")
    proc.send_signal(signal.SIGINT)
    rc = wait_exit(proc, timeout=5)
    out.drain()
    if rc != 130 or "Summary" in out.text() or "DetachComponent" in out.text():
        fail("exit %d; expected 130 at once, before the detach and the summary:\n%s" % (rc, out.text()))


def case_progress_closed():
    """On a terminal, SIGINT wipes the live progress line before the last lines and the summary."""
    proc, term, master = start_pty(["talk", "cam1", "--for", "60s"])
    term.expect(r"\[[0-9.]+s\] 1 session: 1 confirmed")
    os.write(master, b"\x03")  # ^C on the terminal
    rc = wait_exit(proc)
    term.drain()
    os.close(master)
    shown = screen(term.data)
    if rc != 130:
        fail("exit %d, not 130" % rc)
    if any("1 session:" in line for line in shown):
        fail("the progress line was left on the screen:\n" + "\n".join(shown))
    if not term.data.endswith(b"\n") or not any(line.startswith("result: interrupted") for line in shown):
        fail("the summary does not close the output:\n" + "\n".join(shown))


def case_second_sigint_progress():
    """A second ^C while the progress line shows ends the console at once (130) and wipes the line
    first, so that the terminal's next prompt starts on an empty row. The console is inside the
    StartBroadCast of 300,000 cameras, so the first ^C cannot end the run before the second comes."""
    proc, term, master = start_pty(["broadcast", "--cameras", "300000", "--for", "60s", "--quiet"])
    term.expect(r"\[[0-9.]+s\] [0-9]+ sessions", timeout=60)
    proc.send_signal(signal.SIGINT)
    select.select([], [], [], 0.05)  # the first is taken before the second comes (they would merge)
    proc.send_signal(signal.SIGINT)
    rc = wait_exit(proc, timeout=10)
    term.drain()
    os.close(master)
    shown = screen(term.data)
    if rc != 130:
        fail("exit %d, not 130" % rc)
    if any("sessions" in line for line in shown) or shown[-1] != "":
        fail("the progress line was left on the screen:\n" + "\n".join(shown))


# --- The shell --------------------------------------------------------------------------------

def start_shell_talk(columns=120):
    """The shell on a terminal of that width, every device answering after 3 s, and a talk with
    cam1 started: its start result is on its way at the prompt. Returns the process, the
    terminal, its master side, a function that types at the prompt, and the mark after it."""
    proc, term, master = start_pty(["shell", "--time-scale", "10"], columns=columns)

    def send(keys):
        type_at_prompt(master, keys.encode())

    mark = term.expect(r"voxlane> ")
    send("device * latency=3s\r")
    mark = term.expect(r"voxlane> ", since=mark)
    send("talk start cam1\r")
    mark = term.expect(r"> StartTalk +cam1[^\n]*\n[^\n]*voxlane> ", since=mark)
    return proc, term, master, send, mark


def case_shell_keys():
    """Line editing, history, output above the prompt, ^C cancels a step, ^D ends the shell."""
    proc, term, master, send, mark = start_shell_talk()
    # Typed while the start result is on its way: it must come out above, and the typed text stay.
    send("echo half")
    mark = term.expect(r"OnTalkStartResult +cam1", since=mark)
    mark = term.expect(r"voxlane> echo half", since=mark)
    send("way\r")
    mark = term.expect(r"== halfway", since=mark)
    shown = screen(term.data)
    result_row = next(i for i, line in enumerate(shown) if "OnTalkStartResult" in line)
    if not shown[result_row].lstrip().startswith(tuple("0123456789")):
        fail("the callback line was written into the prompt line: %r" % shown[result_row])
    if "voxlane> echo halfway" not in shown[result_row + 1:]:
        fail("the typed text was not drawn again below the callback:\n" + "\n".join(shown))
    # Editing keys: left arrow, a deletion before the cursor, an insertion; typed at the next
    # prompt (while a step runs the terminal is not in the editor's hands).
    mark = term.expect(r"voxlane> ", since=mark)
    send("echo tyxo\x1b[D\x7fp\r")
    mark = term.expect(r"== typo\r\n", since=mark)
    # ^C cancels a running step and gives the prompt back; the shell goes on.
    mark = term.expect(r"voxlane> ", since=mark)
    send("wait 300s\r")
    mark = term.expect(r"wait 300s\r\n", since=mark)
    os.killpg(proc.pid, signal.SIGINT)  # what ^C on the terminal sends while a step runs
    mark = term.expect(r"wait 300s: cancelled by a signal", timeout=10, since=mark)
    mark = term.expect(r"voxlane> ", since=mark)
    # ^C at the prompt drops the typed text.
    send("talk stop cam1")
    send("\x03")
    mark = term.expect(r"\^C", since=mark)
    mark = term.expect(r"voxlane> ", since=mark)
    # History: up arrow twice gives "echo typo" back (the dropped line is not in it), not raw
    # escape bytes.
    send("\x1b[A\x1b[A\r")
    mark = term.expect(r"== typo\r\n", since=mark)
    mark = term.expect(r"voxlane> ", since=mark)
    if "unknown step" in term.text():
        fail("keys reached the parser raw:\n" + term.text()[-2000:])
    # The cancelled wait neither held nor failed: the summary and the exit code say so.
    send("\x04")
    mark = term.expect(r"cancelled: 1 step \(\^C: neither held nor failed\)", since=mark)
    term.expect(r"result: interrupted; a step was cancelled", since=mark)
    rc = wait_exit(proc)
    os.close(master)
    if rc != 130:
        fail("the shell exited %d after ^D with a cancelled step, not 130" % rc)
    if "DetachComponent" not in term.text() or "OnTalkStopResult" in term.text():
        fail("^D at the prompt should end the shell without the cancelled stop:\n" + term.text()[-2000:])


def case_shell_wrap():
    """Output that comes while a typed line wraps over three rows wipes every row of it; the line
    is drawn again whole below the output."""
    proc, term, master, send, mark = start_shell_talk(columns=40)
    typed = "echo " + "w" * 70  # with the prompt 84 columns: three rows
    wait_editing(master)
    send(typed)
    mark = term.expect(r"OnTalkStartResult +cam1", since=mark)
    mark = term.expect(r"w\r?\n?w*$", since=mark)  # the typed text again, to its end
    shown = screen(term.data, width=40)
    start = next(i for i, line in enumerate(shown) if "> StartTalk" in line)
    result = next((i for i, line in enumerate(shown) if "OnTalkStartResult" in line), None)
    if result is None:
        fail("the callback line was wiped by the redraw:\n" + "\n".join(shown))
    if any("w" in line for line in shown[start:result + 1]):
        fail("rows of the typed line were left above the callback:\n" + "\n".join(shown))
    below = "".join(shown[result + 1:])
    if "voxlane> " + typed not in below:
        fail("the typed line was not drawn again whole below the callback:\n" + "\n".join(shown))
    send("\r")
    mark = term.expect(r"== w{70}", since=mark)
    mark = term.expect(r"voxlane> ", since=mark)
    send("\x04")
    term.expect(r"result: no expectations to check; every call worked", since=mark)
    if wait_exit(proc) != 0:
        fail("the shell did not end with exit 0")
    os.close(master)


def case_shell_json():
    """shell --json on a terminal: the greeting, help and prompt on stderr, stdout JSON only."""
    proc, term, master = start_pty(["shell", "--json", "--time-scale", "10"], stdout_pipe=True)
    out = Output(proc.stdout.fileno(), "stdout")
    mark = term.expect(r"voxlane> ")
    for line in [b"help", b"talk start cam1", b"expect OnTalkStartResult cam1", b"summary"]:
        type_at_prompt(master, line + b"\r")
        mark = term.expect(r"voxlane> ", since=mark)
    if "Scenario steps, one per line" not in term.text():
        fail("no help on the terminal")
    out.expect(r'"type":"summary"')
    type_at_prompt(master, b"\x04")
    rc = wait_exit(proc)
    out.drain()
    os.close(master)
    objects = json_lines(out.text())
    if rc != 0 or objects[-1]["type"] != "summary" or objects[-1]["interrupted"] is not False:
        fail("exit %d, last line %s" % (rc, json.dumps(objects[-1])[:300]))


def main():
    global CONSOLE
    cases = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--console", required=True)
    parser.add_argument("case", choices=sorted(cases))
    options = parser.parse_args()
    CONSOLE = os.path.abspath(options.console)
    cases[options.case]()
    print("ok: " + options.case)


if __name__ == "__main__":
    main()
