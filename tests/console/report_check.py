#!/usr/bin/env python3
"""Runs the talk console with --report and checks the page in a real browser.

Debian's headless Chromium loads the page through its DevTools pipe. The check fails when the
page logs a console error or throws (a hook set up before the page's own script catches what it
throws on load, and any breach of its content policy), when it asks for anything outside the
page itself, or when its timeline does not hold the run's devices (one lane per device, or
aggregated lanes that add up to every device). It can also type a filter into the page and check the lanes it gives, and
take a screenshot. Nothing may be drawn outside its box: a histogram or its labels outside the
histogram's own box, the filter's placeholder cut off.

    report_check.py --console build/release/bin/voxlane [--devices cam1,cam2 | --grouped N]
        [--filter TEXT --filtered N] [--histograms CONFIRM,STOP] [--lanes N|N-M] [--width PX]
        [--screenshot out.png] -- broadcast ...
"""
import argparse
import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

BROWSERS = ["chromium-headless-shell", "/usr/lib/chromium/chromium-headless-shell", "chromium"]


def fail(message):
    print("report_check: " + message, file=sys.stderr)
    sys.exit(1)


def find_browser():
    for name in BROWSERS:
        path = shutil.which(name) or (name if os.access(name, os.X_OK) else None)
        if path:
            return path
    fail("no headless Chromium found (scripts/setup installs chromium-headless-shell)")


def high_fd(fd):
    """The same pipe end on a descriptor above 10, out of the way of 3 and 4."""
    copy = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
    os.close(fd)
    return copy


class Browser:
    """Headless Chromium driven over --remote-debugging-pipe (fd 3 in, fd 4 out, NUL-framed JSON)."""

    def __init__(self, width, height):
        self.profile = tempfile.mkdtemp(prefix="voxlane-report-profile-")
        cmd_read, self.cmd_write = (high_fd(fd) for fd in os.pipe())
        self.out_read, out_write = (high_fd(fd) for fd in os.pipe())

        def wire():
            os.dup2(cmd_read, 3)
            os.dup2(out_write, 4)

        args = [find_browser(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                "--window-size=%d,%d" % (width, height), "--hide-scrollbars"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses root without it; users are not root
        self.proc = subprocess.Popen(args + ["about:blank"], preexec_fn=wire, pass_fds=(3, 4),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(cmd_read)
        os.close(out_write)
        self.next_id = 0
        self.buffer = b""
        self.events = []
        self.session = None

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.out_read], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.out_read, 1 << 20)
            if not chunk:
                fail("the browser closed its pipe: " + self.proc.stderr.read().decode(errors="replace")[-2000:])
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, params=None, timeout=30, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.cmd_write, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply is None:
                fail("no answer to " + method)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    fail(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event.get("method") == method:
                    self.events.remove(event)
                    return event
            reply = self._read_message(deadline)
            if reply is None:
                fail("no " + method + " within %d s" % timeout)
            self.events.append(reply)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            fail("evaluating %s: %s" % (expression, json.dumps(result["exceptionDetails"])[:500]))
        return result["result"].get("value")

    def wait_true(self, expression, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            # Drain events while the page works; no fixed pause.
            self._read_message(time.monotonic() + 0.05) and None
        fail("the page never got to: " + expression)

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=10)
        except SystemExit:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def problems_of(events, page_url):
    """Console errors, exceptions and requests that leave the page."""
    found = []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            found.append("exception: " + details.get("exception", {}).get("description", details.get("text", "?")))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert", "warning"):
            found.append("console %s: %s" % (params["type"], " ".join(str(a.get("value", a.get("description")))
                                                                   for a in params.get("args", []))))
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") in ("error", "warning"):
            found.append("log %s: %s" % (params["entry"]["level"], params["entry"].get("text")))
        elif method == "Network.requestWillBeSent":
            url = params.get("request", {}).get("url", "")
            if url != page_url and not url.startswith("data:"):
                found.append("the page asked for " + url)
    return found


# Set up in the page before any of its own scripts runs: what its script throws (a syntax error
# too, or a rejected promise) and any breach of its content policy, kept for the check.
PROBLEM_HOOK = """window.__reportProblems = [];
window.addEventListener('error', e => window.__reportProblems.push('error: ' + e.message + ' at line ' + e.lineno));
window.addEventListener('unhandledrejection', e => window.__reportProblems.push('rejected: ' + e.reason));
document.addEventListener('securitypolicyviolation',
  e => window.__reportProblems.push('content policy: ' + e.violatedDirective + ' ' + e.blockedURI));"""

# Nothing drawn outside its box: each histogram and every label of it inside the histogram's own
# box (not reaching into its neighbour), the filter's placeholder whole inside the field.
LAYOUT = """JSON.stringify((function () {
  var found = [];
  document.querySelectorAll('.hist').forEach(function (box) {
    var b = box.getBoundingClientRect();
    box.querySelectorAll('svg.histogram, svg.histogram text').forEach(function (el) {
      var r = el.getBoundingClientRect();
      if (r.left < b.left - 0.5 || r.right > b.right + 0.5) {
        found.push(box.id + ': ' + (el.tagName === 'text' ? "'" + el.textContent + "'" : 'the histogram') + ' spans ' + Math.round(r.left) + '..' +
                   Math.round(r.right) + ', its box ' + Math.round(b.left) + '..' + Math.round(b.right));
      }
    });
  });
  var f = document.getElementById('filter'), s = getComputedStyle(f);
  var ctx = document.createElement('canvas').getContext('2d');
  ctx.font = s.fontStyle + ' ' + s.fontWeight + ' ' + s.fontSize + ' ' + s.fontFamily;
  var room = f.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
  var need = ctx.measureText(f.placeholder).width;
  if (need > room) found.push('the filter placeholder needs ' + Math.round(need) + ' px, the field has ' + Math.round(room));
  return found;
})())"""

LANES = """JSON.stringify({
  ready: document.body.getAttribute('data-ready') === '1',
  devices: Array.from(document.querySelectorAll('#timeline-svg g.lane[data-device]')).map(g => g.getAttribute('data-device')),
  grouped: Array.from(document.querySelectorAll('#timeline-svg g.lane.group')).map(g => +g.getAttribute('data-count')),
  drawn: document.querySelectorAll('#timeline-svg g.lane rect, #timeline-svg g.lane path').length,
  histograms: Array.from(document.querySelectorAll('svg.histogram')).map(s => +s.getAttribute('data-samples')),
  rows: document.querySelectorAll('#table tbody tr').length
})"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--console", required=True)
    parser.add_argument("--devices", help="comma-separated ids that must each have a lane")
    parser.add_argument("--grouped", type=int, help="the number of devices the aggregated lanes must add up to")
    parser.add_argument("--filter", help="text to type into the page's filter")
    parser.add_argument("--filtered", type=int, help="the lanes the filter must leave")
    parser.add_argument("--histograms", help="the samples of the confirm and stop histograms, e.g. 3,3")
    parser.add_argument("--lanes", help="how many lanes the timeline has: N, or N-M")
    parser.add_argument("--exit", type=int, default=None, help="the console's exit code (default: 0 or 1)")
    parser.add_argument("--screenshot")
    parser.add_argument("--width", type=int, default=1400)
    parser.add_argument("--height", type=int, default=4000, help="the screenshot's height at most")
    parser.add_argument("--keep", help="keep the report under this path")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    console_args = options.args[1:] if options.args[:1] == ["--"] else options.args

    work = tempfile.mkdtemp(prefix="voxlane-report-")
    report = options.keep or os.path.join(work, "report.html")
    run = subprocess.run([options.console] + console_args + ["--report", report, "--quiet", "--log-level", "off"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    allowed = [options.exit] if options.exit is not None else [0, 1]
    if run.returncode not in allowed:
        fail("the console exited %d:\n%s%s" % (run.returncode, run.stdout.decode()[-3000:], run.stderr.decode()))
    if not os.path.exists(report):
        fail("no report written")

    browser = Browser(options.width, 900)
    try:
        browser.call("Target.setDiscoverTargets", {"discover": True}, session=False)
        target = browser.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        browser.session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                       session=False)["sessionId"]
        for domain in ("Runtime", "Log", "Page", "Network"):
            browser.call(domain + ".enable")
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": options.width, "height": 900, "deviceScaleFactor": 1, "mobile": False})
        browser.call("Page.addScriptToEvaluateOnNewDocument", {"source": PROBLEM_HOOK})
        url = "file://" + os.path.abspath(report)
        loading = time.monotonic()
        browser.call("Page.navigate", {"url": url})
        browser.wait_event("Page.loadEventFired", timeout=120)
        # Ready, or what the page's script threw on the way.
        browser.wait_true("document.body.getAttribute('data-ready') === '1' || window.__reportProblems.length > 0",
                          timeout=120)
        problems = browser.evaluate("window.__reportProblems")
        if problems:
            fail("the page's script failed on load:\n  " + "\n  ".join(problems + problems_of(browser.events, url)))
        load_seconds = time.monotonic() - loading
        state = json.loads(browser.evaluate(LANES))

        errors = []
        if options.devices:
            missing = [d for d in options.devices.split(",") if d not in state["devices"]]
            if missing:
                errors.append("no lane for %s (lanes: %s)" % (", ".join(missing), ", ".join(state["devices"][:20])))
        if options.grouped is not None:
            if sum(state["grouped"]) != options.grouped:
                errors.append("the aggregated lanes hold %d devices, not %d" % (sum(state["grouped"]), options.grouped))
            if not 1 <= len(state["grouped"]) <= 60:
                errors.append("%d aggregated lanes" % len(state["grouped"]))
        if state["drawn"] == 0:
            errors.append("the lanes draw nothing")
        if len(state["histograms"]) == 0 or state["rows"] == 0:
            errors.append("no histogram or no table rows: %s" % json.dumps(state))
        if options.lanes is not None:
            low, _, high = options.lanes.partition("-")
            lanes = len(state["devices"]) + len(state["grouped"])
            if not int(low) <= lanes <= int(high or low):
                errors.append("%d lanes, not %s" % (lanes, options.lanes))
        errors += json.loads(browser.evaluate(LAYOUT))
        if options.histograms is not None:
            want = [int(n) for n in options.histograms.split(",")]
            if state["histograms"] != want:
                errors.append("the histograms hold %s samples, not %s" % (state["histograms"], want))

        if options.filter is not None:
            browser.evaluate("document.body.removeAttribute('data-ready');"
                             "var f = document.getElementById('filter'); f.value = %s;"
                             "f.dispatchEvent(new Event('input')); true" % json.dumps(options.filter))
            browser.wait_true("document.body.getAttribute('data-ready') === '1'")
            filtered = json.loads(browser.evaluate(LANES))
            lanes = len(filtered["devices"]) + len(filtered["grouped"])
            if options.filtered is not None and lanes != options.filtered:
                errors.append("the filter %r leaves %d lanes, not %d" % (options.filter, lanes, options.filtered))

        if options.screenshot:
            if options.filter is not None:
                browser.evaluate("document.body.removeAttribute('data-ready');"
                                 "document.getElementById('filter').value = '';"
                                 "document.getElementById('filter').dispatchEvent(new Event('input')); true")
                browser.wait_true("document.body.getAttribute('data-ready') === '1'")
            height = browser.evaluate("Math.ceil(document.documentElement.scrollHeight)")
            browser.call("Emulation.setDeviceMetricsOverride",
                         {"width": options.width, "height": min(int(height), options.height), "deviceScaleFactor": 1,
                          "mobile": False})
            shot = browser.call("Page.captureScreenshot", {"format": "png"})
            with open(options.screenshot, "wb") as out:
                out.write(base64.b64decode(shot["data"]))

        errors += browser.evaluate("window.__reportProblems")
        errors += problems_of(browser.events, url)
    finally:
        browser.close()
        if not options.keep:
            shutil.rmtree(work, ignore_errors=True)
    if errors:
        fail("\n  ".join(["the report at %s is wrong:" % report] + errors))
    print("report ok: %d device lanes, %d aggregated lanes (%d devices), histograms %s, %d rows; drawn %.1f s after"
          " the navigation" % (len(state["devices"]), len(state["grouped"]), sum(state["grouped"]), state["histograms"],
                               state["rows"], load_seconds))


if __name__ == "__main__":
    main()
