"""Runs the soak page in the bench build (soak_bench.cpp) and prints the
memory of the UI, web and network processes and the shell's table sizes,
sampled by the application itself before the run, after the warm-up slice
(the baseline) and after every slice. Exits 1 when a table did not return
to its size at the start or the growth after warm-up reached the aim.

The aim is judged on anonymous memory, resident or swapped out (the heaps,
where a leak lands): RSS, PSS and private memory are printed too, but they
move with what the kernel evicts and, for PSS, with other programs that
map the same libraries. Growth is the last sample less the baseline;
the trend (least-squares slope over the samples after warm-up, times their
span) shows the same with less of the garbage collector's swing, and is
what the aims are judged on.

Each process is judged on its own: a leak in the UI process must not hide
under the web process's collector swings. The state after the untidy
documents is judged too: anonymous memory after the reloads less the last
slice's sample, per process."""
import argparse
import json
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "common"))
from bench_app import BenchApp, note  # noqa: E402

# Fitted growth of anonymous memory after warm-up, per process. The UI and
# network processes hold no page data, so their bound is tight: at a tenth of
# the work (100,000 calls) a UI leak of thirty bytes a call breaks it (a
# 24-byte string kept per call grew the UI trend by 8.4 MiB; healthy runs
# on a loaded machine stayed under 0.9 MiB). The web process's heap swings
# by up to 20 MiB between samples with its garbage collector, so only a
# gross leak there can be told from the swing.
TREND_AIMS_KIB = {"ui": 2048, "web": 16384, "network": 1024}
# Anonymous memory after the untidy documents less the last slice's sample.
# The UI process must give back nearly all of what a document cost it (0.7
# to 1.3 MiB stayed in healthy runs, for ten documents). The network
# process's cache and cookie store moved by 0.2 to 3.8 MiB, so only a
# gross leak is caught there. The web process is not judged here: the
# engine keeps documents it left for its back/forward cache and collects
# their heaps lazily, and the same run left it anywhere from 16 to 55 MiB
# higher; what the shell keeps for a document is judged by the tables.
RELOAD_AIMS_KIB = {"ui": 3072, "web": None, "network": 8192}
CALLS, EVENTS, MESSAGES = 1_000_000, 100_000, 10_000
PROCESSES = ("ui", "web", "network")
KINDS = (("RSS", "rssKiB"), ("PSS", "pssKiB"), ("private", "privateKiB"), ("anon", "anonymousKiB"))

parser = argparse.ArgumentParser()
parser.add_argument("build", type=Path)
parser.add_argument("--scale", type=float, default=1.0, help="share of the full work to run (default 1)")
parser.add_argument("--slices", type=int, default=10, help="the work is cut into this many; the first warms up")
parser.add_argument("--warm-up", type=int, default=1,
                    help="slices counted as warm-up (default 1); a short run needs two for the heaps to settle")
parser.add_argument("--reloads", type=int, default=None,
                    help="documents that end untidy after the slices (default 100 times the scale, at least 2)")
parser.add_argument("--save", type=Path, help="also write every sample to this file, as JSON")
parser.add_argument("--concurrency", type=int, default=32, help="bridge calls in flight at once")
args = parser.parse_args()
totals = {"calls": round(CALLS * args.scale), "events": round(EVENTS * args.scale),
          "messages": round(MESSAGES * args.scale)}
reloads = args.reloads if args.reloads is not None else max(2, round(100 * args.scale))
here = Path(__file__).parent
start = (f"/bench/soak.html?calls={totals['calls']}&events={totals['events']}&messages={totals['messages']}"
         f"&slices={args.slices}&concurrency={args.concurrency}&reloads={reloads}")


def show(row):
    memory = "  ".join(f"{name} {row['memory'][name]['anonymousKiB'] / 1024:.1f}" for name in PROCESSES)
    note(f"  ... {row['name']}: {row.get('seconds', 0):.1f} s, anonymous MiB {memory}, tables {row['tables']}")


# glibc gives each thread that allocates an arena of its own, up to eight per
# core. The worker pool has a thread per core, and on a machine with many
# cores their arenas fill one after another through the first slices, which
# reads as growth of the UI process although nothing is kept (two arenas
# make it flat). The soak is after what the shell keeps, so the application
# runs with the two arenas a two-core machine would give it anyway.
arenas = {"MALLOC_ARENA_MAX": os.environ.get("MALLOC_ARENA_MAX", "2")}
with BenchApp(args.build, args.build / "bench" / "soak" / "quorvin-soak-bench", here / "pages", start,
              env=arenas) as app:
    ended = app.wait_for("results", timeout=6 * 3600, progress=show)
    results = (app.reports("slices") or [None])[0]
if ended is None:
    sys.exit("the soak page did not report")
if "error" in ended:
    sys.exit(f"the soak page failed: {ended['error']}")

if args.save:
    args.save.write_text(json.dumps({"args": vars(args) | {"build": str(args.build), "save": str(args.save)},
                                     "slices": results, "end": ended}, indent=1))
samples = results["samples"]
first, baseline, last = samples[0], samples[args.warm_up], samples[-1]
reloaded = ended["sample"]
after = samples[args.warm_up:]
seconds = sum(row["seconds"] for row in samples)


def trend(values):
    """Least-squares slope over the samples after warm-up, times their span."""
    n = len(values)
    if n < 2:
        return 0.0
    mean_x, mean_y = (n - 1) / 2, sum(values) / n
    slope = sum((x - mean_x) * (y - mean_y) for x, y in enumerate(values)) / sum((x - mean_x) ** 2 for x in range(n))
    return slope * (n - 1)


def mib(kib):
    return kib / 1024


print(f"soak benchmark, scale {args.scale:g}: {totals['calls']:,} bridge calls ({args.concurrency} in flight), "
      f"{totals['events']:,} events to two listeners, {totals['messages']:,} channel messages of mixed sizes, "
      f"in {args.slices} slices, {seconds:.0f} s of work")
counters = results["counters"]
print(f"  done: {counters['calls']:,} calls, {counters['events']:,} event deliveries, "
      f"{counters['messages']:,} messages")
print("  memory in MiB; baseline = sample after the warm-up slice; growth = last sample - baseline; "
      "ratio = growth / baseline; trend = fitted growth over the samples after warm-up")
sums = {key: [0, 0, [0] * len(after)] for _, key in KINDS}
for name in PROCESSES:
    parts = []
    for label, key in KINDS:
        b, e = baseline["memory"][name][key], last["memory"][name][key]
        series = [row["memory"][name][key] for row in after]
        sums[key][0] += b
        sums[key][1] += e
        sums[key][2] = [t + v for t, v in zip(sums[key][2], series)]
        parts.append(f"{label} {mib(b):6.1f} -> {mib(e):6.1f} ({mib(e - b):+5.2f}, ratio {(e - b) / max(1, b):+.4f}, "
                     f"trend {mib(trend(series)):+5.2f})")
    print(f"  {name:<8} " + "; ".join(parts))
for label, key in KINDS:
    b, e, series = sums[key]
    print(f"  {'all':<8} {label:<7} {mib(b):6.1f} -> {mib(e):6.1f} MiB: growth {mib(e - b):+.2f} MiB, "
          f"ratio {(e - b) / b:+.4f}, trend {mib(trend(series)):+.2f} MiB")
print("  anonymous memory by sample (MiB, ui/web/network): " + "  ".join(
    f"{row['name']} " + "/".join(f"{mib(row['memory'][n]['anonymousKiB']):.1f}" for n in PROCESSES) for row in samples))
print(f"  shell tables: start -> after warm-up -> after the slices -> after {ended['reloads']} documents that "
      "ended untidy (two listeners, an image, a channel mid-stream each)")
# The event bus keeps the listener records of the few documents a web view
# showed last (EventBus::kKeptDocuments, 4), so that a page the back/forward
# cache brings back hears again; each soak document registers two. More than
# that after the untidy documents is a leak; fewer cannot be asked for.
KEPT_AFTER_RELOADS = {"pageListeners": 4 * 2}
back = True
for table in first["tables"]:
    values = [row["tables"][table] for row in (first, baseline, last, reloaded)]
    kept = KEPT_AFTER_RELOADS.get(table, 0)
    ok = values[2] == values[0] and values[0] <= values[3] <= values[0] + min(kept, 2 * reloads)
    back &= ok
    verdict = "back to start" if values[3] == values[0] else f"at most {kept} kept" if ok else "NOT BACK"
    print(f"    {table:<16} " + " -> ".join(f"{v:>6}" for v in values) + f"  {verdict if ok else 'NOT BACK'}")
print("  anonymous memory after the reloads (MiB, ui/web/network): " +
      "/".join(f"{mib(reloaded['memory'][n]['anonymousKiB']):.1f}" for n in PROCESSES))
# The web process's heap swings by several MiB from one sample to the next
# with its garbage collector; the fitted trend over all the samples after
# warm-up is what a leak moves, the last sample alone is not.
met = back
for name in PROCESSES:
    growth = trend([row["memory"][name]["anonymousKiB"] for row in after])
    left = reloaded["memory"][name]["anonymousKiB"] - last["memory"][name]["anonymousKiB"]
    reload_aim = RELOAD_AIMS_KIB[name]
    ok = growth < TREND_AIMS_KIB[name] and (reload_aim is None or left < reload_aim)
    met &= ok
    judged = "not judged" if reload_aim is None else f"under {mib(reload_aim):.0f} MiB"
    print(f"  aim {name:<8} fitted growth under {mib(TREND_AIMS_KIB[name]):.0f} MiB: {mib(growth):+.2f} MiB; "
          f"after the reloads ({judged}) more than the last slice: {mib(left):+.2f} MiB: "
          f"{'met' if ok else 'NOT MET'}")
print(f"  every table back to its start (or to the documents kept for going back): {'met' if back else 'NOT MET'}")
if args.scale < 0.1:
    # At 2% of the work the web process's heap was still growing through
    # every slice (33 -> 45 MiB) with every table back at 0; by a tenth it
    # has settled within the warm-up slice.
    print("  note: below scale 0.1 the warm-up slice is too short for the web process's heap to settle; "
          "read its growth as warm-up, not as a leak")
print(f"soak: {'every aim met' if met else 'an aim was NOT MET'}")
if not met:
    sys.exit(1)
