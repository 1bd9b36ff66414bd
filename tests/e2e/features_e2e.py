#!/usr/bin/env python3
"""End-to-end cases of "Run now", of pausing, of quiet events and of repeats that end: the menu items and the list's
context menu on the real program, the starts read from a marker file that the
command appends to, the state from TAVORINE.CFG, TAVORINE.LOG and --list.
Commands run without a terminal (a PATH without any).

Run one:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/features_e2e.py RunNow.test_menu_item_and_context_menu
"""
import os
import struct
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
from e2e import TavorineCase, event, make_table, read_bytes, system_path, wait_for  # noqa: E402
import cfgimage  # noqa: E402

PAUSEALL_OFFSET = 13
FLAGS_OFFSET = cfgimage.OFFSET["recordReserved"] + 4
UNTIL_OFFSET = cfgimage.OFFSET["recordReserved"] + 5
PAUSED = 0x01
QUIET = 0x02
# Three minutes before the day's first due time, ten times as fast: 18 s for the
# program to start and tick once, so that even a slow start (the sanitizers'
# build on a busy machine) ticks before 09:00 and a repeat anchored at its time
# is due there.
START_AT = "@2024-04-01 08:57:00 x10"


def lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().split()


def flags(image, slot):
    return image[cfgimage.HEADER + cfgimage.RECORD * slot + FLAGS_OFFSET]


def until(image, slot):
    """The stored end: the minute plus one, 0 for none."""
    return struct.unpack_from("<H", image, cfgimage.HEADER + cfgimage.RECORD * slot + UNTIL_OFFSET)[0]


def with_until(image, slot, minute):
    image = bytearray(image)
    struct.pack_into("<H", image, cfgimage.HEADER + cfgimage.RECORD * slot + UNTIL_OFFSET, minute + 1)
    return bytes(image)


class FeatureCase(TavorineCase):
    def marker(self, name):
        return os.path.join(self.dir, name)

    def appends(self, name):
        return "echo run >> %s" % self.marker(name)

    def first_row(self, main, button="1"):
        # The first row of the list's left pane: below the menu bar and the titles.
        self.desktop.activate(main)
        self.desktop.xdotool("mousemove", "--window", main, "60", "52")
        self.desktop.xdotool("click", button)
        time.sleep(0.3)

    def events_item(self, main, key):
        self.open_events_menu(main)
        self.desktop.xdotool("key", "--clearmodifiers", key)
        self.assertTrue(wait_for(lambda: not self.popup_menus(), 15), "the menu stayed open")

    def listed(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        result = subprocess.run([self.program, "--list"], cwd="/", env=env, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode("utf-8", "replace").splitlines()


class RunNow(FeatureCase):
    def test_menu_item_and_context_menu(self):
        image = make_table([event("Later", self.appends("later"), 23, 30)])
        self.write_cfg(image)
        self.launch(env=self.clock_at("@2024-04-01 10:00:00", PATH=system_path(self.aux, None)))
        main = self.main_window()
        self.first_row(main)
        self.events_item(main, "r")
        self.assertTrue(wait_for(lambda: lines(self.marker("later")) == ["run"], 60), "Run now started nothing")
        self.assertTrue(wait_for(lambda: any("\tLater\tstarted by hand without a terminal\t" in line
                                             for line in self.log_lines()), 60),
                        "no \"started by hand\" line: %r" % self.log_lines())
        # Ran and the run date stay as they were: nothing to write.
        self.assertEqual(read_bytes(self.cfg), image)

        # The list's context menu, on the row the right button chose.
        self.first_row(main, "3")
        self.assertTrue(wait_for(self.popup_menus, 15), "no context menu")
        self.desktop.xdotool("key", "--clearmodifiers", "r")
        self.assertTrue(wait_for(lambda: lines(self.marker("later")) == ["run", "run"], 60),
                        "the context menu's Run now started nothing")
        self.assertEqual(read_bytes(self.cfg), image)
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class Pause(FeatureCase):
    def test_a_paused_event_does_not_start_at_its_time(self):
        image = bytearray(cfgimage.signed(make_table([event("Once", self.appends("once"), 9, 0),
                                                       event("Control", self.appends("control"), 9, 1)])))
        image[cfgimage.HEADER + FLAGS_OFFSET] = PAUSED
        self.write_cfg(bytes(image))
        self.launch(env=self.clock_at(START_AT, PATH=system_path(self.aux, None)))
        self.main_window()
        self.assertTrue(wait_for(lambda: lines(self.marker("control")), 90), "the control event did not run")
        self.assertEqual(lines(self.marker("once")), [], "the paused event started")
        once = [line for line in self.listed() if line.startswith("Once")]
        self.assertEqual(len(once), 1)
        self.assertIn("Paused", once[0])

    def test_pause_resume_and_pause_all_from_the_menu(self):
        image = make_table([event("Later", self.appends("later"), 23, 30)])
        self.write_cfg(image)
        self.launch(env={"PATH": system_path(self.aux, None)})
        main = self.main_window()
        self.first_row(main)
        self.events_item(main, "p")
        self.assertTrue(wait_for(lambda: flags(read_bytes(self.cfg), 0) == PAUSED, 30), "the pause was not saved")
        self.assertTrue(os.path.exists(self.bak), "no backup before the pause was saved")
        self.assertEqual(read_bytes(self.bak), image)
        stored = read_bytes(self.cfg)
        self.assertEqual(stored[cfgimage.SIGNATURE_OFFSET:cfgimage.SIGNATURE_OFFSET + 5], cfgimage.SIGNATURE)
        self.assertIn("Paused", [line for line in self.listed() if line.startswith("Later")][0])

        # The item now reads "Res~ume".
        self.events_item(main, "u")
        self.assertTrue(wait_for(lambda: flags(read_bytes(self.cfg), 0) == 0, 30), "the resumption was not saved")
        self.assertEqual(read_bytes(self.cfg), cfgimage.signed(image))

        self.events_item(main, "a")
        self.assertTrue(wait_for(lambda: read_bytes(self.cfg)[PAUSEALL_OFFSET] == 1, 30), "Pause all was not saved")
        listed = self.listed()
        self.assertIn("Paused", [line for line in listed if line.startswith("Later")][0])
        self.assertIn("Paused: no events run (\"Pause all events\").", listed)
        self.events_item(main, "a")
        self.assertTrue(wait_for(lambda: read_bytes(self.cfg)[PAUSEALL_OFFSET] == 0, 30), "Pause all stayed on")
        self.assertEqual(read_bytes(self.cfg), cfgimage.signed(image))
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class Quiet(FeatureCase):
    def fake_xterm(self, record):
        """An xterm that notes the title of each start it is given (-T TITLE), then
        runs the wrapper it was handed without opening a window."""
        bin_dir = os.path.join(self.dir, "fake-terminal")
        os.makedirs(bin_dir, exist_ok=True)
        path = os.path.join(bin_dir, "xterm")
        with open(path, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$2\" >> %s\n"
                    "while [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done\nshift\n"
                    "exec \"$@\" < /dev/null > /dev/null 2>&1\n" % record)
        os.chmod(path, 0o755)
        return bin_dir + os.pathsep + system_path(self.aux, None)

    def test_a_quiet_event_passes_the_terminal_by_and_the_editor_keeps_the_box(self):
        terminal_log = self.marker("terminal")
        image = bytearray(cfgimage.signed(make_table([event("Quiet", self.appends("quiet"), 9, 0),
                                                       event("Loud", self.appends("loud"), 9, 0)])))
        image[cfgimage.HEADER + FLAGS_OFFSET] = QUIET
        self.write_cfg(bytes(image))
        self.launch(env=self.clock_at(START_AT, PATH=self.fake_xterm(terminal_log)))
        main = self.main_window()
        self.assertTrue(wait_for(lambda: lines(self.marker("quiet")) == ["run"], 90), "the quiet event did not run")
        self.assertTrue(wait_for(lambda: lines(self.marker("loud")) == ["run"], 90), "the other event did not run")
        with open(terminal_log) as f:
            given = f.read().splitlines()
        self.assertEqual(given, ["Loud"], "what the terminal was given")
        self.assertTrue(wait_for(lambda: any("\tQuiet\tstarted without a terminal\t" in line
                                             for line in self.log_lines()), 60), self.log_lines())
        # Logged once the terminal's wrapper has reported, which may come after the command's own write.
        self.assertTrue(wait_for(lambda: any("\tLoud\tstarted in xterm\t" in line for line in self.log_lines()), 60),
                        self.log_lines())
        listed = self.listed()
        quiet_at = listed[0].index("Quiet  Program")
        self.assertEqual([line[quiet_at] for line in listed[1:3]], ["Y", "N"], listed)

        # The editor shows the box checked; turned off and saved, with a backup.
        self.first_row(main)
        self.desktop.key(main, "alt+e")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        self.desktop.key(editor, "alt+w")
        self.desktop.key(editor, "alt+s")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 30), "the editor stayed open")
        self.assertTrue(wait_for(lambda: flags(read_bytes(self.cfg), 0) == 0, 30), "the box's change was not saved")
        self.assertTrue(os.path.exists(self.bak), "no backup before the save")
        self.assertEqual(flags(read_bytes(self.bak), 0), QUIET)
        # One listing for the column and the row: a busy program may leave one --list
        # unanswered, and the file's list marks its run-state columns, a shift of two.
        listed = self.listed()
        quiet_at = listed[0].index("Quiet  Program")
        self.assertEqual(listed[1][quiet_at], "N", listed)
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class Until(FeatureCase):
    def column(self, listed, title, row):
        at = listed[0].index(title)
        return listed[row][at:at + 5]

    def test_a_repeat_starts_until_its_end_and_not_after(self):
        # Every minute from 09:00 until 09:02; the control event at 09:05 shows the
        # ticks of 09:03 and 09:04 have come and gone.
        image = cfgimage.signed(make_table([event("Office", self.appends("office"), 9, 0, repeat=True, interval=1),
                                            event("Control", self.appends("control"), 9, 5)]))
        self.write_cfg(with_until(image, 0, 9 * 60 + 2))
        self.launch(env=self.clock_at(START_AT, PATH=system_path(self.aux, None)))
        self.main_window()
        self.assertTrue(wait_for(lambda: lines(self.marker("control")), 120), "the control event did not run")

        def started(name):
            return [line for line in self.log_lines() if "\t%s\tstarted without a terminal\t" % name in line]
        # The log is written in the order of the starts: once the control's line is
        # there, every start of Office before it is too.
        self.assertTrue(wait_for(lambda: started("Control"), 60), self.log_lines())
        self.assertEqual(len(started("Office")), 3, self.log_lines())
        self.assertTrue(wait_for(lambda: len(lines(self.marker("office"))) == 3, 60), lines(self.marker("office")))
        self.assertEqual(["09:00", "09:01", "09:02"], [line.split("\t")[0][11:16] for line in started("Office")],
                         started("Office"))
        listed = self.listed()
        self.assertEqual(self.column(listed, "Until", 1), "09:02", listed)
        self.assertEqual(self.column(listed, "Until", 2).strip(), "-", listed)

    def test_the_end_typed_in_the_editor_is_refused_before_the_start_then_saved(self):
        image = make_table([event("Office", "true", 9, 0, repeat=True, interval=30)])
        self.write_cfg(image)
        self.launch(env={"PATH": system_path(self.aux, None)})
        main = self.main_window()
        self.first_row(main)
        self.desktop.key(main, "alt+e")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        # Until 08:30, before the start at 09:00: refused with a box, nothing written.
        self.desktop.key(editor, "alt+u", "Tab", "BackSpace", "BackSpace")
        self.desktop.type(editor, "8")
        self.desktop.key(editor, "Tab", "BackSpace", "BackSpace")
        self.desktop.type(editor, "30")
        self.desktop.key(editor, "alt+s")
        self.answer_box("ERROR!")
        self.assertTrue(self.desktop.visible("Event Info"), "the editor closed")
        self.assertEqual(read_bytes(self.cfg), image)
        # The focus is back in the hour: 17, until 17:30.
        self.desktop.key(editor, "BackSpace")
        self.desktop.type(editor, "17")
        self.desktop.key(editor, "alt+s")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 30), "the editor stayed open")
        self.assertTrue(wait_for(lambda: until(read_bytes(self.cfg), 0) == 17 * 60 + 30 + 1, 30),
                        "the end was not saved: %d" % until(read_bytes(self.cfg), 0))
        stored = read_bytes(self.cfg)
        self.assertEqual(stored[cfgimage.SIGNATURE_OFFSET:cfgimage.SIGNATURE_OFFSET + 5], cfgimage.SIGNATURE)
        self.assertEqual(read_bytes(self.bak), image)
        listed = self.listed()
        self.assertEqual(self.column(listed, "Until", 1), "17:30", listed)
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
