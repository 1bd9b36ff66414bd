#!/usr/bin/env python3
"""End-to-end cases of what happens to a start: the terminal that stays open on a
failure, the fallback when a terminal cannot open a window, TAVORINE.LOG, the
"Run ~log" box, tavorine --log and the desktop notification of a failure.

Each case runs the real program under Xvfb and openbox, with a session bus of its
own on which a small listener plays the notification service and records what it
is asked to show.

Run one case:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/runlog_e2e.py RunLog.test_x
"""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
from e2e import TITLE, TavorineCase, event, make_table, wait_for  # noqa: E402

NAME = "Zürich 日本"
# The listener needs the distribution's python3-dbus and python3-gi, which only the
# system's own interpreter sees.
LISTENER_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# Plays org.freedesktop.Notifications on the bus it is given and appends each
# Notify call to a file as one JSON line.
LISTENER = r"""
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

out = sys.argv[1]
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()

class Service(dbus.service.Object):
    count = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        Service.count += 1
        with open(out, "a", encoding="utf-8") as f:
            f.write(json.dumps({"app": str(app), "summary": str(summary), "body": str(body)}) + "\n")
        return dbus.UInt32(Service.count)

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("listener", "tests", "1", "1.2")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="u", out_signature="")
    def CloseNotification(self, id):
        pass

name = dbus.service.BusName("org.freedesktop.Notifications", bus)
Service(bus, "/org/freedesktop/Notifications")
with open(out + ".ready", "w") as f:
    f.write("ready\n")
GLib.MainLoop().run()
"""


class RunLog(TavorineCase):
    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.dir, "TAVORINE.LOG")
        self.notes = os.path.join(self.dir, "notifications")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
        self.assertTrue(address, "no session bus")
        self.desktop.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # Titles and typed text are UTF-8, as on every desktop.
        self.desktop.env["LANG"] = "C.UTF-8"
        self.desktop.env["LC_ALL"] = "C.UTF-8"
        self.listener = subprocess.Popen([LISTENER_PYTHON, "-c", LISTENER, self.notes], env=self.desktop.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: os.path.exists(self.notes + ".ready"), 30), "the listener did not start")
        # The program's PATH: the terminals each case puts there, and sleep.
        self.bin = os.path.join(self.dir, "bin")
        os.makedirs(self.bin)
        os.symlink(shutil.which("sleep"), os.path.join(self.bin, "sleep"))

    def tearDown(self):
        for proc in (self.listener, self.bus):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        self.bus.stdout.close()
        super().tearDown()

    # ---- helpers ---------------------------------------------------------------

    def terminal(self, name, target):
        """Puts a terminal named `name` on the program's PATH, running `target`."""
        os.symlink(target, os.path.join(self.bin, name))

    def fake_terminal(self, name, script):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)

    def start_with_event(self, program):
        """An event due now, and the program started with only our bin on PATH."""
        now = datetime.datetime.now()
        self.write_cfg(make_table([event(NAME, program, now.hour, now.minute)]))
        self.launch(env={"PATH": self.bin})
        return self.main_window()

    def log_fields(self):
        """Each line of the run log, split at its tabs."""
        return [line.split("\t") for line in self.log_lines(self.log)]

    def wait_for_log(self, outcome, timeout=60):
        """The fields of the first log line whose outcome starts with `outcome`."""
        def find():
            for fields in self.log_fields():
                if len(fields) == 4 and fields[2].startswith(outcome):
                    return fields
            return None
        found = wait_for(find, timeout)
        self.assertIsNotNone(found, "no %r line in the log: %r" % (outcome, self.log_fields()))
        return found

    def notifications(self):
        if not os.path.exists(self.notes):
            return []
        with open(self.notes, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def window_exists(self, name):
        return self.desktop.search("--name", "^%s$" % name) is not None

    def check_times(self, fields):
        stamp = datetime.datetime.strptime(fields[0], "%Y-%m-%d %H:%M:%S")
        self.assertLess(abs((datetime.datetime.now() - stamp).total_seconds()), 180, fields)

    # ---- cases -----------------------------------------------------------------

    def test_failed_command_keeps_its_terminal_until_enter(self):
        xterm = shutil.which("xterm")
        if not xterm:
            self.skipTest("xterm is not installed")
        self.terminal("xterm", xterm)
        command = "echo %s; exit 3" % NAME
        self.start_with_event(command)
        started = self.wait_for_log("started")
        self.assertEqual(started[1:], [NAME, "started in xterm", command])
        terminal = self.desktop.window(NAME, 30)
        self.assertIsNotNone(terminal, "no terminal window titled with the event's name")
        ended = self.wait_for_log("exit status")
        self.assertEqual(ended[1:], [NAME, "exit status 3", command])
        self.check_times(ended)

        note = wait_for(self.notifications, 30)
        self.assertTrue(note, "no notification")
        self.assertEqual(len(note), 1, note)
        self.assertIn(NAME, note[0]["summary"])
        self.assertIn("failed: exit status 3", note[0]["body"])

        # The window waits for Enter: still there well after the status was written.
        time.sleep(3)
        self.assertTrue(self.window_exists(NAME), "the terminal closed without Enter")
        self.desktop.key(terminal, "Return")
        self.assertTrue(wait_for(lambda: not self.window_exists(NAME), 30), "Enter did not close the terminal")

    def test_successful_command_closes_its_terminal(self):
        xterm = shutil.which("xterm")
        if not xterm:
            self.skipTest("xterm is not installed")
        self.terminal("xterm", xterm)
        command = "sleep 3"
        self.start_with_event(command)
        self.assertIsNotNone(self.desktop.window(NAME, 60), "no terminal window")
        ended = self.wait_for_log("exit status")
        self.assertEqual(ended[1:], [NAME, "exit status 0", command])
        self.assertTrue(wait_for(lambda: not self.window_exists(NAME), 30), "the terminal stayed open")
        self.assertEqual(self.notifications(), [], "a success is not notified")

    def test_without_a_terminal_the_status_is_logged_and_printed(self):
        command = "exit 4"
        self.start_with_event(command)
        self.assertEqual(self.wait_for_log("started")[1:], [NAME, "started without a terminal", command])
        self.assertEqual(self.wait_for_log("exit status")[1:], [NAME, "exit status 4", command])
        note = wait_for(self.notifications, 30)
        self.assertTrue(note, "no notification")
        self.assertIn(NAME, note[0]["summary"])
        self.assertIn("status 4", note[0]["body"])
        # tavorine --log needs no display and prints the same lines.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([self.program, "--log"], env=env, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.log, "rb") as f:
            self.assertEqual(result.stdout, f.read())

    def test_terminal_that_cannot_open_a_window_hands_over_to_xterm(self):
        xterm = shutil.which("xterm")
        if not xterm:
            self.skipTest("xterm is not installed")
        # As a terminal that needs a session bus that is not there: gone at once.
        self.fake_terminal("x-terminal-emulator", "echo 'no session bus' >&2\nexit 1\n")
        self.terminal("xterm", xterm)
        marker = os.path.join(self.dir, "ran")
        command = "echo %s > %s; sleep 3" % (NAME, marker)
        self.start_with_event(command)
        failed = self.wait_for_log("terminal failed")
        self.assertEqual(failed[1:], [NAME, "terminal failed: x-terminal-emulator exited with status 1 before the "
                                            "command started; trying xterm", command])
        self.assertEqual(self.wait_for_log("started")[1:], [NAME, "started in xterm", command])
        self.assertIsNotNone(self.desktop.window(NAME, 30), "no xterm window")
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 30))
        with open(marker, encoding="utf-8") as f:
            self.assertEqual(f.read(), NAME + "\n")
        self.assertEqual(self.wait_for_log("exit status")[2], "exit status 0")
        self.assertEqual(self.notifications(), [])

    def test_no_terminal_opens_a_window(self):
        self.fake_terminal("x-terminal-emulator", "exit 1\n")
        self.fake_terminal("xterm", "exit 2\n")
        self.start_with_event("true")
        failed = self.wait_for_log("not started")
        self.assertEqual(failed[2], "not started: xterm exited with status 2 before the command started; "
                                    "no terminal opened a window")
        note = wait_for(self.notifications, 30)
        self.assertTrue(note, "no notification")
        self.assertIn(NAME, note[0]["summary"])
        self.assertIn("no terminal opened a window", note[0]["body"])

    # ---- one start, one terminal -------------------------------------------------

    def recording_terminal(self, name, target, record):
        """A terminal named `name` that leaves the status directory it was given in
        `record`, then is `target` with the same arguments."""
        # Its 9th argument is the directory: -T title -e /bin/sh -c script tavorine-run command dir.
        self.fake_terminal(name, 'printf %%s "$9" > %s\nexec %s "$@"\n' % (record, target))

    def starts(self, marker):
        if not os.path.exists(marker):
            return []
        with open(marker, encoding="utf-8") as f:
            return f.read().split()

    def test_slow_terminal_and_its_fallback_run_the_command_once(self):
        """x-terminal-emulator ends with 0 at once and runs its command 12 s later,
        after the grace: xterm, tried next, runs it; the late one finds it claimed."""
        xterm = shutil.which("xterm")
        if not xterm:
            self.skipTest("xterm is not installed")
        late = os.path.join(self.dir, "late")
        self.fake_terminal("x-terminal-emulator",
                           'while [ $# -gt 0 ] && [ "$1" != -e ]; do shift; done\nshift\n'
                           '( sleep 12; "$@" < /dev/null > /dev/null 2>&1; echo $? > %s ) &\nexit 0\n' % late)
        self.terminal("xterm", xterm)
        marker = os.path.join(self.dir, "ran")
        command = "echo once >> %s; sleep 2" % marker
        self.start_with_event(command)
        self.assertEqual(self.wait_for_log("terminal failed")[2],
                         "terminal failed: x-terminal-emulator ended before the command started; trying xterm")
        self.assertEqual(self.wait_for_log("started")[1:], [NAME, "started in xterm", command])
        self.assertTrue(wait_for(lambda: os.path.exists(late), 90), "the slow terminal never ran its part")
        self.wait_for_log("exit status")
        self.assertEqual(self.starts(marker), ["once"])
        self.assertEqual([f[2] for f in self.log_fields()],
                         ["terminal failed: x-terminal-emulator ended before the command started; trying xterm",
                          "started in xterm", "exit status 0"])

    def test_status_directory_removed_while_running_is_made_again(self):
        """Without XDG_RUNTIME_DIR the status directory is in /tmp, where a cleaner
        may remove it: the next event still runs once, in the first terminal."""
        xterm = shutil.which("xterm")
        if not xterm:
            self.skipTest("xterm is not installed")
        record = os.path.join(self.dir, "statusdir")
        self.recording_terminal("x-terminal-emulator", xterm, record)
        self.terminal("xterm", xterm)
        marker = os.path.join(self.dir, "ran")
        start = datetime.datetime.now().replace(hour=10, minute=0, second=40, microsecond=0)
        self.write_cfg(make_table([event("first", "echo first >> %s" % marker, 10, 1),
                                   event("second", "echo second >> %s" % marker, 10, 2)]))
        self.desktop.env.pop("XDG_RUNTIME_DIR", None)
        self.launch(env=self.clock_at("@%s" % start.strftime("%Y-%m-%d %H:%M:%S"), PATH=self.bin))
        self.main_window()
        self.assertEqual(self.wait_for_log("exit status", 120)[1], "first")
        with open(record) as f:
            status_dir = f.read()
        self.assertTrue(status_dir.startswith("/tmp/tavorine-"), status_dir)
        shutil.rmtree(status_dir)
        self.assertTrue(wait_for(lambda: len([f for f in self.log_fields() if f[1] == "second"]) >= 2, 120),
                        self.log_fields())
        self.assertEqual([f[1:3] for f in self.log_fields()],
                         [["first", "started in x-terminal-emulator"], ["first", "exit status 0"],
                          ["second", "started in x-terminal-emulator"], ["second", "exit status 0"]])
        self.assertEqual(self.starts(marker), ["first", "second"])
        st = os.lstat(status_dir)
        self.assertEqual(st.st_mode & 0o777, 0o700)
        self.assertEqual(st.st_uid, os.geteuid())

    def test_terminal_that_hangs_is_logged_and_notified_and_not_replaced(self):
        xterm = shutil.which("xterm")
        if not xterm:
            self.skipTest("xterm is not installed")
        self.fake_terminal("x-terminal-emulator", "exec sleep 300\n")
        self.terminal("xterm", xterm)
        marker = os.path.join(self.dir, "ran")
        command = "echo once >> %s" % marker
        self.start_with_event(command)
        stalled = self.wait_for_log("terminal did not start the command", 120)
        self.assertEqual(stalled[1:], [NAME, "terminal did not start the command: x-terminal-emulator neither "
                                             "started it nor ended within 30 s; no other terminal is tried", command])
        note = wait_for(self.notifications, 30)
        self.assertTrue(note, "no notification")
        self.assertIn(NAME, note[0]["summary"])
        self.assertIn("terminal did not start the command", note[0]["body"])
        # Nothing else gets the start: no xterm window, no run, no other line.
        self.assertFalse(wait_for(lambda: self.window_exists(NAME) or os.path.exists(marker), 15))
        self.assertEqual(len(self.log_fields()), 1, self.log_fields())

    def test_control_characters_and_markup_are_shown_as_text(self):
        """The name and command hold C1 controls (CSI as a lone byte, OSC as UTF-8)
        and markup: the log, --log and the notification show them inert."""
        name = "C1@x\u009d0;t"
        command = "exit 3 # \u009b2J@ <a href=x>&"
        now = datetime.datetime.now()
        image = make_table([event(name, command, now.hour, now.minute)])
        # A lone 0x9B where each "@" is; the lengths stay.
        for text in (name, command):
            image = image.replace(text.encode(), text.encode().replace(b"@", b"\x9b"))
        self.write_cfg(image)
        self.launch(env={"PATH": self.bin})
        self.main_window()
        shown_name = "C1\\x9Bx\\xC2\\x9D0;t"
        shown_command = "exit 3 # \\xC2\\x9B2J\\x9B <a href=x>&"
        self.assertEqual(self.wait_for_log("exit status")[1:], [shown_name, "exit status 3", shown_command])
        with open(self.log, "rb") as f:
            raw = f.read()
        for byte in (b"\x9b", b"\x9d", b"\x1b"):
            self.assertNotIn(byte, raw)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([self.program, "--log"], env=env, capture_output=True, timeout=30)
        self.assertEqual(result.stdout, raw)
        listed = subprocess.run([self.program, "--list"], env=env, capture_output=True, timeout=30)
        self.assertIn(b"\\x9Bx\\xC2\\x9D0;t", listed.stdout)
        self.assertNotIn(b"\x9b", listed.stdout)
        note = wait_for(self.notifications, 30)
        self.assertTrue(note, "no notification")
        self.assertIn(shown_name, note[0]["summary"])
        self.assertIn("exit 3 # \\xC2\\x9B2J\\x9B &lt;a href=x&gt;&amp;", note[0]["body"])
        # --log of a planted file: the escape sequences are printed as text.
        with open(self.log, "ab") as f:
            f.write(b"2026-12-22 10:40:04\t\x1b]0;owned\x07\texit status 0\t\x9b2J\xc2\x9d8;;x\x1b\\\n")
        result = subprocess.run([self.program, "--log"], env=env, capture_output=True, timeout=30)
        self.assertTrue(result.stdout.endswith(b"2026-12-22 10:40:04\t\\x1B]0;owned\\x07\texit status 0\t"
                                               b"\\x9B2J\\xC2\\x9D8;;x\\x1B\\\n"), result.stdout)

    def test_run_log_window_says_statuses_in_words_and_never_wraps(self):
        """Commands that are not found, not executable and killed are logged,
        notified and shown in the run log window in words; the window lists the
        entries oldest first, keeps a long command on one line, is one window that
        shows the latest entries when chosen again, and closes with
        Escape and with the window manager's close."""
        if not shutil.which("xclip"):
            self.skipTest("xclip is not installed")
        plain = os.path.join(self.dir, "not-executable")
        with open(plain, "w") as f:
            f.write("echo never\n")
        os.chmod(plain, 0o644)
        now = datetime.datetime.now()
        if now.second > 50:  # all four due within the same minute
            wait_for(lambda: datetime.datetime.now().second < 5, 15)
            now = datetime.datetime.now()
        ends = {"Missing": ("no-such-command-of-tavorine", "command not found (127)"),
                "Plain": (plain, "not executable (126)"),
                "Killed": ("kill -KILL $$", "killed by SIGKILL (137)"),
                "Fine": ("exit 5", "exit status 5")}
        self.write_cfg(make_table([event(name, command, now.hour, now.minute)
                                   for name, (command, _) in ends.items()]))
        self.launch(env={"PATH": self.bin})
        main = self.main_window()
        for name, (command, words) in ends.items():
            self.assertEqual(self.wait_for_log(words)[1:], [name, words, command])
        notes = wait_for(lambda: (lambda n: n if len(n) == 4 else None)(self.notifications()), 30)
        self.assertIsNotNone(notes, "not four notifications: %r" % self.notifications())
        bodies = {note["summary"]: note["body"] for note in notes}
        for name, (_, words) in ends.items():
            body = [b for summary, b in bodies.items() if name in summary]
            self.assertEqual(len(body), 1, bodies)
            self.assertIn("The command failed: %s." % words, body[0])

        # A command far wider than the window, as the last entry.
        long_line = "2026-12-22 10:40:04\tLong\texit status 0\techo " + "y" * 400 + " END"
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(long_line + "\n")
        window = self.open_run_log_window(main)
        text = self.copy(window, "ctrl+a", "ctrl+c")
        rows = text.split("\n")
        self.assertEqual(len(rows), 9, text)
        logged = self.log_fields()
        self.assertEqual([r.split()[2] for r in rows], [fields[1] for fields in logged], text)
        for name, (command, words) in ends.items():
            ended = [r for r in rows if r.split()[2] == name and words in r]
            self.assertEqual(len(ended), 1, text)
            self.assertTrue(ended[0].endswith("  " + command), ended[0])
        # The columns line up: each field starts where the one above starts.
        starts = {r.index(r.split()[3]) for r in rows[:8]}
        self.assertEqual(len(starts), 1, text)
        # Shift+Home from the end selects back to the start of the line as shown: the
        # whole entry when the field does not wrap, only its last part when it does.
        last = self.copy(window, "ctrl+End", "shift+Home", "ctrl+c")
        name_width = max(len(fields[1]) for fields in logged)
        outcome_width = max(len(fields[2]) for fields in logged)
        shown = "2026-12-22 10:40:04  %s  %s  %s" % ("Long".ljust(name_width), "exit status 0".ljust(outcome_width),
                                                     long_line.split("\t")[3])
        self.assertEqual(last, shown, "the long command was wrapped")
        self.assertIn("\n" + last, text)
        if os.environ.get("TAVORINE_SCREENSHOTS"):
            self.desktop.xdotool("key", "--clearmodifiers", "ctrl+Home")
            self.desktop.screenshot(window, os.path.join(os.environ["TAVORINE_SCREENSHOTS"], "run-log-window.png"))

        # Chosen again: the same window, forward, with the entry written since.
        with open(self.log, "a", encoding="utf-8") as f:
            f.write("2026-12-22 10:41:00\tAfter\texit status 0\tafter\n")
        # Owned by the main window, it stays over it: moved off its menu bar first.
        self.desktop.xdotool("windowmove", "--sync", window, "0", "640", check=False)
        self.desktop.activate(main)
        again = self.open_run_log_window(main)
        self.assertEqual(again, window)
        self.assertEqual(len(self.desktop.xdotool("search", "--onlyvisible", "--name", "^Run log$").split()), 1)
        latest = self.copy(window, "ctrl+a", "ctrl+c")
        self.assertRegex(latest, r"\n2026-12-22 10:41:00  After +exit status 0 +after$")
        self.desktop.key(window, "Escape")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Run log"), 30), "Escape left the window open")

        # The window manager's close (openbox's Alt+F4) closes it too; the program goes on.
        window = self.open_run_log_window(main)
        self.desktop.key(window, "alt+F4")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Run log"), 30), "the close left the window open")
        self.assertIsNone(self.proc.poll())
        self.assertTrue(self.desktop.visible(TITLE))
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def copy(self, window, *keys):
        """What the keys select in the window and copy to the clipboard, as a user
        would; each copy of a case differs from the one before."""
        before = getattr(self, "last_copy", None)

        def copied():
            self.desktop.key(window, *keys)
            result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.desktop.env,
                                    capture_output=True, timeout=10)
            text = result.stdout.decode("utf-8", "replace")
            return text if text and text != before else None
        text = wait_for(copied, 30, interval=0.5)
        self.assertTrue(text, "nothing new could be copied from the run log window")
        self.last_copy = text
        return text

    def open_run_log_window(self, main):
        """Chooses "Run ~log" in "E~vents"; the window that shows."""
        # "~View" and "E~vents" share their letter, so Alt+V opens either: the menu
        # is opened with the mouse on its title, second in the menu bar.
        self.desktop.activate(main)
        self.desktop.xdotool("mousemove", "--window", main, "75", "8")
        self.desktop.xdotool("click", "1")
        time.sleep(0.5)
        self.desktop.xdotool("key", "l")
        window = self.desktop.window("Run log", 60)
        self.assertIsNotNone(window, "no \"Run log\" window" + self.program_state())
        self.assertTrue(wait_for(lambda: self.desktop.xdotool("getactivewindow", check=False) == window, 30),
                        "the run log window was not brought forward")
        return window


class Terminals(RunLog):
    """Each terminal the README names, where installed, runs the command byte for
    byte, reports its status, waits for Enter and closes on it. All start at once,
    one program each, so that one tick covers them."""

    # (label, name on PATH, the real program, what it runs from PATH itself). The
    # PATH holds nothing else, so no other terminal can stand in for one that fails.
    KINDS = [
        ("xterm", "xterm", "/usr/bin/xterm", []),
        ("lxterm", "x-terminal-emulator", "/usr/bin/lxterm", ["locale", "which", "uxterm", "xterm", "koi8rxterm"]),
        ("xfce4-terminal", "xfce4-terminal", "/usr/bin/xfce4-terminal", []),
        ("xfce4-terminal as x-terminal-emulator", "x-terminal-emulator", "/usr/bin/xfce4-terminal.wrapper",
         ["perl", "xfce4-terminal"]),
        ("lxterminal", "x-terminal-emulator", "/usr/bin/lxterminal", []),
        ("urxvt", "urxvt", "/usr/bin/urxvt", []),
    ]

    def press_until_closed(self, window, title, timeout=90):
        """Presses Enter in the window until it closes. Another terminal mapping its
        window at that moment may take the focus and the key; a second Enter in one
        that already read its line does nothing."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.desktop.activate(window)
            if not wait_for(lambda: self.desktop.xdotool("getactivewindow", check=False) == str(int(window)), 5):
                continue
            self.desktop.xdotool("key", "--clearmodifiers", "Return")
            if wait_for(lambda: not self.window_exists(title), 5):
                return True
        return False

    def start_in_each_terminal(self, prefix, title_of, command_of, tools=()):
        """One program of its own for each installed terminal of KINDS, with only
        that terminal (and what it needs) on its PATH and one event due now, titled
        title_of(n) and running command_of(out). Returns (label, name, title, home,
        out, command, proc) for each."""
        kinds = [k for k in self.KINDS if os.path.exists(k[2]) and all(shutil.which(t) for t in k[3])]
        if not kinds:
            self.skipTest("no terminal installed")
        now = datetime.datetime.now()
        runs = []
        for n, (label, name, target, needs) in enumerate(kinds):
            home = os.path.join(self.dir, "%s%d" % (prefix, n))
            os.makedirs(os.path.join(home, "bin"))
            shutil.copy2(self.program, home)
            os.symlink(target, os.path.join(home, "bin", name))
            for tool in [*needs, *tools]:
                if shutil.which(tool):
                    os.symlink(shutil.which(tool), os.path.join(home, "bin", tool))
            title, out = title_of(n), os.path.join(home, "out")
            command = command_of(out)
            with open(os.path.join(home, "TAVORINE.CFG"), "wb") as f:
                f.write(make_table([event(title, command, now.hour, now.minute)]))
            env = dict(self.desktop.env, PATH=os.path.join(home, "bin"))
            proc = subprocess.Popen([os.path.join(home, "tavorine")], env=env, cwd="/",
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            runs.append((label, name, title, home, out, command, proc))
        return runs

    def test_each_installed_terminal(self):
        runs = self.start_in_each_terminal(
            "t", lambda n: "%s %d" % (NAME, n),
            lambda out: "printf '%%s|' \"a  b\" 'c\"d' '$HOME' '%s' > %s; exit 3" % (NAME, out))
        try:
            # Every window first, then the keys: a terminal that maps its window
            # later would take the focus, and the Enter meant for another one.
            windows = {}
            for label, name, title, home, out, command, proc in runs:
                with self.subTest(label):
                    self.log = os.path.join(home, "TAVORINE.LOG")
                    self.assertEqual(self.wait_for_log("exit status")[1:], [title, "exit status 3", command])
                    self.assertEqual([f[2] for f in self.log_fields()], ["started in " + name, "exit status 3"])
                    with open(out, encoding="utf-8") as f:
                        self.assertEqual(f.read(), 'a  b|c"d|$HOME|%s|' % NAME)
                    windows[label] = self.desktop.window(title, 90)
                    self.assertIsNotNone(windows[label], "no window titled %r" % title)
            for label, name, title, home, out, command, proc in runs:
                if windows.get(label):
                    with self.subTest(label):
                        self.assertTrue(self.press_until_closed(windows[label], title), "Enter did not close it")
        finally:
            for run in runs:
                run[-1].kill()
                run[-1].wait()

    def test_event_named_help_is_the_title_in_each_installed_terminal(self):
        """An event named "--help" reaches each terminal as its title, never as an
        option: every one opens a window of that title and runs the command."""
        # The window stays until every terminal has shown its own.
        runs = self.start_in_each_terminal("h", lambda n: "--help", lambda out: "echo ran >> %s; sleep 40" % out,
                                           tools=["sleep"])
        try:
            for label, name, title, home, out, command, proc in runs:
                with self.subTest(label):
                    self.log = os.path.join(home, "TAVORINE.LOG")
                    self.assertEqual(self.wait_for_log("started")[1:3], ["--help", "started in " + name])
                    self.assertTrue(wait_for(lambda: os.path.exists(out), 60), "the command did not run")
            windows = lambda: len((self.desktop.xdotool("search", "--onlyvisible", "--name", "^--help$",
                                                        check=False) or "").split())
            self.assertTrue(wait_for(lambda: windows() == len(runs), 60),
                            "%d windows titled --help for %d terminals" % (windows(), len(runs)))
            for label, name, title, home, out, command, proc in runs:
                with open(out) as f:
                    self.assertEqual(f.read(), "ran\n", label)
        finally:
            for run in runs:
                run[-1].kill()
                run[-1].wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
