#!/usr/bin/env python3
"""250 events due at the same tick, through the real main window.

Every event is a one-shot at 10:00 whose program appends "E<event> <tick> <pid>"
to a marker file. One tick at 10:00:10 must start all 250, from that tick, in
table order (the shells' process ids grow in the order they were started); a
message posted right after the tick must be handled in the same pass of the loop;
the next tick in the same minute starts nothing. The burst goes on in slices that
the launch timer carries, each a posted WM_TIMER of its own."""
import argparse
import datetime
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
from harness import ZONE, fresh_work, read_markers, run_driver, verdict  # noqa: E402
from cfgimage import SLOTS, record  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    program_dir, markers = fresh_work(args.work, lambda markers: [
        record(i, b"Load %d" % i, b"echo E%d $TAVSIM_TICK $$ >> %s" % (i, markers.encode()), b"", 600, b" YYYYYYY")
        for i in range(SLOTS)])

    epoch = int(datetime.datetime(2024, 4, 3, 10, 0, 10, tzinfo=ZONE).timestamp())
    failures = []
    out = run_driver(args.driver, ["load", program_dir, str(epoch)], failures, timeout=300)

    # The posted message comes right after the tick's WM_TIMER, in the same pass,
    # before any later slice of the burst; the second tick starts nothing, so it
    # has no slices.
    for n in (1, 2):
        seen = [line.split()[2:] for line in out if line.startswith("PASS %d " % n)]
        slices = seen[2:]
        if seen[:2] != [["WM_TIMER", "posted"], ["UM_SHOW", "posted"]] or \
                any(s != ["LAUNCH_TIMER", "posted"] for s in slices) or (n == 2 and slices):
            failures.append("pass %d delivered %s, expected WM_TIMER then UM_SHOW, both posted, then only "
                            "the burst's slices" % (n, seen))

    starts = read_markers(markers, settle=60)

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
    return verdict("load", failures, "all 250 in table order from one tick")


if __name__ == "__main__":
    sys.exit(main())
