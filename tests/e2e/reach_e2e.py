#!/usr/bin/env python3
"""End-to-end cases of a window that is never lost and of owned windows that stay
over their owner: --show, a second start and the tray bring the main window to the
workspace shown, restored and focused; a window that openbox never managed is
mapped again; the editor and the message boxes are transient for the main window
and modal; --list beside a running Tavorine prints that one's run state. Every
state is read from the X server or from what the program prints.

Run one case:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/reach_e2e.py Workspaces.test_show_and_second_start
"""
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

import e2e
from e2e import TITLE, Desktop, TavorineCase, event, make_table, read_bytes, wait_for
import cfgimage
import wm_e2e
from wm_e2e import X


class ReachCase(wm_e2e.WmCase):
    def workspaces(self, count):
        subprocess.run(["wmctrl", "-n", str(count)], env=self.desktop.env, timeout=30, check=True)
        self.assertTrue(wait_for(lambda: self.root_cardinal("_NET_NUMBER_OF_DESKTOPS") == count, 30),
                        "openbox did not make %d workspaces" % count)

    def switch_to(self, number):
        subprocess.run(["wmctrl", "-s", str(number)], env=self.desktop.env, timeout=30, check=True)
        self.assertTrue(wait_for(lambda: self.root_cardinal("_NET_CURRENT_DESKTOP") == number, 30),
                        "workspace %d was not shown" % number)

    def root_cardinal(self, name):
        m = re.search(r"= (\d+)", self.x.run("xprop", "-root", name))
        return int(m.group(1)) if m else None

    def desktop_of(self, window):
        m = re.search(r"= (\d+)", self.x.prop(window, "_NET_WM_DESKTOP"))
        return int(m.group(1)) if m else None

    def second_start(self, *args):
        result = subprocess.run([self.program, *args], cwd="/", env=self.program_env(), capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def assert_here(self, window, how):
        """On the workspace shown, restored, raised and focused."""
        here = self.root_cardinal("_NET_CURRENT_DESKTOP")
        self.assertTrue(wait_for(lambda: self.desktop_of(window) == here, 30),
                        "%s left the window on workspace %s, not %s" % (how, self.desktop_of(window), here))
        self.assert_brought_forward(window, how)


class Workspaces(ReachCase):
    """openbox with four workspaces."""

    def test_show_and_second_start_bring_the_window_to_the_workspace_shown(self):
        self.write_cfg(make_table([event("Morning", "true", 7, 30)]))
        self.launch()
        main = self.main_window()
        self.workspaces(4)
        self.assert_brought_forward(main, "the start")
        for workspace, args, minimized in ((2, ("--show",), False), (1, (), True), (3, ("--show",), True),
                                           (0, (), False)):
            with self.subTest(workspace=workspace, args=args, minimized=minimized):
                if minimized:
                    self.desktop.xdotool("windowminimize", main)
                    self.assertTrue(wait_for(lambda: self.x.iconic(main), 30), "the window was not minimized")
                self.switch_to(workspace)
                if self.desktop_of(main) != workspace:
                    self.assertFalse(self.x.viewable(main))
                self.second_start(*args)
                self.assert_here(main, "tavorine %s" % " ".join(args))
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class TrayWorkspace(ReachCase):
    """Under trayer, which stays on every workspace."""
    tray = True

    def test_tray_click_shows_the_hidden_window_on_the_workspace_shown(self):
        self.write_cfg(make_table([event("Morning", "true", 7, 30)], start_minimized=1))
        self.launch()
        self.workspaces(4)
        self.switch_to(2)
        icon = wait_for(self.tray_icon, 60)
        self.assertIsNotNone(icon, "no tray icon")
        window = self.hidden_window()
        _, x, y, width, height = icon
        self.desktop.xdotool("mousemove", str(x + width // 2), str(y + height // 2))
        self.desktop.xdotool("click", "1")
        self.assert_here(window, "a click on the tray icon")
        self.assertEqual(self.root_cardinal("_NET_CURRENT_DESKTOP"), 2, "the click changed the workspace")


PANEL_WITH_PAGER = wm_e2e.PANEL_CONFIG.replace(
    '<property name="plugin-ids" type="array"><value type="int" value="1"/></property>',
    '<property name="plugin-ids" type="array"><value type="int" value="2"/><value type="int" value="1"/>'
    '</property>').replace(
    '<property name="plugin-1" type="string" value="systray"/>',
    '<property name="plugin-1" type="string" value="systray"/>'
    '<property name="plugin-2" type="string" value="pager"/>')


class PanelDoubleClick(ReachCase, wm_e2e.PanelTray):
    """xfce4-panel with a workspace switcher beside its tray: the second click of a
    double click on the icon must land on the icon, not on the switcher that would
    move under the pointer were the icon to go at the first."""

    test_panel_icon_shows_the_window_and_its_menu_exits = None  # PanelTray's own, run there

    def setUp(self):
        original = wm_e2e.PANEL_CONFIG
        wm_e2e.PANEL_CONFIG = PANEL_WITH_PAGER
        try:
            wm_e2e.PanelTray.setUp(self)
        finally:
            wm_e2e.PANEL_CONFIG = original

    def test_double_click_on_the_icon_is_one_show(self):
        self.workspaces(4)
        self.switch_to(1)
        empty_width = wait_for(lambda: self.panel_geometry()[2], 30)
        self.write_cfg(make_table([event("Morning", "true", 7, 30)], start_minimized=1))
        self.launch()
        window = self.hidden_window()
        self.assertTrue(wait_for(lambda: self.panel_geometry()[2] > empty_width, 60), "no icon in the panel")
        x, y, width, height = self.panel_geometry()
        px, py = x + width - (width - empty_width) // 2 - 1, y + height // 2
        self.desktop.xdotool("mousemove", str(px), str(py))
        self.desktop.xdotool("click", "--repeat", "2", "--delay", "120", "1")
        # Right after the second click the icon is still what lies under the pointer.
        self.assertGreater(self.panel_geometry()[2], empty_width, "the icon went before the second click")
        self.assert_here(window, "a double click on the panel's icon")
        self.assertEqual(self.root_cardinal("_NET_CURRENT_DESKTOP"), 1, "a click fell through to the switcher")
        self.assertTrue(wait_for(lambda: self.panel_geometry()[2] == empty_width, 30),
                        "the icon stayed while the window shows")
        self.assertEqual(self.root_cardinal("_NET_CURRENT_DESKTOP"), 1)
        self.desktop.key(window, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class LostWindow(ReachCase):
    """openbox started just after the program: a window mapped while openbox starts
    is dropped, never managed nor shown (about one start in three). The case starts
    again until it sees that, then --show must bring the window back."""
    window_manager = False
    ATTEMPTS = 30
    # When openbox starts after the program (below 0: before it).
    DELAYS = (0.1, -0.05, 0.2, 0, 0.3, -0.1, 0.05)

    def fresh_desktop(self):
        env = {k: self.desktop.env[k] for k in ("HOME", "XDG_RUNTIME_DIR")}
        self.desktop.close()
        self.desktop = Desktop(window_manager=False)
        self.desktop.env.update(env)
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            self.desktop.env.pop(name, None)
        self.x = X(self.desktop)

    def unmanaged(self, window):
        return self.x.wm_state(window) is None and not self.x.viewable(window)

    def test_show_maps_again_a_window_openbox_never_managed(self):
        self.write_cfg(make_table([event("Morning", "true", 7, 30)]))
        for attempt in range(self.ATTEMPTS):
            if attempt:
                self.proc.kill()
                self.proc.wait()
                self.fresh_desktop()
            delay = self.DELAYS[attempt % len(self.DELAYS)]  # the moment openbox starts in makes the fault
            if delay < 0:
                self.desktop.start(["openbox", "--sm-disable"])
                time.sleep(-delay)
                self.launch()
            else:
                self.launch()
                time.sleep(delay)
                self.desktop.start(["openbox", "--sm-disable"])
            window = self.hidden_window()
            self.assertTrue(wait_for(self.desktop.window_manager_manages, 90, interval=0), "openbox did not start")
            # Managed by now, or never: openbox has framed a window mapped after ours.
            if self.unmanaged(window):
                break
        else:
            self.skipTest("openbox managed the window in each of %d starts" % self.ATTEMPTS)
        self.second_start("--show")
        self.assert_brought_forward(window, "tavorine --show")
        self.desktop.key(window, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class OwnedWindows(ReachCase):
    """The editor and a message box are transient for the main window and modal; a
    click on the main window leaves them over it, focused."""

    def stacking(self):
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", self.x.run("xprop", "-root",
                                                                         "_NET_CLIENT_LIST_STACKING"))]

    def assert_owned_and_modal(self, owner, owned, what, main):
        """owned is transient for owner and modal; a click on the main window, where
        owned does not cover it, focuses owned and leaves it over the main window."""
        self.assertTrue(wait_for(lambda: self.x.normal(owned), 30), "%s is not shown" % what)
        m = re.search(r"window id # (0x[0-9a-f]+)", self.x.prop(owned, "WM_TRANSIENT_FOR"))
        self.assertIsNotNone(m, "%s has no WM_TRANSIENT_FOR" % what)
        self.assertEqual(int(m.group(1), 16), int(owner), "%s is transient for another window" % what)
        self.assertTrue(wait_for(lambda: "_NET_WM_STATE_MODAL" in self.x.net_wm_state(owned), 30),
                        "%s is not modal: %s" % (what, self.x.net_wm_state(owned)))
        mx, my, mw, mh = self.x.frame(main)
        covered = [self.x.frame(w) for w in (owned, owner) if w != main]
        points = [(mx + 20, my + mh - 12), (mx + mw - 20, my + mh - 12), (mx + 20, my + 40), (mx + mw - 20, my + 40)]
        free = [(px, py) for px, py in points
                if not any(ox <= px < ox + ow and oy <= py < oy + oh for ox, oy, ow, oh in covered)]
        self.assertTrue(free, "%s covers the main window's corners" % what)
        self.desktop.xdotool("mousemove", str(free[0][0]), str(free[0][1]))
        self.desktop.xdotool("click", "1")
        self.assertTrue(wait_for(lambda: self.x.focused(owned), 30), "the click left %s without focus" % what)
        order = self.stacking()
        self.assertGreater(order.index(int(owned)), order.index(int(main)), "the main window came over %s" % what)

    def test_editor_and_message_boxes_stay_over_their_owners(self):
        self.write_cfg(make_table([event("Morning", "true", 7, 30)]))
        self.launch()
        main = self.main_window()
        self.desktop.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        self.assert_owned_and_modal(main, editor, "the editor", main)
        # The editor's Cancel asks first, in a box owned by the editor.
        self.desktop.key(editor, "alt+c")
        box = self.desktop.window("Confirmation")
        self.assertIsNotNone(box, "Cancel asked nothing")
        self.assert_owned_and_modal(editor, box, "the editor's box", main)
        self.answer_box("Confirmation", key="alt+y")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 30), "the editor stayed")

        self.desktop.key(main, "alt+d")  # nothing selected: the box says so
        box = self.desktop.window("Selection ERROR!")
        self.assertIsNotNone(box, "no box")
        self.assert_owned_and_modal(main, box, "the main window's box", main)
        self.answer_box("Selection ERROR!")
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class ListBesideRunning(TavorineCase):
    """--list beside a running Tavorine prints the run state that one holds; without
    one, or with a socket that does not answer, the file's, marked so."""

    def listed(self):
        env = {k: v for k, v in self.program_env().items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([self.program, "--list"], cwd="/", env=env, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")

    def image_that_ran(self):
        """An event the file says ran at 01:40 today, in a file not under the
        signature: the run state the file holds means nothing to a running one."""
        image = bytearray(make_table([event("Morning", "true", 7, 30)]))
        record = cfgimage.HEADER
        image[record + cfgimage.OFFSET["ranFlag"]] = ord("Y")
        last = cfgimage.OFFSET["lastRunText"]
        image[record + last:record + last + 6] = b"01:40\0"
        return bytes(image)

    def row(self, text):
        return next(line for line in text.splitlines() if line.startswith("Morning")).split()

    def test_running_one_answers_and_the_file_is_read_without_it(self):
        self.write_cfg(self.image_that_ran())
        title_ran = self.listed()[0].splitlines()[0].split()
        self.assertIn("Ran*", title_ran)
        self.assertIn("Y", self.row(self.listed()[0]))
        self.assertIn("01:40", self.row(self.listed()[0]))

        self.launch(env=self.clock_at("@2026-12-21 10:00:00"))
        main = self.main_window()
        out, err = self.listed()
        self.assertEqual(err, "")
        self.assertNotIn("Ran*", out)
        self.assertNotIn("TAVORINE.CFG holds", out)
        row = self.row(out)
        self.assertNotIn("01:40", row, out)
        self.assertIn("N", row, out)
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

        # Gone: the file's view again, without a note.
        out, err = self.listed()
        self.assertIn("Ran*", out)
        self.assertEqual(err, "")

    def test_socket_that_does_not_answer_falls_back_to_the_file(self):
        self.write_cfg(self.image_that_ran())
        path = os.path.join(self.dir, "TAVORINE.SCK")
        silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(silent.close)
        silent.bind(path)
        silent.listen(4)  # never accepts: the connection waits in the backlog
        out, err = self.listed()
        self.assertIn("did not answer", err)
        self.assertIn("Ran*", out)
        self.assertIn("01:40", self.row(out))
        silent.close()
        os.remove(path)

        # Another user's socket file is not asked at all.
        other = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(other.close)
        other.bind(path)
        other.listen(4)
        os.chown(path, 65534, 65534)
        out, err = self.listed()
        self.assertIn("is not a Tavorine's of yours", err)
        self.assertIn("Ran*", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
