#!/usr/bin/env python3
"""What a user meets in a day: times typed into the editor, and a command line
that carries words which are not options. Read back from TAVORINE.CFG and the X
server.

Run one case:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/userday_e2e.py TypedTimes.test_digits_typed_are_saved
"""
import os
import shutil
import unittest

from e2e import TavorineCase, cfgimage, make_table, read_bytes, wait_for


class TypedTimes(TavorineCase):
    def test_digits_typed_are_saved_and_an_interval_of_none_is_not(self):
        self.write_cfg(make_table([]))
        self.launch(env=self.clock_at("@2026-12-21 10:00:00", PATH=self.system_path()))
        main = self.main_window()
        self.desktop.activate(main)
        self.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        self.desktop.type(editor, "Typed")
        self.key(editor, "Tab")
        self.desktop.type(editor, "true")
        # Parameters, then the hour: "10" cleared, "2" taken, "5" refused (25 is no
        # hour), cleared again and "7".
        self.key(editor, "Tab", "Tab", "BackSpace", "BackSpace", "2", "5", "BackSpace", "7")
        # The minute: "00" cleared, "5".
        self.key(editor, "Tab", "BackSpace", "BackSpace", "5")
        # "Every Day", then Save and Cancel to "Repeat event every:" and its minutes.
        self.key(editor, "Tab", "space", "Tab", "Tab", "Tab", "space", "Tab")
        # "0" minutes is no interval: Save by its mnemonic is refused and the editor
        # stays, the field showing 60 again, so that typing goes on there.
        self.key(editor, "BackSpace", "BackSpace", "BackSpace", "0", "alt+s")
        self.assertTrue(self.desktop.visible("Event Info"))
        self.key(editor, "BackSpace", "BackSpace", "BackSpace", "4", "5", "alt+s")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 60), "the editor stayed open")
        table = cfgimage.read(read_bytes(self.cfg))
        self.assertEqual(table["count"], 1)
        saved = table["events"][0]
        self.assertEqual((saved["startText"], saved["startMinute"]), (b"07:05", 7 * 60 + 5))
        self.assertEqual((saved["repeatFlag"], saved["repeatMinutes"]), (ord("Y"), 45))
        self.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class CommandLineWords(TavorineCase):
    def test_a_file_passed_by_the_desktop_starts_the_window(self):
        self.write_cfg(make_table([]))
        notes = os.path.join(self.dir, "notes.txt")
        self.launch(args=(notes, "--", "-x"))
        main = self.main_window()
        self.desktop.activate(main)
        self.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
