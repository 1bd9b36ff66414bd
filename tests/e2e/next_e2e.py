#!/usr/bin/env python3
"""End-to-end cases of "Next", the tray's tooltip and "~Catch up missed events",
on the real program under Xvfb with openbox (and trayer where a tray matters).

Run one:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/next_e2e.py CatchUp.test_menu_item_by_keyboard
"""
import datetime
import os
import signal
import shutil
import struct
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
from e2e import PROGRAM, TITLE, TavorineCase, event, make_table, read_bytes, read_table, wait_for  # noqa: E402
import cfgimage  # noqa: E402

# Pictures for a person to look at, beside the program under test.
ARTIFACTS = os.path.join(os.path.dirname(os.path.abspath(PROGRAM)), "artifacts")
CATCHUP_OFFSET = 12                      # the first of the header's reserved bytes
RUNDATE_OFFSET = cfgimage.OFFSET["recordReserved"]
NAME = "Zürich 日本"


def with_catch_up(image, flag):
    return image[:CATCHUP_OFFSET] + bytes([flag]) + image[CATCHUP_OFFSET + 1:]


def run_date(image, slot):
    at = cfgimage.HEADER + cfgimage.RECORD * slot + RUNDATE_OFFSET
    return struct.unpack_from("<i", image, at)[0]


def lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().split()


class CatchUp(TavorineCase):
    def test_menu_item_by_keyboard(self):
        before = make_table([event(NAME, "true", 7, 30)])
        self.write_cfg(before)
        self.launch()
        main = self.main_window()
        self.open_events_menu(main)
        self.desktop.xdotool("key", "--clearmodifiers", "c")
        self.assertTrue(wait_for(lambda: read_bytes(self.cfg)[CATCHUP_OFFSET] == 1, 15),
                        "the header byte did not become 1")
        after = read_bytes(self.cfg)
        self.assertEqual(with_catch_up(after, 0), cfgimage.signed(before),
                         "only the option's byte and the signature changed")
        self.assertTrue(wait_for(lambda: not self.popup_menus(), 15), "the menu stayed open")

        self.open_events_menu(main)
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.desktop.screenshot("root", os.path.join(ARTIFACTS, "events-menu-checked.png"))
        self.desktop.xdotool("key", "--clearmodifiers", "c")
        self.assertTrue(wait_for(lambda: read_bytes(self.cfg)[CATCHUP_OFFSET] == 0, 15),
                        "the header byte did not go back to 0")
        self.assertEqual(read_bytes(self.cfg), cfgimage.signed(before))
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def late_start(self, catch_up, start, first=None, later=None):
        """Starts the program at the faked time, ten times as fast; returns once the
        control event (due at the start minute) and the later one have run (or the
        two given in their place)."""
        first, later = first or self.control, later or self.later
        self.launch(env=self.clock_at("@%s x10" % start.strftime("%Y-%m-%d %H:%M:%S"), PATH=self.system_path()))
        self.main_window(30)
        self.assertTrue(wait_for(lambda: lines(first), 40), "the control event did not run")
        # Two faked minutes on: a dozen ticks after the first.
        self.assertTrue(wait_for(lambda: lines(later), 40), "the later event did not run")
        # The program and whatever it started go, so that the next start finds no
        # Tavorine holding the directory.
        children = subprocess.run(["pgrep", "-P", str(self.proc.pid)], capture_output=True, text=True,
                                  timeout=10).stdout.split()
        for pid in children:
            os.kill(int(pid), signal.SIGKILL)
        self.proc.kill()
        self.proc.wait()
        self.assertTrue(wait_for(lambda: not any(os.path.exists("/proc/%s" % pid) for pid in children), 30),
                        "the program outlived its kill")

    def prepare(self, catch_up):
        self.missed = os.path.join(self.dir, "missed")
        self.control = os.path.join(self.dir, "control")
        self.later = os.path.join(self.dir, "later")
        # The last two show that the ticks of a second start the same morning came:
        # the first two ran already, so they do not run again.
        self.again = os.path.join(self.dir, "again")
        self.again_later = os.path.join(self.dir, "again_later")
        image = make_table([event(NAME, "echo run >> %s" % self.missed, 8, 0),
                            event("Control", "echo run >> %s" % self.control, 9, 10),
                            event("Later", "echo run >> %s" % self.later, 9, 12),
                            event("Again", "echo run >> %s" % self.again, 9, 30),
                            event("Again later", "echo run >> %s" % self.again_later, 9, 32)])
        self.write_cfg(cfgimage.signed(image, 1) if catch_up else image)
        return datetime.datetime.now().replace(hour=9, minute=10, second=0, microsecond=0)

    def test_late_start_with_catch_up_starts_the_missed_event_once(self):
        start = self.prepare(True)
        self.late_start(True, start)
        self.assertEqual(lines(self.missed), ["run"], "the missed 08:00 event must start exactly once")
        stored = read_bytes(self.cfg)
        self.assertEqual(stored[CATCHUP_OFFSET], 1)
        self.assertEqual(run_date(stored, 0), int(start.strftime("%Y%m%d")), "its start reached the file")

        # Started again the same morning: it ran today, so not again, nor do the
        # events that ran in the first run.
        self.late_start(True, start.replace(minute=30), self.again, self.again_later)
        self.assertEqual(lines(self.missed), ["run"], "started a second time after a restart")
        self.assertEqual(lines(self.control), ["run"], "the control event started twice in a day")

    def test_late_start_without_catch_up_leaves_the_missed_event(self):
        start = self.prepare(False)
        before = read_bytes(self.cfg)
        self.late_start(False, start)
        self.assertEqual(lines(self.missed), [], "the option is off: nothing missed is started")
        # The starts of the other two recorded their dates, under the signature; the
        # missed event has none, and nothing else changed.
        stored = read_bytes(self.cfg)
        today = int(start.strftime("%Y%m%d"))
        self.assertEqual([run_date(stored, slot) for slot in range(5)], [0, today, today, 0, 0])
        self.assertEqual(stored[CATCHUP_OFFSET], 0, "catch-up stays off")
        self.assertEqual(stored[:cfgimage.HEADER], cfgimage.signed(before)[:cfgimage.HEADER])
        run_state = ("ranFlag", "lastRunMinute", "lastRunText", "recordReserved")
        self.assertEqual([{k: v for k, v in e.items() if k not in run_state} for e in cfgimage.read(stored)["events"]],
                         [{k: v for k, v in e.items() if k not in run_state} for e in cfgimage.read(before)["events"]])


class NextColumn(TavorineCase):
    def test_added_event_shows_its_next_start(self):
        """Adds an event by keyboard with a name beyond ASCII; keeps a picture of the
        details view scrolled to "Next" for the README."""
        self.write_cfg(make_table([event("Backup", "true", 2, 30, days=" NYYYYYN"),
                                   event("Weekly report", "true", 17, 45, days=" NNNNNYN"),
                                   event("Never", "true", 12, 0, days=" NNNNNNN")]))
        self.launch(env={"PATH": self.system_path()})
        main = self.main_window()
        self.add_event(main, NAME, "true")
        self.assertTrue(wait_for(lambda: read_table(self.cfg)["count"] == 4, 15), "the new event was not saved")
        self.assertEqual(read_table(self.cfg)["events"][3]["program"], "true")
        # The right pane scrolled to its last column.
        geometry = dict(line.split("=") for line in
                        self.desktop.xdotool("getwindowgeometry", "--shell", main).splitlines())
        self.desktop.xdotool("mousemove", "--window", main, str(int(geometry["WIDTH"]) - 60), "52")
        self.desktop.xdotool("click", "1")
        self.desktop.key(main, "End")
        time.sleep(0.5)
        os.makedirs(ARTIFACTS, exist_ok=True)
        picture = os.path.join(ARTIFACTS, "details-next.png")
        self.desktop.screenshot(main, picture)
        self.assertTrue(os.path.getsize(picture) > 0)
        self.assertTrue(self.desktop.visible(TITLE), "the title stays the program's")
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class TrayToolTip(TavorineCase):
    tray = True

    def tooltip_window(self):
        """A mapped tooltip window of the program, as the X server lists it."""
        for window in (self.desktop.xdotool("search", "--onlyvisible", "--class", "tavorine", check=False)
                       or "").split():
            result = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], env=self.desktop.env,
                                    capture_output=True, text=True, timeout=10)
            if "_NET_WM_WINDOW_TYPE_TOOLTIP" in result.stdout:
                return window
        return None

    def test_hovering_the_icon_shows_a_tooltip(self):
        now = datetime.datetime.now()
        soon = now + datetime.timedelta(hours=2)
        self.write_cfg(make_table([event(NAME, "true", soon.hour, soon.minute)], start_minimized=1))
        self.launch()
        icon = wait_for(self.tray_icon, 30)
        self.assertIsNotNone(icon, "no tray icon")
        _, x, y, width, height = icon
        moves = iter(range(1000))

        def hovered_tip():
            # The pointer moves a pixel within the icon each time: a busy program may
            # have missed the first move, and a tooltip hidden after its time comes
            # back on the next.
            self.desktop.xdotool("mousemove", "--sync", str(x + width // 2 + next(moves) % 2), str(y + height // 2))
            return self.tooltip_window()
        tip = wait_for(hovered_tip, 60, interval=1)
        self.assertIsNotNone(tip, "no tooltip window mapped over the tray icon")
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.desktop.screenshot("root", os.path.join(ARTIFACTS, "tray-tooltip.png"))
        self.assertFalse(self.desktop.visible(TITLE), "hovering must not show the window")


if __name__ == "__main__":
    unittest.main(verbosity=2)
