#!/usr/bin/env python3
"""The main window grows: resized and maximized through the window manager, its
list takes the room while the rows below it stay at the bottom, a long command
shows whole once its column has room, and the size comes back at the next start
from the user's state directory. Everything is read back from the X server: the
window's geometry and state, and screenshots of what it shows.

Run one case:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/resize_e2e.py Resizing.test_list_takes_the_room
"""
import os
import stat
import subprocess
import unittest

from e2e import TITLE, TavorineCase, event, make_table, read_bytes, wait_for

SHOT_DIR = os.environ.get("TAVORINE_SHOT_DIR")
LONG_COMMAND = "/usr/local/bin/a-rather-long-program-name-for-the-list"
CLOCK = "@2026-12-21 10:00:00"


def pixels(path):
    """The screenshot as (width, height, rows of (r, g, b))."""
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=60).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                          timeout=60).stdout.split()
    width, height = int(size[0]), int(size[1])
    rows = [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]
    return width, height, rows


class Shot:
    """What a screenshot of the main window shows of its layout."""

    def __init__(self, path):
        self.width, self.height, self.rows = pixels(path)

    def list_bottom(self):
        """The lowest row that is mostly the list's white: the bottom of its views."""
        for y in range(self.height - 1, -1, -1):
            if sum(1 for p in self.rows[y] if p == (255, 255, 255)) > self.width * 0.6:
                return y
        return None

    def list_width(self):
        y = self.list_bottom()
        return sum(1 for p in self.rows[y] if p == (255, 255, 255)) if y is not None else 0

    def box(self, hue):
        """The bounding box (left, top, right, bottom) of the pixels of a colour."""
        xs, ys = [], []
        for y, row in enumerate(self.rows):
            for x, p in enumerate(row):
                if hue(*p):
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs), max(ys)) if xs else None

    def ink_run(self, y0, y1, x0):
        """Where the dark text that starts right of x0 in rows y0..y1 ends: glyphs
        stand a few pixels apart, columns further."""
        dark = [any(max(self.rows[y][x]) < 110 for y in range(y0, y1)) for x in range(self.width)]
        start = next((x for x in range(x0, self.width) if dark[x]), None)
        if start is None:
            return None
        end, gap = start, 0
        for x in range(start, self.width):
            if dark[x]:
                end, gap = x, 0
            else:
                gap += 1
                if gap >= 12:
                    break
        return start, end


def cyan(r, g, b):
    return r < 140 and g > 200 and b > 200


class ResizeCase(TavorineCase):
    def state_file(self):
        return os.path.join(self.home, ".local", "state", "tavorine", "main-window")

    def write_state(self, text):
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "wb") as f:
            f.write(text)

    def start(self, env=None):
        self.launch(env=self.clock_at(CLOCK, **(env or {})))
        return self.main_window()

    def geometry(self, window):
        out = self.desktop.xdotool("getwindowgeometry", "--shell", window)
        g = {k: int(v) for k, v in (line.split("=") for line in out.splitlines()) if k in ("WIDTH", "HEIGHT")}
        return g["WIDTH"], g["HEIGHT"]

    def wm_state(self, window):
        return subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], env=self.desktop.env, capture_output=True,
                              text=True, timeout=30).stdout

    def maximized(self, window):
        state = self.wm_state(window)
        return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state

    def set_maximized(self, window, on):
        subprocess.run(["wmctrl", "-i", "-r", window, "-b", "%s,maximized_vert,maximized_horz" % (
            "add" if on else "remove")], env=self.desktop.env, timeout=30, check=True)

    def resize(self, window, width, height):
        self.desktop.xdotool("windowsize", window, str(width), str(height))
        if not wait_for(lambda: self.geometry(window) == (width, height), 60):
            self.fail("the window is %s, not %dx%d" % (self.geometry(window), width, height))

    def shot(self, window, ready=lambda shot: True):
        """A screenshot once it shows what `ready` waits for, taken again until two
        in a row agree on the layout (the list is refitted after the resize)."""
        path = os.path.join(self.dir, "shot.png")
        found = []

        def take():
            self.desktop.screenshot(window, path)
            if not os.path.exists(path):
                return False
            s = Shot(path)
            key = (s.width, s.height, s.list_bottom(), s.box(cyan), self.program_ink(s))
            done = ready(s) and found and found[-1][0] == key
            found.append((key, s))
            return done

        if not wait_for(take, 60, interval=0.5):
            self.fail("the window never showed a settled layout: %r" % [k for k, _ in found[-3:]])
        return found[-1][1]

    def program_ink(self, s):
        """The Program cell's text in the first row of the right pane: from the split
        bar's right (the pane starts 160 px and a handle into the list) to the gap
        before the Parameters column."""
        if not hasattr(self, "first_row"):
            return None
        run = s.ink_run(self.first_row[0], self.first_row[1], self.right_pane)
        return run[1] - run[0] if run else None

    def assert_kept_file(self, width, height, maximized):
        text = "size %d %d\nmaximized %s\n" % (width, height, "yes" if maximized else "no")
        path = self.state_file()
        if not wait_for(lambda: os.path.exists(path) and read_bytes(path).decode().endswith(text), 60):
            self.fail("the state file holds %r, not %r" % (
                read_bytes(path) if os.path.exists(path) else None, text))
        info = os.lstat(path)
        self.assertTrue(stat.S_ISREG(info.st_mode))
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)
        self.assertEqual([n for n in os.listdir(os.path.dirname(path)) if n != "main-window"], [],
                         "a temporary file was left beside it")

    def close(self, window):
        self.desktop.key(window, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class Resizing(ResizeCase):
    def setUp(self):
        super().setUp()
        # No parameters beside the long command: its text ends a column's width
        # before the next text.
        self.table = make_table([event("Backup", LONG_COMMAND, 23, 30),
                                 event("Report", "/usr/bin/printf", 18, 0, days=" NYYYYYN", params="done")])
        self.write_cfg(self.table)

    def locate(self, s):
        """Where the first row and the right pane stand in the window: below the
        menu bar and the titles, right of the left pane; the list's top-left corner
        stays where it is as the window grows."""
        cyan_box = s.box(cyan)
        self.assertIsNotNone(cyan_box, "no Add Event button in the screenshot")
        # The first row is the first line of text under the titles, whose text the
        # list's top holds; found as the second band of dark rows inside the list.
        bands, inside = [], False
        for y in range(0, s.list_bottom()):
            dark = any(max(p) < 110 for p in s.rows[y][180:s.width - 10])
            if dark and not inside:
                bands.append([y, y])
            if dark:
                bands[-1][1] = y
            inside = dark
        self.assertGreaterEqual(len(bands), 3, "no titles and rows in the list: %r" % bands)
        self.first_row = (bands[1][0], bands[1][1] + 1)
        self.right_pane = 175

    def test_list_takes_the_room(self):
        main = self.start()
        small_size = self.geometry(main)
        small = self.shot(main)
        self.locate(small)
        small = self.shot(main)
        button = small.box(cyan)
        small_ink = self.program_ink(small)

        # Never smaller than it opened: the window manager is told so, and a maximum
        # no longer holds it at that size.
        hints = subprocess.run(["xprop", "-id", main, "WM_NORMAL_HINTS"], env=self.desktop.env,
                               capture_output=True, text=True, timeout=30).stdout
        self.assertIn("program specified minimum size: %d by %d" % small_size, hints)
        self.assertNotIn("maximum size", hints)

        width, height = 1100, 600
        self.resize(main, width, height)
        # The columns are fitted to the new width after the list has been painted at
        # it: the shot waits for the long command to show whole.
        grown = self.shot(main, lambda s: s.height == height and s.list_bottom() is not None and
                          height - s.list_bottom() == small.height - small.list_bottom() and
                          (self.program_ink(s) or 0) > small_ink + 300)
        # The rows below the list keep their places at the bottom and their order
        # across; the list takes every pixel the window gained.
        moved = grown.box(cyan)
        self.assertEqual(moved[0], button[0], "the button moved sideways")
        self.assertEqual(height - moved[1], small.height - button[1], "the button is not as far from the bottom")
        self.assertEqual(grown.list_width() - small.list_width(), width - small.width)
        # The long command is whole now: its text no longer grows with the room.
        wide_ink = self.program_ink(grown)
        self.assertGreater(wide_ink, small_ink + 300, "the Program column did not widen")
        self.assert_kept_file(width, height, False)
        if SHOT_DIR:
            self.desktop.screenshot(main, os.path.join(SHOT_DIR, "resized-window.png"))

        self.set_maximized(main, True)
        self.assertTrue(wait_for(lambda: self.maximized(main), 60), self.wm_state(main))
        # Laid out again at the new size, which a busy program does after the frame has grown.
        full = self.shot(main, lambda s: s.width > width and s.height > height and s.list_bottom() is not None and
                         s.height - s.list_bottom() == small.height - small.list_bottom())
        self.assertEqual(full.height - full.box(cyan)[1], small.height - button[1])
        self.assertEqual(self.program_ink(full), wide_ink, "the command was cut short at 1100 pixels")
        self.assert_kept_file(width, height, True)

        # The next start opens maximized, and restores to the size the user gave it.
        self.close(main)
        self.assertEqual(read_bytes(self.cfg), self.table, "the window's size went into the table")
        main = self.start()
        self.assertTrue(wait_for(lambda: self.maximized(main), 60), self.wm_state(main))
        self.set_maximized(main, False)
        self.assertTrue(wait_for(lambda: self.geometry(main) == (width, height), 60), self.geometry(main))
        self.assert_kept_file(width, height, False)
        self.close(main)

        main = self.start()
        self.assertEqual(self.geometry(main), (width, height))
        self.assertFalse(self.maximized(main))
        self.close(main)

    def test_icon_view_takes_the_room(self):
        main = self.start()
        self.desktop.key(main, "alt+v", "i")
        small = self.shot(main)
        self.resize(main, 1000, 560)
        grown = self.shot(main, lambda s: s.height == 560 and s.list_bottom() is not None and
                          560 - s.list_bottom() == small.height - small.list_bottom())
        self.assertEqual(grown.list_width() - small.list_width(), 1000 - small.width)
        self.assertEqual(560 - grown.box(cyan)[1], small.height - small.box(cyan)[1])
        self.close(main)


class KeptSize(ResizeCase):
    def setUp(self):
        super().setUp()
        self.write_cfg(make_table([event("Backup", "true", 23, 30)]))

    def default_size(self):
        main = self.start()
        size = self.geometry(main)
        self.close(main)
        self.assertFalse(os.path.exists(self.state_file()), "a size nobody gave was written")
        return size

    def test_garbled_or_missing_file_gives_the_default_size(self):
        default = self.default_size()
        for text in (b"size 1000\n", b"size many 600\nmaximized yes\n", b"\x00\xff garbage", b"size 0 0\n",
                     b"size 1000 600 800\n", b"maximized yes\n"):
            with self.subTest(text=text):
                self.write_state(text)
                main = self.start()
                self.assertEqual(self.geometry(main), default)
                self.assertFalse(self.maximized(main))
                self.close(main)
                # Left as it was: no resize was made.
                self.assertEqual(read_bytes(self.state_file()), text)

    def test_larger_than_the_screen_is_clamped(self):
        self.write_state(b"size 9000 7000\nmaximized no\n")
        main = self.start()
        width, height = self.geometry(main)
        self.assertLessEqual(width, 1280)
        self.assertLessEqual(height, 1024)
        self.assertGreater(width, 1000, "the kept size was not used at all")
        self.close(main)

    def test_state_home_is_followed_and_other_users_links_are_not(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to make a link of another user")
        state = os.path.join(self.aux, "state")
        os.makedirs(os.path.join(state, "tavorine"), mode=0o700)
        elsewhere = os.path.join(self.aux, "elsewhere")
        with open(elsewhere, "w") as f:
            f.write("size 1000 600\nmaximized no\n")
        link = os.path.join(state, "tavorine", "main-window")
        os.symlink(elsewhere, link)
        os.lchown(link, 65534, 65534)
        main = self.start(env={"XDG_STATE_HOME": state})
        default = self.geometry(main)
        self.assertLess(default[0], 1000, "another user's link was followed")
        self.close(main)
        os.unlink(link)
        with open(link, "w") as f:
            f.write("size 1000 600\nmaximized no\n")
        main = self.start(env={"XDG_STATE_HOME": state})
        self.assertEqual(self.geometry(main), (1000, 600))
        self.close(main)


class HiddenAtStart(ResizeCase):
    tray = True

    def test_hidden_at_start_shows_at_the_kept_size(self):
        self.write_cfg(make_table([event("Backup", "true", 23, 30)], start_minimized=1))
        self.write_state(b"size 1000 560\nmaximized no\n")
        self.launch(env=self.clock_at(CLOCK))
        icon = wait_for(self.tray_icon, 60)
        self.assertIsNotNone(icon, "no tray icon")
        _, x, y, width, height = icon
        self.desktop.xdotool("mousemove", "--sync", str(x + width // 2), str(y + height // 2))
        self.desktop.xdotool("click", "1")
        main = self.main_window()
        self.assertTrue(wait_for(lambda: self.geometry(main) == (1000, 560), 60), self.geometry(main))
        self.close(main)


if __name__ == "__main__":
    unittest.main(verbosity=2)
