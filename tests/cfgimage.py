"""The configuration image: a 524-byte header, then 250 records of 442 bytes,
111024 bytes in all. Builds images for the tests, the fuzzer's seeds and the
benchmarks, and reads them back."""
import struct

HEADER_FIELDS = struct.Struct("<iii512s")
RECORD_FIELDS = struct.Struct("<i32s256s64si6sB9s2sBii6s49s")
RECORD_NAMES = ("id", "name", "program", "parameters", "startMinute", "startText", "dayMask",
                "dayText", "ranFlag", "repeatFlag", "repeatMinutes", "lastRunMinute",
                "lastRunText", "recordReserved")
HEADER = HEADER_FIELDS.size
RECORD = RECORD_FIELDS.size
SLOTS = 250
IMAGE = HEADER + RECORD * SLOTS
assert (HEADER, RECORD, IMAGE) == (524, 442, 111024)

# Offsets inside a record, for the images that damage one field.
OFFSET = dict(zip(RECORD_NAMES, (0, 4, 36, 292, 356, 360, 366, 367, 376, 378, 379, 383, 387, 393)))


# Our signature in the header's reserved bytes: only under it is byte 12 catch-up
# and are record bytes 393 to 396 a run date.
SIGNATURE_OFFSET = 16
SIGNATURE = b"Tvrn\x01"
CATCHUP_OFFSET = 12
RUNDATE_OFFSET = OFFSET["recordReserved"]


def signed(image, catch_up=None):
    """The image under our signature; with catch_up, its byte set to it."""
    image = image[:SIGNATURE_OFFSET] + SIGNATURE + image[SIGNATURE_OFFSET + len(SIGNATURE):]
    if catch_up is not None:
        image = image[:CATCHUP_OFFSET] + bytes([catch_up]) + image[CATCHUP_OFFSET + 1:]
    return image


def run_date(image, slot):
    return struct.unpack_from("<i", image, HEADER + RECORD * slot + RUNDATE_OFFSET)[0]


def day_bits(days):
    """Bit 0 Sunday .. bit 6 Saturday for each Y of the day text."""
    mask = 0
    for d, letter in enumerate(days[1:8]):
        if letter in b"Yy":
            mask |= 1 << d
    return mask


def record(i, name, program, params=b"", minute=0, days=b" YYYYYYY", repeat=False, interval=60,
           mask=None):
    """Slot i with its run state reset, as every load leaves it. The day mask is the
    editor's unless given: the every-day bit alone where all seven days are Y."""
    if mask is None:
        mask = 0x80 if days[1:8].upper() == b"YYYYYYY" else day_bits(days)
    return RECORD_FIELDS.pack(i + 1, name, program, params, minute,
                              b"%02d:%02d" % (minute // 60, minute % 60), mask, days, b"N",
                              ord("Y") if repeat else 0, interval, 0, b"00:00", bytes(49))


def table(records, minimized=0, execsel=0, count=None):
    """The whole image; count, when given, is written in place of the number of records."""
    image = HEADER_FIELDS.pack(len(records) if count is None else count, minimized, execsel,
                               bytes(512)) + b"".join(records)
    return image + bytes(IMAGE - len(image))


def read(data):
    """The header and the counted records of an image, each text cut at its NUL."""
    count, minimized, execsel, _ = HEADER_FIELDS.unpack_from(data, 0)
    events = []
    for i in range(max(0, min(count, SLOTS))):
        values = RECORD_FIELDS.unpack_from(data, HEADER + i * RECORD)
        events.append({name: v.split(b"\0")[0] if isinstance(v, bytes) else v
                       for name, v in zip(RECORD_NAMES, values)})
    return dict(count=count, startMinimized=minimized, executeOnSelection=execsel, events=events)
