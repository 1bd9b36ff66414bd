#!/usr/bin/env python3
"""End-to-end cases of what the window manager and the tray see of the program: the
tray icon's clicks and menu (trayer and a full panel's tray), a start minimized
without a tray, where the windows open, and the close button under a modal dialog
or message box. Every state is read from the X server, never from the program.

Run one case:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/wm_e2e.py TrayIcon.test_right_click_menu_shows_the_window
"""
import os
import re
import shutil
import subprocess
import unittest

import e2e
from e2e import TITLE, TavorineCase, event, make_table, read_bytes, read_table, wait_for
import cfgimage

TYPED_NAME = "Zürich 日本"


class X:
    """What the X server says about a window."""

    def __init__(self, desktop):
        self.desktop = desktop

    def run(self, *argv):
        result = subprocess.run(argv, env=self.desktop.env, capture_output=True, text=True, timeout=30)
        return result.stdout if result.returncode == 0 else ""

    def prop(self, window, name):
        return self.run("xprop", "-id", str(window), name)

    def wm_state(self, window):
        """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn", or None without one."""
        m = re.search(r"window state: (\w+)", self.prop(window, "WM_STATE"))
        return m.group(1) if m else None

    def net_wm_state(self, window):
        return set(re.findall(r"_NET_WM_STATE_\w+", self.prop(window, "_NET_WM_STATE")))

    def iconic(self, window):
        return self.wm_state(window) == "Iconic" and "_NET_WM_STATE_HIDDEN" in self.net_wm_state(window)

    def normal(self, window):
        return self.wm_state(window) == "Normal" and "_NET_WM_STATE_HIDDEN" not in self.net_wm_state(window) \
            and self.viewable(window)

    def viewable(self, window):
        return "Map State: IsViewable" in self.run("xwininfo", "-id", str(window))

    def active_window(self):
        m = re.search(r"window id # (0x[0-9a-f]+)", self.run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
        return int(m.group(1), 16) if m else None

    def focused(self, window):
        """The window manager made it the active window, and the keyboard focus is in it."""
        focus = self.desktop.xdotool("getwindowfocus", check=False)
        return self.active_window() == int(window) and focus is not None and int(focus) == int(window)

    def frame(self, window):
        """The window with the window manager's frame round it: x, y, width, height."""
        info = self.run("xwininfo", "-id", str(window))
        values = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.prop(window, "_NET_FRAME_EXTENTS"))
        left, right, top, bottom = map(int, m.groups()) if m else (0, 0, 0, 0)
        return (values["Absolute upper-left X"] - left, values["Absolute upper-left Y"] - top,
                values["Width"] + left + right, values["Height"] + top + bottom)

    def popup_menu(self):
        """A menu that the program or the panel opened: a mapped override-redirect
        window of the popup menu type, or the program's own (Qt marks its tray
        icon's menu a normal window)."""
        tree = self.run("xwininfo", "-root", "-children")
        for window in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
            info = self.run("xwininfo", "-id", window)
            if "Map State: IsViewable" not in info or "Override Redirect State: yes" not in info:
                continue
            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.prop(window, "_NET_WM_WINDOW_TYPE") \
                    or '"tavorine"' in self.prop(window, "WM_CLASS"):
                return window
        return None


class WmCase(TavorineCase):
    def setUp(self):
        super().setUp()
        self.x = X(self.desktop)

    def hidden_window(self):
        window = self.desktop.window(TITLE, 60, visible=False)
        if window is None:
            self.fail("the main window does not exist" + self.program_state())
        return window

    def assert_alive(self):
        self.assertIsNone(self.proc.poll(), "the program ended (status %s)" % self.proc.poll())

    def assert_brought_forward(self, window, how):
        self.assertTrue(wait_for(lambda: self.x.normal(window), 30), "%s did not show the window" % how)
        self.assertTrue(wait_for(lambda: self.x.focused(window), 30), "%s left the window without focus" % how)


class TrayIcon(WmCase):
    """Under trayer. The icon is there while the window is hidden."""
    tray = True

    def start_hidden(self):
        self.cfg_bytes = make_table([event("Morning", "true", 7, 30)], start_minimized=1)
        self.write_cfg(self.cfg_bytes)
        self.launch()
        self.assertIsNotNone(self.desktop.tray, "no tray host")
        icon = wait_for(self.tray_icon, 30)
        self.assertIsNotNone(icon, "no tray icon")
        window = self.hidden_window()
        self.assertNotEqual(self.x.wm_state(window), "Normal")
        self.assertFalse(self.x.viewable(window))
        return window, icon

    def click_icon(self, icon, button, repeat=1):
        _, x, y, width, height = icon
        # Not --sync: xdotool waits for a move that never comes when the pointer is there already.
        self.desktop.xdotool("mousemove", str(x + width // 2), str(y + height // 2))
        self.desktop.xdotool("click", "--repeat", str(repeat), "--delay", "80", str(button))

    def open_menu(self, icon):
        self.click_icon(icon, 3)
        menu = wait_for(self.x.popup_menu, 30)
        self.assertIsNotNone(menu, "a right click opened no menu")
        return menu

    def test_left_and_double_click_show_the_window_restored_and_focused(self):
        for clicks in (1, 2):
            with self.subTest(clicks=clicks):
                window, icon = self.start_hidden()
                self.click_icon(icon, 1, repeat=clicks)
                self.assert_brought_forward(window, "%d left click(s) on the icon" % clicks)
                self.assertTrue(wait_for(lambda: self.tray_icon() is None, 30),
                                "the icon stayed while the window shows")
                self.desktop.key(window, "alt+F4")
                self.assertEqual(self.exit_status(), 0)

    def test_middle_click_does_nothing_and_the_menu_shows_the_window(self):
        window, icon = self.start_hidden()
        self.click_icon(icon, 2)
        # The menu that the right click opens answers only once the middle click
        # has been handled, events being handled in order.
        menu = self.open_menu(icon)
        self.assert_alive()
        self.assertFalse(self.x.viewable(window), "a middle or right click showed the window")
        self.desktop.xdotool("key", "Down", "Return")
        self.assertTrue(wait_for(lambda: not self.x.viewable(menu), 30), "the menu stayed open")
        self.assert_brought_forward(window, "the menu's Show")
        self.assert_alive()
        self.desktop.key(window, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def test_menu_exit_ends_as_the_exit_item_does(self):
        window, icon = self.start_hidden()
        self.open_menu(icon)
        self.desktop.xdotool("key", "Down", "Down", "Return")
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(read_bytes(self.cfg), self.cfg_bytes, "the exit changed the file")
        self.assertFalse(os.path.exists(self.bak))


PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="1"/>
      <property name="length-adjust" type="bool" value="true"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class PanelTray(WmCase):
    """A full panel, xfce4-panel, whose tray holds the icon. On a session bus of its
    own, as in a real session, the icon is a StatusNotifierItem that the panel
    draws and whose menu the panel shows."""

    def setUp(self):
        for tool in ("xfce4-panel", "dbus-daemon"):
            if not shutil.which(tool):
                self.skipTest("%s is not installed" % tool)
        super().setUp()
        config = os.path.join(self.dir, "config")
        channel = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel)
        with open(os.path.join(channel, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_CONFIG)
        # The bus starts the panel's settings daemon, which reads XDG_CONFIG_HOME
        # from the bus's environment. The accessibility bus would outlive the test;
        # nothing here needs it.
        self.desktop.env.update(XDG_CONFIG_HOME=config, NO_AT_BRIDGE="1", GTK_A11Y="none")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.desktop.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.desktop.procs.append(bus)
        address = bus.stdout.readline().strip()
        self.assertTrue(address, "the session bus did not start")
        self.desktop.env.update(DBUS_SESSION_BUS_ADDRESS=address)
        self.desktop.start(["xfce4-panel", "--disable-wm-check"])
        self.panel = wait_for(self.panel_window, 30)
        self.assertIsNotNone(self.panel, "the panel did not start")

    def panel_window(self):
        out = self.desktop.xdotool("search", "--onlyvisible", "--class", "xfce4-panel", check=False) or ""
        for window in out.split():
            if "_NET_WM_WINDOW_TYPE_DOCK" in self.x.prop(window, "_NET_WM_WINDOW_TYPE"):
                return window
        return None

    def panel_geometry(self):
        g = self.desktop.xdotool("getwindowgeometry", "--shell", self.panel, check=False) or ""
        values = dict(line.split("=") for line in g.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click_icon(self, empty_width, button):
        """Clicks the middle of what the icon added to the panel's right end."""
        self.assertTrue(wait_for(lambda: self.panel_geometry()[2] > empty_width, 30), "no icon in the panel")
        x, y, width, height = self.panel_geometry()
        self.desktop.xdotool("mousemove", str(x + width - (width - empty_width) // 2 - 1), str(y + height // 2))
        self.desktop.xdotool("click", str(button))

    def test_panel_icon_shows_the_window_and_its_menu_exits(self):
        empty_width = wait_for(lambda: self.panel_geometry()[2], 30)
        before = make_table([event("Morning", "true", 7, 30)], start_minimized=1)
        self.write_cfg(before)
        self.launch()
        window = self.hidden_window()
        self.click_icon(empty_width, 1)
        self.assert_brought_forward(window, "a left click on the panel's icon")

        # The icon is there only while the window is hidden: the menu is tried on
        # a second start.
        self.desktop.key(window, "alt+F4")
        self.assertEqual(self.exit_status(), 0)
        self.assertTrue(wait_for(lambda: self.panel_geometry()[2] == empty_width, 30), "the icon stayed")
        self.launch()
        window = self.hidden_window()
        self.click_icon(empty_width, 3)
        menu = wait_for(self.x.popup_menu, 30)
        self.assertIsNotNone(menu, "a right click opened no menu in the panel")
        self.assert_alive()
        self.assertFalse(self.x.viewable(window), "the right click showed the window")
        self.desktop.xdotool("key", "Down", "Down", "Return")
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(read_bytes(self.cfg), before)


class StartMinimizedWithoutTray(WmCase):
    """openbox alone: no tray, so the window starts iconic rather than hidden."""

    def iconic_window(self):
        """The main window once it is iconic, looked for afresh each time: a window
        minimized before it was mapped is made anew, under another id, to start so."""
        for window in (self.desktop.xdotool("search", "--name", "^%s$" % TITLE, check=False) or "").split():
            if self.x.iconic(window):
                return window
        return None

    def test_start_minimized_stays_iconic_until_restored(self):
        self.write_cfg(make_table([event("Morning", "true", 7, 30)], start_minimized=1))
        self.launch()
        window = wait_for(self.iconic_window, 60)
        self.assertTrue(window, "the window did not start iconic" + self.program_state())
        # Still so after the program has had time to lose it to a late mapping.
        self.assertFalse(wait_for(lambda: not self.x.iconic(window), 3), "the window came back by itself")
        self.assertFalse(self.x.viewable(window))
        subprocess.run(["wmctrl", "-i", "-a", window], env=self.desktop.env, timeout=30)
        self.assert_brought_forward(window, "the window manager's restore")
        self.desktop.key(window, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def test_normal_start_is_shown_and_focused(self):
        self.write_cfg(make_table([event("Morning", "true", 7, 30)]))
        self.launch()
        window = self.main_window()
        self.assert_brought_forward(window, "the start")


class Placement(WmCase):
    """The main window and the editor open centred on the 1280x1024 screen, read
    with their frames from the X server."""

    SCREEN = (1280, 1024)

    def assert_centred(self, window, what):
        x, y, width, height = self.x.frame(window)
        cx, cy = x + width / 2, y + height / 2
        # Within the window manager's title bar: the frame is placed round the window.
        self.assertLess(abs(cx - self.SCREEN[0] / 2), 12, "%s stands %s+%d+%d, not centred" % (what, (width, height), x, y))
        self.assertLess(abs(cy - self.SCREEN[1] / 2), 16, "%s stands %s+%d+%d, not centred" % (what, (width, height), x, y))

    def test_main_window_and_editor_open_centred(self):
        self.write_cfg(make_table([]))
        self.launch()
        main = self.main_window()
        self.assertTrue(wait_for(lambda: self.x.normal(main), 30))
        self.assert_centred(main, "the main window")
        self.desktop.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        self.assertTrue(wait_for(lambda: self.x.normal(editor), 30))
        self.assert_centred(editor, "the editor")
        self.assertTrue(wait_for(lambda: self.x.focused(editor), 30), "the editor opened without focus")


class ModalState(WmCase):
    """The main window's close button (WM_DELETE_WINDOW from openbox) does nothing
    while the editor or a message box is open."""

    def close_main(self):
        subprocess.run(["wmctrl", "-c", TITLE], env=self.desktop.env, timeout=30)

    def map_keys(self, characters):
        """Gives each character a key of its own before the program reads the
        keymap, rather than xdotool remapping one while typing, which the program
        may see too late."""
        if not shutil.which("xmodmap"):
            self.skipTest("xmodmap is not installed")
        table = self.x.run("xmodmap", "-pke")
        free = [line.split()[1] for line in table.splitlines() if line.strip().endswith("=")]
        free = [code for code in free if int(code) > 8]
        self.assertGreaterEqual(len(free), len(characters), "not enough free keys")
        for code, ch in zip(free, characters):
            subprocess.run(["xmodmap", "-e", "keycode %s = U%04X" % (code, ord(ch))], env=self.desktop.env,
                           check=True, timeout=30)

    def test_close_button_during_the_editor_keeps_the_edit(self):
        self.map_keys(sorted(set(c for c in TYPED_NAME if ord(c) > 127)))
        self.write_cfg(make_table([]))
        self.launch(env={"PATH": self.system_path()})
        main = self.main_window()
        self.desktop.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        self.desktop.type(editor, TYPED_NAME)
        self.close_main()
        self.desktop.key(editor, "Tab")
        self.desktop.type(editor, "true")
        self.desktop.key(editor, "Tab", "Tab", "Tab", "Tab", "space")
        self.close_main()
        # The keys below reach the editor after the close requests, events being
        # handled in order: the save shows that they did nothing.
        self.desktop.key(editor, "alt+s")
        self.assertTrue(wait_for(lambda: read_table(self.cfg)["count"] == 1, 30), "the edit was not saved")
        self.assert_alive()
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 30))
        self.assertTrue(self.x.normal(main), "the main window did not stay")
        record = cfgimage.read(read_bytes(self.cfg))["events"][0]
        self.assertEqual(record["name"], TYPED_NAME.encode())
        self.assertEqual(record["program"], b"true")
        # Enabled again, the main window closes as before.
        self.close_main()
        self.assertEqual(self.exit_status(), 0)

    def test_close_button_during_a_message_box_does_nothing(self):
        before = make_table([event("Morning", "true", 7, 30)])
        self.write_cfg(before)
        self.launch()
        main = self.main_window()
        self.desktop.key(main, "alt+d")  # nothing selected: the box says so
        box = self.desktop.window("Selection ERROR!")
        self.assertIsNotNone(box, "no box")
        self.close_main()
        self.answer_box("Selection ERROR!")
        self.assert_alive()
        self.assertTrue(self.x.normal(main), "the main window did not stay")
        self.close_main()
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(read_bytes(self.cfg), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
