#!/usr/bin/env python3
"""250 events due at the same tick, through the real main window.

Every event is a one-shot at 10:00 whose program appends "E<event> <tick> <pid>"
to a marker file. One tick at 10:00:10 must start all 250, from that tick, in
table order (the shells' process ids grow in the order they were started); a
message posted right after the tick must be handled in the same pass of the loop;
the next tick in the same minute starts nothing."""
import argparse
import datetime
import os
import shutil
import subprocess
import sys
import time
import zoneinfo

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from cfgimage import SLOTS, record, table  # noqa: E402

TZ = "Europe/Berlin"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    if os.path.exists(args.work):
        shutil.rmtree(args.work)
    program_dir = os.path.join(args.work, "program")
    os.makedirs(program_dir)
    markers = os.path.join(args.work, "markers")
    open(markers, "w").close()
    records = [record(i, b"Load %d" % i, b"echo E%d $TAVSIM_TICK $$ >> %s" % (i, markers.encode()), b"", 600,
                      b" YYYYYYY") for i in range(SLOTS)]
    with open(os.path.join(program_dir, "TAVORINE.CFG"), "wb") as f:
        f.write(table(records))

    epoch = int(datetime.datetime(2024, 4, 3, 10, 0, 10, tzinfo=zoneinfo.ZoneInfo(TZ)).timestamp())
    env = dict(os.environ, TZ=TZ, QT_QPA_PLATFORM="offscreen")
    p = subprocess.run([args.driver, "load", program_dir, str(epoch)], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=300)
    out = p.stdout.decode(errors="replace").splitlines()
    failures = []
    if p.returncode != 0:
        failures.append("driver exit %d: %s" % (p.returncode, p.stderr.decode(errors="replace")[-2000:]))

    # The posted message comes after the tick's WM_TIMER, in the same pass.
    for n in (1, 2):
        seen = [line.split()[2:] for line in out if line.startswith("PASS %d " % n)]
        if seen != [["WM_TIMER", "posted"], ["UM_SHOW", "posted"]]:
            failures.append("pass %d delivered %s, expected WM_TIMER then UM_SHOW, both posted" % (n, seen))

    size, still = -1, 0
    deadline = time.time() + 60
    while still < 4 and time.time() < deadline:
        now_size = os.path.getsize(markers)
        still = still + 1 if now_size == size else 0
        size = now_size
        time.sleep(0.25)
    starts = []
    with open(markers) as f:
        for line in f:
            e, tick, pid = line.split()
            starts.append((int(e[1:]), int(tick), int(pid)))

    events = sorted(e for e, _, _ in starts)
    if events != list(range(SLOTS)):
        missing = sorted(set(range(SLOTS)) - set(events))
        twice = sorted({e for e in events if events.count(e) > 1})
        failures.append("%d starts; missing %s; more than once %s" % (len(starts), missing[:20], twice[:20]))
    ticks = sorted({t for _, t, _ in starts})
    if ticks != [1]:
        failures.append("starts came from ticks %s, expected all from tick 1" % ticks)
    if starts:
        # Process ids grow in the order of the starts, modulo their wrap-around.
        with open("/proc/sys/kernel/pid_max") as f:
            pid_max = int(f.read())
        first = min(starts, key=lambda s: s[0])[2]
        by_start = [e for e, _, pid in sorted(starts, key=lambda s: (s[2] - first) % pid_max)]
        if by_start != sorted(by_start):
            out_of_order = [(a, b) for a, b in zip(by_start, by_start[1:]) if b < a]
            failures.append("started out of table order, e.g. %s" % out_of_order[:10])

    print("load: %d starts from ticks %s" % (len(starts), ticks))
    for f in failures:
        print("FAIL: " + f)
    print("load: %s" % ("all 250 in table order from one tick" if not failures else "%d failures" % len(failures)))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
