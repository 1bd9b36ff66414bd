#!/usr/bin/env python3
"""What a screen reader gets of the real program: each case gives the program a
session bus and an accessibility bus of its own, and reads it through AT-SPI with
a11y_reader.py (python3-pyatspi, run by Debian's python).

Run one:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/a11y_e2e.py ScreenReader.test_main_window_tree
"""
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import TITLE, TavorineCase, event, make_table, wait_for  # noqa: E402

READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "a11y_reader.py")
DEBIAN_PYTHON = "/usr/bin/python3"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

EVENTS = [
    event("Backup", "/bin/true", 23, 30, days=" NYYYYYN", params="--all"),
    event("Mail", "/bin/true", 23, 40, days=" YYYYYYY"),
    event("Gym", "/bin/true", 23, 50, days=" NYNYNYN"),
]


def walk(node):
    yield node
    for child in node["children"]:
        yield from walk(child)


def find(node, role, name=None):
    return [n for n in walk(node) if n["role"] == role and (name is None or n["name"] == name)]


def labelled_by(node):
    return [t for r in node["relations"] if r["type"] == "labelled by" for t in r["targets"]]


class ScreenReaderCase(TavorineCase):
    def setUp(self):
        if not os.path.exists(BUS_LAUNCHER):
            self.skipTest("at-spi2-core is not installed")
        if subprocess.run([DEBIAN_PYTHON, "-c", "import pyatspi"], capture_output=True).returncode != 0:
            self.skipTest("python3-pyatspi is not installed")
        super().setUp()
        self.helpers = []
        # A session bus of the case's own, and the accessibility bus on it.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, env=self.desktop.env)
        self.helpers.append(bus)
        address = bus.stdout.readline().decode().strip()
        self.assertTrue(address, "the session bus did not start")
        self.desktop.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.helpers.append(subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=self.desktop.env,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.desktop.env["QT_ACCESSIBILITY"] = "1"
        self.desktop.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.desktop.env["NO_AT_BRIDGE"] = "0"
        self.heard_path = os.path.join(self.aux, "heard.jsonl")

    def tearDown(self):
        super().tearDown()
        for p in reversed(self.helpers):
            if p.stdout:
                p.stdout.close()
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def start(self, events=EVENTS, env=None):
        self.write_cfg(make_table(events))
        self.launch(env=self.clock_at("@2026-12-21 10:00:00", **(env or {})))
        return self.main_window()

    def read_tree(self):
        result = subprocess.run([DEBIAN_PYTHON, READER, "tree", "tavorine"], env=self.desktop.env,
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0 or not result.stdout.strip():
            return None
        return json.loads(result.stdout)

    def tree_where(self, predicate, what, timeout=60):
        """The program's tree once predicate holds of it."""
        seen = []

        def ready():
            t = self.read_tree()
            seen[:] = [t]
            return t is not None and predicate(t)

        if not wait_for(ready, timeout, interval=0.5):
            self.fail("%s; the reader got: %s" % (what, json.dumps(seen[0])[:3000] if seen else None))
        return seen[0]

    def listen(self):
        self.helpers.append(subprocess.Popen([DEBIAN_PYTHON, READER, "watch", self.heard_path], env=self.desktop.env,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.assertTrue(wait_for(lambda: self.heard(), 60), "the listener did not start")

    def heard(self):
        if not os.path.exists(self.heard_path):
            return []
        with open(self.heard_path) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def focused(self):
        return [(h.get("role"), h.get("name")) for h in self.heard()
                if h["type"] == "object:state-changed:focused" and h["detail1"] == 1]

    def announced(self):
        return [h["name"] for h in self.heard()
                if h.get("role") == "notification" and h["type"] == "object:state-changed:showing" and h["name"]]


class ScreenReader(ScreenReaderCase):
    def test_main_window_tree(self):
        main = self.start()
        tree = self.tree_where(lambda t: find(t, "frame", TITLE) and find(t, "table"), "no frame with the table")
        frame = find(tree, "frame", TITLE)[0]
        self.assertEqual(find(tree, "filler"), [], "nameless fillers are read")

        tables = find(frame, "table")
        self.assertEqual(len(tables), 1, "the list is read more than once")
        table = tables[0]
        self.assertEqual(table["name"], "Events")
        self.assertEqual(table["table"]["column_titles"],
                         ["Name", "Program", "Parameters", "Days", "Time", "Ran", "Last", "Next"])
        self.assertEqual(table["table"]["row_names"], ["Backup", "Mail", "Gym"])
        cells = table["table"]["cells"]
        self.assertEqual([row[0] for row in cells], ["Backup", "Mail", "Gym"])
        self.assertEqual([row[3] for row in cells], ["Monday to Friday", "every day", "Monday, Wednesday and Friday"])
        self.assertEqual(cells[0][1:3], ["/bin/true", "--all"])
        self.assertEqual(cells[0][4], "23:30")
        # The table's children are its cells, nothing twice, no picture cell.
        self.assertEqual([c["role"] for c in table["children"]], ["table cell"] * 24)
        self.assertEqual([c["name"] for c in table["children"]], [name for row in cells for name in row])
        names = [n["name"] for n in walk(frame)]
        for name in ("Backup", "Mail", "Gym"):
            self.assertEqual(names.count(name), 1, name)

        labels = {n["name"] for n in find(frame, "label")}
        self.assertIn("10:00", labels)
        self.assertIn("Events run every 20 s", labels)
        for button in ("Add Event", "Edit Event", "Delete Event"):
            self.assertEqual(len(find(frame, "push button", button)), 1, button)
        self.assertEqual(len(find(frame, "check box", "Start Minimized")), 1)

        # The icon view: one item per event, named by it.
        self.desktop.key(main, "alt+v", "i")
        tree = self.tree_where(lambda t: find(t, "list", "Events"), "no list in the icon view")
        lists = find(find(tree, "frame", TITLE)[0], "list")
        self.assertEqual(len(lists), 1)
        self.assertEqual([(c["role"], c["name"]) for c in lists[0]["children"]],
                         [("list item", "Backup"), ("list item", "Mail"), ("list item", "Gym")])
        self.assertEqual(find(tree, "table"), [])

    def test_editor_fields_named_by_their_labels(self):
        main = self.start()
        self.desktop.key(main, "alt+a")
        self.assertIsNotNone(self.desktop.window("Event Info"), "the editor did not open")
        tree = self.tree_where(lambda t: find(t, "frame", "Event Info"), "no editor frame")
        editor = find(tree, "frame", "Event Info")[0]
        entries = find(editor, "text")
        self.assertEqual([(e["name"], labelled_by(e)) for e in entries],
                         [("Event Name", ["Event Name:"]), ("Program to run", ["Program to run:"]),
                          ("Parameters", ["Parameters:"])])
        spins = find(editor, "spin button")
        self.assertEqual([s["name"] for s in spins],
                         ["Time to run, hour", "Time to run, minute", "Repeat event every \u2026 minutes",
                          "Repeat until, hour", "Repeat until, minute"])
        # The end's hour is named after the "Until:" check box beside it, which is no label to point to.
        self.assertEqual([labelled_by(s) for s in spins], [["Time to run:"], [":"], ["minutes"], [], [":"]])
        for label in ("Event Name:", "Program to run:", "Parameters:", "Time to run:", "minutes"):
            (node,) = find(editor, "label", label)
            self.assertTrue(any(r["type"] == "label for" for r in node["relations"]), label)

    def test_editor_by_keys_says_each_field(self):
        main = self.start()
        self.listen()
        self.desktop.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        expected = [("text", "Event Name"), ("text", "Program to run"), ("text", "Parameters"),
                    ("spin button", "Time to run, hour"), ("spin button", "Time to run, minute"),
                    ("check box", "Every Day"), ("push button", "Save"), ("push button", "Cancel"),
                    ("check box", "Repeat event every:"), ("spin button", "Repeat event every \u2026 minutes")]
        self.assertTrue(wait_for(lambda: self.focused()[-1:] == expected[:1], 60),
                        "the editor's first field was not focused: %s" % self.focused())
        for i in range(1, len(expected)):
            self.desktop.key(editor, "Tab")
            self.assertTrue(wait_for(lambda: self.focused()[-1:] == expected[i:i + 1], 60),
                            "after %d Tabs: %s" % (i, self.focused()[-3:]))
        # The arrows move among the days, each read by its name.
        self.desktop.key(editor, "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Down")
        self.assertTrue(wait_for(lambda: self.focused()[-1:] == [("check box", "Sunday")], 60),
                        "the arrow: %s" % self.focused()[-3:])

    def test_rows_and_changes_are_announced(self):
        # Tea is due at once: its start, every 20 s a tick, is not announced.
        main = self.start(EVENTS + [event("Tea", "/bin/true", 10, 0)],
                          env={"PATH": self.system_path(None)})
        self.listen()
        # The list takes the focus first; a row moved to is read by its name.
        self.desktop.key(main, "Down")
        self.assertTrue(wait_for(lambda: ("table cell", "Mail") in self.focused(), 60),
                        "the row moved to: %s" % self.focused()[-3:])
        self.desktop.key(main, "Down")
        self.assertTrue(wait_for(lambda: self.focused()[-1:] == [("table cell", "Gym")], 60),
                        "the next row: %s" % self.focused()[-3:])

        log = os.path.join(self.dir, "TAVORINE.LOG")
        self.assertTrue(wait_for(lambda: os.path.exists(log) and "Tea" in open(log, errors="replace").read(), 60),
                        "Tea did not start")
        self.add_event(main, "Reading", "/bin/true")
        self.assertTrue(wait_for(lambda: "Event Reading added" in self.announced(), 60),
                        "no word of the new event: %s" % self.heard()[-12:])

        self.open_events_menu(main)
        self.desktop.xdotool("key", "--clearmodifiers", "l")
        self.assertTrue(wait_for(lambda: "Run log opened" in self.announced(), 60),
                        "no word of the run log: %s" % self.announced())
        self.tree_where(lambda t: find(t, "frame", "Run log"), "the run log window is not read as a frame")
        window = self.desktop.window("Run log")
        self.assertIsNotNone(window, "no run log window")
        self.desktop.key(window, "Escape")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Run log"), 30), "Escape left the run log open")

        # Gym is selected; its deletion is confirmed in an alert that reads its text.
        self.assertTrue(self.press_until(main, "alt+d", lambda: self.desktop.visible("Confirmation")),
                        "Alt+D asked nothing")
        tree = self.tree_where(lambda t: find(t, "alert", "Confirmation"), "the confirmation is no alert")
        alert = find(tree, "alert", "Confirmation")[0]
        self.assertIn("Are you sure you want to delete the selected event?", [n["name"] for n in walk(alert)])
        self.answer_box("Confirmation", key="alt+y")
        self.assertTrue(wait_for(lambda: "Event Gym deleted" in self.announced(), 60),
                        "no word of the deletion: %s" % self.announced())
        self.assertEqual(self.announced(), ["Event Reading added", "Run log opened", "Event Gym deleted"])


class FocusMarks(TavorineCase):
    # The style's highlight, in which the list's frame and every focus mark are drawn.
    MARK = bytes((48, 140, 198))

    def marked(self, window):
        """Pixels in the mark's colour in the list's part of the window and in the
        row of buttons along its bottom."""
        path = os.path.join(self.dir, "shot.png")
        self.desktop.screenshot(window, path)
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                              timeout=30).stdout.split()
        data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
        width, height = int(size[0]), int(size[1])

        def count(y0, y1):
            return sum(1 for y in range(y0, y1) for x in range(width)
                       if data[3 * (y * width + x):3 * (y * width + x) + 3] == self.MARK)
        return count(height // 5, height * 3 // 5), count(height * 17 // 20, height)

    def test_the_focused_row_and_button_are_marked(self):
        self.write_cfg(make_table(EVENTS))
        self.launch()
        main = self.main_window()
        self.desktop.activate(main)
        # The list has the focus first: its frame and its row are marked, no button.
        self.assertTrue(wait_for(lambda: self.marked(main)[0] > 0, 60), "the list is not marked")
        on_list = self.marked(main)
        self.assertLess(on_list[1], 20, "a button is marked while the list has the focus")
        self.desktop.key(main, "Tab")
        self.assertTrue(wait_for(lambda: self.marked(main)[1] > 100, 60),
                        "the focused button is not marked: %s, the list had %s" % (self.marked(main), on_list))
        # The list's frame and the row's mark are gone with the focus.
        self.assertGreater(on_list[0], self.marked(main)[0] + 300)

if __name__ == "__main__":
    unittest.main()
