"""Startup benchmark: exec → first paint, and memory of the process tree.

First paint is read off the screen: the page is one solid colour, and the
benchmark samples the centre of the program's window until it shows that
colour. Memory is RSS and PSS summed over the UI process and its children
(web and network processes), one second after the first paint, and PSS per
process kind. The programs take turns starting first, round by round.

Quorvin is measured against three programs showing the same page:
- the peer, epiphany-browser in its web-app mode, which is what a Linux
  user would install instead: a window with the service and no browser
  chrome, its own profile (a scratch one here, never the user's);
- the limit, bench/startup/minimal-embedder: one window, one web view,
  Quorvin's sandbox and website-data settings, nothing else;
- WebKitGTK's MiniBrowser, the figure earlier rounds were measured against.

Every program runs with its own scratch home, copied for each run from one
prepared by a first, unmeasured launch: what is measured is a start with the
profile a second launch finds (the peer's first launch migrates its profile).
"""
import os
import shutil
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
PEER = "/usr/bin/epiphany"
PEER_APP_ID = "org.gnome.Epiphany.WebApp_quorvinbench"
SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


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


def scratch_env(home):
    return dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                XDG_CONFIG_HOME=f"{home}/config", XDG_RUNTIME_DIR=f"{home}/runtime")


def prepare_home(home, name):
    """Creates the scratch home's directories, and for the peer its web app."""
    for sub in ("data", "cache", "config", "runtime"):
        os.makedirs(f"{home}/{sub}", mode=0o700, exist_ok=True)
    if name != "epiphany-browser":
        return
    # A web app is a profile directory named after the app, holding a ".app"
    # marker and the desktop entry that the browser writes when a user
    # installs one; the address is given on the command line, as that entry
    # gives it.
    profile = Path(home) / "data" / PEER_APP_ID
    profile.mkdir(parents=True, exist_ok=True)
    (profile / ".app").touch()
    (profile / f"{PEER_APP_ID}.desktop").write_text(
        "[Desktop Entry]\nName=Startup benchmark\nType=Application\nTerminal=false\n"
        f"Exec={PEER} --application-mode --profile={profile} {URL}\nStartupWMClass={PEER_APP_ID}\n")
    # The browser trusts the system's store alone: it gets the demo CA added
    # to a copy of that store, mounted over it in a private mount namespace
    # (see command_for), so nothing outside the benchmark sees it.
    bundle = Path(SYSTEM_CA_BUNDLE).read_bytes() + (BUILD / "demo-secrets" / "ca.pem").read_bytes()
    (Path(home) / "ca-bundle.crt").write_bytes(bundle)


def command_for(name, home):
    if name == "Quorvin":
        return [str(BUILD / "src" / "quorvin")]
    if name == "minimal embedder":
        return [str(BUILD / "bench" / "startup" / "minimal-embedder"), URL,
                str(BUILD / "demo-secrets" / "server.pem")]
    if name == "MiniBrowser":
        return [MINIBROWSER, "--ignore-tls-errors", "--enable-sandbox", URL]
    profile = Path(home) / "data" / PEER_APP_ID
    # unshare and sh exec in turn, so the browser keeps the pid that was
    # started. Without root, a user namespace gives the right to mount.
    private_mounts = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
    return private_mounts + [
        "sh", "-c", f'mount --bind "$0" {SYSTEM_CA_BUNDLE} && exec "$@"', f"{home}/ca-bundle.crt",
        PEER, "--application-mode", f"--profile={profile}", URL]


def main():
    runs = int(sys.argv[1])
    page = sys.argv[2] if len(sys.argv) > 2 else "paint.html"
    service = subprocess.Popen([str(BUILD / "demo" / "quorvin-demo"), "--port", "8443", "--log", "/dev/null",
                                "--static", str(HERE / "pages"), "--static-prefix", "/bench/",
                                "--root-redirect", f"/bench/{page}"], stdout=subprocess.PIPE, text=True)
    assert service.stdout.readline().startswith("listening")
    names = ["Quorvin", "minimal embedder", "MiniBrowser"]
    if os.access(PEER, os.X_OK):
        names.insert(1, "epiphany-browser")
    else:
        print(f"{PEER} is not installed (Debian package epiphany-browser): the peer is left out")
    results = {name: [] for name in names}
    with tempfile.TemporaryDirectory(prefix="bench-homes-", ignore_cleanup_errors=True) as workdir:
        try:
            templates = {}
            for name in names:
                templates[name] = f"{workdir}/template-{names.index(name)}"
                prepare_home(templates[name], name)
                one_run(command_for(name, templates[name]), scratch_env(templates[name]))
                # Sockets of the runtime directory belong to that launch only.
                shutil.rmtree(f"{templates[name]}/runtime")
                os.mkdir(f"{templates[name]}/runtime", mode=0o700)
            for run in range(runs):
                # Each program starts first in turn.
                shift = run % len(names)
                for name in names[shift:] + names[:shift]:
                    home = f"{workdir}/run"
                    shutil.rmtree(home, ignore_errors=True)
                    shutil.copytree(templates[name], home, symlinks=True)
                    results[name].append(one_run(command_for(name, home), scratch_env(home)))
        finally:
            service.terminate()
            service.wait()

    print(f"startup benchmark, {runs} runs each (the programs take turns starting first), page {URL} -> {page} "
          "(one solid colour); medians")
    width = max(len(name) for name in names) + 2
    print(f"{'program':<{width}} {'first paint (median)':>22} {'min':>8} {'RSS MiB':>9} {'PSS MiB':>9}")
    medians = {}
    for name, samples in results.items():
        paint = statistics.median(s[0] for s in samples)
        rss = statistics.median(s[1] for s in samples) / 1024
        pss = statistics.median(s[2] for s in samples) / 1024
        medians[name] = (paint, rss, pss)
        print(f"{name:<{width}} {paint * 1000:>19.0f} ms {min(s[0] for s in samples) * 1000:>5.0f} ms "
              f"{rss:>9.1f} {pss:>9.1f}")
    for name, samples in results.items():
        kinds = sorted({kind for s in samples for kind in s[3]})
        parts = ", ".join(f"{kind} {statistics.median(s[3].get(kind, 0) for s in samples) / 1024:.1f}"
                          for kind in kinds)
        print(f"  PSS MiB per process, {name}: {parts}")
    q = medians["Quorvin"]
    for name in names[1:]:
        role = {"epiphany-browser": "the peer", "minimal embedder": "the limit"}.get(name, "baseline")
        m = medians[name]
        print(f"cost ratio Quorvin / {name} ({role}; below 1 is better): first paint {q[0] / m[0]:.2f}, "
              f"RSS {q[1] / m[1]:.2f}, PSS {q[2] / m[2]:.2f}")


if __name__ == "__main__":
    main()
