"""Runs the bridge benchmark page in the bench build and prints the figures."""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

build, count = Path(sys.argv[1]), sys.argv[2]
here = Path(__file__).parent
log = Path(tempfile.mkstemp(prefix="bridge-bench-")[1])
service = subprocess.Popen([str(build / "demo" / "quorvin-demo"), "--port", "8443", "--log", str(log),
                            "--static", str(here / "pages"), "--static-prefix", "/bench/",
                            "--root-redirect", f"/bench/scheme.html?n={count}"], stdout=subprocess.PIPE, text=True)
assert service.stdout.readline().startswith("listening")
home = tempfile.mkdtemp(prefix="bridge-bench-home-")
env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/d", XDG_CACHE_HOME=f"{home}/c")
app = subprocess.Popen([str(build / "bench" / "bridge" / "quorvin-bridge-bench")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
results = {}
try:
    deadline = time.monotonic() + 600
    while len(results) < 2 and time.monotonic() < deadline:
        for line in log.read_text().splitlines():
            for key in ("scheme", "posted"):
                prefix = f"GET /echo?{key}="
                if line.startswith(prefix):
                    results[key] = json.loads(urllib.parse.unquote(line[len(prefix):]))
        time.sleep(0.2)
finally:
    app.kill()
    service.terminate()

print(f"bridge benchmark, {count} calls per measure (latency: sequential, per call in batches of ten; throughput: all at once)")
for key, (bridged, bare) in results.items():
    for row in (bridged, bare):
        print(f"  {row['name']:<38} median {row['median_ms']:.3f} ms  p99 {row['p99_ms']:.3f} ms  "
              f"{row['calls_per_s']:,.0f} calls/s")
    print(f"  overhead ratio (bridge / bare {key}): median latency {bridged['median_ms'] / bare['median_ms']:.2f}, "
          f"throughput {bare['calls_per_s'] / bridged['calls_per_s']:.2f}")
