"""Startup benchmark: exec → first paint, and memory of the process tree.

First paint is read off the screen: the page is one solid colour, and the
benchmark samples the centre of the program's window until it shows that
colour. Memory is RSS and PSS summed over the UI process and its children
(web and network processes), one second after the first paint, and PSS per
process kind. The two programs take turns starting first, round by round.
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from Xlib import X, Xatom, display as xdisplay

BUILD = Path(os.environ["QUORVIN_BUILD_DIR"])
HERE = Path(__file__).parent
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
PAGE_COLOUR = (0x1E, 0x6B, 0x52)
URL = "https://localhost:8443/"


def children_of(pid):
    kids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                kids.append(int(entry.name))
        except (OSError, IndexError):
            continue
    return kids


def tree(pid):
    pids = [pid]
    for kid in children_of(pid):
        pids += tree(kid)
    return pids


def kind_of(pid, root):
    """UI for the program itself, else the engine's process name (web, network)."""
    if pid == root:
        return "UI"
    try:
        name = Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "other"
    # Process names are cut to 15 characters: "WebKitWebProces", "WebKitNetworkPr".
    if name.startswith("WebKitWebProc"):
        return "web"
    if name.startswith("WebKitNetwork"):
        return "network"
    return name


def memory_kib(pids):
    rss = pss = 0
    kinds = {}
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Rss:"):
                    rss += int(line.split()[1])
                elif line.startswith("Pss:"):
                    value = int(line.split()[1])
                    pss += value
                    kind = kind_of(pid, pids[0])
                    kinds[kind] = kinds.get(kind, 0) + value
        except OSError:
            continue
    return rss, pss, kinds


def window_of(dpy, pid):
    atom = dpy.intern_atom("_NET_WM_PID")
    for child in dpy.screen().root.query_tree().children:
        try:
            value = child.get_full_property(atom, Xatom.CARDINAL)
            if value and value.value[0] == pid and child.get_attributes().map_state == X.IsViewable:
                return child
        except Exception:
            continue
    return None


def painted(dpy, window):
    geometry = window.get_geometry()
    image = window.get_image(geometry.width // 2, geometry.height // 2, 1, 1, X.ZPixmap, 0xFFFFFFFF)
    b, g, r = image.data[0], image.data[1], image.data[2]
    return (r, g, b) == PAGE_COLOUR


def one_run(command, env):
    dpy = xdisplay.Display()
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, start_new_session=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = start + 60
        window = None
        while time.perf_counter() < deadline:
            window = window or window_of(dpy, process.pid)
            try:
                if window and painted(dpy, window):
                    break
            except Exception:
                window = None
            time.sleep(0.005)
        else:
            raise RuntimeError(f"no paint from {command[0]}")
        first_paint = time.perf_counter() - start
        time.sleep(1.0)
        rss, pss, kinds = memory_kib(tree(process.pid))
        return first_paint, rss, pss, kinds
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        dpy.close()


def main():
    runs = int(sys.argv[1])
    page = sys.argv[2] if len(sys.argv) > 2 else "paint.html"
    service = subprocess.Popen([str(BUILD / "demo" / "quorvin-demo"), "--port", "8443", "--log", "/dev/null",
                                "--static", str(HERE / "pages"), "--static-prefix", "/bench/",
                                "--root-redirect", f"/bench/{page}"], stdout=subprocess.PIPE, text=True)
    assert service.stdout.readline().startswith("listening")
    results = {"Quorvin": [], "MiniBrowser": []}
    try:
        for run in range(runs):
            for name in (list(results) if run % 2 == 0 else list(reversed(results))):
                with tempfile.TemporaryDirectory(prefix="bench-home-", ignore_cleanup_errors=True) as home:
                    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                               XDG_CONFIG_HOME=f"{home}/config")
                    if name == "Quorvin":
                        command = [str(BUILD / "src" / "quorvin")]
                    else:
                        command = [MINIBROWSER, "--ignore-tls-errors", "--enable-sandbox", URL]
                    results[name].append(one_run(command, env))
    finally:
        service.terminate()
        service.wait()

    print(f"startup benchmark, {runs} runs each (the programs take turns starting first), page {URL} -> {page} "
          "(one solid colour); medians")
    print(f"{'program':<12} {'first paint (median)':>22} {'min':>8} {'RSS MiB':>9} {'PSS MiB':>9}")
    medians = {}
    for name, samples in results.items():
        paint = statistics.median(s[0] for s in samples)
        rss = statistics.median(s[1] for s in samples) / 1024
        pss = statistics.median(s[2] for s in samples) / 1024
        medians[name] = (paint, rss, pss)
        print(f"{name:<12} {paint * 1000:>19.0f} ms {min(s[0] for s in samples) * 1000:>5.0f} ms "
              f"{rss:>9.1f} {pss:>9.1f}")
    for name, samples in results.items():
        kinds = sorted({kind for s in samples for kind in s[3]})
        parts = ", ".join(f"{kind} {statistics.median(s[3].get(kind, 0) for s in samples) / 1024:.1f}"
                          for kind in kinds)
        print(f"  PSS MiB per process, {name}: {parts}")
    q, m = medians["Quorvin"], medians["MiniBrowser"]
    print(f"cost ratio Quorvin / MiniBrowser (baseline; below 1 is better): first paint {q[0] / m[0]:.2f}, "
          f"RSS {q[1] / m[1]:.2f}, PSS {q[2] / m[2]:.2f}")


if __name__ == "__main__":
    main()
