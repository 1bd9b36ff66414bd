"""Builds configuration images (the 111024-byte table) for the robustness scripts."""
import struct

HEADER = 524
RECORD = 442
SLOTS = 250
IMAGE = HEADER + RECORD * SLOTS


def record(i, name, program, params=b"", minute=0, days=b" YYYYYYY", repeat=False, interval=60):
    """Slot i with its run state reset, as every load leaves it."""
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
    r[366] = 0x80 if days[1:8].upper() == b"YYYYYYY" else mask
    r[367:376] = days + b"\0"
    r[376:378] = b"N\0"
    r[378] = ord("Y") if repeat else 0
    struct.pack_into("<i", r, 379, interval)
    struct.pack_into("<i", r, 383, 0)
    r[387:393] = b"00:00\0"
    return bytes(r)


def table(records, minimized=0, execsel=0):
    img = bytearray(IMAGE)
    struct.pack_into("<iii", img, 0, len(records), minimized, execsel)
    for i, r in enumerate(records):
        img[HEADER + RECORD * i:HEADER + RECORD * (i + 1)] = r
    return bytes(img)
