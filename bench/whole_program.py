#!/usr/bin/env python3
"""Whole-program figures of Tavorine next to a bare Qt window, in one run.

Under a private Xvfb (plain black root, 96 dpi) it measures, for Tavorine with
0, 250 and 250 events of the longest fields and for bare_window with the same
rows (the same texts), its 20-second timer and its clock label (--clock):

  * start-up: from the fork to the window being mapped, to its first painted
    content and to fully painted (the last change of its pixels), all seen from
    the X server by map_probe (the same method for both);
  * memory: RSS and PSS from /proc/PID/smaps_rollup a few seconds after start,
    and again after a minute of idling;
  * idle CPU time (sum of /proc/PID/task/*/schedstat) and wake-ups (voluntary
    context switches of every thread) over that minute;
  * an hour of ticks: both programs under libfaketime at 180 times the speed of
    the clock, for 20 real seconds; memory before and after, and the wake-ups,
    which also show whether the faked clock drove Qt's timers.

usage: whole_program.py BUILD_DIR [--runs N] [--idle SECONDS] [--fast SECONDS]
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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
from cfgimage import record, table  # noqa: E402

TITLE = "Tavorine! 2.11"
BARE_TITLE = "Bare window"
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
SPEED = 180


def event_table(count, longest=False, repeating=False):
    """The 111024-byte image: count events that no clock ever finds due; with
    longest, every text as long as its field holds; with repeating, the first
    runs `true` every minute."""
    def fields(i):
        if longest:
            return b"n" * 31, b"p" * 254, b"a" * 63
        return b"Event %d" % (i + 1), b"/usr/bin/printf", b"'%d\\n'" % i
    records = [record(i, *fields(i), (i * 7) % 1440, b" NNNNNNN", i % 2, 60, mask=0) for i in range(count)]
    if repeating and count:
        records[0] = record(0, b"Every minute", b"true", b"", 0, b" YYYYYYY", True, 1, mask=0)
    return table(records)


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-dpi", "96", "-br", "-nolisten", "tcp"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        sys.exit("Xvfb did not start")
    return proc, ":" + number


class Probe:
    """A program started by map_probe, held for `hold` seconds once painted."""

    def __init__(self, probe, name, command, env, hold=0.0, settle=0):
        self.proc = subprocess.Popen([probe, "--hold", str(hold), "--timeout", "30", "--settle", str(settle), name,
                                      "--"] + command,
                                     env=env, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        fields = dict(kv.split("=") for kv in line.split())
        if "pid" not in fields:
            self.proc.wait()
            sys.exit("map_probe failed for %s" % " ".join(command))
        self.mapped = float(fields["mapped_ms"])
        self.painted = float(fields["painted_ms"])
        self.full = float(fields["full_ms"])
        self.pid = int(fields["pid"])

    def wait(self):
        self.proc.wait()


def memory(pid):
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if parts and parts[0] in ("Rss:", "Pss:"):
                values[parts[0][:-1]] = int(parts[1])
    return values["Rss"], values["Pss"]


def activity(pid):
    """{tid: (CPU ns, voluntary switches, involuntary switches)} of every thread."""
    result = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "schedstat") as f:
                cpu = int(f.read().split()[0])
            vol = invol = 0
            with open(base + "status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        vol = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        invol = int(line.split()[1])
            result[tid] = (cpu, vol, invol)
        except FileNotFoundError:
            pass
    return result


def delta(before, after):
    """What the threads alive at the end did in between (a thread born in between
    counts from zero; one that ended in between, such as an idle pool thread
    expiring, is left out instead of making the sum go backwards)."""
    total = [0, 0, 0]
    for tid, now in after.items():
        then = before.get(tid, (0, 0, 0))
        for i in range(3):
            total[i] += now[i] - then[i]
    return total


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def window_size(display):
    out = subprocess.run(["xwininfo", "-display", display, "-name", TITLE], capture_output=True, text=True).stdout
    size = {}
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Width:"):
            size["w"] = int(line.split()[1])
        elif line.startswith("Height:"):
            size["h"] = int(line.split()[1])
    return size["w"], size["h"]


def ratio(value, floor):
    return value / floor if floor else float("inf")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle", type=float, default=60.0)
    parser.add_argument("--fast", type=float, default=20.0)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    tavorine = os.path.join(build, "tavorine")
    bare = os.path.join(build, "bench", "bare_window")
    probe = os.path.join(build, "bench", "map_probe")
    for path in (tavorine, bare, probe):
        if not os.access(path, os.X_OK):
            sys.exit("missing %s: build the tavorine, bare_window and map_probe targets first" % path)

    work = tempfile.mkdtemp(prefix="tavorine-whole.")
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=work)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        # Each Tavorine keeps its events beside itself: one copy per table.
        programs = {}
        for key, image in ((0, event_table(0)), (250, event_table(250)), ("longest", event_table(250, True)),
                           ("repeating", event_table(250, repeating=True))):
            d = os.path.join(work, "events%s" % key)
            os.mkdir(d)
            shutil.copy2(tavorine, d)
            with open(os.path.join(d, "TAVORINE.CFG"), "wb") as f:
                f.write(image)
            programs[key] = os.path.join(d, "tavorine")

        first = Probe(probe, TITLE, [programs[250]], env, hold=1)
        width, height = window_size(display)
        first.wait()

        def tav(count):
            return [programs[count]]

        def bw(count):
            rows = 250 if count == "longest" else count
            extra = ["--long"] if count == "longest" else []
            return [bare, "--size", "%dx%d" % (width, height), "--rows", str(rows), "--clock"] + extra

        cases = [("tavorine", 0, TITLE, tav(0)), ("bare", 0, BARE_TITLE, bw(0)),
                 ("tavorine", 250, TITLE, tav(250)), ("bare", 250, BARE_TITLE, bw(250)),
                 ("tavorine", "longest", TITLE, tav("longest")), ("bare", "longest", BARE_TITLE, bw("longest"))]
        idle_cases = [c for c in cases if c[1] != "longest"]
        startup = {(k, n): {"mapped": [], "painted": [], "full": []} for k, n, _, _ in cases}
        for _, _, name, cmd in cases:  # warm the page cache
            Probe(probe, name, cmd, env).wait()
        for _ in range(args.runs):
            for kind, count, name, cmd in cases:
                p = Probe(probe, name, cmd, env, settle=400)
                p.wait()
                startup[(kind, count)]["mapped"].append(p.mapped)
                startup[(kind, count)]["painted"].append(p.painted)
                startup[(kind, count)]["full"].append(p.full)

        # Idle: all four side by side for a minute.
        settle = 5.0
        running = {(k, n): Probe(probe, name, cmd, env, hold=settle + args.idle + 5)
                   for k, n, name, cmd in idle_cases}
        time.sleep(settle)
        idle = {}
        for key, p in running.items():
            idle[key] = {"mem0": memory(p.pid), "act0": activity(p.pid), "threads": threads(p.pid)}
        time.sleep(args.idle)
        for key, p in running.items():
            idle[key]["mem1"] = memory(p.pid)
            idle[key]["act1"] = activity(p.pid)
        for p in running.values():
            os.kill(p.pid, 15)
            p.wait()

        # An hour of ticks: the clock and Qt's timers sped up SPEED times.
        # Only the program runs on the faked clock, not the probe that times it.
        # No terminal on the PATH: the repeating event's `true` runs without a window.
        empty = os.path.join(work, "empty-bin")
        os.mkdir(empty)
        faked = ["env", "LD_PRELOAD=" + FAKETIME_LIB, "FAKETIME=+0 x%d" % SPEED, "PATH=" + empty]
        fast_cases = [("tavorine", 250, TITLE, faked + tav("repeating")), ("bare", 250, BARE_TITLE, faked + bw(250))]
        fast_running = {(k, n): Probe(probe, name, cmd, env, hold=settle + args.fast + 5)
                        for k, n, name, cmd in fast_cases}
        time.sleep(settle)
        fast = {}
        for key, p in fast_running.items():
            fast[key] = {"mem0": memory(p.pid), "act0": activity(p.pid)}
        samples = {key: [] for key in fast_running}
        end = time.monotonic() + args.fast
        while time.monotonic() < end:
            for key, p in fast_running.items():
                samples[key].append(threads(p.pid))
            time.sleep(0.5)
        for key, p in fast_running.items():
            fast[key]["threads"] = samples[key]
            fast[key]["mem1"] = memory(p.pid)
            fast[key]["act1"] = activity(p.pid)
        for p in fast_running.values():
            os.kill(p.pid, 15)
            p.wait()
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    rows = []

    def row(figure, value, floor, unit, target=None):
        r = ratio(value, floor)
        mark = ""
        if target is not None:
            mark = "met" if r <= target else "MISSED"
            mark = "%s (target %.1fx)" % (mark, target)
        rows.append((figure, "%.1f %s" % (value, unit), "%.1f %s" % (floor, unit), "%.2fx" % r, mark))

    def spread(values):
        return "%.1f / %.1f / %.1f ms" % (min(values), statistics.median(values), max(values))

    for count in (0, 250, "longest"):
        for what in ("mapped", "painted", "full"):
            tv, bv = startup[("tavorine", count)][what], startup[("bare", count)][what]
            t, b = statistics.median(tv), statistics.median(bv)
            r = ratio(t, b)
            target = None if what == "mapped" else 1.3
            mark = ("%s (target %.1fx)" % ("met" if r <= target else "MISSED", target)) if target else ""
            label = "250 events, longest fields" if count == "longest" else "%d events" % count
            name = {"mapped": "map", "painted": "first paint", "full": "fully painted"}[what]
            rows.append(("start-up to %s, %s" % (name, label), spread(tv), spread(bv), "%.2fx" % r, mark))
    for count in (0, 250):
        t, b = idle[("tavorine", count)], idle[("bare", count)]
        row("RSS after start, %d events" % count, t["mem0"][0] / 1024, b["mem0"][0] / 1024, "MiB", 1.1)
        row("PSS after start, %d events" % count, t["mem0"][1] / 1024, b["mem0"][1] / 1024, "MiB", 1.2)
        row("PSS after %.0f s idle, %d events" % (args.idle, count), t["mem1"][1] / 1024, b["mem1"][1] / 1024,
            "MiB", 1.2)
        rows.append(("threads %.0f s after start, %d events" % (settle, count), "%d" % t["threads"],
                     "%d" % b["threads"], "", "met" if t["threads"] <= b["threads"] else
                     "MISSED (target: no more than the floor)"))
    minutes = args.idle / 60.0
    for count in (0, 250):
        t, b = idle[("tavorine", count)], idle[("bare", count)]
        td, bd = delta(t["act0"], t["act1"]), delta(b["act0"], b["act1"])
        tcpu = td[0] / 1e6 / minutes
        bcpu = bd[0] / 1e6 / minutes
        rows.append(("idle CPU per minute, %d events" % count, "%.2f ms" % tcpu, "%.2f ms" % bcpu,
                     "%.2fx" % ratio(tcpu, bcpu), "met (target 1.5x)" if ratio(tcpu, bcpu) <= 1.5 else
                     "MISSED (target 1.5x)"))
        tw = td[1] / minutes
        bw_ = bd[1] / minutes
        allowed = bw_ + 3
        rows.append(("idle wake-ups per minute, %d events (%d / %d threads)" % (count, t["threads"], b["threads"]),
                     "%.1f" % tw, "%.1f + 3 timer" % bw_, "%.2fx" % ratio(tw, allowed),
                     "met" if tw <= allowed else "MISSED (target: floor + 3)"))
    t, b = fast[("tavorine", 250)], fast[("bare", 250)]
    simulated = args.fast * SPEED / 60.0
    row("PSS before the hour of ticks", t["mem0"][1] / 1024, b["mem0"][1] / 1024, "MiB", 1.3)
    row("PSS after %.0f simulated minutes of ticks" % simulated, t["mem1"][1] / 1024, b["mem1"][1] / 1024, "MiB", 1.3)
    row("RSS after %.0f simulated minutes of ticks" % simulated, t["mem1"][0] / 1024, b["mem1"][0] / 1024, "MiB", 1.3)
    td, bd = delta(t["act0"], t["act1"]), delta(b["act0"], b["act1"])
    tw = td[1] / (args.fast / 60.0)
    bw_ = bd[1] / (args.fast / 60.0)
    rows.append(("wake-ups per real minute at x%d (timer: %d expected)" % (SPEED, 3 * SPEED), "%.0f" % tw,
                 "%.0f" % bw_, "", "faked clock drives the timers" if min(tw, bw_) > 1.5 * SPEED else
                 "faked clock did NOT drive the timers"))
    rows.append(("threads during the simulated hour (min / max)", "%d / %d" % (min(t["threads"]), max(t["threads"])),
                 "%d / %d" % (min(b["threads"]), max(b["threads"])), "",
                 "met" if max(t["threads"]) <= max(b["threads"]) else "MISSED (target: no more than the floor)"))
    tcpu = td[0] / 1e6
    ticks = args.fast * SPEED / 20.0
    rows.append(("CPU per tick under the faked clock, 250 events", "%.3f ms" % (tcpu / ticks),
                 "%.3f ms" % (bd[0] / 1e6 / ticks), "", "%.0f ticks, a start and a repaint every third" % ticks))

    widths = [max(len(r[i]) for r in rows + [("figure", "Tavorine", "floor", "ratio", "")]) for i in range(5)]
    line = "  ".join("%%-%ds" % w for w in widths)
    print(line % ("figure", "Tavorine", "floor", "ratio", ""))
    for r in rows:
        print(line % r)


if __name__ == "__main__":
    main()
