"""Runs the channel benchmark page in the test build with the streaming
command (tests/e2e/tools/channel_stream_app.cpp) and prints the figures."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

build, mib = Path(sys.argv[1]), int(sys.argv[2])
here = Path(__file__).parent
log = Path(tempfile.mkstemp(prefix="channel-bench-")[1])
home = tempfile.mkdtemp(prefix="channel-bench-home-")
service = subprocess.Popen([str(build / "demo" / "quorvin-demo"), "--port", "8443", "--log", str(log),
                            "--static", str(here / "pages"), "--static-prefix", "/bench/",
                            "--root-redirect", f"/bench/channel.html?mib={mib}"], stdout=subprocess.PIPE, text=True)
assert service.stdout.readline().startswith("listening")
env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/d", XDG_CACHE_HOME=f"{home}/c")
app = subprocess.Popen([str(build / "tests" / "e2e" / "quorvin-channel-stream")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
results = None
try:
    deadline = time.monotonic() + 1800
    prefix = "GET /echo?results="
    progress = "GET /echo?progress="
    shown = 0
    while results is None and time.monotonic() < deadline:
        lines = log.read_text().splitlines()
        for line in lines:
            if line.startswith(prefix):
                results = json.loads(urllib.parse.unquote(line[len(prefix):]))
        # Roads as they end, on standard error, so that a stalled run shows where.
        done = [json.loads(urllib.parse.unquote(line[len(progress):])) for line in lines if line.startswith(progress)]
        for row in done[shown:]:
            print(f"  ... {row['name']} done in {row['seconds']:.2f} s", file=sys.stderr, flush=True)
        shown = len(done)
        time.sleep(0.5)
finally:
    os.killpg(app.pid, 9)
    service.terminate()
    log.unlink(missing_ok=True)
    shutil.rmtree(home, ignore_errors=True)

if results is None:
    sys.exit("the benchmark page did not report")
if "error" in results:
    sys.exit(f"the benchmark page failed: {results['error']}")
print(f"channel benchmark: {mib} MiB to the page, each road once, in the real web view")
print("  baseline: one fetch() of the same bytes from a test scheme handler (streamraw://, the whole body in one"
      " response)")
baseline = results["raw"]
for row in results["rows"]:
    ratio = "" if row["name"] == baseline["name"] else f"  ratio to baseline {row['mb_per_s'] / baseline['mb_per_s']:.3f}"
    print(f"  {row['name']:<34} {row['bytes']:>11,} bytes  {row['seconds']:8.2f} s  {row['mb_per_s']:9.1f} MB/s{ratio}")
    if "incomplete" in row:
        print(f"    {row['incomplete']} (figures up to the last delivery)")
