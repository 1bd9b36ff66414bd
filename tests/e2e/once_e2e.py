#!/usr/bin/env python3
"""End-to-end cases of "a due event starts once, and nothing starts that the user
did not write": restarts inside an event's window, catch-up after a restart, the
clock moved past midnight and back, damaged records and files of other programs.
Each command appends to a marker file; the case reads one start or none from it.
Commands run without a terminal (a PATH without any), the clock under libfaketime.

Run one:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/once_e2e.py Restart.test_inside_the_window
"""
import datetime
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
from e2e import LIBFAKETIME, TavorineCase, event, make_table, read_bytes, system_path, wait_for  # noqa: E402
import cfgimage  # noqa: E402

DAY = datetime.date(2024, 4, 1)  # a Monday


def lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().split()


class OnceCase(TavorineCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(LIBFAKETIME):
            self.skipTest("libfaketime is not installed")
        self.clock_file = os.path.join(self.aux, "faketime")

    def marker(self, name):
        return os.path.join(self.dir, name)

    def appends(self, name):
        return "echo run >> %s" % self.marker(name)

    def start_at(self, when, speed="", box=None, real_timers=False):
        """Starts the program with its clock at `when`, running on (ten times as fast
        with speed "x10"), its commands without a terminal; box, the caption of the
        load's box, is answered first. The clock is read from a file, so that
        set_clock can move it while the program runs; with real_timers the timers
        keep the real clock, so that a clock set back does not hold them up."""
        self.set_clock(when, speed)
        env = {"PATH": system_path(self.aux, None), "LD_PRELOAD": LIBFAKETIME,
               "FAKETIME_TIMESTAMP_FILE": self.clock_file, "FAKETIME_NO_CACHE": "1"}
        if real_timers:
            env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
        self.launch(env=env)
        if box:
            self.answer_box(box)
        return self.main_window(60)

    def set_clock(self, when, speed=""):
        # An offset from the real clock, so that a new one moves the clock at once.
        offset = (when - datetime.datetime.now()).total_seconds()
        with open(self.clock_file + ".new", "w") as f:
            f.write("%+ds %s\n" % (int(offset), speed) if speed else "%+ds\n" % int(offset))
        os.replace(self.clock_file + ".new", self.clock_file)

    def stop(self):
        """Ends the program as a logout does, with SIGTERM, and waits until it is gone."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def wait_run_date(self, slot, date):
        self.assertTrue(wait_for(lambda: cfgimage.run_date(read_bytes(self.cfg), slot) == date, 60),
                        "the start's date did not reach the file")

    def wait_started(self, name):
        self.assertTrue(wait_for(lambda: lines(self.marker(name)), 90), "%s did not start" % name)


class Restart(OnceCase):
    def restart_inside_the_window(self, catch_up):
        image = make_table([event("Once", self.appends("once"), 9, 0),
                            event("Control", self.appends("control"), 9, 3)])
        self.write_cfg(cfgimage.signed(image, 1) if catch_up else image)
        self.start_at(datetime.datetime.combine(DAY, datetime.time(8, 59, 50)))
        self.wait_started("once")
        self.wait_run_date(0, 20240401)
        self.stop()

        # Two minutes later, inside the event's six minutes: the ticks of 09:02 test
        # it; the control event starts at a later tick, 09:03.
        self.start_at(datetime.datetime.combine(DAY, datetime.time(9, 1, 50)))
        self.wait_started("control")
        self.assertEqual(lines(self.marker("once")), ["run"], "started again after the restart")
        self.stop()

    def test_inside_the_window(self):
        self.restart_inside_the_window(False)

    def test_inside_the_window_with_catch_up(self):
        self.restart_inside_the_window(True)

    def test_catch_up_turned_on_then_restart(self):
        self.write_cfg(make_table([event("Early", self.appends("early"), 8, 0),
                                   event("Control", self.appends("control"), 9, 12)]))
        main = self.start_at(datetime.datetime.combine(DAY, datetime.time(7, 59, 50)))
        self.wait_started("early")
        self.wait_run_date(0, 20240401)
        self.open_events_menu(main)
        self.desktop.xdotool("key", "--clearmodifiers", "c")
        self.assertTrue(wait_for(lambda: read_bytes(self.cfg)[cfgimage.CATCHUP_OFFSET] == 1, 30),
                        "catch-up was not turned on")
        self.stop()

        # An hour later catch-up looks for what was missed at the first tick, 09:11:
        # Early was not. The control event starts at a later tick.
        self.start_at(datetime.datetime.combine(DAY, datetime.time(9, 10, 50)))
        self.wait_started("control")
        self.assertEqual(lines(self.marker("early")), ["run"], "started again, late")
        self.stop()


class ClockMoves(OnceCase):
    def test_catch_up_forward_past_midnight_then_back(self):
        self.write_cfg(cfgimage.signed(make_table([event("Evening", self.appends("evening"), 23, 50),
                                                   # Tuesdays only: not caught up on Monday.
                                                   event("Night", self.appends("night"), 0, 5, days=" NNYNNNN"),
                                                   event("Control", self.appends("control"), 23, 52)]), 1))
        self.start_at(datetime.datetime.combine(DAY, datetime.time(23, 49, 50)), real_timers=True)
        self.wait_started("evening")
        self.set_clock(datetime.datetime.combine(DAY + datetime.timedelta(days=1), datetime.time(0, 5, 0)))
        self.wait_started("night")
        self.set_clock(datetime.datetime.combine(DAY, datetime.time(23, 51, 0)))
        self.wait_started("control")
        self.assertEqual(lines(self.marker("evening")), ["run"], "the 23:50 event ran again")
        self.stop()


    def test_catch_up_with_the_clock_set_back_to_the_day_before(self):
        """A start on Tuesday, then the clock set back to Monday noon: Monday's
        morning event is not taken for missed, though no tick came that morning."""
        self.write_cfg(cfgimage.signed(make_table([event("Morning", self.appends("morning"), 9, 0),
                                                   event("Control", self.appends("control"), 12, 1)]), 1))
        tuesday = DAY + datetime.timedelta(days=1)
        self.start_at(datetime.datetime.combine(tuesday, datetime.time(8, 59, 50)), real_timers=True)
        self.wait_started("morning")
        self.wait_run_date(0, int(tuesday.strftime("%Y%m%d")))
        self.set_clock(datetime.datetime.combine(DAY, datetime.time(12, 0, 45)))
        self.wait_started("control")
        self.assertEqual(lines(self.marker("morning")), ["run"], "Monday's morning was started late")
        self.stop()


class Damaged(OnceCase):
    def test_repeat_interval_zero_never_starts(self):
        image = make_table([event("Zero", self.appends("zero"), 9, 0, repeat=True, interval=1),
                            event("Control", self.appends("control"), 10, 2)])
        at = cfgimage.HEADER + cfgimage.OFFSET["repeatMinutes"]
        self.write_cfg(image[:at] + struct.pack("<i", 0) + image[at + 4:])
        self.start_at(datetime.datetime.combine(DAY, datetime.time(10, 0, 0)), "x10", ".CFG FILE ERROR")
        self.wait_started("control")
        self.assertEqual(lines(self.marker("zero")), [], "the damaged event started")
        self.stop()

    def test_random_bytes_start_nothing(self):
        """Every slot random but the first, a control event: after its start, the run
        log names it alone."""
        generator = random.Random(20)
        for n in range(3):
            with self.subTest(file=n):
                body = bytes(generator.getrandbits(8) for _ in range(cfgimage.IMAGE - cfgimage.HEADER))
                image = bytearray(make_table([event("Control", self.appends("control%d" % n), 10, 2)])[:cfgimage.HEADER]
                                  + body)
                image[cfgimage.HEADER:cfgimage.HEADER + cfgimage.RECORD] = cfgimage.record(
                    0, b"Control", self.appends("control%d" % n).encode(), minute=10 * 60 + 2)
                struct.pack_into("<i", image, 0, 250)
                self.write_cfg(bytes(image))
                log = os.path.join(self.dir, "TAVORINE.LOG")
                if os.path.exists(log):
                    os.remove(log)
                self.start_at(datetime.datetime.combine(DAY, datetime.time(10, 0, 0)), "x10", ".CFG FILE ERROR")
                self.wait_started("control%d" % n)
                self.stop()
                with open(log, "rb") as f:
                    entries = f.read().splitlines()
                self.assertTrue(entries)
                for entry in entries:
                    self.assertIn(b"Control", entry, "a damaged record was started")


class ForeignFile(OnceCase):
    def test_byte_12_without_the_signature(self):
        """A file from another program with 1 in byte 12 and other bytes in the reserved
        ones: no catch-up, and a save keeps every reserved byte."""
        image = bytearray(make_table([event("Missed", self.appends("missed"), 8, 0),
                                      event("Control", self.appends("control"), 9, 33)]))
        for i in range(512):
            image[12 + i] = (i * 7 + 3) % 256
        image[12] = 1
        image[16:21] = b"\0\0\0\0\0"  # never our signature, whatever the pattern
        for slot in range(2):
            at = cfgimage.HEADER + cfgimage.RECORD * slot + cfgimage.RUNDATE_OFFSET
            image[at:at + 49] = bytes([0xA0 + slot]) * 49
        image = bytes(image)
        self.write_cfg(image)
        main = self.start_at(datetime.datetime.combine(DAY, datetime.time(9, 30, 0)), "x10")
        # A save before any start: "Start Minimized" turned on.
        self.desktop.key(main, "alt+m")
        self.assertTrue(wait_for(lambda: struct.unpack_from("<i", read_bytes(self.cfg), 4)[0] == 1, 30),
                        "the option was not saved")
        expected = image[:4] + struct.pack("<i", 1) + image[8:]
        self.assertEqual(read_bytes(self.cfg), expected, "the save changed more than the option")

        # The control event's start signs the file; the 08:00 event was never caught up.
        self.wait_started("control")
        self.stop()
        self.assertEqual(lines(self.marker("missed")), [], "byte 12 of another program turned catch-up on")
        stored = read_bytes(self.cfg)
        self.assertEqual(stored[16:21], cfgimage.SIGNATURE)
        self.assertEqual(stored[12], 0, "our catch-up byte starts off")
        self.assertEqual(stored[13], 0, "our pause-all byte starts off")
        self.assertEqual(stored[14:16] + stored[21:524], image[14:16] + image[21:524], "other header bytes kept")
        self.assertEqual([cfgimage.run_date(stored, slot) for slot in range(2)], [0, 20240401])


if __name__ == "__main__":
    if not shutil.which("xdotool"):
        print("xdotool is missing")
    unittest.main()
