"""The test camera (voxlane-testcam) for scripts and tests: started on a free loopback port,
its device directory written beside it, stopped by its own process id.

    with TestCamera(bin_dir, workdir, devices, user="demo") as cam:
        cam.directory   # the device directory file for --platform rtsp --devices
        cam.port
    # stopped here, also when the block raised

devices: (name, options) pairs, options as the camera's --device takes them after the name
("fault=no-backchannel", "codec=PCMA"); a third element, when given, is a directory entry's
fields to add or override (e.g. a wrong password file). Passwords live in files of workdir
(mode 0600) and are never printed.
"""
import json
import os
import secrets
import selectors
import subprocess
import threading
import time


class TestCameraError(Exception):
    pass


class TestCamera:
    READY_SECONDS = 20  # a sanitizer build starts slowly

    def __init__(self, bin_dir, workdir, devices, user="demo", record=True):
        self.bin_dir, self.workdir, self.devices, self.user = bin_dir, workdir, devices, user
        self.record_dir = os.path.join(workdir, "camera") if record else None
        self.password_file = os.path.join(workdir, "password")
        self.wrong_password_file = os.path.join(workdir, "wrong-password")
        self.directory = os.path.join(workdir, "devices.json")
        self.log_path = os.path.join(workdir, "testcam.log")
        self.proc = None
        self.port = None
        self.password = secrets.token_hex(12)
        self._drain = None

    def _write_secret(self, path, text):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(text + "\n")

    def start(self):
        os.makedirs(self.workdir, exist_ok=True)
        self._write_secret(self.password_file, self.password)
        self._write_secret(self.wrong_password_file, secrets.token_hex(12))
        args = [os.path.join(self.bin_dir, "voxlane-testcam"), "--port", "0", "--user", self.user,
                "--password-file", self.password_file]
        if self.record_dir:
            os.makedirs(self.record_dir, exist_ok=True)
            args += ["--record", self.record_dir]
        for device in self.devices:
            args += ["--device", ",".join([device[0]] + ([device[1]] if device[1] else []))]
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        log.close()
        first = self._read_ready_line()
        if not first.startswith(b"ready port="):
            self.stop()
            raise TestCameraError("the test camera did not get ready: %r (see %s)" % (first, self.log_path))
        self.port = int(first.split(b"=", 1)[1])
        # Its event lines go on into the log, so that it never blocks on a full pipe.
        self._drain = threading.Thread(target=self._drain_events, daemon=True)
        self._drain.start()
        self._write_directory()
        return self

    def _read_ready_line(self):
        selector = selectors.DefaultSelector()
        selector.register(self.proc.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + self.READY_SECONDS
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not selector.select(left):
                break
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                break
            line += chunk
        selector.close()
        return line.strip()

    def _drain_events(self):
        with open(self.log_path + ".events", "wb") as events:
            for line in self.proc.stdout:
                events.write(line)
                events.flush()

    def events(self):
        try:
            with open(self.log_path + ".events", "rb") as events:
                return events.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def _write_directory(self):
        directory = {}
        for device in self.devices:
            entry = {"url": "rtsp://127.0.0.1:%d/%s" % (self.port, device[0]), "user": self.user,
                     "password_file": self.password_file}
            if len(device) > 2:
                entry.update(device[2])
            directory[device[0]] = entry
        with open(self.directory, "w") as f:
            json.dump(directory, f, indent=2)
            f.write("\n")

    def status(self):
        """The camera's status.json (what each device's backchannel received), or {}."""
        try:
            with open(os.path.join(self.record_dir, "status.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def stop(self):
        """SIGTERM to its own pid; SIGKILL after 10 s. Gives its exit code."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self._drain is not None:
            self._drain.join(timeout=5)
        code, self.proc = self.proc.returncode, None
        return code

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False
