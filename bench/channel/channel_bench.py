"""Runs the channel benchmark page in the bench build (channel_bench.cpp)
and prints the figures: the median of three rounds per road, and each
channel road's cost ratio against the faster of the two fetch baselines."""
import json
import os
import shutil
import statistics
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
app = subprocess.Popen([str(build / "bench" / "channel" / "quorvin-channel-bench")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
results = None
try:
    deadline = time.monotonic() + 3600
    prefix = "GET /echo?results="
    progress = "GET /echo?progress="
    shown = 0
    while results is None and time.monotonic() < deadline and app.poll() is None:
        lines = log.read_text().splitlines()
        for line in lines:
            if line.startswith(prefix):
                results = json.loads(urllib.parse.unquote(line[len(prefix):]))
        # Roads as they end, on standard error, so that a stalled run shows where.
        done = [json.loads(urllib.parse.unquote(line[len(progress):])) for line in lines if line.startswith(progress)]
        for row in done[shown:]:
            print(f"  ... round {row['round']}: {row['name']} done in {row['seconds']:.2f} s", file=sys.stderr,
                  flush=True)
        shown = len(done)
        time.sleep(0.5)
finally:
    if app.poll() is None:
        os.killpg(app.pid, 9)
    service.terminate()
    log.unlink(missing_ok=True)
    shutil.rmtree(home, ignore_errors=True)

if results is None:
    sys.exit("the benchmark page did not report")
if "error" in results:
    sys.exit(f"the benchmark page failed: {results['error']}")
roads = {}
for row in results["rows"]:
    roads.setdefault(row["name"], []).append(row)
incomplete = [row for rows in roads.values() for row in rows if "incomplete" in row]
median = {name: statistics.median(row["mb_per_s"] for row in rows) for name, rows in roads.items()}
baselines = [name for name in roads if name.startswith("fetch")]
strongest = max(baselines, key=lambda name: median[name])
print(f"channel benchmark: {mib} MiB to the page per road, median of {len(roads[strongest])} rounds, "
      "in the real web view; every road takes its bytes from the same producer on a worker thread")
print("  baselines: fetch() from a test scheme handler, the body built whole before the answer, or streamed")
print(f"  cost ratio = {strongest} (the faster baseline) / the road, in MB/s (time per byte; below 1 is faster)")
for name, rows in roads.items():
    ratio = "" if name in baselines else f"  cost ratio {median[strongest] / median[name]:.2f}"
    runs = " ".join(f"{row['mb_per_s']:.1f}" for row in rows)
    print(f"  {name:<24} {median[name]:9.1f} MB/s (rounds: {runs}){ratio}")
for row in incomplete:
    print(f"    round {row['round']} of {row['name']}: {row['incomplete']} (figures up to the last delivery)")
if incomplete:
    sys.exit(1)
