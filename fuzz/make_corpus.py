#!/usr/bin/env python3
"""Writes the fuzzer's seed files into fuzz/corpus: valid tables of every kind of
event and damaged ones (short, long, counts out of range, texts without their
terminator, intervals out of range). Run it again after changing a seed."""
import os
import struct
import sys

HEADER = 524
RECORD = 442
SLOTS = 250
IMAGE = HEADER + RECORD * SLOTS


def record(i, name, program, params, minute, days, repeat=False, interval=60):
    r = bytearray(RECORD)
    struct.pack_into("<i", r, 0, i + 1)
    r[4:4 + len(name)] = name
    r[36:36 + len(program)] = program
    r[292:292 + len(params)] = params
    struct.pack_into("<i", r, 356, minute)
    r[360:366] = b"%02d:%02d\0" % (minute // 60, minute % 60)
    mask = 0
    for d, letter in enumerate(days[1:8]):
        if letter in b"Yy":
            mask |= 1 << d
    r[366] = mask
    r[367:376] = days + b"\0"
    r[376:378] = b"N\0"
    r[378] = ord("Y") if repeat else 0
    struct.pack_into("<i", r, 379, interval)
    struct.pack_into("<i", r, 383, 0)
    r[387:393] = b"00:00\0"
    return r


def table(records, count=None, minimized=0, execsel=0):
    img = bytearray(IMAGE)
    struct.pack_into("<iii", img, 0, len(records) if count is None else count, minimized, execsel)
    for i, r in enumerate(records):
        img[HEADER + RECORD * i:HEADER + RECORD * (i + 1)] = r
    return img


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
    unterminated = table(kinds)
    for field, width in ((4, 32), (36, 256), (292, 64), (360, 6), (367, 9), (376, 2), (387, 6)):
        unterminated[HEADER + field:HEADER + field + width] = b"Z" * width
    struct.pack_into("<i", unterminated, HEADER + RECORD + 0, 77)  # a wrong id
    files["unterminated-texts"] = unterminated
    extremes = table(kinds)
    for i, value in enumerate((2**31 - 1, -2**31, 1000, -5, 0, 721)):
        struct.pack_into("<i", extremes, HEADER + RECORD * i + 379, value)
        struct.pack_into("<i", extremes, HEADER + RECORD * i + 356, -1 - value)
        struct.pack_into("<i", extremes, HEADER + RECORD * i + 383, value)
    files["extreme-numbers"] = extremes
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes(data))


if __name__ == "__main__":
    main()
