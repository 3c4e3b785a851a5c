#!/usr/bin/env python3
"""The talk console on real devices: one short run of each kind against the test camera.

    rtsp_check.py --bin build/release/bin CASE

talk: a 2 s talk with --audio-in a WAV file (half a second of 1000 Hz, played in a loop)
--audio-out DIR --json --report: the camera's backchannel got about 2 s of audio at 1000 Hz, the console's summary says how many seconds it
sent and received, its WAV of the device holds the device's tone (600 Hz), and the password is
in no output (stdout, stderr, the report).
refusals: a broadcast where one device refuses the password and one offers no backchannel,
each with its start result code in the summary, and the run fails (exit 1).
audio_out_error: a device's WAV file that cannot be made (a folder of that name is in the way)
is a write error: told on stderr, and the talk that worked exits 1.
report: the HTML report of a talk on real devices, with its audio columns, in a real browser
(report_check.py: no error thrown, a lane per device).
"""
import argparse
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from testcam import TestCamera  # noqa: E402


def fail(message, *outputs):
    print("rtsp_check: " + message, file=sys.stderr)
    for output in outputs:
        print("---\n" + output[-3000:], file=sys.stderr)
    sys.exit(1)


def tone_hz(samples, rate=8000):
    """The frequency of a tone from its rising zero crossings."""
    rising = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
    return rising * rate / max(1, len(samples))


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getframerate() != 8000 or w.getsampwidth() != 2 or w.getnchannels() != 1:
            fail("%s is not 8000 Hz 16-bit mono" % path)
        data = w.readframes(w.getnframes())
    return list(struct.unpack("<%dh" % (len(data) // 2), data))


def run_console(binary, args, timeout=120):
    proc = subprocess.run([os.path.join(binary, "voxlane")] + args, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def summary_of(stdout):
    for line in stdout.splitlines():
        obj = json.loads(line)
        if obj.get("type") == "summary":
            return obj
    return None


def write_tone_wav(path, hz, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        count = int(8000 * seconds)
        w.writeframes(struct.pack("<%dh" % count, *[int(12000 * math.sin(2 * math.pi * hz * i / 8000))
                                                     for i in range(count)]))


def case_talk(binary, work):
    audio_in = os.path.join(work, "tone.wav")
    write_tone_wav(audio_in, 1000, 0.5)
    with TestCamera(binary, work, [("door1", "tone=600")]) as cam:
        audio_out = os.path.join(work, "audio")
        report = os.path.join(work, "report.html")
        code, out, err = run_console(binary, ["talk", "door1", "--for", "2s", "--platform", "rtsp", "--devices",
                                              cam.directory, "--audio-in", audio_in, "--audio-out", audio_out,
                                              "--json", "--report", report])
        events = cam.events()
        cam.stop()
        if code != 0:
            fail("the talk exited %d" % code, out, err)
        summary = summary_of(out)
        if summary is None or "audio" not in summary:
            fail("no summary with audio", out)
        audio = summary["audio"]["door1"]
        # Sent: the 2 s talk, within a few frames; received: the device's tone for about as long.
        if not 1.8 <= audio["sent"] <= 2.3:
            fail("the console says %.3f s were sent, not about 2" % audio["sent"], out)
        if not 1.5 <= audio["received"] <= 2.5:
            fail("the console says %.3f s were received, not about 2" % audio["received"], out)
        # What the camera heard: the console's tone at its frequency and for the talk.
        heard = read_wav(os.path.join(cam.record_dir, "door1.wav"))
        if abs(len(heard) / 8000.0 - audio["sent"]) > 0.1:
            fail("the camera recorded %.3f s, the console says it sent %.3f s" % (len(heard) / 8000.0, audio["sent"]))
        if abs(tone_hz(heard) - 1000) > 10:
            fail("the camera heard %.1f Hz, not 1000 Hz" % tone_hz(heard))
        if "teardown" not in events:
            fail("the camera saw no TEARDOWN", events)
        # What the console kept of the device: the device's own tone.
        kept = read_wav(os.path.join(audio_out, "door1.wav"))
        if abs(len(kept) / 8000.0 - audio["received"]) > 0.05:
            fail("door1.wav holds %.3f s, the summary says %.3f s" % (len(kept) / 8000.0, audio["received"]))
        if abs(tone_hz(kept) - 600) > 10:
            fail("door1.wav holds %.1f Hz, not the device's 600 Hz" % tone_hz(kept))
        with open(report, encoding="utf-8") as f:
            page = f.read()
        if '"audio":[[' not in page:
            fail("the report holds no audio figures")
        for name, text in (("stdout", out), ("stderr", err), ("the report", page)):
            if cam.password in text:
                fail("the password is in " + name)
        print("talk: sent %.3f s, received %.3f s; the camera heard %.3f s at %.1f Hz; door1.wav %.1f Hz"
              % (audio["sent"], audio["received"], len(heard) / 8000.0, tone_hz(heard), tone_hz(kept)))


def case_refusals(binary, work):
    cam = TestCamera(binary, work, [])
    cam.devices = [("cam1", ""), ("cam2", "fault=no-backchannel"),
                   ("cam3", "", {"password_file": cam.wrong_password_file})]
    broadcast = ["broadcast", "cam1..cam3", "--for", "500ms", "--platform", "rtsp"]
    with cam:
        code, out, err = run_console(binary, broadcast + ["--devices", cam.directory, "--log-level", "trace"])
        # Again for the JSON summary's counts.
        json_code, json_out, json_err = run_console(binary, broadcast + ["--devices", cam.directory, "--json"])
    if code != 1:
        fail("the broadcast with two failing devices exited %d, not 1" % code, out, err)
    for pattern in (r"OnTalkStartResult +cam2 session=\d+ ret=-8012", r"OnTalkStartResult +cam3 session=\d+ ret=-8011",
                    r"OnTalkStopResult +cam1 ret=0", r"\ncam1 +[0-9.]+ +[0-9.]+\n"):
        if not re.search(pattern, out):
            fail("no match for %r" % pattern, out)
    # The platform refuses to stop the two sessions whose start failed (they are gone): that is
    # no failed stop.
    summary = summary_of(json_out)
    if json_code != 1 or summary is None or summary["total"]["failed"] != 2 or summary["total"]["stopFailed"] != 0:
        fail("the JSON summary should count 2 failed starts and no failed stop", json_out, json_err)
    for text in (out, err, json_out, json_err):
        if cam.password in text:
            fail("the password is in the output")
    print("refusals: -8012 and -8011 reported, no failed stop counted, the run failed as it should")


def case_audio_out_error(binary, work):
    audio_out = os.path.join(work, "audio")
    os.makedirs(os.path.join(audio_out, "door1.wav"))
    with TestCamera(binary, work, [("door1", "")]) as cam:
        code, out, err = run_console(binary, ["talk", "door1", "--for", "500ms", "--platform", "rtsp", "--devices",
                                              cam.directory, "--audio-out", audio_out])
    if code != 1 or not re.search(r"^voxlane talk: cannot write --audio-out '[^']*door1\.wav': Is a directory$", err,
                                  re.M):
        fail("the WAV file that could not be made should be a write error (exit %d)" % code, out, err)
    print("audio_out_error: " + err.strip().splitlines()[-1])


def case_report(binary, work):
    log = os.path.join(work, "console.log")
    with TestCamera(binary, work, [("door1", ""), ("desk1", "codec=PCMA")]) as cam:
        check = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "report_check.py"),
                 "--console", os.path.join(binary, "voxlane"), "--devices", "door1,desk1", "--exit", "0", "--",
                 "broadcast", "door1", "desk1", "--for", "1s", "--platform", "rtsp", "--devices", cam.directory,
                 "--log-file", log]
        proc = subprocess.run(check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)
        events = cam.events()
    if proc.returncode != 0:
        with open(log, encoding="utf-8", errors="replace") as f:
            fail("report_check failed", proc.stdout.decode("utf-8", "replace"), "the console's log:\n" + f.read(),
                 "the camera's events:\n" + events)
    print(proc.stdout.decode("utf-8", "replace").strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("case", choices=["talk", "refusals", "audio_out_error", "report"])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="voxlane-rtsp-check-") as work:
        {"talk": case_talk, "refusals": case_refusals, "audio_out_error": case_audio_out_error,
         "report": case_report}[args.case](args.bin, work)


if __name__ == "__main__":
    main()
