#!/usr/bin/env python3
"""What a start costs the whole program, next to bare_window doing the same work,
in one run. Every program has an Xvfb of its own and its clock placed by
libfaketime at 10:00:50, so that its tick 20 s after the start is the first at
10:01, when the due events start.

  * the tick with a start, 10 / 100 / 250 events in the list: the main thread's
    CPU time (/proc/PID/task/PID/schedstat) from 15 s to 25 s after the start,
    over which the tick starts one event (`true`, no terminal on the PATH) and the
    start's end is reaped. The floor: bare_window of the same size, columns and
    rows (--tick-row 0), whose 20-second timer sets the clock label and gives row
    0 its new "Ran" and "Last" texts, which repaints that row;
  * the burst: 250 events due at that tick, each `echo N >> FILE`, each in a
    fake terminal (`xterm` on the PATH: a script that runs what follows its -e,
    without the faked clock's library, which a user's shells do not load)
    so that the wrapper and its status reports take part; from the first line in
    FILE to the last. The floor: bare_window spawning the same terminal with the
    same title, command and options 250 times in a loop (--burst-terminal). While
    it runs, ping_probe pings each window: its longest round trip is the
    window's longest stall;
  * a later start, 250 events: the same program under libfaketime at ten times
    the clock's speed (a tick every 2 s), with twelve one-shot `true` events due
    at 10:01, 10:02, ... so that every third tick starts one, each the first start
    of its event that day (its run date is saved), with the run log there already
    and the process past its first start. The main thread's CPU is sampled every
    10 ms; each tick is one burst of it, and the start ticks are the dearest third
    after the first start. The floor: bare_window under the same clock, whose
    ticks at a new minute give row 0 its new texts (the dearest third of its ticks);
  * with --strace, one more burst with strace -c attached to every thread of
    Tavorine (not following its children): the system calls a start costs.

usage: starts.py BUILD_DIR [--runs N] [--bursts N] [--strace] [--only tick|later|burst|strace]
(STARTS_STRACE_LOG=FILE writes strace's full trace there instead of counting.)
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))
sys.path.insert(0, HERE)
from cfgimage import record, signed, table  # noqa: E402
from whole_program import FAKETIME_LIB, TITLE, start_xvfb, window_size  # noqa: E402

CLOCK = "@2026-12-21 10:00:50"
DUE = 10 * 60 + 1  # 10:01
SIZES = (10, 100, 250)

FAKE_TERMINAL = """#!/bin/sh
# A terminal without a window: runs what follows its -e. What it runs does not
# carry the programs' faked clock: on a user's machine no such library is loaded
# into every shell a start makes.
while [ $# -gt 0 ] && [ "$1" != -e ]; do shift; done
shift
unset LD_PRELOAD FAKETIME
exec "$@"
"""


def never_run(first, count):
    """Events first .. count - 1 of the list, which are never due."""
    return [record(i, b"Event %d" % (i + 1), b"/usr/bin/printf", b"'%d\\n'" % i, (i * 7) % 1440, b" NNNNNNN", i % 2,
                   60, mask=0) for i in range(first, count)]


def tick_table(count):
    """The first event runs `true` at 10:01 every day; the others never run. Signed,
    as every file is after its first start: its run dates are then written in place."""
    return signed(table([record(0, b"Ticked", b"true", b"", DUE, b" YYYYYYY", 0, 60, mask=0)] + never_run(1, count)))


LATER_STARTS = 12


def later_table(count):
    """One-shot `true` events at 10:01, 10:02, ...; the others never run. Signed."""
    return signed(table([record(i, b"Ticked %d" % i, b"true", b"", DUE + i, b" YYYYYYY", 0, 60, mask=0)
                         for i in range(LATER_STARTS)] + never_run(LATER_STARTS, count)))


def cpu_bursts(pids, seconds, gap=0.3):
    """The main threads' CPU sampled every 10 ms for seconds: for each pid the CPU
    (ms) of each burst, a burst ending where the thread stayed idle for gap s."""
    samples = {pid: [] for pid in pids}
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        now = time.monotonic()
        for pid in pids:
            samples[pid].append((now, main_cpu_ns(pid)))
        time.sleep(0.01)
    bursts = {}
    for pid, seen in samples.items():
        found, last_busy = [], None
        for (t0, c0), (t1, c1) in zip(seen, seen[1:]):
            if c1 - c0 < 20000:  # 20 us: the loop's own wake-ups
                continue
            if last_busy is not None and t0 - last_busy < gap:
                found[-1] += (c1 - c0) / 1e6
            else:
                found.append((c1 - c0) / 1e6)
            last_busy = t1
        bursts[pid] = found
    return bursts


def dearest_third(values):
    ranked = sorted(values, reverse=True)
    return ranked[:max(1, len(ranked) // 3)]


def burst_table(out):
    return table([record(i, b"Burst %d" % i, b"echo %d >> %s" % (i, out.encode()), b"", DUE, b" YYYYYYY", 0, 60,
                         mask=0) for i in range(250)])


def main_cpu_ns(pid):
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        return int(f.read().split()[0])


class Program:
    """One program on an X server of its own, its clock placed at CLOCK."""

    def __init__(self, work, name, argv, path, clock=CLOCK):
        self.xvfb, self.display = start_xvfb()
        home = os.path.join(work, name + "-home")
        os.makedirs(home, exist_ok=True)
        # The runtime directory, where the wrappers' status files go, is a tmpfs on
        # a desktop (/run/user/UID); /dev/shm stands in for it.
        shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else work
        runtime = tempfile.mkdtemp(prefix="tavorine-%s-run." % name, dir=shm)
        self.runtime = runtime
        env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime, HOME=home,
                   PATH=path, LD_PRELOAD=FAKETIME_LIB, FAKETIME=clock)
        for var in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(var, None)
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     cwd=home)
        self.pid = self.proc.pid

    def at(self, seconds):
        """Sleeps until `seconds` after the start."""
        left = self.started + seconds - time.monotonic()
        if left > 0:
            time.sleep(left)

    def ping(self, probe, seconds):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.Popen([probe, "--seconds", str(seconds), str(self.pid)], env=env, stdout=subprocess.PIPE,
                                text=True)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


def ping_result(proc):
    out, _ = proc.communicate(timeout=60)
    fields = dict(kv.split("=") for kv in out.split())
    return float(fields["longest_ms"]) if "longest_ms" in fields else float("nan")


def mmm(values, unit="ms", digits=2):
    values = [v for v in values if v == v]
    if not values:
        return "n/a"
    fmt = "%%.%df" % digits
    return "%s / %s / %s %s" % (fmt % min(values), fmt % statistics.median(values), fmt % max(values), unit)


def ratio_range(values, floors):
    """The medians' ratio, and the range of the pairwise ratios of the rounds."""
    pairs = [v / f for v, f in zip(values, floors) if f > 0]
    med = statistics.median(values) / statistics.median(floors)
    return "%.2fx (%.2f-%.2fx)" % (med, min(pairs), max(pairs)), med


def wait_size(path, size, deadline):
    """The monotonic time at which path first held at least size bytes; None by the deadline."""
    while time.monotonic() < deadline:
        try:
            if os.stat(path).st_size >= size:
                return time.monotonic()
        except FileNotFoundError:
            pass
        time.sleep(0.0005)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7, help="rounds of the tick with a start")
    parser.add_argument("--bursts", type=int, default=5)
    parser.add_argument("--strace", action="store_true", help="also count the system calls of a burst")
    parser.add_argument("--only", choices=("tick", "later", "burst", "strace"), help="one part alone")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    tavorine = os.path.join(build, "tavorine")
    bare = os.path.join(build, "bench", "bare_window")
    probe = os.path.join(build, "bench", "map_probe")
    pinger = os.path.join(build, "bench", "ping_probe")
    for path in (tavorine, bare, probe, pinger, FAKETIME_LIB):
        if not os.access(path, os.R_OK):
            sys.exit("missing %s: build tavorine, bare_window, map_probe and ping_probe (libfaketime installed)" % path)
    parts = {args.only} if args.only else {"tick", "later", "burst"} | ({"strace"} if args.strace else set())
    if "strace" in parts and not shutil.which("strace"):
        sys.exit("--strace: strace is not installed")

    work = tempfile.mkdtemp(prefix="tavorine-starts.")
    rows = []
    try:
        empty = os.path.join(work, "empty-bin")
        os.mkdir(empty)
        terminals = os.path.join(work, "terminal-bin")
        os.mkdir(terminals)
        fake = os.path.join(terminals, "xterm")
        with open(fake, "w") as f:
            f.write(FAKE_TERMINAL)
        os.chmod(fake, 0o755)

        def copy(name, image):
            d = os.path.join(work, name)
            os.makedirs(d, exist_ok=True)
            shutil.copy2(tavorine, d)
            with open(os.path.join(d, "TAVORINE.CFG"), "wb") as f:
                f.write(image)
            return os.path.join(d, "tavorine")

        # The window's size, as the bare window is to have it.
        xvfb, display = start_xvfb()
        sized = subprocess.Popen([probe, "--hold", "1", TITLE, "--", copy("size", tick_table(10))],
                                 env=dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=work),
                                 stdout=subprocess.PIPE, text=True)
        sized.stdout.readline()
        width, height = window_size(display)
        sized.wait()
        xvfb.terminate()
        xvfb.wait()
        geometry = "%dx%d" % (width, height)

        # ---- The tick with a start ------------------------------------------------
        ticks = {(kind, n): [] for kind in ("tavorine", "bare") for n in SIZES}
        for run in range(args.runs if "tick" in parts else 0):
            # Started 1.5 s apart, so that no two ticks meet on the cores.
            programs = []
            for n in SIZES:
                programs.append((("tavorine", n), Program(work, "tick-t%d" % n, [copy("tick%d-%d" % (n, run),
                                                                                      tick_table(n))], empty)))
                time.sleep(1.5)
                programs.append((("bare", n), Program(work, "tick-b%d" % n, [
                    bare, "--size", geometry, "--rows", str(n), "--clock", "--tick-row", "0"], empty)))
                time.sleep(1.5)
            try:
                before = {}
                for key, p in programs:
                    p.at(15)
                    before[key] = main_cpu_ns(p.pid)
                for key, p in programs:
                    p.at(25)
                    ticks[key].append((main_cpu_ns(p.pid) - before[key]) / 1e6)
            finally:
                for _, p in programs:
                    p.stop()
        for n in SIZES if "tick" in parts else ():
            t, b = ticks[("tavorine", n)], ticks[("bare", n)]
            text, med = ratio_range(t, b)
            mark = ("met" if med <= 1.5 else "MISSED") + " (target 1.5x)" if n == 250 else ""
            rows.append(("tick with a start, %d events (main thread CPU)" % n, mmm(t), mmm(b), text, mark))
        if "tick" in parts:
            t10, t250 = statistics.median(ticks[("tavorine", 10)]), statistics.median(ticks[("tavorine", 250)])
            rows.append(("tick with a start, 250 events / 10 events", "%.2fx" % (t250 / t10),
                         "%.2fx" % (statistics.median(ticks[("bare", 250)]) / statistics.median(ticks[("bare", 10)])),
                         "", "(the same within the noise: compare the spreads above)"))

        # ---- A later start ------------------------------------------------------------
        if "later" in parts:
            fast = CLOCK + " x10"
            tav = Program(work, "later-t", [copy("later", later_table(250))], empty, clock=fast)
            time.sleep(0.5)  # a quarter of a tick apart
            flo = Program(work, "later-b", [bare, "--size", geometry, "--rows", "250", "--clock", "--tick-row", "0"],
                          empty, clock=fast)
            try:
                # From 4 s (past start-up and the first start, at 10:01) to the 12th start at 10:12.
                tav.at(4)
                bursts = cpu_bursts([tav.pid, flo.pid], 68)
                with open(os.path.join(work, "later", "TAVORINE.LOG")) as f:
                    started = sum(1 for line in f if "started" in line)
            finally:
                tav.stop()
                flo.stop()
            t, b = dearest_third(bursts[tav.pid]), dearest_third(bursts[flo.pid])
            med = statistics.median(t) / statistics.median(b)
            rows.append(("a later start, 250 events (main thread CPU of its tick)", mmm(t), mmm(b), "%.2fx" % med,
                         ("met" if med <= 1.5 else "MISSED") + " (target 1.5x; %d ticks, %d started)" % (len(t),
                                                                                                       started)))

        # ---- The burst --------------------------------------------------------------
        spans = {"tavorine": [], "bare": []}
        stalls = {"tavorine": [], "bare": []}
        total = sum(len("%d\n" % i) for i in range(250))
        for run in range(args.bursts if "burst" in parts else 0):
            for kind in ("tavorine", "bare"):
                out = os.path.join(work, "burst-%s-%d.out" % (kind, run))
                if kind == "tavorine":
                    argv = [copy("burst%d" % run, burst_table(out))]
                else:
                    argv = [bare, "--size", geometry, "--rows", "250", "--burst", out, "--burst-terminal", fake]
                p = Program(work, "burst-" + kind, argv, terminals)
                try:
                    p.at(12)
                    ping = p.ping(pinger, 16)
                    first = wait_size(out, 1, p.started + 40)
                    last = wait_size(out, total, p.started + 60)
                    spans[kind].append((last - first) * 1000 if first and last else float("nan"))
                    stalls[kind].append(ping_result(ping))
                finally:
                    p.stop()
        if "burst" in parts:
            text, med = ratio_range(spans["tavorine"], spans["bare"])
            rows.append(("250 due at one tick, each in a terminal: first to last start",
                         mmm(spans["tavorine"], digits=1), mmm(spans["bare"], digits=1), text,
                         ("met" if med <= 1.3 else "MISSED") + " (target 1.3x)"))
            seen = [v for v in stalls["tavorine"] if v == v]
            verdict = "not measured: no answer to the pings" if not seen else "met" if max(seen) <= 30 else "MISSED"
            rows.append(("longest stall of the window during the burst", mmm(stalls["tavorine"], digits=1),
                         mmm(stalls["bare"], digits=1) + " (its loop blocks)", "", verdict + " (target 30 ms)"))

        # ---- The system calls of a burst -----------------------------------------------
        if "strace" in parts:
            out = os.path.join(work, "burst-strace.out")
            p = Program(work, "burst-strace", [copy("burst-strace", burst_table(out))], terminals)
            summary = os.path.join(work, "strace.txt")
            trace = os.environ.get("STARTS_STRACE_LOG")
            try:
                p.at(12)
                tids = ",".join(os.listdir("/proc/%d/task" % p.pid))
                options = ["-tt", "-o", trace] if trace else ["-c", "-S", "calls", "-o", summary]
                strace = subprocess.Popen(["strace"] + options + ["-p", tids], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                last = wait_size(out, total, p.started + 90)
                time.sleep(3)  # the last reports and reaps
                strace.send_signal(2)
                strace.wait(timeout=30)
            finally:
                p.stop()
            calls = {}
            with open(trace or summary) as f:
                for line in f:
                    fields = line.split()
                    if trace and len(fields) > 2 and "(" in fields[2]:
                        name = fields[2].split("(")[0]
                        calls[name] = calls.get(name, 0) + 1
                    elif not trace and len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                        calls[fields[-1]] = int(fields[3])
            count = sum(calls.values())
            top = ", ".join("%s %d" % kv for kv in sorted(calls.items(), key=lambda kv: -kv[1])[:12])
            rows.append(("system calls of the burst (all threads, 12 s to 3 s after the last start)",
                         "%d, %.1f a start" % (count, count / 250.0), "", "",
                         top + ("" if last else " (the burst did not finish)")))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    widths = [max(len(r[i]) for r in rows + [("figure", "Tavorine", "floor", "ratio", "")]) for i in range(4)]
    line = "  ".join("%%-%ds" % w for w in widths) + "  %s"
    print(line % ("figure", "Tavorine (min / median / max)", "floor", "ratio (rounds)", ""))
    for r in rows:
        print(line % r)


if __name__ == "__main__":
    main()
