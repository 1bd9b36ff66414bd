#!/usr/bin/env python3
"""Prints each Tavorine operation next to its floor from a Google Benchmark JSON file.

usage: ratios.py BENCH.json
"""

import json
import sys

# (operation, floor, target ratio or None)
PAIRS = [
    ("BM_SchedulerTick/0", "BM_BarePass/0", None),
    ("BM_SchedulerTick/1", "BM_BarePass/1", None),
    ("BM_SchedulerTick/50", "BM_BarePass/50", None),
    ("BM_SchedulerTick/250", "BM_BarePass/250", 4.0),
    ("BM_SchedulerTickMainWindow/events:250/localclock:0", "BM_BarePass/250", None),
    ("BM_SchedulerTickMainWindow/events:250/localclock:1", "BM_BarePass/250", None),
    ("BM_LoadEventTable", "BM_BareRead", None),
    ("BM_SaveEventTable/real_time", "BM_BareWrite/real_time", 1.5),
    ("BM_SaveEventTableWithBackup/real_time", "BM_BareWriteWithBackup/real_time", 1.5),
    ("BM_DeleteEvent/0", "BM_BareDelete/0", None),
    ("BM_DeleteEvent/249", "BM_BareDelete/249", None),
    ("BM_BuildCommandInputs/longest:0", "BM_BareCommandInputs/longest:0", None),
    ("BM_BuildCommandInputs/longest:1", "BM_BareCommandInputs/longest:1", None),
    ("BM_ListAfterAStart/events:10/real_time", "BM_BareTableAfterAStart/events:10/real_time", 1.5),
    ("BM_ListAfterAStart/events:100/real_time", "BM_BareTableAfterAStart/events:100/real_time", 1.5),
    ("BM_ListAfterAStart/events:250/real_time", "BM_BareTableAfterAStart/events:250/real_time", 1.5),
    ("BM_LaunchEvent/window:0/real_time", "BM_BareSpawn/window:0/real_time", 2.0),
    ("BM_LaunchEvent/window:1/real_time", "BM_BareSpawn/window:1/real_time", 2.0),
]
ALONE = ["BM_IsEventDue/kind:0", "BM_IsEventDue/kind:1", "BM_IsEventDue/kind:2", "BM_IsEventDue/kind:3",
         "BM_ReadLocalClock", "BM_LaunchEventCaptured", "BM_MainWindowReload/real_time", "BM_MainWindowReloadAndPaint/real_time"]


def fmt(ns):
    if ns >= 1e6:
        return "%.3f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.1f ns" % ns


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    times = {}
    errors = {}
    # The median of the repetitions where there are repetitions, else the one run.
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        if b.get("run_type") == "aggregate" or name not in times:
            times[name] = b["real_time"] * scale
    rows = [("operation", "Tavorine", "floor", "ratio", "")]
    for op, floor, target in PAIRS:
        if op not in times or floor not in times:
            rows.append((op, errors.get(op, "not run"), errors.get(floor, "") if floor not in times else fmt(times[floor]), "", ""))
            continue
        r = times[op] / times[floor]
        mark = "" if target is None else ("%s (target %.1fx)" % ("met" if r <= target else "MISSED", target))
        rows.append((op + "  vs  " + floor.split("/")[0], fmt(times[op]), fmt(times[floor]), "%.2fx" % r, mark))
    for op in ALONE:
        rows.append((op, fmt(times[op]) if op in times else errors.get(op, "not run"), "", "", ""))
    widths = [max(len(r[i]) for r in rows) for i in range(5)]
    for r in rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())


if __name__ == "__main__":
    main()
