"""Which of the executable's functions a start-up runs, as a linker script.

Each page is shown by Quorvin under callgrind, which records every
instruction the window's process runs; after the page has loaded and the
update check's child has reported, the record is read and every function
that holds a recorded instruction of the executable is listed, under all
the names that share its address (identical functions are folded into one).
The script puts their sections, in the order of their addresses, into an
output section of their own before the rest of the code: see
src/CMakeLists.txt for why.

Under valgrind /proc/self/exe is valgrind itself, so the update check's
child, which the executable starts as /proc/self/exe, would not start; a
small preloaded library starts the executable's own path instead.
"""
import bisect
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from startup_bench import BUILD, HERE, prepare_home, scratch_env

# The executable as linked without the start-up layout, the one recorded:
# valgrind takes a program's symbols from its .text section alone, so the
# code of a build laid out by an earlier list, which sits in a section of its
# own, would go unrecorded.
EXECUTABLE = BUILD / "src" / "quorvin-plain-layout"
# Long enough under callgrind, which runs the process some fifty times
# slower, for the page to load and the update check to report.
SETTLE_SECONDS = 40
SPAWN_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
typedef int (*spawn_function)(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *,
                              char *const[], char *const[]);
int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                const posix_spawnattr_t *attributes, char *const argv[], char *const envp[]) {
  spawn_function next = (spawn_function)dlsym(RTLD_NEXT, "posix_spawn");
  const char *self = getenv("QUORVIN_RECORD_SELF");
  if (self && strcmp(path, "/proc/self/exe") == 0) path = self;
  return next(pid, path, actions, attributes, argv, envp);
}
"""


def link_plain_layout():
    """Links EXECUTABLE from the build's own objects with the build's own
    command, less the layout script."""
    command = subprocess.check_output(["ninja", "-C", str(BUILD), "-t", "commands", "src/quorvin"],
                                      text=True).splitlines()[-1]
    plain = re.sub(r" -Wl,-T,\S+", "", command).replace(" -o src/quorvin ", f" -o src/{EXECUTABLE.name} ")
    if " -o src/quorvin " not in command or plain == command:
        sys.exit("the executable's link command is not the expected one: " + command[:200])
    subprocess.run(plain, shell=True, cwd=BUILD, check=True)


def executed_offsets(record):
    """Offsets in the executable of every instruction in a callgrind record
    made with --dump-instr=yes (positions are absolute, or relative to the
    previous one)."""
    objects, inside, position, offsets = {}, False, 0, set()
    for line in open(record, errors="replace"):
        if line[0] in "0123456789+-*":
            token = line.split(" ", 1)[0]
            if token.startswith("0x"):
                position = int(token, 16)
            elif token[0] in "+-":
                position += int(token)
            if inside:
                offsets.add(position)
            continue
        match = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if match:
            kind, number, name = match.groups()
            if name:
                objects[number] = name
            if kind == "ob":
                inside = objects[number] == str(EXECUTABLE)
    return offsets


def record_page(page, workdir, shim):
    service = subprocess.Popen([str(BUILD / "demo" / "quorvin-demo"), "--port", "8443", "--log", "/dev/null",
                                "--static", str(HERE / "pages"), "--static-prefix", "/bench/",
                                "--root-redirect", f"/bench/{page}"], stdout=subprocess.PIPE, text=True)
    try:
        assert service.stdout.readline().startswith("listening")
        home = f"{workdir}/home-{page}"
        prepare_home(home, "Quorvin")
        record = f"{workdir}/{page}.callgrind"
        env = dict(scratch_env(home), LD_PRELOAD=shim, QUORVIN_RECORD_SELF=str(EXECUTABLE))
        app = subprocess.Popen(["valgrind", "--tool=callgrind", "--dump-instr=yes", f"--callgrind-out-file={record}",
                                str(EXECUTABLE)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(SETTLE_SECONDS)
        # Written by a dump on request: a process that is ending writes
        # nothing more of what it ran while it was showing the page.
        subprocess.run(["callgrind_control", "--dump", str(app.pid)], check=True, capture_output=True)
        app.kill()
        app.wait()
        offsets = set()
        for part in Path(workdir).glob(f"{page}.callgrind*"):
            offsets |= executed_offsets(part)
        return offsets
    finally:
        service.terminate()
        service.wait()


def functions_at(offsets):
    """Every name of every function that holds one of `offsets`."""
    symbols = {}
    for line in subprocess.check_output(["nm", "--defined-only", "-S", str(EXECUTABLE)], text=True).splitlines():
        fields = line.split(" ", 3)
        if len(fields) == 4 and fields[2] in "tTwW":
            symbols.setdefault((int(fields[0], 16), int(fields[1], 16)), []).append(fields[3])
    ranges = sorted(symbols)
    starts = [start for start, _ in ranges]
    hit = set()
    for offset in offsets:
        i = bisect.bisect_right(starts, offset) - 1
        while i >= 0 and not ranges[i][0] <= offset < ranges[i][0] + max(ranges[i][1], 1):
            i -= 1
        if i >= 0:
            hit.add(ranges[i])
    names = []
    for key in sorted(hit):
        names += [name for name in symbols[key] if name not in names]
    return names


def main():
    out = Path(sys.argv[1]).resolve()
    pages = sys.argv[2:] or sorted(p.name for p in (HERE / "pages").glob("*.html"))
    link_plain_layout()
    with tempfile.TemporaryDirectory(prefix="text-order-", ignore_cleanup_errors=True) as workdir:
        shim = f"{workdir}/spawn-self.so"
        Path(f"{workdir}/spawn-self.c").write_text(SPAWN_SHIM)
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, f"{workdir}/spawn-self.c", "-ldl"], check=True)
        offsets = set()
        for page in pages:
            offsets |= record_page(page, workdir, shim)
    names = functions_at(offsets)
    EXECUTABLE.unlink()
    if not names:
        sys.exit("no function of the executable was recorded")
    with open(out, "w") as script:
        script.write("/* Written by bench/startup/record-text-order from a start-up on " + ", ".join(pages) +
                     ":\n   the functions it ran, laid out together (src/CMakeLists.txt says why). */\n")
        script.write("SECTIONS\n{\n  .text.start_up :\n  {\n")
        for name in names:
            script.write(f"    *(.text.{name})\n")
        script.write("  }\n}\nINSERT BEFORE .text;\n")
    print(f"{out}: {len(names)} functions from {', '.join(pages)}")


if __name__ == "__main__":
    main()
