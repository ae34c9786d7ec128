"""Runs the channel benchmark page in the bench build (channel_bench.cpp)
and prints the figures: the median of three rounds per road, and each
channel road's cost ratio against the faster of the two fetch baselines."""
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "common"))
from bench_app import BenchApp, note  # noqa: E402

build, mib = Path(sys.argv[1]), int(sys.argv[2])
here = Path(__file__).parent
with BenchApp(build, build / "bench" / "channel" / "quorvin-channel-bench", here / "pages",
              f"/bench/channel.html?mib={mib}") as app:
    # Roads as they end, on standard error, so that a stalled run shows where.
    results = app.wait_for("results", timeout=3600, progress=lambda row: note(
        f"  ... round {row['round']}: {row['name']} done in {row['seconds']:.2f} s"))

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
