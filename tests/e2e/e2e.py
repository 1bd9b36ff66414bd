#!/usr/bin/env python3
"""End-to-end tests of the real program under Xvfb, driven by keyboard and mouse
with xdotool. Each test copies the program into a temporary directory of its own,
so that its TAVORINE.CFG is the test's fixture.

Run one test:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/e2e.py StartUp.test_missing_file
"""
import datetime
import os
import pwd
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = os.environ.get("TAVORINE_PROGRAM", "build/tavorine")
TITLE = "Tavorine! 2.11"

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import cfgimage  # noqa: E402


def event(name, program, hour, minute, days=" YYYYYYY", repeat=False, interval=60, params=""):
    return dict(name=name, program=program, hour=hour, minute=minute, days=days,
                repeat=repeat, interval=interval, params=params)


def make_table(events, start_minimized=0, execute_on_selection=0):
    # A day mask of 0, as a hand-made file may hold: the day letters decide.
    return cfgimage.table([cfgimage.record(i, e["name"].encode(), e["program"].encode(),
                                           e["params"].encode(), e["hour"] * 60 + e["minute"],
                                           e["days"].encode(), e["repeat"], e["interval"], mask=0)
                           for i, e in enumerate(events)], start_minimized, execute_on_selection)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_table(path):
    data = read_bytes(path)
    table = cfgimage.read(data)
    events = [dict(id=e["id"], name=e["name"].decode("latin-1"), program=e["program"].decode("latin-1"),
                   startText=e["startText"].decode(), days=e["dayText"].decode())
              for e in table["events"]]
    return dict(table, size=len(data), events=events)


# Every terminal emulator a start might pick, under the names it is installed as:
# a case's PATH holds none of them but the one it chooses.
TERMINALS = ("x-terminal-emulator", "xfce4-terminal", "xfce4-terminal.wrapper", "urxvt", "rxvt", "rxvt-unicode",
             "urxvtc", "urxvtd", "xterm", "uxterm", "lxterm", "koi8rxterm", "lxterminal", "gnome-terminal",
             "gnome-terminal.wrapper", "konsole", "mate-terminal", "terminator", "kitty", "alacritty", "st")


LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def system_path(directory, terminal="xterm"):
    """A PATH of the system's programs in which `terminal` (a program's name, or
    None) is the only terminal emulator, whatever the machine has installed and
    whatever x-terminal-emulator points to. Made once per directory."""
    bin_dir = os.path.join(directory, "bin-%s" % (terminal or "none"))
    if not os.path.isdir(bin_dir):
        os.makedirs(bin_dir)
        for source in ("/usr/local/bin", "/usr/bin", "/bin"):
            for name in sorted(os.listdir(source)) if os.path.isdir(source) else ():
                link = os.path.join(bin_dir, name)
                if name in TERMINALS or os.path.lexists(link):
                    continue
                os.symlink(os.path.join(source, name), link)
        if terminal:
            found = shutil.which(terminal)
            if found:
                os.symlink(found, os.path.join(bin_dir, terminal))
    return bin_dir


def wait_for(predicate, timeout, interval=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


class Desktop:
    """An X server of the test's own, with a window manager and, when asked, a tray."""

    def __init__(self, window_manager=True, tray=False):
        self.procs = []
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-dpi", "96", "-noreset",
             "-nolisten", "tcp", "-ac"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        # The number is written once the server listens; a busy machine may still
        # keep it from answering its first clients for a while. (-noreset: without a
        # window manager, a client that comes and goes would otherwise reset the
        # server under the program's first connection.)
        if not wait_for(self.answers, 60):
            raise RuntimeError("Xvfb on %s does not answer" % self.display)
        self.map_typed_letters()
        if window_manager:
            self.start(["openbox", "--sm-disable"])
            if not wait_for(self.window_manager_manages, 90, interval=0):
                raise RuntimeError("openbox on %s manages no window" % self.display)
        if tray:
            self.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                        "--width", "120", "--height", "32", "--SetDockType", "true"])
            self.tray = wait_for(lambda: self.search("--class", "trayer"), 10)

    def map_typed_letters(self):
        """Gives each letter beyond ASCII that the cases type a key of its own before
        any client connects. xdotool types a letter the keymap lacks by remapping a
        spare key for it, and a client that has not seen the new mapping yet (a busy
        machine) takes the key for its old letter or none."""
        here = os.path.dirname(os.path.abspath(__file__))
        letters = set()
        for name in os.listdir(here):
            if name.endswith(".py"):
                with open(os.path.join(here, name), encoding="utf-8") as f:
                    letters |= {c for c in f.read() if ord(c) > 0x7F and c.isprintable()}
        table = subprocess.run(["xmodmap", "-pke"], env=self.env, capture_output=True, text=True,
                               timeout=30).stdout
        spare = [line.split()[1] for line in table.splitlines() if len(line.split()) == 3]
        # The last spare key is left to xdotool for whatever else it is asked to type.
        def keysym(c):
            return ord(c) if ord(c) < 0x100 else 0x1000000 + ord(c)
        rules = ["keycode %s = 0x%x 0x%x" % (key, keysym(c), keysym(c)) for key, c in zip(spare[:-1], sorted(letters))]
        if rules:
            subprocess.run(["xmodmap", "-"], env=self.env, input="\n".join(rules) + "\n", text=True,
                           capture_output=True, timeout=30, check=True)

    def answers(self):
        return subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=30).returncode == 0

    def window_manager_manages(self):
        """Whether the window manager has taken a window of ours into a frame. Openbox
        announces itself before it has finished starting, and a window mapped in
        between is never managed and never shown: only a window it has framed says
        that the next ones will be."""
        probe = subprocess.Popen(["stdbuf", "-oL", "xev", "-event", "structure", "-geometry", "8x8+0+0"],
                                 env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                ready, _, _ = select.select([probe.stdout], [], [], max(0, deadline - time.monotonic()))
                if not ready:
                    break
                line = probe.stdout.readline()
                if not line:
                    break
                if line.startswith("ReparentNotify"):
                    return True
            return False
        finally:
            probe.kill()
            probe.wait()
            probe.stdout.close()

    def start(self, argv):
        proc = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(args), result.stderr))
        return result.stdout.strip() if result.returncode == 0 else None

    def search(self, *args):
        out = self.xdotool("search", *args, check=False)
        return out.split()[0] if out else None

    def window(self, name, timeout=60, visible=True):
        args = ["--onlyvisible"] if visible else []
        return wait_for(lambda: self.search(*args, "--name", "^%s$" % name), timeout)

    def visible(self, name):
        return self.search("--onlyvisible", "--name", "^%s$" % name) is not None

    def activate(self, window):
        self.xdotool("windowactivate", "--sync", window, check=False)
        self.xdotool("windowfocus", "--sync", window, check=False)
        time.sleep(0.2)

    def key(self, window, *keys):
        self.activate(window)
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.15)

    def type(self, window, text):
        self.activate(window)
        self.xdotool("type", "--delay", "15", text)
        time.sleep(0.2)

    def screenshot(self, window, path):
        subprocess.run(["import", "-window", window, path], env=self.env, capture_output=True, timeout=30)

    def close(self):
        for proc in reversed(self.procs):
            proc.terminate()
        for proc in self.procs:
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)


class TavorineCase(unittest.TestCase):
    window_manager = True
    tray = False

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavorine-e2e-")
        os.chmod(self.dir, 0o755)
        self.program = os.path.join(self.dir, "tavorine")
        shutil.copy2(PROGRAM, self.program)
        self.cfg = os.path.join(self.dir, "TAVORINE.CFG")
        self.bak = os.path.join(self.dir, "TAVORINE.BAK")
        self.desktop = Desktop(window_manager=self.window_manager, tray=self.tray)
        # A home of the case's own, where terminals and toolkits write their settings,
        # and its PATHs: beside the program's directory, whose entries cases check.
        self.aux = tempfile.mkdtemp(prefix="tavorine-e2e-aux-")
        os.chmod(self.aux, 0o755)
        self.home = os.path.join(self.aux, "home")
        os.makedirs(self.home)
        self.desktop.env["HOME"] = self.home
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            self.desktop.env.pop(name, None)
        self.runtime = os.path.join(self.aux, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.desktop.env["XDG_RUNTIME_DIR"] = self.runtime
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.desktop.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.aux, ignore_errors=True)

    def write_cfg(self, image):
        with open(self.cfg, "wb") as f:
            f.write(image)

    def program_env(self, env=None):
        """The desktop's environment with `env` over it; unless `env` names a PATH,
        xterm is the one terminal the program can find (none where it is missing)."""
        result = dict(self.desktop.env, PATH=system_path(self.aux, "xterm" if shutil.which("xterm") else None))
        result.update(env or {})
        return result

    def launch(self, env=None, user=None, wrapper=(), args=()):
        argv = [*wrapper, self.program, *args]
        env = self.program_env(env)
        if user:
            env.pop("XDG_RUNTIME_DIR", None)  # the case's own is not the other user's
            argv = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--clear-groups",
                    "--"] + argv
        # Standard error goes to a file: a pipe nobody reads could fill and stop the program.
        self.stderr_path = os.path.join(self.dir, "stderr.log")
        with open(self.stderr_path, "wb") as stderr:
            self.proc = subprocess.Popen(argv, cwd="/", env=env,
                                         stdout=subprocess.DEVNULL, stderr=stderr)
        return self.proc

    def system_path(self, terminal="xterm"):
        """The system's programs with `terminal` as the only terminal emulator; a
        case that needs it skips when it is not installed."""
        if terminal and not shutil.which(terminal):
            self.skipTest("%s is not installed" % terminal)
        return system_path(self.aux, terminal)

    def clock_at(self, setting, **env):
        """The environment in which the program's clock reads as libfaketime's
        FAKETIME setting says ("@2026-12-21 10:00:00", "... x10" ten times as fast), and
        env besides. libfaketime is preloaded by name: the faketime wrapper names a
        semaphore after its own pid, and one that a killed wrapper left behind stops
        a later wrapper given the same pid."""
        if not os.path.exists(LIBFAKETIME):
            self.skipTest("libfaketime is not installed")
        return dict(env, LD_PRELOAD=LIBFAKETIME, FAKETIME=setting)

    def active(self):
        return self.desktop.xdotool("getactivewindow", check=False)

    def key(self, window, *keys):
        """Keys to the window, which must be the active one as the X server says."""
        self.assertTrue(wait_for(lambda: self.active() == window, 60), "the window is not the active one")
        for k in keys:
            self.desktop.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.15)  # pacing, as a person types; each result is waited for

    def popup_menus(self):
        """The program's menus that stand open: its override-redirect windows, as
        the X server lists them (their window type is not always set)."""
        found = []
        for window in (self.desktop.xdotool("search", "--onlyvisible", "--class", "tavorine", check=False)
                       or "").split():
            result = subprocess.run(["xwininfo", "-id", window], env=self.desktop.env,
                                    capture_output=True, text=True, timeout=10)
            if "Override Redirect State: yes" in result.stdout:
                found.append(window)
        return found

    def x_of(self, window):
        geometry = self.desktop.xdotool("getwindowgeometry", "--shell", window)
        return int(dict(line.split("=") for line in geometry.splitlines())["X"])

    def press_until(self, window, key, done, timeout=60):
        """Presses key in window until done() holds, at most three times in timeout;
        done()'s last result. With a screen reader's bus, Qt hands each key to the
        reader's registry first and gives it a tenth of a second: on a busy machine
        an Alt combination past that was seen to open nothing."""
        for _ in range(3):
            self.desktop.key(window, key)
            result = wait_for(done, timeout / 3)
            if result:
                break
        return result

    def open_events_menu(self, main):
        """"~View" and "E~vents" share the letter v, so Alt+V opens one of them, in
        turn; from "~View", the one at the window's left edge, Right goes on."""
        opened = self.press_until(main, "alt+v", self.popup_menus)
        self.assertTrue(opened, "Alt+V opened no menu; active window %s, main %s%s"
                        % (self.active(), main, self.program_state()))
        if self.x_of(opened[0]) - self.x_of(main) < 30:
            self.desktop.xdotool("key", "--clearmodifiers", "Right")
            opened = wait_for(lambda: [w for w in self.popup_menus() if w not in opened], 60)
            self.assertTrue(opened, '"E~vents" did not open')
        return opened[0]

    def log_lines(self, path=None):
        """The run log's lines (the case's own unless path is given), as text; none before the first."""
        path = path or os.path.join(self.dir, "TAVORINE.LOG")
        return read_bytes(path).decode("utf-8", "replace").splitlines() if os.path.exists(path) else []

    def main_window(self, timeout=60):
        window = self.desktop.window(TITLE, timeout)
        if window is None:
            self.fail("the main window did not appear" + self.program_state())
        return window

    def program_state(self):
        """What a failed wait reports of the program: running or its status, and the
        end of its standard error."""
        if not self.proc:
            return ""
        status = self.proc.poll()
        text = read_bytes(self.stderr_path).decode("utf-8", "replace")[-2000:] if os.path.exists(
            self.stderr_path) else ""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.desktop.env, capture_output=True, text=True,
                              timeout=30).stdout
        names = sorted({line.split('"')[1] for line in tree.splitlines() if line.count('"') >= 2})
        return "; the program %s; its stderr: %r; windows on the display: %r%s" % (
            "runs" if status is None else "ended with %s" % status, text, names, self.window_states())

    def window_states(self):
        """How the window manager and the server see each of the program's top-level
        windows: what a window that exists but is not shown needs to tell."""
        out = []
        for window in (self.desktop.xdotool("search", "--class", "tavorine", check=False) or "").split():
            info = subprocess.run(["xwininfo", "-id", window], env=self.desktop.env, capture_output=True,
                                  text=True, timeout=30).stdout
            state = [line.strip() for line in info.splitlines() if "Map State" in line or "geometry" in line]
            props = subprocess.run(["xprop", "-id", window, "WM_NAME", "WM_STATE", "_NET_WM_STATE", "WM_HINTS",
                                    "_NET_WM_DESKTOP", "WM_TRANSIENT_FOR"], env=self.desktop.env,
                                   capture_output=True, text=True, timeout=30).stdout
            out.append("%s %s %s" % (window, state, " | ".join(props.split("\n"))))
        clients = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW"], env=self.desktop.env,
                                 capture_output=True, text=True, timeout=30).stdout
        stacks = ""
        if self.proc and self.proc.poll() is None and shutil.which("gdb"):
            stacks = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex", "thread apply all bt 30"],
                                    capture_output=True, text=True, timeout=60).stdout
            stacks = "\n".join(line for line in stacks.splitlines() if line.startswith(("#", "Thread")))
        wm = []
        for proc in self.desktop.procs:
            try:
                with open("/proc/%d/wchan" % proc.pid) as f:
                    wm.append("%s pid %d %s" % (proc.args[0], proc.pid, f.read()))
            except OSError:
                wm.append("%s pid %d gone" % (proc.args[0], proc.pid))
        return "; windows of the program: %r; root: %r; desktop: %r; stacks:\n%s" % (out, clients, wm, stacks)

    def answer_box(self, caption, key="Return", timeout=60):
        box = self.desktop.window(caption, timeout)
        if box is None:
            self.fail("no %r box%s" % (caption, self.program_state()))
        self.desktop.key(box, key)
        self.assertTrue(wait_for(lambda: not self.desktop.visible(caption), 15), "%r box stayed" % caption)

    def exit_status(self, timeout=60):
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            status = None
        if status != 0:
            sys.stderr.write(read_bytes(self.stderr_path).decode("utf-8", "replace"))
        return status

    def type_event(self, main, name, program):
        """Opens the editor, types an event for every day at the time it proposes (the
        current minute) and saves it; what the save shows comes next."""
        self.desktop.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        self.desktop.type(editor, name)
        self.desktop.key(editor, "Tab")
        self.desktop.type(editor, program)
        # Parameters, hour, minute, then "Every Day".
        self.desktop.key(editor, "Tab", "Tab", "Tab", "Tab", "space")
        self.desktop.key(editor, "alt+s")
        return editor

    def add_event(self, main, name, program):
        """Adds an event as type_event does, and waits for the editor to close."""
        self.type_event(main, name, program)
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 20), "the editor stayed open")

    def tray_icon(self):
        """The program's icon docked in the tray (a small window of its class) as
        (window, x, y, width, height), or None."""
        for window in (self.desktop.xdotool("search", "--class", "tavorine", check=False) or "").split():
            geometry = self.desktop.xdotool("getwindowgeometry", "--shell", window, check=False)
            if not geometry:
                continue
            g = dict(line.split("=") for line in geometry.splitlines())
            if 8 <= int(g["WIDTH"]) <= 64 and 8 <= int(g["HEIGHT"]) <= 64:
                return window, int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
        return None


class StartUp(TavorineCase):
    def test_missing_file_box_then_main_window(self):
        self.launch()
        self.answer_box("MISSING .CFG FILE")
        self.main_window()
        self.assertFalse(os.path.exists(self.cfg), "nothing was changed, so nothing may be written")
        self.desktop.key(self.main_window(), "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def test_no_display_exit_status_1(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        result = subprocess.run([self.program], env=env, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 1)


class Closing(TavorineCase):
    """Every way of closing ends with status 0 and the file as the last change wrote it."""

    def run_close(self, close):
        before = make_table([event("Morning", "true", 7, 30)])
        self.write_cfg(before)
        self.launch()
        main = self.main_window()
        self.desktop.key(main, "alt+m")  # "Start ~Minimized": written at once
        self.assertTrue(wait_for(lambda: read_table(self.cfg)["startMinimized"] == 1, 15))
        after = read_bytes(self.cfg)
        close(main)
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(read_bytes(self.cfg), after)
        self.assertEqual(after[:4] + after[8:], before[:4] + before[8:], "only the option changed")

    def test_close_button(self):
        self.run_close(lambda main: subprocess.run(["wmctrl", "-c", TITLE], env=self.desktop.env, timeout=10))

    def test_alt_f4(self):
        self.run_close(lambda main: self.desktop.key(main, "alt+F4"))

    def test_exit_menu_item(self):
        self.run_close(lambda main: self.desktop.key(main, "alt+v", "x"))


class AltF4WithoutWindowManager(TavorineCase):
    window_manager = False

    def test_accelerator_ends_program(self):
        self.write_cfg(make_table([]))
        self.launch()
        main = self.main_window()
        self.desktop.xdotool("windowfocus", "--sync", main, check=False)
        # The program ends on the key press, so the release may find no window.
        self.desktop.xdotool("key", "alt+F4", check=False)
        self.assertEqual(self.exit_status(), 0)


class Running(TavorineCase):
    def now(self):
        return datetime.datetime.now()

    def no_terminal_path(self):
        """A PATH without any terminal emulator; the events use shell builtins only."""
        empty = os.path.join(self.dir, "empty-bin")
        os.makedirs(empty, exist_ok=True)
        return empty

    def test_added_event_runs_in_a_terminal(self):
        if not shutil.which("xterm"):
            self.skipTest("xterm is not installed")
        self.write_cfg(make_table([]))
        self.launch()
        main = self.main_window()
        marker = os.path.join(self.dir, "ran")
        self.add_event(main, "Marker Job", "touch %s; sleep 8" % marker)
        table = read_table(self.cfg)
        self.assertEqual(table["count"], 1)
        self.assertEqual(table["events"][0]["name"], "Marker Job")
        self.assertEqual(table["events"][0]["days"], " YYYYYYY")
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 25), "the event did not run within 25 s")
        self.assertIsNotNone(self.desktop.window("Marker Job", 10), "no terminal titled with the event's name")

    def test_event_runs_without_a_terminal(self):
        marker = os.path.join(self.dir, "ran")
        now = self.now()
        self.write_cfg(make_table([event("Quiet", "echo ran > %s" % marker, now.hour, now.minute)]))
        self.launch(env={"PATH": self.no_terminal_path()})
        self.main_window()
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 25), "the event did not run within 25 s")

    def test_day_letter_n_keeps_event_from_running(self):
        now = self.now()
        weekday = (now.weekday() + 1) % 7  # Sunday first
        days = " " + "".join("N" if d == weekday else "Y" for d in range(7))
        ran, control = os.path.join(self.dir, "ran"), os.path.join(self.dir, "control")
        self.write_cfg(make_table([event("Not today", "echo ran > %s" % ran, now.hour, now.minute, days=days),
                                   event("Today", "echo ran > %s" % control, now.hour, now.minute)]))
        self.launch(env={"PATH": self.no_terminal_path()})
        self.main_window()
        self.assertTrue(wait_for(lambda: os.path.exists(control), 25), "the control event did not run")
        self.assertFalse(os.path.exists(ran), "an event whose letter for today is N ran")


class Repeating(TavorineCase):
    """A faked clock running five times as fast lets a few real seconds cover minutes."""

    def test_interval_one_runs_once_each_minute(self):
        self.write_cfg(make_table([event("Every minute", "true", 9, 0, repeat=True, interval=1)]))
        self.launch(env=self.clock_at("@2024-04-01 10:00:05 x5", PATH=self.system_path(None)))
        self.main_window()

        def starts():
            """The minutes of the starts, by the program's clock, as the run log has them."""
            return [line[11:16] for line in self.log_lines() if "\tEvery minute\tstarted without a terminal" in line]
        self.assertTrue(wait_for(lambda: len(starts()) >= 4, 180), "starts: %s" % starts())
        self.proc.kill()
        self.proc.wait()
        # Anchored at 09:00 and due every minute: one start in each minute, none
        # twice and none left out.
        minutes = [int(t[:2]) * 60 + int(t[3:]) for t in starts()]
        self.assertEqual(minutes, list(range(minutes[0], minutes[0] + len(minutes))), starts())


class EditingThroughTheWindow(TavorineCase):
    """Add, edit and delete with keyboard and mouse; the file holds each change byte
    for byte and the backup follows one generation behind."""

    def expected_image(self, start_text, program):
        hour, minute = int(start_text[:2]), int(start_text[3:])
        return cfgimage.table([cfgimage.record(0, b"Nightly", program.encode(), minute=hour * 60 + minute)])

    def select_first_event(self, main):
        # The first row of the list's left pane: below the menu bar and the titles.
        self.desktop.xdotool("mousemove", "--window", main, "60", "52")
        self.desktop.xdotool("click", "1")
        time.sleep(0.3)

    def test_add_edit_delete(self):
        empty = make_table([])
        self.write_cfg(empty)
        self.launch(env={"PATH": self.system_path()})
        main = self.main_window()

        self.add_event(main, "Nightly", "true")
        added = read_bytes(self.cfg)
        start_text = read_table(self.cfg)["events"][0]["startText"]
        self.assertEqual(added, self.expected_image(start_text, "true"))
        self.assertEqual(read_bytes(self.bak), empty)

        self.select_first_event(main)
        self.desktop.key(main, "alt+e")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open for the selected event")
        self.desktop.key(editor, "Tab", "ctrl+a")  # the name is read-only: on to the program
        self.desktop.type(editor, "echo edited")
        self.desktop.key(editor, "alt+s")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 20))
        edited = read_bytes(self.cfg)
        self.assertEqual(edited, self.expected_image(start_text, "echo edited"))
        self.assertEqual(read_bytes(self.bak), added)

        self.select_first_event(main)
        self.desktop.key(main, "alt+d")
        self.answer_box("Confirmation", key="alt+y")
        self.assertTrue(wait_for(lambda: read_table(self.cfg)["count"] == 0, 15))
        self.assertEqual(read_bytes(self.cfg), empty)
        self.assertEqual(read_bytes(self.bak), edited)
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class StartMinimized(TavorineCase):
    tray = True

    def test_hidden_at_start_and_tray_brings_it_back(self):
        self.write_cfg(make_table([event("Morning", "true", 7, 30)], start_minimized=1))
        self.launch()
        self.assertIsNotNone(self.desktop.tray, "no tray host")
        # The icon is docked once the window has hidden itself.
        icon = wait_for(self.tray_icon, 30)
        self.assertIsNotNone(icon, "no tray icon")
        self.assertIsNotNone(self.desktop.window(TITLE, 15, visible=False), "the window does not exist")
        self.assertFalse(self.desktop.visible(TITLE), "the window is visible after start")
        _, x, y, width, height = icon
        self.desktop.xdotool("mousemove", "--sync", str(x + width // 2), str(y + height // 2))
        self.desktop.xdotool("click", "1")
        self.assertTrue(wait_for(lambda: self.desktop.visible(TITLE), 20), "the tray icon did not show the window")


class ReadOnlyDirectory(TavorineCase):
    def test_user_is_told_and_nothing_is_lost(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to make a directory another user cannot write")
        user = pwd.getpwnam("nobody")
        before = make_table([event("Morning", "true", 7, 30)])
        self.write_cfg(before)
        os.chmod(self.cfg, 0o644)
        self.launch(user=user)
        # The file is root's, not the user's: none of its events may start, and the user is told.
        self.answer_box("EVENTS NOT STARTED")
        main = self.main_window()
        self.desktop.key(main, "alt+m")
        self.answer_box("ERROR OPENING .CFG FILE")
        self.desktop.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor)
        self.desktop.type(editor, "Evening")
        self.desktop.key(editor, "Tab")
        self.desktop.type(editor, "true")
        self.desktop.key(editor, "alt+s")
        self.answer_box("ERROR COPYING .CFG FILE")
        # The change is not made; the editor stays with it, and is cancelled.
        self.assertTrue(self.desktop.visible("Event Info"), "the editor closed")
        self.desktop.key(self.desktop.window("Event Info"), "alt+c")
        self.answer_box("Confirmation", key="alt+y")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 20))
        self.assertEqual(read_bytes(self.cfg), before)
        self.assertFalse(os.path.exists(self.bak))
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
