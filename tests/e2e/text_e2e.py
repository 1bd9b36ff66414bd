#!/usr/bin/env python3
"""The user's text on the real program: UTF-8 typed into the editor is stored and
run byte for byte, the terminal is titled with the name as typed, the name stops
at its 31 bytes without cutting a character, a pasted text keeps its first line
without control characters, and fields written in another encoding keep their
bytes when only another field is edited.

Run one test:
  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/text_e2e.py TypedText.test_name_stops_at_31_bytes_without_cutting_a_character
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

from e2e import TavorineCase, cfgimage, make_table, read_bytes, wait_for

NAME = "Zürich 日本"
CJK = "日"  # three bytes in UTF-8
# A desktop session's locale; the program and its terminal inherit it.
UTF8_LOCALE = {"LANG": "C.UTF-8", "LC_ALL": ""}


def stored_events(path):
    """The counted records with their texts as bytes."""
    return cfgimage.read(read_bytes(path))["events"]


class TextCase(TavorineCase):
    def setUp(self):
        super().setUp()
        self.map_keys("ü日本")

    def map_keys(self, characters):
        """Gives each character a key of its own before the program reads the
        keymap. xdotool would otherwise remap a key for each such character while
        typing, and the program may read a key press before it sees the new map."""
        if not shutil.which("xmodmap"):
            self.skipTest("xmodmap is not installed")
        table = subprocess.run(["xmodmap", "-pke"], env=self.desktop.env, capture_output=True, text=True,
                               timeout=10).stdout
        free = [line.split()[1] for line in table.splitlines() if line.strip().endswith("=")]
        free = [code for code in free if int(code) > 8]
        self.assertGreaterEqual(len(free), len(characters), "not enough free keys")
        for code, ch in zip(free, characters):
            subprocess.run(["xmodmap", "-e", "keycode %s = U%04X" % (code, ord(ch))], env=self.desktop.env,
                           check=True, timeout=10)

    def type(self, window, text):
        """Types text, which may begin with a dash, into the focused field."""
        self.desktop.activate(window)
        self.desktop.xdotool("type", "--delay", "30", "--", text)
        time.sleep(0.2)

    def open_editor_for_adding(self, main):
        self.desktop.key(main, "alt+a")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open")
        return editor

    def save(self, editor):
        self.desktop.key(editor, "alt+s")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 20), "the editor stayed open")

    def set_clipboard(self, text, selection="clipboard"):
        """Puts text on an X selection; xclip serves it until the desktop closes."""
        if not shutil.which("xclip"):
            self.skipTest("xclip is not installed")
        proc = subprocess.Popen(["xclip", "-quiet", "-selection", selection, "-i"], env=self.desktop.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.desktop.procs.append(proc)
        proc.stdin.write(text.encode())
        proc.stdin.close()
        served = lambda: subprocess.run(["xclip", "-o", "-selection", selection], env=self.desktop.env,
                                        capture_output=True, timeout=10).stdout == text.encode()
        self.assertTrue(wait_for(served, 15), "the %s selection does not hold the text" % selection)

    def terminal_titles(self):
        """The titles of the terminal windows, as the X server holds them (the
        EWMH name where set, else WM_NAME decoded by xprop)."""
        env = dict(self.desktop.env, LC_ALL="C.UTF-8")
        titles = []
        for window in (self.desktop.xdotool("search", "--class", "xterm", check=False) or "").split():
            for prop in ("_NET_WM_NAME", "WM_NAME"):
                out = subprocess.run(["xprop", "-notype", "-id", window, prop], env=env, capture_output=True,
                                     timeout=10).stdout.decode("utf-8", "replace").strip()
                if " = " in out:
                    value = out.split(" = ", 1)[1]
                    titles.append(value[1:-1] if value.startswith('"') else value)
                    break
        return titles


class TypedText(TextCase):
    def test_utf8_event_runs_and_titles_its_terminal(self):
        if not shutil.which("xterm"):
            self.skipTest("xterm is not installed")
        folder = os.path.join(self.dir, "Ordner-ü日本")
        os.mkdir(folder)
        target = os.path.join(folder, "Zürich-日本.txt")
        program = "printf %%s 'ü日本' > %s; sleep 15" % target
        self.write_cfg(make_table([]))
        self.launch(env=dict(UTF8_LOCALE, PATH=self.system_path()))
        main = self.main_window()
        self.add_event(main, NAME, program)

        events = stored_events(self.cfg)
        self.assertEqual(len(events), 1)
        self.assertEqual(events[0]["name"], NAME.encode())
        self.assertEqual(events[0]["program"], program.encode())
        self.assertTrue(wait_for(lambda: os.path.exists(target), 30), "the event did not create %s" % target)
        self.assertEqual(os.listdir(folder.encode()), [os.path.basename(target).encode()])
        self.assertTrue(wait_for(lambda: read_bytes(target) == "ü日本".encode(), 10))
        self.assertTrue(wait_for(lambda: NAME in self.terminal_titles(), 20),
                        "terminal titles: %r" % self.terminal_titles())

    def test_name_stops_at_31_bytes_without_cutting_a_character(self):
        self.write_cfg(make_table([]))
        self.launch(env=dict(UTF8_LOCALE, PATH=os.path.join(self.dir, "no-terminal")))
        main = self.main_window()
        editor = self.open_editor_for_adding(main)
        # Ten three-byte characters are 30 bytes; the eleventh would pass 31 and is
        # refused, the "x" fills the last byte and the "y" finds no room.
        self.type(editor, CJK * 11 + "xy")
        self.desktop.key(editor, "Tab")
        self.type(editor, "true")
        self.save(editor)
        events = stored_events(self.cfg)
        self.assertEqual(len(events), 1)
        self.assertEqual(events[0]["name"], (CJK * 10 + "x").encode())
        self.assertEqual(len(events[0]["name"]), 31)


class PastedText(TextCase):
    def test_paste_keeps_the_first_line_without_control_characters(self):
        victim = os.path.join(self.dir, "victim")
        with open(victim, "w") as f:
            f.write("keep")
        made = os.path.join(self.dir, "pasted-ü日本.txt")
        # Tab, ESC and the last C1 control (U+009F) inside the first line, a second
        # command behind the line break.
        self.set_clipboard("printf\t %%s o\x1b\x9fk > %s\nrm -f %s\n" % (made, victim))
        self.write_cfg(make_table([]))
        self.launch(env=dict(UTF8_LOCALE, PATH=os.path.join(self.dir, "no-terminal")))
        main = self.main_window()
        editor = self.open_editor_for_adding(main)
        self.type(editor, NAME)
        self.desktop.key(editor, "Tab", "ctrl+v")
        # Parameters, hour, minute, then "Every Day".
        self.desktop.key(editor, "Tab", "Tab", "Tab", "Tab", "space")
        self.save(editor)

        events = stored_events(self.cfg)
        self.assertEqual(len(events), 1)
        self.assertEqual(events[0]["program"], ("printf %%s ok > %s" % made).encode())
        self.assertEqual(events[0]["name"], NAME.encode())
        self.assertTrue(wait_for(lambda: os.path.exists(made), 30), "the pasted command did not run")
        self.assertEqual(read_bytes(made), b"ok")
        time.sleep(1)  # the shell has finished its one line; nothing more may follow
        self.assertEqual(read_bytes(victim), b"keep", "the second pasted line ran")


    def test_middle_click_paste_of_the_primary_selection_is_filtered_too(self):
        self.set_clipboard("true 日本\x1b\t# tab\nfalse second line", selection="primary")
        self.write_cfg(make_table([]))
        self.launch(env=dict(UTF8_LOCALE, PATH=os.path.join(self.dir, "no-terminal")))
        main = self.main_window()
        editor = self.open_editor_for_adding(main)
        self.type(editor, NAME)
        # The program field spans x 92..270 and y 161..170 of the 287 x 195
        # dialog units, counted from the lower left.
        geometry = self.desktop.xdotool("getwindowgeometry", "--shell", editor)
        g = dict(line.split("=") for line in geometry.splitlines())
        x = int(int(g["WIDTH"]) * 100 / 287)
        y = int(int(g["HEIGHT"]) * (195 - 165.5) / 195)
        self.desktop.xdotool("mousemove", "--window", editor, str(x), str(y))
        self.desktop.xdotool("click", "2")
        time.sleep(0.3)
        self.save(editor)
        events = stored_events(self.cfg)
        self.assertEqual(len(events), 1)
        self.assertEqual(events[0]["program"], "true 日本# tab".encode())


class ForeignBytes(TextCase):
    def test_latin1_name_and_program_survive_editing_the_parameters(self):
        name = "Zürich".encode("latin-1")
        program = "echo café".encode("latin-1")
        before = cfgimage.table([cfgimage.record(0, name, program, minute=6 * 60 + 30)])
        self.write_cfg(before)
        self.launch(env=dict(UTF8_LOCALE, PATH=os.path.join(self.dir, "no-terminal")))
        main = self.main_window()
        # The first row of the list's left pane: below the menu bar and the titles.
        self.desktop.xdotool("mousemove", "--window", main, "60", "52")
        self.desktop.xdotool("click", "1")
        time.sleep(0.3)
        self.desktop.key(main, "alt+e")
        editor = self.desktop.window("Event Info")
        self.assertIsNotNone(editor, "the editor did not open for the selected event")
        # The name is read-only in an edit; on through the program to the parameters.
        self.desktop.key(editor, "Tab", "Tab")
        self.type(editor, "--ort=" + NAME)
        self.save(editor)

        events = stored_events(self.cfg)
        self.assertEqual(len(events), 1)
        self.assertEqual(events[0]["name"], name)
        self.assertEqual(events[0]["program"], program)
        self.assertEqual(events[0]["parameters"], ("--ort=" + NAME).encode())
        after = read_bytes(self.cfg)
        self.assertEqual(after, cfgimage.table([cfgimage.record(0, name, program, ("--ort=" + NAME).encode(),
                                                               minute=6 * 60 + 30)]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
