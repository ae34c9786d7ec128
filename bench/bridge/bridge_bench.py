"""Runs the bridge benchmark pages in the bench build and prints the figures.

Latency: single round trips, timed on the native side (gaps between the
arrivals of sequential calls, see bridge_bench.cpp), percentiles by nearest
rank. Throughput: all calls at once, in bursts repeated for at least 250 ms
(the page's clock counts milliseconds), timed in the page. Each road runs in
three rounds (the bridged and the bare road take turns going first); the
figures are the medians of the rounds' figures."""
import json
import math
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "common"))
from bench_app import BenchApp  # noqa: E402

build, count = Path(sys.argv[1]), sys.argv[2]
here = Path(__file__).parent
samples = Path(tempfile.mkstemp(prefix="bridge-bench-samples-")[1])
results = {}
try:
    with BenchApp(build, build / "bench" / "bridge" / "quorvin-bridge-bench", here / "pages",
                  f"/bench/scheme.html?n={count}", env={"QUORVIN_BENCH_SAMPLES": str(samples)}) as app:
        deadline = time.monotonic() + 900
        failed = []
        while len(results) < 2 and not failed and time.monotonic() < deadline and app.app.poll() is None:
            for key in ("scheme", "posted"):
                found = app.reports(key)
                if found:
                    results[key] = found[0]
            failed = app.reports("error")
            time.sleep(0.2)
        if failed:
            sys.exit(f"the benchmark page failed: {failed[0]}")
        page_work = app.reports("page_work")
        send_work = app.reports("posted_send_work")
    gaps = {}
    preflights = {}
    for line in samples.read_text().splitlines():
        record = json.loads(line)
        gaps.setdefault(record["road"], []).append([ns / 1e6 for ns in record["gaps_ns"]])
        preflights[record["road"]] = preflights.get(record["road"], 0) + record["preflights"]
finally:
    samples.unlink(missing_ok=True)

if len(results) < 2:
    sys.exit(f"the benchmark page did not report (got {sorted(results) or 'nothing'})")


def nearest_rank(sorted_values, percent):
    """The smallest value with at least `percent` % of the values at or below it."""
    rank = max(1, math.ceil(percent / 100 * len(sorted_values)))
    return sorted_values[rank - 1]


def figures(name):
    rounds = gaps.get(name, [])
    if not rounds or not all(rounds):
        sys.exit(f"no latency samples for {name!r}")
    per_round = [sorted(r) for r in rounds]
    throughput = [row["calls_per_s"] for key in results for row in results[key] if row["name"] == name]
    if None in throughput:  # the page's clock saw no time pass: Infinity, sent as null
        sys.exit(f"{name!r}: all calls at once took no measurable time; run more calls")
    return {
        "median": statistics.median(nearest_rank(r, 50) for r in per_round),
        "p99": statistics.median(nearest_rank(r, 99) for r in per_round),
        "max": statistics.median(r[-1] for r in per_round),
        "calls_per_s": statistics.median(throughput),
        "rounds": len(per_round),
        "preflights": preflights.get(name, 0),
        "calls": len(per_round[0]) + 1,
    }


print(f"bridge benchmark, {count} calls per road and round; latency of single calls timed natively "
      "(nearest-rank percentiles), throughput with all calls at once (bursts over at least 250 ms); "
      "medians of the rounds")
print("cost ratio = Quorvin's bridge / the bare transport (time per call; below 1 is faster)")
for key in ("scheme", "posted"):
    # Round 1 runs the pair in page order: the bridged road, then the bare one.
    bridged, bare = results[key][0]["name"], results[key][1]["name"]
    rows = {name: figures(name) for name in (bridged, bare)}
    for name, row in rows.items():
        print(f"  {name:<38} median {row['median']:.3f} ms  p99 {row['p99']:.3f} ms  max {row['max']:.3f} ms  "
              f"{row['calls_per_s']:,.0f} calls/s  ({row['rounds']} rounds, {row['preflights']} preflights)")
    b, r = rows[bridged], rows[bare]
    print(f"  cost ratio over {key}: median latency {b['median'] / r['median']:.2f}, "
          f"p99 {b['p99'] / r['p99']:.2f}, throughput {r['calls_per_s'] / b['calls_per_s']:.2f}")
    # Roads after the pair break the difference down.
    parts = {name: figures(name) for name in dict.fromkeys(row["name"] for row in results[key])
             if name not in (bridged, bare)}
    for name, part in parts.items():
        print(f"  {name:<38} median {part['median']:.3f} ms  p99 {part['p99']:.3f} ms  max {part['max']:.3f} ms  "
              f"{part['calls_per_s']:,.0f} calls/s  ({part['rounds']} rounds, {part['preflights']} preflights)")
        print(f"    its cost over the bare transport: median latency {part['median'] / r['median']:.2f}, "
              f"throughput {r['calls_per_s'] / part['calls_per_s']:.2f}; "
              f"the bridge's over it: median latency {b['median'] / part['median']:.2f}, "
              f"throughput {part['calls_per_s'] / b['calls_per_s']:.2f}")
    if key == "scheme" and page_work:
        work, shaped = page_work[0], parts["bare fetch shaped as a bridge call"]
        print(f"  page-side work per call, fetch answered in the page: bridge {work['bridge']:.1f} us, "
              f"shaped bare fetch {work['shaped']:.1f} us; the bridge's page script adds "
              f"{work['bridge'] - work['shaped']:.1f} us of the {1000 * (b['median'] - shaped['median']):.1f} us "
              "median difference above")
    if key == "posted" and send_work:
        work = send_work[0]
        print(f"  page-side work to send one posted call, with {5000} calls at once: bridge {work['bridge']:.1f} us, "
              f"bare postMessage {work['bare']:.1f} us")
