"""What the benchmarks that run the real application share: the demo
service serving a benchmark's pages, a bench build of the application
started on it with a home of its own, and the reports its page sends to the
service's /echo endpoint (each logged as "GET /echo?<key>=<JSON>")."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path


class BenchApp:
    """Starts the demo service with `pages` under /bench/ and the root
    redirected to `start` (a path under /bench/), then `executable`. Use as a
    context manager: leaving it ends both and removes what they left."""

    def __init__(self, build, executable, pages, start, env=None):
        self.build, self.executable, self.pages, self.start = Path(build), Path(executable), Path(pages), start
        self.extra_env = env or {}

    def __enter__(self):
        self.log = Path(tempfile.mkstemp(prefix="bench-log-")[1])
        self.home = tempfile.mkdtemp(prefix="bench-home-")
        self.service = subprocess.Popen(
            [str(self.build / "demo" / "quorvin-demo"), "--port", "8443", "--log", str(self.log),
             "--static", str(self.pages), "--static-prefix", "/bench/", "--root-redirect", self.start],
            stdout=subprocess.PIPE, text=True)
        assert self.service.stdout.readline().startswith("listening")
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=f"{self.home}/d", XDG_CACHE_HOME=f"{self.home}/c",
                   **self.extra_env)
        # A session of its own, so that the web and network processes end with it.
        self.app = subprocess.Popen([str(self.executable)], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        return self

    def __exit__(self, *exc):
        if self.app.poll() is None:
            os.killpg(self.app.pid, 9)
        self.service.terminate()
        self.service.wait()
        self.log.unlink(missing_ok=True)
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def reports(self, key):
        """Every value the page has reported under `key` so far, in order."""
        prefix = f"GET /echo?{key}="
        return [json.loads(urllib.parse.unquote(line[len(prefix):]))
                for line in self.log.read_text().splitlines() if line.startswith(prefix)]

    def wait_for(self, key, timeout, progress=None):
        """The first value reported under `key`, or None when the time ran
        out or the application ended first. `progress(value)` is called once
        for each value reported under "progress" meanwhile."""
        deadline = time.monotonic() + timeout
        shown = 0
        while time.monotonic() < deadline and self.app.poll() is None:
            found = self.reports(key)
            if progress:
                done = self.reports("progress")
                for value in done[shown:]:
                    progress(value)
                shown = len(done)
            if found:
                return found[0]
            time.sleep(0.5)
        return None


def note(text):
    """A line on standard error, so that a stalled run shows where."""
    print(text, file=sys.stderr, flush=True)
