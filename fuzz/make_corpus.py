#!/usr/bin/env python3
"""Writes the fuzzer's seed files into fuzz/corpus: valid tables of every kind of
event and damaged ones (short, long, counts out of range, texts without their
terminator, intervals out of range). Run it again after changing a seed."""
import os
import struct
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
from cfgimage import HEADER, OFFSET, RECORD, SLOTS, day_bits, table  # noqa: E402
import cfgimage  # noqa: E402


def record(i, name, program, params, minute, days, repeat=False, interval=60):
    """The seeds carry the bare day bits, without the every-day bit."""
    return cfgimage.record(i, name, program, params, minute, days, repeat, interval, mask=day_bits(days))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(out, exist_ok=True)
    kinds = [
        record(0, b"Backup", b"echo backup", b"", 150, b" NYYYYYN"),
        record(1, b"Midnight", b"echo late", b"-x", 1437, b" YYYYYYY"),
        record(2, b"Zero", b"echo zero", b"", 0, b" yyyyyyy"),
        record(3, b"Hourly", b"echo hourly", b"a b c", 480, b" YYYYYYY", True, 60),
        record(4, b"Minutely", b"echo m", b"", 1, b" nYnYnYn", True, 1),
        record(5, b"Blank days", b"echo blank", b"   ", 720, b"        ", True, 720),
    ]
    files = {
        "valid-kinds": table(kinds, minimized=1, execsel=2),
        "empty-table": table([]),
        "full-250": table([record(i, b"E%d" % i, b"echo %d" % i, b"", 600, b" YYYYYYY") for i in range(SLOTS)]),
        "short-1000": table(kinds)[:1000],
        "longer-than-image": table(kinds) + b"trailing bytes beyond the image" * 8,
        "empty-file": b"",
    }
    bad = table(kinds, count=SLOTS + 7)
    files["count-too-big"] = bad
    files["count-negative"] = table(kinds, count=-3)
    unterminated = bytearray(table(kinds))
    for field, width in (("name", 32), ("program", 256), ("parameters", 64), ("startText", 6),
                         ("dayText", 9), ("ranFlag", 2), ("lastRunText", 6)):
        at = HEADER + OFFSET[field]
        unterminated[at:at + width] = b"Z" * width
    struct.pack_into("<i", unterminated, HEADER + RECORD + OFFSET["id"], 77)  # a wrong id
    files["unterminated-texts"] = unterminated
    extremes = bytearray(table(kinds))
    for i, value in enumerate((2**31 - 1, -2**31, 1000, -5, 0, 721)):
        struct.pack_into("<i", extremes, HEADER + RECORD * i + OFFSET["repeatMinutes"], value)
        struct.pack_into("<i", extremes, HEADER + RECORD * i + OFFSET["startMinute"], -1 - value)
        struct.pack_into("<i", extremes, HEADER + RECORD * i + OFFSET["lastRunMinute"], value)
    files["extreme-numbers"] = extremes
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes(data))


if __name__ == "__main__":
    main()
