#!/usr/bin/env python3
"""The real program across midnight under libfaketime, as a cross-check of the
simulated week: its own clock, its own 20-second timer, its own launches.

The copy of the program runs offscreen from 23:40 on a Monday with the clock
going sixty times as fast (the timer's monotonic clock too, so it ticks every
20 faked seconds), until 00:18 on the Tuesday. The starts are counted from
the markers the events' programs write."""
import argparse
import collections
import os
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
from harness import TZ, fresh_work, read_markers, verdict  # noqa: E402
from cfgimage import record  # noqa: E402

LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

# name, start minute, days (Sunday first), interval, starts expected from 23:40 to 00:18
EVENTS = [
    ("LateEveryDay", 23 * 60 + 57, " YYYYYYY", None, 1),
    ("AtMidnight", 0, " YYYYYYY", None, 1),       # from 00:01 on Tuesday
    ("MondayOnly", 23 * 60 + 45, " NYNNNNN", None, 1),
    ("TuesdayOnly", 5, " NNYNNNN", None, 1),
    ("Every10", 0, " YYYYYYY", 10, 2),            # anchor + 10 on Monday, 00:01 + 10 on Tuesday
    ("NoDay", 23 * 60 + 50, " NNNNNNN", None, 0),
    ("AlreadyOver", 23 * 60 + 30, " YYYYYYY", None, 0),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    if not os.path.exists(LIBFAKETIME):
        print("midnight_faketime: %s is missing (package libfaketime)" % LIBFAKETIME)
        return 1
    program_dir, markers = fresh_work(args.work, lambda markers: [
        record(i, name.encode(), b"echo E%d >> %s" % (i, markers.encode()), b"", minute, days.encode(),
               interval is not None, interval or 60)
        for i, (name, minute, days, interval, _) in enumerate(EVENTS)])
    program = os.path.join(program_dir, "tavorine")
    shutil.copy2(args.program, program)

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LD_PRELOAD")}
    env.update({"QT_QPA_PLATFORM": "offscreen", "TZ": TZ, "PATH": "/usr/bin:/bin",
                "LD_PRELOAD": LIBFAKETIME, "FAKETIME": "@2024-04-01 23:40:00 x60",
                "FAKETIME_NO_CACHE": "1"})
    proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    time.sleep(38)  # 38 faked minutes: to 00:18
    alive = proc.poll() is None
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    time.sleep(1)

    counts = collections.Counter(marker[0] for marker in read_markers(markers))
    failures = []
    if not alive:
        failures.append("the program ended by itself: %s" % proc.stderr.read().decode(errors="replace")[-1000:])
    for i, (name, _, _, _, want) in enumerate(EVENTS):
        print("  %-13s %d starts, %d expected" % (name, counts[i], want))
        if counts[i] != want:
            failures.append("%s started %d times, expected %d" % (name, counts[i], want))
    return verdict("midnight_faketime", failures, "as the rules say")


if __name__ == "__main__":
    sys.exit(main())
