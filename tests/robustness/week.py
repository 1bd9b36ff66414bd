#!/usr/bin/env python3
"""More than a week of simulated wall-clock time through the real main window.

robust_driver runs the main window offscreen and fires its timer once for every
20 simulated seconds, with the clock read through localtime_r in Europe/Berlin.
The events start real /bin/sh commands that append "E<event> <tick>" to a marker
file. The plan crosses the spring daylight-saving change, a suspend over midnight,
the wall clock set back an hour, a jump of months and the autumn change.

The expected starts are worked out here from the rules, in Python with its own
time-zone data, and compared with the markers exactly: nothing started twice,
nothing missed. Descriptors and threads must stay flat, memory nearly so, and no
child may be left a zombie."""
import argparse
import collections
import datetime
import os
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
from harness import ZONE, fresh_work, read_markers, run_driver, verdict  # noqa: E402
from cfgimage import record  # noqa: E402

# name, start minute, day letters (Sunday first), repeat interval or None
EVENTS = [
    ("OneShotLate", 23 * 60 + 57, " YYYYYYY", None),  # window cut short by midnight
    ("AtMidnight", 0, " YYYYYYY", None),               # can only start from 00:01
    ("Hourly", 8 * 60, " YYYYYYY", 60),
    ("Every45", 6 * 60, " yyyyyyy", 45),
    ("Weekdays", 12 * 60, " NYYYYYN", None),
    ("MonWedFri", 9 * 60 + 30, " nYnYnYn", 180),
    ("SpringGap", 2 * 60 + 30, " YYYYYYY", None),      # 02:30 does not exist on the spring day
    ("AutumnTwice", 2 * 60 + 10, " YYYYYYY", None),    # 02:10 comes twice on the autumn day
    ("SundayOnly", 10 * 60, " YNNNNNN", None),
    ("BlankDays", 15 * 60, "        ", None),
    ("Afternoon", 14 * 60 + 20, " YYYYYYY", None),     # runs again after the clock is set back?
    ("LateMinutely", 23 * 60 + 50, " YYYYYYY", 1),
    ("NoDay", 11 * 60, " NNNNNNN", None),
    ("AutumnRepeat", 1 * 60 + 50, " YYYYYYY", 30),
]


def local(*args):
    return int(datetime.datetime(*args, tzinfo=ZONE).timestamp())


def plan():
    """(start epoch, [(first tick epoch, seconds)]), and a description of each leg."""
    start = local(2024, 3, 28, 11, 0, 0)
    legs = [
        (local(2024, 3, 28, 11, 0, 10), local(2024, 4, 1, 23, 50, 0), "Thu 28 Mar 11:00 to Mon 1 Apr 23:50, "
                                                                      "over the spring change (Sun 31 Mar)"),
        (local(2024, 4, 2, 1, 30, 10), local(2024, 4, 3, 15, 0, 0), "suspended over midnight, resumed Tue 2 Apr "
                                                                    "01:30, to Wed 3 Apr 15:00"),
        (local(2024, 4, 3, 14, 0, 10), local(2024, 4, 4, 12, 0, 0), "clock set back to 14:00, to Thu 4 Apr 12:00"),
        (local(2024, 10, 25, 12, 0, 10), local(2024, 10, 28, 12, 0, 0), "jump to Fri 25 Oct 12:00, to Mon 28 Oct "
                                                                        "12:00, over the autumn change (Sun 27 Oct)"),
    ]
    return start, legs


def expected_starts(start, ticks):
    """The rules, applied to each tick: (event, tick) for every start."""
    ran = [False] * len(EVENTS)
    last = [0] * len(EVENTS)
    prev_date = datetime.datetime.fromtimestamp(start, ZONE).date()
    starts = []
    for n, epoch in ticks:
        t = datetime.datetime.fromtimestamp(epoch, ZONE)
        now = t.hour * 60 + t.minute
        day = (t.weekday() + 1) % 7 + 1  # position of today's letter: Sunday 1 .. Saturday 7
        new_date = t.date() != prev_date
        prev_date = t.date()
        if now == 0 or new_date:
            ran = [False] * len(EVENTS)
            last = [0] * len(EVENTS)
            if now == 0:
                continue
        for i, (_, minute, days, interval) in enumerate(EVENTS):
            allowed = days[day] not in "Nn"
            if interval is not None:
                if last[i] == 0:
                    last[i] = now
                due = minute <= now and now >= last[i] + interval and allowed
            else:
                due = minute <= now <= minute + 5 and allowed and not ran[i]
            if due:
                last[i] = now
                ran[i] = True
                starts.append((i, n))
    return starts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()

    def records(markers):
        for i, (name, minute, days, interval) in enumerate(EVENTS):
            command = ("echo E%d $TAVSIM_TICK >> %s" % (i, markers)).encode()
            assert len(command) < 255, "marker path too long for the program field"
            yield record(i, name.encode(), command, b"", minute, days.encode(), interval is not None, interval or 60)

    program_dir, markers = fresh_work(args.work, records)

    start, legs = plan()
    plan_path = os.path.join(args.work, "plan")
    with open(plan_path, "w") as f:
        f.write("start %d\n" % start)
        for first, end, _ in legs:
            f.write("run %d %d\n" % (first, end - first))
    ticks_path = os.path.join(args.work, "ticks")
    began = time.time()
    failures = []
    out = run_driver(args.driver, ["week", program_dir, ticks_path, plan_path], failures, timeout=800)
    took = time.time() - began
    if any(line.startswith("BOX ") for line in out):
        failures.append("unexpected boxes: %s" % [line for line in out if line.startswith("BOX ")])

    ticks = []
    with open(ticks_path) as f:
        for line in f:
            n, epoch = line.split()
            ticks.append((int(n), int(epoch)))
    planned = sum(len(range(0, end - first, 20)) for first, end, _ in legs)
    if len(ticks) != planned:
        failures.append("%d ticks run, %d planned" % (len(ticks), planned))

    # The programs run on their own; wait until the marker file stops growing.
    seen = read_markers(markers, settle=30)

    want = collections.Counter(expected_starts(start, ticks))
    got = collections.Counter(seen)
    tick_time = dict(ticks)

    def describe(key):
        i, n = key
        t = datetime.datetime.fromtimestamp(tick_time.get(n, 0), ZONE)
        return "%s at tick %d (%s)" % (EVENTS[i][0], n, t.strftime("%a %d %b %H:%M:%S %Z"))

    missing = want - got
    extra = got - want
    for key in sorted(missing):
        failures.append("missed: " + describe(key))
    for key in sorted(extra):
        failures.append("started without cause or twice: " + describe(key))

    samples = []
    for line in out:
        parts = line.split()
        if parts and parts[0] in ("SAMPLE", "END"):
            fields = parts[2:] if parts[0] == "SAMPLE" else parts[1:]
            values = dict(zip(fields[0::2], map(int, fields[1::2])))
            samples.append((parts[1] if parts[0] == "SAMPLE" else "end", values))
    if len(samples) < 8:
        failures.append("only %d resource samples" % len(samples))
    for label, v in samples:
        if v["zombies"] != 0:
            failures.append("%d zombie children on %s" % (v["zombies"], label))
    # Qt's global thread pool starts threads on demand (each with its wake-up event
    # descriptor) and ends them when idle: those are counted apart, bounded by the
    # pool's size; everything else must not change from the second day on.
    if len(samples) >= 3:
        def own(v):
            return v["fds"] - v["eventfds"], v["threads"] - v["pooled"], v["eventfds"] - v["pooled"]
        base_label, base = samples[1]
        for label, v in samples[2:]:
            fds, threads, events = own(v)
            bfds, bthreads, bevents = own(base)
            if fds > bfds or (label != "end" and fds != bfds):
                failures.append("descriptors %d on %s, %d on %s" % (fds, label, bfds, base_label))
            if threads != bthreads:
                failures.append("threads %d on %s, %d on %s" % (threads, label, bthreads, base_label))
            if events != bevents:
                failures.append("event descriptors beyond the pool's %d on %s, %d on %s" % (
                    events, label, bevents, base_label))
            if v["pooled"] > max(os.cpu_count() or 1, 4):
                failures.append("%d pooled threads on %s" % (v["pooled"], label))
        growth = samples[-1][1]["rss"] - base["rss"]
        # A leak of a few hundred bytes a tick would be megabytes over the run.
        # Under AddressSanitizer freed memory is held back in its quarantine, and
        # its leak check at the driver's exit stands in for this comparison.
        if "SANITIZED" in out:
            print("week: resident memory not compared (AddressSanitizer build; leaks are checked at exit)")
        elif growth > 4 * 1024:
            failures.append("memory grew by %d KiB from %s to the end" % (growth, base_label))

    per_event = collections.Counter(i for i, _ in seen)
    print("week: %d ticks over %d legs in %.1f s real; %d starts expected, %d seen" % (
        len(ticks), len(legs), took, sum(want.values()), len(seen)))
    for first, end, text in legs:
        print("  leg: %s" % text)
    for i, (name, *_rest) in enumerate(EVENTS):
        print("  %-13s %4d starts" % (name, per_event.get(i, 0)))
    for label, v in samples:
        print("  %-10s fds %3d (event %2d) threads %2d (pooled %2d) rss %6d KiB zombies %d" % (
            label, v["fds"], v["eventfds"], v["threads"], v["pooled"], v["rss"], v["zombies"]))
    return verdict("week", failures, "every start as the rules say", most=50)


if __name__ == "__main__":
    sys.exit(main())
