#!/usr/bin/env python3
"""The process's life on a real desktop: start-up faults, the end signals, one
Tavorine per directory, and the command line. Every window state is read back from
the X server.

Run one test:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/life_e2e.py Signals.test_each_end_signal
"""
import datetime
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest

sys.dont_write_bytecode = True
from e2e import (PROGRAM, TITLE, TavorineCase, event, make_table, read_bytes, read_table, system_path,  # noqa: E402
                 wait_for)

NAME = "Zürich 日本"


def no_display_env(env):
    env = dict(env)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


class LifeCase(TavorineCase):
    def xprop(self, *args):
        result = subprocess.run(["xprop", *args], env=self.desktop.env, capture_output=True, text=True, timeout=10)
        return result.stdout

    def active_window(self):
        match = re.search(r"window id # (0x[0-9a-f]+)", self.xprop("-root", "_NET_ACTIVE_WINDOW"))
        return int(match.group(1), 16) if match else None

    def wm_state(self, window):
        match = re.search(r"window state: (\w+)", self.xprop("-id", str(window), "WM_STATE"))
        return match.group(1) if match else None

    def is_forward(self, window):
        """Mapped, not iconic, and the window manager's active window."""
        return self.wm_state(window) == "Normal" and self.active_window() == int(window)

    def start_other(self, *args, env=None):
        """A further start of the same installed program; its status and output."""
        return subprocess.run([self.program, *args], cwd="/", env=dict(self.desktop.env, **(env or {})),
                              capture_output=True, timeout=60)

    def second_start_brings_forward(self, *args):
        main = self.main_window() if self.desktop.visible(TITLE) else self.desktop.window(TITLE, visible=False)
        before, mtime = read_bytes(self.cfg), os.stat(self.cfg).st_mtime_ns
        entries = self.directory_entries()
        result = self.start_other(*args)
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        self.assertTrue(wait_for(lambda: self.is_forward(main), 30),
                        "the first window is not forward: WM_STATE %s, active %s, window %s"
                        % (self.wm_state(main), self.active_window(), main))
        self.assertEqual(read_bytes(self.cfg), before)
        self.assertEqual(os.stat(self.cfg).st_mtime_ns, mtime)
        self.assertEqual(self.directory_entries(), entries)
        self.assertIsNone(self.proc.poll(), "the first one ended")
        self.assertEqual(len(subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE], env=self.desktop.env,
                                            capture_output=True, text=True).stdout.split()), 1,
                         "a second main window exists")

    def directory_entries(self):
        return sorted(set(os.listdir(self.dir)) - {"stderr.log"})

    def stderr_text(self):
        return read_bytes(self.stderr_path).decode("utf-8", "replace")


class Signals(LifeCase):
    """SIGTERM, SIGINT and SIGHUP end the program as Exit does: status 0, the file as
    the last save left it, nothing half-written beside it."""

    def test_each_end_signal(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                before = make_table([event(NAME, "true", 7, 30)])
                self.write_cfg(before)
                self.launch()
                main = self.main_window()
                self.desktop.key(main, "alt+m")  # "Start ~Minimized": a save at once
                self.assertTrue(wait_for(lambda: read_table(self.cfg)["startMinimized"] == 1, 15))
                saved = read_bytes(self.cfg)
                self.assertIn("TAVORINE.SCK", os.listdir(self.dir), "the running one does not listen")
                self.proc.send_signal(sig)
                self.assertEqual(self.exit_status(), 0)
                self.assertEqual(read_bytes(self.cfg), saved)
                self.assertEqual(self.directory_entries(), ["TAVORINE.BAK", "TAVORINE.CFG", "tavorine"]
                                 if os.path.exists(self.bak) else ["TAVORINE.CFG", "tavorine"])
                self.assertFalse(self.desktop.visible(TITLE))

    def test_signal_during_a_save_lets_it_complete(self):
        """The save's fsync is held back three seconds (strace injects the delay) and the
        signal comes meanwhile: the save completes, then the program ends with 0."""
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        before = make_table([event(NAME, "true", 7, 30)])
        self.write_cfg(before)
        # Only the main thread, where saves run, is traced, so strace ends with it.
        # LeakSanitizer stops the threads with ptrace to look for leaks, which a
        # traced process does not allow, so in a sanitizer build it would report
        # false leaks here: the leak check stays off under strace.
        asan = os.environ.get("ASAN_OPTIONS", "")
        self.launch(env={"ASAN_OPTIONS": (asan + ":" if asan else "") + "detect_leaks=0"},
                    wrapper=("strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                             "-e", "inject=fsync:delay_enter=3000000"))
        main = self.main_window()
        children = "/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)
        def child():
            with open(children) as f:
                return f.read().split()

        tavorine = int(wait_for(child, 30)[0])
        entries = self.directory_entries()
        self.desktop.xdotool("windowactivate", "--sync", main, check=False)
        self.desktop.xdotool("key", "--clearmodifiers", "alt+m")  # "Start ~Minimized": a save
        # The new image is written beside the file and waits for its fsync.
        self.assertTrue(wait_for(lambda: len(self.directory_entries()) > len(entries), 15, interval=0.05),
                        "no save began")
        os.kill(tavorine, signal.SIGTERM)
        self.assertEqual(self.exit_status(), 0)
        saved = read_bytes(self.cfg)
        self.assertEqual(len(saved), len(before))
        self.assertEqual(read_table(self.cfg)["startMinimized"], 1, "the save did not complete")
        self.assertEqual(saved[:4] + saved[8:], before[:4] + before[8:])
        self.assertEqual(self.directory_entries(), [e for e in entries if e != "TAVORINE.SCK"],
                         "something half-written stayed behind")

    def test_signal_ends_the_start_up_box(self):
        """The box about a missing file runs its own loop before the window exists."""
        self.launch()
        self.assertIsNotNone(self.desktop.window("MISSING .CFG FILE"), "no box about the missing file")
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.exit_status(), 0)
        self.assertFalse(os.path.exists(self.cfg), "nothing was changed, so nothing may be written")

    def test_signal_ends_the_open_editor_without_saving(self):
        before = make_table([event("Morning", "true", 7, 30)])
        self.write_cfg(before)
        self.launch()
        main = self.main_window()
        self.desktop.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        self.desktop.type(editor, NAME)
        self.proc.send_signal(signal.SIGINT)
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(read_bytes(self.cfg), before, "the unsaved form reached the file")
        self.assertFalse(os.path.exists(self.bak))

    def test_signal_during_delete_confirmation_deletes_nothing(self):
        """The quit ends the box's loop; its result is no yes."""
        before = make_table([event(NAME, "true", 7, 30)])
        self.write_cfg(before)
        self.launch()
        main = self.main_window()
        self.desktop.xdotool("mousemove", "--window", main, "60", "52")
        self.desktop.xdotool("click", "1")
        time.sleep(0.3)
        self.desktop.key(main, "alt+d")
        self.assertIsNotNone(self.desktop.window("Confirmation"), "no confirmation box")
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(read_bytes(self.cfg), before)


class OneInstance(LifeCase):
    """A second start for the same directory brings the first one's window forward
    and ends with 0, without touching the file."""

    def test_second_start_behind_another_window_and_minimized(self):
        self.write_cfg(make_table([event(NAME, "true", 7, 30)]))
        self.launch()
        main = self.main_window()
        other = self.desktop.start(["xmessage", "-title", "Other window", NAME])
        other_window = self.desktop.window("Other window")
        self.assertIsNotNone(other_window)
        self.desktop.activate(other_window)
        self.assertTrue(wait_for(lambda: self.active_window() == int(other_window), 15))
        self.second_start_brings_forward()

        self.desktop.xdotool("windowminimize", "--sync", main)
        self.assertTrue(wait_for(lambda: self.wm_state(main) == "Iconic", 15), "not minimized")
        self.second_start_brings_forward("--show")
        other.terminate()

    def test_second_start_while_the_first_is_still_starting(self):
        """The first waits in the box about its short file, before its window exists, and
        would then minimize itself: the second is answered at once, and the window comes
        forward once it is there, after its own hide."""
        short = make_table([event(NAME, "true", 7, 30)], start_minimized=1)[:2000]
        self.write_cfg(short)
        self.launch()
        self.assertIsNotNone(self.desktop.window(".CFG FILE ERROR"), "no box about the short file")
        result = self.start_other()
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        self.answer_box(".CFG FILE ERROR")
        main = self.desktop.window(TITLE, 30, visible=False)
        self.assertIsNotNone(main)
        self.assertTrue(wait_for(lambda: self.is_forward(main), 30),
                        "the window did not come forward: WM_STATE %s" % self.wm_state(main))
        time.sleep(1)
        self.assertEqual(self.wm_state(main), "Normal", "the window hid again")
        self.assertEqual(read_bytes(self.cfg), short)
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def test_kill_9_leaves_no_stale_lock(self):
        self.write_cfg(make_table([event(NAME, "true", 7, 30)]))
        self.launch()
        self.main_window()
        self.proc.kill()
        self.proc.wait()
        self.assertIn("TAVORINE.SCK", os.listdir(self.dir), "the killed one's socket file should be left")
        self.assertTrue(wait_for(lambda: not self.desktop.visible(TITLE), 15))
        self.launch()
        main = self.main_window()
        self.desktop.xdotool("windowminimize", "--sync", main)
        self.assertTrue(wait_for(lambda: self.wm_state(main) == "Iconic", 15))
        self.second_start_brings_forward()
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)
        self.assertNotIn("TAVORINE.SCK", os.listdir(self.dir))


    def test_directory_the_user_cannot_write(self):
        """The lock holds there too; the second start cannot call the window forward and says so."""
        if os.geteuid() != 0:
            self.skipTest("needs root to make a directory another user cannot write")
        user = pwd.getpwnam("nobody")
        self.write_cfg(make_table([event(NAME, "true", 7, 30)]))
        os.chmod(self.cfg, 0o644)
        self.launch(user=user)
        # The file is root's, so its events do not start, and the user is told first.
        self.answer_box("EVENTS NOT STARTED")
        self.main_window()
        result = subprocess.run(["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                                 "--clear-groups", "--", self.program], cwd="/", env=self.desktop.env,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot be asked to show its window", result.stderr)
        self.assertEqual(len(subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE], env=self.desktop.env,
                                            capture_output=True, text=True).stdout.split()), 1)
        self.assertIsNone(self.proc.poll())


class OneInstanceWithTray(LifeCase):
    tray = True

    def test_hidden_in_the_tray(self):
        self.write_cfg(make_table([event(NAME, "true", 7, 30)], start_minimized=1))
        self.launch()
        main = self.desktop.window(TITLE, 30, visible=False)
        self.assertIsNotNone(main)
        self.assertTrue(wait_for(lambda: not self.desktop.visible(TITLE), 30), "did not hide at start")
        self.second_start_brings_forward()

    def test_show_starts_one_shown(self):
        """--show with none running starts one, shown although it starts minimized."""
        self.write_cfg(make_table([event(NAME, "true", 7, 30)], start_minimized=1))
        before = read_bytes(self.cfg)
        self.launch(args=["--show"])
        main = self.main_window()
        # It stays shown, past the hide that starting minimized posts.
        time.sleep(2)
        self.assertEqual(self.wm_state(main), "Normal")
        self.assertTrue(self.desktop.visible(TITLE))
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(read_bytes(self.cfg), before)


class CommandLine(LifeCase):
    def columns(self, text):
        return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)

    def test_list_prints_the_table_without_a_display(self):
        image = make_table([event(NAME, "echo", 7, 5, params="a b"),
                            event("Nightly", "backup --all", 23, 0, days=" NYYYYYN", repeat=True, interval=15)])
        self.write_cfg(image)
        os.utime(self.cfg, ns=(1_000_000_000, 1_000_000_000))
        entries = self.directory_entries()
        result = subprocess.run([self.program, "--list"], cwd="/", env=no_display_env(os.environ),
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(NAME.encode("utf-8"), result.stdout, "the name's bytes are not printed as they are")
        lines = result.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 4)
        # The run state is the file's, and the titles and the last line say so.
        self.assertEqual(lines[0].split(), ["Name", "SMTWTFS", "Time", "Repeat", "Until", "Ran*", "Last*", "Next",
                                            "Quiet", "Program"])
        self.assertTrue(lines[3].startswith("* Ran and Last as TAVORINE.CFG holds them"), lines[3])
        lines = lines[:3]
        self.assertTrue(lines[1].startswith(NAME))
        # An every-day event at 07:05 that has not run: today or tomorrow, by the clock.
        next_cell = re.split(r" {2,}", lines[1])[7]
        self.assertIn(next_cell, ("07:05", "Tomorrow 07:05"))
        self.assertEqual(re.split(r" {2,}", lines[1])[8], "N")
        self.assertTrue(lines[1].endswith("echo a b"))
        self.assertTrue(lines[2].endswith("backup --all"))
        self.assertIn("15 min", lines[2])
        self.assertIn("NYYYYYN", lines[2])
        # Every column starts at the same screen column on every line.
        for title, cells in (("SMTWTFS", ("YYYYYYY", "NYYYYYN")), ("Time", ("07:05", "23:00")),
                             ("Program", ("echo", "backup"))):
            starts = [self.columns(line[:line.index(cell)]) for line, cell in zip(lines, (title, *cells))]
            self.assertEqual(len(set(starts)), 1, "%s is not aligned: %s" % (title, starts))
        self.assertEqual(read_bytes(self.cfg), image)
        self.assertEqual(os.stat(self.cfg).st_mtime_ns, 1_000_000_000)
        self.assertEqual(self.directory_entries(), entries, "--list left something in the directory")

    def test_list_beside_a_running_one(self):
        self.write_cfg(make_table([event(NAME, "true", 7, 30)]))
        self.launch()
        main = self.main_window()
        result = subprocess.run([self.program, "--list"], cwd="/", env=no_display_env(os.environ),
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0)
        self.assertIn(NAME.encode("utf-8"), result.stdout)
        self.assertIsNone(self.proc.poll())
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def test_version_help_and_unknown_options(self):
        env = no_display_env(os.environ)
        cases = [
            (["--version"], 0, b"Tavorine 2.11\n", b""),
            (["--help"], 0, b"--list", b""),
            (["--nosuch"], 2, b"", b"unknown option '--nosuch'"),
            (["-V"], 0, b"Tavorine 2.11\n", b""),
            (["-h"], 0, b"--list", b""),
            (["somefile", "--version"], 0, b"Tavorine 2.11\n", b""),
            (["--list", "--show"], 2, b"", b"cannot be given together"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result = subprocess.run([self.program, *args], cwd="/", env=env, capture_output=True, timeout=30)
                self.assertEqual(result.returncode, status)
                self.assertIn(out, result.stdout)
                self.assertIn(err, result.stderr)
        self.assertEqual(self.directory_entries(), ["tavorine"])


class StartUpFaults(LifeCase):
    """Each ends with a clear message, status 1 and no signal, and tells the desktop."""

    def run_fault(self, tavorine_env=(), limit=""):
        """Runs the program under a session bus of the test's own, with a notification
        server on the test's display, and watches the bus for the notification."""
        log = os.path.join(self.dir, "bus.log")
        script = ('dbus-monitor --session "interface=org.freedesktop.Notifications,member=Notify" > %s & '
                  'm=$!; dunst & d=$!; sleep 1; (%s exec env %s "$0"); s=$?; sleep 1; kill $m $d; exit $s'
                  % (log, limit, " ".join(tavorine_env)))
        result = subprocess.run(["dbus-run-session", "--", "sh", "-c", script, self.program], cwd="/",
                                env=self.desktop.env, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        stderr = result.stderr.decode("utf-8", "replace")
        ours = [line for line in stderr.splitlines() if line.startswith("tavorine: ")]
        self.assertEqual(len(ours), 1, stderr)
        self.assertNotIn("Aborted", stderr)
        with open(log, encoding="utf-8", errors="replace") as f:
            self.assertIn(ours[0][len("tavorine: "):][:60], f.read(), "no notification with the same text")
        os.remove(log)
        return ours[0]

    def test_unreachable_display(self):
        line = self.run_fault(["DISPLAY=:987"])
        self.assertIn('X display ":987"', line)

    def test_platform_plugin_that_does_not_load(self):
        line = self.run_fault(["-u", "DISPLAY", "QT_QPA_PLATFORM=nosuchplugin"])
        self.assertIn("nosuchplugin", line)

    def test_too_few_descriptors(self):
        self.write_cfg(make_table([event(NAME, "true", 7, 30)]))
        line = self.run_fault(limit="ulimit -n 10;")
        self.assertIn("ulimit -n", line)

    def test_display_goes_away(self):
        now = datetime.datetime.now()
        before = make_table([event(NAME, "true", now.hour, now.minute)])
        self.write_cfg(before)
        self.launch()
        self.main_window()
        self.desktop.xvfb.kill()
        self.desktop.xvfb.wait()
        self.assertEqual(self.exit_status(), 1)
        self.assertIn("connection to the display broke", self.stderr_text())
        self.assertEqual(read_bytes(self.cfg), before)
        self.assertEqual(self.directory_entries(), ["TAVORINE.CFG", "TAVORINE.SCK", "tavorine"])


class WaylandSession(unittest.TestCase):
    """Under a Wayland compositor Tavorine runs through XWayland: its window is
    mapped and its events run."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavorine-e2e-wl-")
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.program = os.path.join(self.dir, "tavorine")
        shutil.copy2(PROGRAM, self.program)
        self.log = os.path.join(self.dir, "weston.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        with open(self.log, "wb") as log:
            self.weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--xwayland",
                                            "--socket=wayland-life", "--idle-time=0"], env=env,
                                           stdout=log, stderr=subprocess.STDOUT)
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.weston.terminate()
        try:
            self.weston.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.weston.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def x_display(self):
        with open(self.log, errors="replace") as f:
            match = re.search(r"xserver listening on display (:\d+)", f.read())
        return match.group(1) if match else None

    def test_window_and_event_through_xwayland(self):
        display = wait_for(self.x_display, 30)
        self.assertIsNotNone(display, "weston did not offer XWayland")
        marker = os.path.join(self.dir, "ran")
        now = datetime.datetime.now()
        with open(os.path.join(self.dir, "TAVORINE.CFG"), "wb") as f:
            f.write(make_table([event(NAME, "echo ran > %s" % marker, now.hour, now.minute)]))
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY="wayland-life", DISPLAY=display,
                   XDG_SESSION_TYPE="wayland", PATH=system_path(self.dir, "xterm"))
        env.pop("QT_QPA_PLATFORM", None)
        self.proc = subprocess.Popen([self.program], cwd="/", env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

        def mapped():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE], env=env,
                                 capture_output=True, text=True, timeout=10).stdout.split()
            return out[0] if out else None

        window = wait_for(mapped, 30)
        self.assertIsNotNone(window, "no mapped main window on XWayland")
        state = subprocess.run(["xprop", "-id", window, "WM_STATE"], env=env, capture_output=True, text=True,
                               timeout=10).stdout
        self.assertIn("window state: Normal", state)
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 30), "the event did not run within 30 s")
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
