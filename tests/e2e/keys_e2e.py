#!/usr/bin/env python3
"""Both windows used with the keyboard alone, and the details view at the window's
fixed size, in a real X session with a window manager. What the keys did is read
back from the X server (the active window) and from TAVORINE.CFG.

Run one case:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/keys_e2e.py Keyboard.test_editor_by_keys
"""
import os
import shutil
import subprocess
import unittest

from e2e import TavorineCase, cfgimage, event, make_table, read_bytes, read_table, wait_for

TYPED = "Zürich 日本"
# The name and parameters as stored: UTF-8, or, where text fields still hold one
# byte per character, Latin-1 with "?" for what it lacks.
STORED = (TYPED.encode("utf-8"), TYPED.encode("latin-1", "replace"))


class Keyboard(TavorineCase):
    def test_main_window_by_keys(self):
        marker = os.path.join(self.dir, "ran")
        self.write_cfg(make_table([event(TYPED, "echo ran > %s" % marker, 3, 0),
                                   event("Second", "true", 4, 0)]))
        empty = os.path.join(self.dir, "no-terminal")
        os.makedirs(empty)
        self.launch(env={"PATH": empty})
        main = self.main_window()
        self.desktop.activate(main)
        # The focus starts in the list: Shift+Tab wraps to the last tab stop, the
        # "Execute on selection" box, and Space checks it (written at once).
        self.key(main, "shift+Tab", "space")
        self.assertTrue(wait_for(lambda: read_table(self.cfg)["executeOnSelection"] == 1, 30),
                        "Space on the option after Shift+Tab from the list did not check it")
        # Tab wraps to the list; Space selects its first row and Enter opens it.
        self.key(main, "Tab", "space", "Return")
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 30), "Enter on the list did not run the event")
        self.assertEqual(read_table(self.cfg)["count"], 2)
        # Tab goes on to "~Add Event" and Space pushes it.
        self.key(main, "Tab", "space")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "Space on the Add button did not open the editor")
        self.assertTrue(wait_for(lambda: self.active() == editor, 30), "the editor is not the active window")
        self.key(editor, "alt+c")  # the "~Cancel" mnemonic asks first
        self.answer_box("Confirmation", key="alt+y")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 30), "alt+c did not cancel")
        self.assertTrue(wait_for(lambda: self.active() == main, 30), "the main window %s did not get the focus back; focus on %s%s" % (main, self.desktop.xdotool("getwindowfocus", check=False), self.window_states()))
        self.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def test_editor_by_keys(self):
        self.write_cfg(make_table([]))
        # A clock that starts at 10:00, so that the editor proposes 10:00.
        self.launch(env=self.clock_at("@2026-12-21 10:00:00", PATH=self.system_path()))
        main = self.main_window()
        self.desktop.activate(main)
        self.key(main, "Tab", "Return")  # from the list to "~Add Event", and Enter pushes it
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "Enter on the Add button did not open the editor")
        self.assertTrue(wait_for(lambda: self.active() == editor, 30), "the editor is not the active window")
        # The focus starts in the name field. Enter there does nothing: no button is
        # a default button, and the text stays. xdotool types a letter the keymap
        # lacks by remapping a key for it; typed fast, the first such letter can be
        # lost before the client sees the new mapping.
        self.desktop.xdotool("type", "--delay", "120", TYPED)
        self.key(editor, "Return", "Tab")
        self.desktop.xdotool("type", "--delay", "20", "true")
        self.key(editor, "Tab")
        self.desktop.xdotool("type", "--delay", "120", TYPED)
        # Hour up three, minute down two (it wraps), then the "Every Day" box.
        self.key(editor, "Tab", "Up", "Up", "Up", "Tab", "Down", "Down", "Tab")
        # Down into the day boxes, which no Tab reaches: Monday, Wednesday, Saturday.
        self.key(editor, "Down", "Down", "space", "Down", "Down", "space", "Down", "Down", "Down", "space")
        # Tab from Saturday: Save, Cancel, then "Repeat event every:" and its minutes.
        self.key(editor, "Tab", "Tab", "Tab", "space", "Tab", "Up", "Up", "Up", "Up", "Up")
        # Back to Save, and Enter pushes it.
        self.key(editor, "shift+Tab", "shift+Tab", "shift+Tab", "Return")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 30), "the editor stayed open")

        table = cfgimage.read(read_bytes(self.cfg))
        self.assertEqual(table["count"], 1)
        saved = table["events"][0]
        self.assertIn(saved["name"], STORED)
        self.assertIn(saved["parameters"], STORED)
        self.assertEqual(saved["program"], b"true")
        self.assertEqual((saved["startText"], saved["startMinute"]), (b"13:58", 13 * 60 + 58))
        self.assertEqual(saved["dayText"], b" NYNYNNY")
        self.assertEqual(saved["dayMask"], 0x4A)
        self.assertEqual((saved["repeatFlag"], saved["repeatMinutes"]), (ord("Y"), 65))
        self.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class ListKeys(TavorineCase):
    """The list's keys and a click beside a name, with "Execute on selection" on:
    Enter starts the selected event, and each start appends its number to a file."""

    def started(self):
        try:
            with open(self.log) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def enter_starts(self, main, keys, number):
        before = len(self.started())
        Keyboard.key(self, main, *keys, "Return")
        self.assertTrue(wait_for(lambda: len(self.started()) > before, 60),
                        "%s then Enter started nothing" % " ".join(keys))
        self.assertEqual(self.started()[before:], [str(number)], " ".join(keys))

    active = Keyboard.active

    def test_keys_and_a_click_beside_a_name_select_the_row(self):
        self.log = os.path.join(self.dir, "started")
        # Short names, so that the left pane has room to the right of them.
        self.write_cfg(make_table([event(chr(ord("A") + i), "echo %d >> %s" % (i + 1, self.log), 3, 0)
                                   for i in range(30)], execute_on_selection=1))
        empty = os.path.join(self.dir, "no-terminal")
        os.makedirs(empty)
        self.launch(env={"PATH": empty})
        main = self.main_window()
        self.desktop.activate(main)
        # The cursor stands on the first row from the start, unselected.
        self.enter_starts(main, ["Down"], 2)
        self.enter_starts(main, ["Down", "Down"], 4)
        self.enter_starts(main, ["Up"], 3)
        self.enter_starts(main, ["End"], 30)
        self.enter_starts(main, ["Home"], 1)
        self.enter_starts(main, ["Next", "Prior"], 1)
        # Page Down lands a page on: neither the first row nor the last.
        Keyboard.key(self, main, "Next", "Return")
        self.assertTrue(wait_for(lambda: len(self.started()) == 7, 60), "Page Down then Enter started nothing")
        self.assertTrue(2 < int(self.started()[-1]) < 30, self.started())
        # A click in the left pane past the short name of the second row, the
        # list scrolled to its top.
        self.enter_starts(main, ["Home"], 1)
        self.desktop.xdotool("mousemove", "--window", main, "150", "73", "click", "1")
        self.enter_starts(main, [], 2)
        # The icon view: the same keys.
        Keyboard.key(self, main, "alt+v", "i")
        self.enter_starts(main, ["End"], 30)
        self.enter_starts(main, ["Home"], 1)
        self.key_exit(main)

    def key_exit(self, main):
        Keyboard.key(self, main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class DetailsView(TavorineCase):
    def visible_windows(self):
        out = self.desktop.xdotool("search", "--onlyvisible", "--class", "tavorine", check=False) or ""
        return set(out.split())

    def pixels(self, window):
        """The window's picture as the X server holds it: width, height, RGB bytes."""
        path = os.path.join(self.dir, "shot.png")
        self.desktop.screenshot(window, path)
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                              timeout=30).stdout.split()
        data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
        return int(size[0]), int(size[1]), data

    def same_text_in_two_rows(self, window, x0, x1):
        """Whether the columns between x0 and x1 show the same, not blank, cells in
        the list's first two rows: true of "Ran", "Last" and "Next" when they
        are in sight, not of a long program's text running over them."""
        width, height, data = self.pixels(window)

        def block(y):
            return b"".join(data[3 * (row * width + x0):3 * (row * width + x1)] for row in range(y, y + 10))
        for y in range(30, min(90, height - 45)):
            first = block(y)
            if len(set(first[i:i + 3] for i in range(0, len(first), 3))) < 2:
                continue  # blank
            if any(block(y + dy) == first for dy in range(14, 32)):
                return True
        return False

    def test_long_texts_leave_every_column_in_sight(self):
        program = "/opt/" + TYPED + "/" + "p" * 230
        self.write_cfg(make_table([event("N" * 31, program, 7, 30, days=" NYNYNYN", params="a" * 63),
                                   # The same day and time, so its "Next" reads the same too.
                                   event("Tea", "true", 7, 30, days=" NYNYNYN")]))
        self.launch()
        main = self.main_window()
        self.desktop.activate(main)
        shot = os.environ.get("TAVORINE_SHOT_DIR")
        if shot:
            self.desktop.screenshot(main, os.path.join(shot, "details-long-texts.png"))
        # Resting the mouse on the cut program cell shows its tooltip: a window of
        # the program's own that was not there before.
        before = self.visible_windows()
        self.desktop.xdotool("mousemove", "--window", main, "190", "52")
        self.desktop.xdotool("mousemove_relative", "1", "0")
        tips = wait_for(lambda: self.visible_windows() - before, 30)
        self.assertTrue(tips, "no tooltip over the elided program")
        # "Ran", "Last" and "Next", the pane's last columns, stand inside the window.
        self.desktop.xdotool("mousemove", "0", "0")
        width = int(dict(line.split("=") for line in self.desktop.xdotool(
            "getwindowgeometry", "--shell", main).splitlines())["WIDTH"])
        self.assertTrue(wait_for(lambda: self.same_text_in_two_rows(main, width - 80, width - 14), 30),
                        "the last columns are not in sight")
        self.assertEqual(read_table(self.cfg)["count"], 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
