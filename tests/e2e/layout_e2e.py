#!/usr/bin/env python3
"""The windows with the font and the colours a user sets through qt6ct: every
control's text whole in its rectangle at 9, 12 and 14 points, the menu bar
unfolded, and the coloured buttons readable in a dark palette. The program
writes where its controls stand (TAVORINE_LAYOUT_REPORT) each time a window is
shown; sizes are read back from the X server.

Run one case:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/layout_e2e.py FontSizes.test_14_points
"""
import json
import os
import shutil
import subprocess
import unittest

from e2e import TITLE, TavorineCase, event, make_table, wait_for

QT6CT_COLORS = "/usr/share/qt6ct/colors"
SHOT_DIR = os.environ.get("TAVORINE_SHOT_DIR")


class Qt6ctCase(TavorineCase):
    def use_qt6ct(self, points, scheme=None):
        """qt6ct's settings in the case's home, as its dialog writes them."""
        plugins = subprocess.run(["qtpaths6", "--plugin-dir"], capture_output=True, text=True).stdout.strip()
        if not shutil.which("qt6ct") or not os.path.exists(os.path.join(plugins, "platformthemes",
                                                                         "libqt6ct.so")):
            self.skipTest("qt6ct is not installed")
        directory = os.path.join(self.home, ".config", "qt6ct")
        os.makedirs(directory)
        lines = ["[Appearance]", "style=Fusion", "standard_dialogs=default"]
        if scheme:
            lines += ["custom_palette=true", "color_scheme_path=%s" % os.path.join(QT6CT_COLORS, scheme)]
        else:
            lines += ["custom_palette=false"]
        # QFont::toString(): family, points, pixels, style hint, weight, italic, ...
        font = '"DejaVu Sans,%d,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"' % points
        lines += ["", "[Fonts]", "general=" + font, "fixed=" + font.replace("DejaVu Sans", "DejaVu Sans Mono")]
        with open(os.path.join(directory, "qt6ct.conf"), "w") as f:
            f.write("\n".join(lines) + "\n")
        self.report = os.path.join(self.dir, "layout.json")
        return {"QT_QPA_PLATFORMTHEME": "qt6ct", "TAVORINE_LAYOUT_REPORT": self.report}

    def rows(self, title):
        """The report's rows of the window titled `title`, once it has one."""
        found = []

        def have():
            try:
                with open(self.report) as f:
                    found[:] = [r for r in json.load(f) if r["window"] == title]
            except (OSError, ValueError):
                return False
            return bool(found)

        if not wait_for(have, 60):
            text = open(self.report).read() if os.path.exists(self.report) else "(no report)"
            self.fail("no layout report for %r: %s" % (title, text[:1000]))
        return found

    def assert_whole(self, rows):
        controls = [r for r in rows if r["kind"] not in ("frame", "menu")]
        self.assertTrue(controls)
        for r in controls:
            with self.subTest(control=r["kind"], text=r["text"]):
                self.assertLessEqual(r["textWidth"], r["width"], r)
                # Buttons, boxes and labels: all their style draws around the text too.
                if r["kind"] in ("QPushButton", "QCheckBox", "QRadioButton", "QLabel", "QSpinBox"):
                    self.assertLessEqual(r["needWidth"], r["width"], r)
                    self.assertLessEqual(r["needHeight"], r["height"] + 1, r)
        frame = [r for r in rows if r["kind"] == "frame"][0]
        for r in controls:
            with self.subTest(inside=r["text"]):
                self.assertLessEqual(r["x"] + r["width"], frame["width"], r)
                self.assertGreaterEqual(r["x"], 0, r)
                self.assertGreaterEqual(r["y"], 0, r)
                self.assertLessEqual(r["y"] + r["height"], frame["height"], r)

    def assert_menu_unfolded(self, rows):
        menus = [r for r in rows if r["kind"] == "menu"]
        self.assertEqual([r["text"] for r in menus], ["View", "Events"])
        for r in menus:
            with self.subTest(menu=r["text"]):
                self.assertGreater(r["width"], 0, "the title folded away")
                self.assertGreaterEqual(r["width"], r["textWidth"], r)

    def geometry(self, window):
        out = self.desktop.xdotool("getwindowgeometry", "--shell", window)
        return {k: int(v) for k, v in (line.split("=") for line in out.splitlines()) if k in ("WIDTH", "HEIGHT")}


class FontSizes(Qt6ctCase):
    def check_size(self, points):
        self.write_cfg(make_table([event("Backup", "true", 10, 30)]))
        self.launch(env=self.use_qt6ct(points))
        main = self.main_window()
        rows = self.rows(TITLE)
        self.assert_whole(rows)
        self.assert_menu_unfolded(rows)
        size = self.geometry(main)
        if SHOT_DIR and points == 14:
            self.desktop.screenshot(main, os.path.join(SHOT_DIR, "font-14pt-main.png"))
        self.desktop.activate(main)
        self.desktop.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        self.assert_whole(self.rows("Event Info"))
        if SHOT_DIR and points == 14:
            self.desktop.screenshot(editor, os.path.join(SHOT_DIR, "font-14pt-editor.png"))
        return size

    def test_9_points(self):
        size = self.check_size(9)
        # The size the window has always had with the pinned 9-point font.
        self.assertLess(size["WIDTH"], 520)

    def test_12_points(self):
        self.check_size(12)

    def test_14_points(self):
        size = self.check_size(14)
        self.assertGreater(size["WIDTH"], 600, "the window did not grow with the font")


class DarkPalette(Qt6ctCase):
    def test_coloured_buttons_keep_readable_text(self):
        self.write_cfg(make_table([]))
        self.launch(env=self.use_qt6ct(9, "darker.conf"))
        main = self.main_window()
        rows = self.rows(TITLE)
        self.assert_whole(rows)
        # The buttons' own colours, with black text, sampled from the screen: the
        # palette's white text on yellow would read 1.07:1.
        shot = os.path.join(self.dir, "dark.png")
        self.desktop.screenshot(main, shot)
        self.assertTrue(wait_for(lambda: os.path.exists(shot), 60))
        buttons = {r["text"]: r for r in rows if r["kind"] == "QPushButton"}
        self.assertEqual(set(buttons), {"Add Event", "Edit Event", "Delete Event"})
        # Fusion paints a face as a gradient of the colour; its hue stays.
        hues = {"Add Event": lambda r, g, b: g > r + 60 and b > r + 60 and abs(g - b) < 8,
                "Edit Event": lambda r, g, b: r > b + 60 and g > b + 60 and abs(r - g) < 8,
                "Delete Event": lambda r, g, b: r > g + 60 and r > b + 60 and abs(g - b) < 8}
        for text, hue in hues.items():
            with self.subTest(button=text):
                counts = self.colours(shot, buttons[text])
                face = max(counts, key=counts.get)
                self.assertTrue(hue(*face), "the button lost its colour: %s" % (face,))
                self.assertIn((0, 0, 0), counts, "no black text on the button")
                self.assertFalse([c for c in counts if min(c) > 200], "white text on the button")
        if SHOT_DIR:
            shutil.copy(shot, os.path.join(SHOT_DIR, "dark-palette-main.png"))
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def colours(self, shot, r):
        """The colours inside the button's rectangle, but its frame, each with its count of pixels."""
        crop = "%dx%d+%d+%d" % (r["width"] - 8, r["height"] - 8, r["x"] + 4, r["y"] + 4)
        out = subprocess.run(["convert", shot, "-crop", crop, "+repage", "-format", "%c", "histogram:info:-"],
                             capture_output=True, text=True, timeout=60).stdout
        found = {}
        for line in out.splitlines():
            count = line.strip().split(":")[0].strip()
            if "(" in line and count.isdigit():
                rgb = line.split("(")[1].split(")")[0].split(",")[:3]
                found[tuple(int(float(v)) for v in rgb)] = int(count)
        return found


if __name__ == "__main__":
    unittest.main(verbosity=2)
