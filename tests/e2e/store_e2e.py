#!/usr/bin/env python3
"""End-to-end cases of the user's file on the real program under Xvfb and openbox:
only a missing file is missing, writes go only where they should, a file others can
change runs nothing, and another program's change is read again, never written over.

Run one case:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/store_e2e.py Untrusted.test_x
"""
import datetime
import os
import pwd
import shutil
import stat
import subprocess
import sys
import unittest

from e2e import TavorineCase, cfgimage, event, make_table, read_bytes, read_table, wait_for

NOBODY = 65534
CANNOT_READ = "CANNOT READ .CFG FILE"
NOT_STARTED = "EVENTS NOT STARTED"
READ_AGAIN = ".CFG FILE READ AGAIN"
CHANGED = ".CFG FILE CHANGED"
UTF8_NAME = "Zürich 日本"


def read_table_bytes(data):
    table = cfgimage.read(data)
    return dict(table, events=[dict(name=e["name"].decode("latin-1"), program=e["program"].decode("latin-1"))
                               for e in table["events"]])


def needs_root(case):
    if os.geteuid() != 0:
        case.skipTest("needs root to make files of another user")


class StoreCase(TavorineCase):
    def box_text(self, caption, timeout=60):
        """The text of the box, selected in it and copied to the clipboard as a user would."""
        box = self.desktop.window(caption, timeout)
        if box is None:
            self.fail("no %r box%s" % (caption, self.program_state()))

        def copied():
            self.desktop.activate(box)
            self.desktop.xdotool("mousemove", "--window", box, "120", "30")
            self.desktop.xdotool("click", "1")
            self.desktop.key(box, "ctrl+a", "ctrl+c")
            result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.desktop.env,
                                    capture_output=True, timeout=10)
            text = result.stdout.decode("utf-8", "replace")
            return text if len(text) > 20 else None
        text = wait_for(copied, 15, interval=0.5)
        self.assertTrue(text, "the %r box's text could not be copied" % caption)
        return text

    def no_terminal_path(self):
        empty = os.path.join(self.dir, "empty-bin")
        os.makedirs(empty, exist_ok=True)
        return empty

    def others(self, keep=()):
        """Entries of the program's directory besides the program, its log and keep."""
        return sorted(n for n in os.listdir(self.dir)
                      if n not in ("tavorine", "stderr.log", "empty-bin", "TAVORINE.SCK", "TAVORINE.LCK")
                      and n not in keep)

    def close_main(self):
        self.desktop.key(self.main_window(), "alt+F4")
        self.assertEqual(self.exit_status(), 0)


class NotMissing(StoreCase):
    """Only "no such file" is a missing file; anything else is told with its path and
    reason, and in that run neither TAVORINE.CFG nor TAVORINE.BAK is written."""

    def check_refused_add(self, main):
        self.type_event(main, UTF8_NAME, "true")
        text = self.box_text(CANNOT_READ)
        self.assertIn("not saved", text)
        self.answer_box(CANNOT_READ)
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 20), "the editor stayed open")

    def test_directory_in_place_is_reported_and_kept(self):
        os.mkdir(self.cfg)
        with open(os.path.join(self.cfg, "inside"), "wb") as f:
            f.write(b"keep")
        backup = make_table([event("Morning", "true", 7, 30)])
        with open(self.bak, "wb") as f:
            f.write(backup)
        self.launch()
        text = self.box_text(CANNOT_READ)
        self.assertIn(self.cfg, text)
        self.assertIn("It is a directory, not a regular file", text)
        self.answer_box(CANNOT_READ)
        main = self.main_window()
        self.check_refused_add(main)
        self.assertEqual(os.listdir(self.cfg), ["inside"])
        self.assertEqual(read_bytes(self.bak), backup, "the backup was replaced")
        self.assertEqual(self.others(), ["TAVORINE.BAK", "TAVORINE.CFG"])
        self.close_main()

    def test_unreadable_file_is_reported_and_never_overwritten(self):
        needs_root(self)
        before = make_table([event("Morning", "true", 7, 30), event("Evening", "true", 19, 0)])
        self.write_cfg(before)
        os.chown(self.dir, NOBODY, NOBODY)
        os.chown(self.cfg, NOBODY, NOBODY)
        os.chmod(self.cfg, 0o000)
        self.launch(user=pwd.getpwuid(NOBODY))
        text = self.box_text(CANNOT_READ)
        self.assertIn(self.cfg, text)
        self.assertIn("Permission denied", text)
        self.answer_box(CANNOT_READ)
        main = self.main_window()
        self.check_refused_add(main)
        self.desktop.key(main, "alt+m")  # the option toggle saves without a backup
        self.answer_box(CANNOT_READ)
        self.assertEqual(read_bytes(self.cfg), before, "the unread file was written over")
        self.assertEqual(stat.S_IMODE(os.stat(self.cfg).st_mode), 0)
        self.assertEqual(self.others(), ["TAVORINE.CFG"], "a backup or a temporary file was made")
        self.close_main()

    def test_link_to_a_fifo_is_refused(self):
        fifo = os.path.join(self.dir, "events.fifo")
        os.mkfifo(fifo, 0o600)
        os.symlink(fifo, self.cfg)
        self.launch()
        text = self.box_text(CANNOT_READ)
        self.assertIn("It is a FIFO, not a regular file", text)
        self.answer_box(CANNOT_READ)
        main = self.main_window()
        self.desktop.key(main, "alt+m")
        self.answer_box(CANNOT_READ)
        self.check_refused_add(main)
        self.assertTrue(os.path.islink(self.cfg))
        self.assertEqual(os.readlink(self.cfg), fifo)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertEqual(self.others(), ["TAVORINE.CFG", "events.fifo"])
        self.close_main()


class NewFiles(StoreCase):
    def test_umask_000_still_makes_0600_files(self):
        self.launch(wrapper=("sh", "-c", 'umask 000 && exec "$0"'))
        self.answer_box("MISSING .CFG FILE")
        main = self.main_window()
        self.desktop.key(main, "alt+m")
        self.assertTrue(wait_for(lambda: os.path.exists(self.cfg), 15), "the option was not saved")
        self.assertEqual(stat.S_IMODE(os.stat(self.cfg).st_mode), 0o600)
        self.type_event(main, UTF8_NAME, "true")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 20), "the editor stayed open")
        self.assertTrue(wait_for(lambda: read_table(self.cfg)["count"] == 1, 15))
        self.assertEqual(stat.S_IMODE(os.stat(self.cfg).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.bak).st_mode), 0o600)
        self.assertEqual(self.others(), ["TAVORINE.BAK", "TAVORINE.CFG"])
        self.close_main()


class StaleTemporaryFiles(StoreCase):
    def test_a_killed_saves_files_go_at_the_next_start(self):
        image = make_table([event(UTF8_NAME, "true", 7, 30)])
        self.write_cfg(image)
        left = ["TAVORINE.CFG.Ab12Cd", "TAVORINE.BAK.x9y8z7"]
        # Not ours: another length, another name, a link to a file elsewhere.
        kept = ["TAVORINE.CFG.keep-me", "notes.txt"]
        for name in left + kept:
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(image[:1000])
        target = os.path.join(self.dir, "empty-bin")
        os.makedirs(target)
        with open(os.path.join(target, "elsewhere"), "wb") as f:
            f.write(b"x")
        os.symlink(os.path.join(target, "elsewhere"), os.path.join(self.dir, "TAVORINE.CFG.Qq1Ww2"))
        self.launch()
        self.main_window()
        self.assertTrue(wait_for(lambda: not any(os.path.exists(os.path.join(self.dir, n)) for n in left), 15),
                        "the temporary files of a killed save are still there")
        self.assertEqual(self.others(), sorted(["TAVORINE.CFG", "TAVORINE.CFG.Qq1Ww2"] + kept))
        self.assertEqual(read_bytes(os.path.join(target, "elsewhere")), b"x")
        self.assertEqual(read_bytes(self.cfg), image)
        self.close_main()


class Untrusted(StoreCase):
    """A file that others can change is listed but starts nothing; the user is told the
    command that fixes it, and once it is fixed the event starts without a restart."""

    def due_now(self, marker):
        now = datetime.datetime.now()
        if now.second > 50:  # keep the start well inside the event's five minutes
            wait_for(lambda: datetime.datetime.now().second < 5, 15)
            now = datetime.datetime.now()
        return make_table([event("Guarded", "echo ran > %s" % marker, now.hour, now.minute)])

    def test_file_others_can_write_runs_nothing_until_fixed(self):
        marker = os.path.join(self.dir, "ran")
        self.write_cfg(self.due_now(marker))
        os.chmod(self.cfg, 0o666)
        self.launch(env={"PATH": self.no_terminal_path()})
        text = self.box_text(NOT_STARTED)
        self.assertIn("chmod go-w '%s'" % self.cfg, text)
        self.answer_box(NOT_STARTED)
        self.main_window()
        # A tick comes every 20 seconds: more than one has passed without a start.
        self.assertFalse(wait_for(lambda: os.path.exists(marker), 45), "an event of a 0666 file ran")
        self.assertFalse(self.desktop.visible(NOT_STARTED), "told more than once")
        os.chmod(self.cfg, 0o644)
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 45), "the event did not start after the fix")
        self.close_main()

    def test_another_users_file_runs_nothing(self):
        needs_root(self)
        marker = os.path.join(self.dir, "ran")
        self.write_cfg(self.due_now(marker))
        os.chown(self.cfg, NOBODY, NOBODY)
        os.chmod(self.cfg, 0o644)
        self.launch(env={"PATH": self.no_terminal_path()})
        text = self.box_text(NOT_STARTED)
        self.assertIn("The file belongs to another user", text)
        self.assertIn("sudo chown %s '%s'" % (pwd.getpwuid(os.geteuid()).pw_name, self.cfg), text)
        self.answer_box(NOT_STARTED)
        self.main_window()
        self.assertFalse(wait_for(lambda: os.path.exists(marker), 45), "another user's event ran as root")
        self.close_main()

    def test_directory_others_can_write_runs_nothing(self):
        marker = os.path.join(self.dir, "ran")
        self.write_cfg(self.due_now(marker))
        os.chmod(self.dir, 0o777)
        self.launch(env={"PATH": self.no_terminal_path()})
        text = self.box_text(NOT_STARTED)
        self.assertIn("chmod go-w '%s'" % self.dir, text)
        self.answer_box(NOT_STARTED)
        self.main_window()
        os.chmod(self.dir, 0o755)
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 45), "the event did not start after the fix")
        self.close_main()


class ChangedByHand(StoreCase):
    """The user copies another file over TAVORINE.CFG while Tavorine runs."""

    def test_file_copied_back_by_hand_is_read_again_at_the_tick(self):
        marker = os.path.join(self.dir, "ran")
        now = datetime.datetime.now()
        self.write_cfg(make_table([event("Old", "true", 3, 0)]))
        self.launch(env={"PATH": self.no_terminal_path()})
        main = self.main_window()
        # The way a user restores a backup: cp, which rewrites the file in place.
        theirs = make_table([event(UTF8_NAME, "echo ran > %s" % marker, now.hour, now.minute),
                             event("Second", "true", 4, 0)])
        restored = os.path.join(self.dir, "restored.img")
        with open(restored, "wb") as f:
            f.write(theirs)
        subprocess.run(["cp", restored, self.cfg], check=True)
        os.remove(restored)
        # A tick that catches cp between its cut and its write reads a short file first.
        def read_again_shown():
            if self.desktop.visible(".CFG FILE ERROR"):
                self.answer_box(".CFG FILE ERROR")
            return self.desktop.visible(READ_AGAIN)
        self.assertTrue(wait_for(read_again_shown, 45), "no %r box" % READ_AGAIN)
        text = self.box_text(READ_AGAIN)
        self.assertIn(self.cfg, text)
        self.answer_box(READ_AGAIN)
        # The new event is due and runs: the table is the file's now.
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 45), "the event read again did not run")
        self.desktop.key(main, "alt+m")
        self.assertTrue(wait_for(lambda: read_table(self.cfg)["startMinimized"] == 1, 15))
        table = read_table(self.cfg)
        self.assertEqual(table["count"], 2)
        self.assertEqual(table["events"][1]["name"], "Second")
        self.assertEqual([(e["name"], e["program"]) for e in table["events"]],
                         [(e["name"], e["program"]) for e in read_table_bytes(theirs)["events"]],
                         "the save did not start from the file read again")
        self.close_main()

    def test_change_right_before_a_save_is_not_written_over(self):
        self.write_cfg(make_table([event("Old", "true", 3, 0)]))
        self.launch()
        main = self.main_window()
        theirs = make_table([event("Theirs", "true", 4, 0)])
        temp = self.cfg + ".by-hand"
        with open(temp, "wb") as f:
            f.write(theirs)
        os.rename(temp, self.cfg)
        self.desktop.key(main, "alt+m")
        text = self.box_text(CHANGED)
        self.assertIn("not saved", text)
        self.answer_box(CHANGED)
        self.answer_box(READ_AGAIN)
        self.assertEqual(read_bytes(self.cfg), theirs, "the other program's change was written over")
        self.assertFalse(os.path.exists(self.bak))
        # The change the user makes now is saved over the file that was read.
        self.type_event(main, UTF8_NAME, "true")
        self.assertTrue(wait_for(lambda: not self.desktop.visible("Event Info"), 20), "the editor stayed open")
        self.assertTrue(wait_for(lambda: read_table(self.cfg)["count"] == 2, 15))
        self.assertEqual(read_table(self.cfg)["events"][0]["name"], "Theirs")
        self.assertEqual(read_bytes(self.bak), theirs)
        self.close_main()


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main(verbosity=2)
