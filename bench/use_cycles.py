#!/usr/bin/env python3
"""Tavorine in use next to bare_window doing the same work, in one run, under a
private Xvfb with a window manager, driven by xdotool and read from /proc:

  * growth per cycle: the editor opened and closed, a message box answered, the
    icon view and back, "Reset Events" (Tavorine only: the bare window has no
    such command), each repeated --cycles times after a warm-up; RSS is read
    every fifth of the run, and the growth per cycle of each fifth gives the
    minimum, median and maximum; threads and descriptors are compared at the ends;
  * a burst: 250 events due at one tick, each running `echo N >> FILE` through
    /bin/sh. From the file: the time from the first start to the last. The bare
    floor spawns the same 250 commands with the same options in a loop. During
    the burst a key is pressed ("Add Event" with a full list answers with a box)
    and the time until the box is mapped is compared with the same key pressed idle.

usage: use_cycles.py BUILD_DIR [--cycles N] [--bursts N]
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e import Desktop, event, make_table  # noqa: E402

TITLE = "Tavorine! 2.11"
BARE_TITLE = "Bare window"


class Program:
    def __init__(self, desktop, argv, title, env=None):
        self.desktop = desktop
        self.proc = subprocess.Popen(argv, env=dict(desktop.env, **(env or {})), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, cwd="/")
        self.window = desktop.window(title, 30)
        if not self.window:
            self.stop()
            sys.exit("%s did not show its window" % argv[0])
        desktop.activate(self.window)

    def key(self, *keys):
        for k in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", k], env=self.desktop.env, check=False)

    def wait(self, title, shown, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.desktop.visible(title) == shown:
                return time.monotonic()
            time.sleep(0.002)
        raise RuntimeError("%r did not %s" % (title, "appear" if shown else "go"))

    def rss(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def counts(self):
        return (len(os.listdir("/proc/%d/task" % self.proc.pid)), len(os.listdir("/proc/%d/fd" % self.proc.pid)))

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def cycles(program, cycle, count):
    """(growth per cycle in bytes of each fifth, threads added, descriptors added)."""
    for _ in range(20):
        cycle()
    time.sleep(0.5)
    counts0 = program.counts()
    samples = [program.rss()]
    block = max(1, count // 5)
    for i in range(count):
        cycle()
        if (i + 1) % block == 0:
            time.sleep(0.2)
            samples.append(program.rss())
    time.sleep(0.5)
    counts1 = program.counts()
    growth = [(b - a) * 1024.0 / block for a, b in zip(samples, samples[1:])]
    return growth, counts1[0] - counts0[0], counts1[1] - counts0[1]


def lines(path):
    try:
        with open(path) as f:
            return f.read().count("\n")
    except FileNotFoundError:
        return 0


def burst(program_factory, out, box, box_key, answer="Return"):
    """(ms from the first start to the 250th, ms from a key to its box during the burst)."""
    program = program_factory()
    try:
        deadline = time.monotonic() + 40
        while lines(out) == 0 and time.monotonic() < deadline:
            time.sleep(0.0005)
        first = time.monotonic()
        sent = time.monotonic()
        program.key(box_key)
        latency = None
        last = None
        while time.monotonic() < first + 30 and (latency is None or last is None):
            if last is None and lines(out) >= 250:
                last = time.monotonic()
            if latency is None and program.desktop.visible(box):
                latency = time.monotonic()
            time.sleep(0.0005)
        program.key(answer)
        return ((last - first) * 1000 if last else float("nan"), (latency - sent) * 1000 if latency else float("nan"),
                program)
    except Exception:
        program.stop()
        raise


def idle_latency(program, box, box_key, runs, answer="Return"):
    result = []
    for _ in range(runs):
        program.wait(box, False)
        time.sleep(0.3)
        sent = time.monotonic()
        program.key(box_key)
        result.append((program.wait(box, True) - sent) * 1000)
        program.key(answer)
    program.wait(box, False)
    return result


def mmm(values, unit, digits=1):
    values = [v for v in values if v == v]
    if not values:
        return "n/a"
    fmt = "%%.%df" % digits
    return "%s / %s / %s %s" % (fmt % min(values), fmt % statistics.median(values), fmt % max(values), unit)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--cycles", type=int, default=200)
    parser.add_argument("--bursts", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tavorine = os.path.join(build, "tavorine")
    bare = os.path.join(build, "bench", "bare_window")
    for path in (tavorine, bare):
        if not os.access(path, os.X_OK):
            sys.exit("missing %s" % path)

    work = tempfile.mkdtemp(prefix="tavorine-use.")
    desktop = Desktop(window_manager=True)
    rows = []
    try:
        # ---- Growth per cycle -------------------------------------------------------
        d = os.path.join(work, "cycles")
        os.mkdir(d)
        shutil.copy2(tavorine, d)
        weekday = (datetime.datetime.now().weekday() + 1) % 7
        never = " " + "".join("N" if x == weekday else "Y" for x in range(7))
        with open(os.path.join(d, "TAVORINE.CFG"), "wb") as f:
            f.write(make_table([event("Event %d" % i, "true", 3, 0, days=never) for i in range(249)]))
        tav = Program(desktop, [os.path.join(d, "tavorine")], TITLE)
        flo = Program(desktop, [bare, "--rows", "249", "--clock"], BARE_TITLE)

        def on(program, *keys):
            desktop.activate(program.window)
            program.key(*keys)

        kinds = [
            ("editor opened and closed",
             lambda: (on(tav, "alt+a"), tav.wait("Event Info", True), tav.key("alt+F4"), tav.wait("Event Info", False)),
             lambda: (on(flo, "alt+a"), flo.wait("Bare dialog", True), flo.key("alt+F4"),
                      flo.wait("Bare dialog", False))),
            ("message box answered",
             lambda: (on(tav, "alt+e"), tav.wait("Selection ERROR!", True), tav.key("Return"),
                      tav.wait("Selection ERROR!", False)),
             lambda: (on(flo, "alt+e"), flo.wait("Bare box", True), flo.key("Return"), flo.wait("Bare box", False))),
            ("icon view and back",
             lambda: (on(tav, "alt+v", "i", "alt+v", "d"), time.sleep(0.05)),
             lambda: (on(flo, "alt+v", "i", "alt+v", "d"), time.sleep(0.05))),
            ("Reset Events", lambda: (on(tav, "alt+v", "Escape", "alt+n", "s"), time.sleep(0.05)), None),
        ]
        for name, tcycle, bcycle in kinds:
            tg, tt, tf = cycles(tav, tcycle, args.cycles)
            floor = "no such command"
            if bcycle:
                bg, bt, bf = cycles(flo, bcycle, args.cycles)
                floor = "%s, threads %+d, fds %+d" % (mmm(bg, "B"), bt, bf)
            rows.append(("growth per cycle, %s (%d cycles)" % (name, args.cycles),
                         "%s, threads %+d, fds %+d" % (mmm(tg, "B"), tt, tf), floor))
        tav.stop()
        flo.stop()

        # ---- The burst --------------------------------------------------------------
        spreads, latencies, bare_spreads, bare_latencies, idle = [], [], [], [], []
        for run in range(args.bursts):
            d = os.path.join(work, "burst%d" % run)
            os.mkdir(d)
            shutil.copy2(tavorine, d)
            empty = os.path.join(d, "empty-bin")
            os.mkdir(empty)
            out = os.path.join(d, "out")
            now = datetime.datetime.now()
            with open(os.path.join(d, "TAVORINE.CFG"), "wb") as f:
                f.write(make_table([event("Burst %d" % i, "echo %d >> %s" % (i, out), now.hour, now.minute)
                                    for i in range(250)]))
            spread, latency, program = burst(
                lambda: Program(desktop, [os.path.join(d, "tavorine")], TITLE, env={"PATH": empty}), out, "ERROR!",
                "alt+a")
            spreads.append(spread)
            latencies.append(latency)
            idle += idle_latency(program, "ERROR!", "alt+a", 3)
            program.stop()
            bout = os.path.join(d, "bare-out")
            spread, latency, program = burst(
                lambda: Program(desktop, [bare, "--rows", "250", "--burst", bout], BARE_TITLE), bout, "Bare box",
                "alt+e")
            bare_spreads.append(spread)
            bare_latencies.append(latency)
            program.stop()
        rows.append(("250 starts at one tick, first to last (%d bursts)" % args.bursts, mmm(spreads, "ms"),
                     mmm(bare_spreads, "ms") + " (250 bare posix_spawn)"))
        rows.append(("key to box mapped, during the burst", mmm(latencies, "ms"),
                     mmm(bare_latencies, "ms") + " (bare loop blocks)"))
        rows.append(("key to box mapped, idle", mmm(idle, "ms"), ""))
    finally:
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)

    widths = [max(len(r[i]) for r in rows + [("figure", "Tavorine", "floor")]) for i in range(3)]
    line = "  ".join("%%-%ds" % w for w in widths)
    print(line % ("figure", "Tavorine (min / median / max)", "floor"))
    for r in rows:
        print(line % r)


if __name__ == "__main__":
    main()
