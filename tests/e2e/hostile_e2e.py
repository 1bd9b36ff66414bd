#!/usr/bin/env python3
"""End-to-end cases of a hostile directory on the real program under Xvfb and openbox:
another user (uid 65534) plants links, FIFOs, files and sockets beside the program, and
every one of them is left as it is, nothing hangs, and the events go on.

Run one case:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/hostile_e2e.py Planted.test_x
"""
import datetime
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

from e2e import PROGRAM, TITLE, TavorineCase, event, make_table, read_bytes, read_table, wait_for

NOBODY = 65534
NOT_STARTED = "EVENTS NOT STARTED"


class HostileCase(TavorineCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root to make files of another user")

    def as_nobody(self, *argv):
        subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--", *argv],
                       check=True, timeout=30)

    def no_terminal_path(self):
        empty = os.path.join(self.dir, "empty-bin")
        os.makedirs(empty, exist_ok=True)
        return empty

    def due_now(self, marker, name="Due"):
        now = datetime.datetime.now()
        if now.second > 50:  # keep the start well inside the event's five minutes
            wait_for(lambda: datetime.datetime.now().second < 5, 15)
            now = datetime.datetime.now()
        return event(name, "echo ran >> %s" % marker, now.hour, now.minute)

    def run_program(self, *args):
        return subprocess.run([self.program, *args], cwd="/", env=self.program_env(), capture_output=True,
                              timeout=60)

    def select_first_event(self, main):
        self.desktop.activate(main)
        self.desktop.xdotool("mousemove", "--window", main, "60", "52")
        self.desktop.xdotool("click", "1")
        time.sleep(0.3)

    def delete_first_event(self, main):
        self.select_first_event(main)
        self.desktop.key(main, "alt+d")
        self.answer_box("Confirmation", key="alt+y")

    def open_run_log(self, main):
        self.desktop.activate(main)
        self.desktop.xdotool("mousemove", "--window", main, "75", "8")
        self.desktop.xdotool("click", "1")
        time.sleep(0.5)
        self.desktop.xdotool("key", "l")
        return self.desktop.window("Run log", 60)


class Planted(HostileCase):
    def test_backup_link_in_a_0777_directory_is_never_written_through(self):
        bashrc = os.path.join(self.home, ".bashrc")
        with open(bashrc, "w") as f:
            f.write("# the user's own\n")
        os.chmod(bashrc, 0o644)
        before = make_table([event("One", "true", 3, 0), event("Two", "true", 4, 0)])
        self.write_cfg(before)
        os.chmod(self.cfg, 0o644)
        os.chmod(self.dir, 0o777)
        self.as_nobody("ln", "-s", bashrc, self.bak)
        self.launch(env={"PATH": self.no_terminal_path()})
        self.answer_box(NOT_STARTED)
        main = self.main_window()
        self.delete_first_event(main)
        # The refusal says why and that nothing was saved; the program goes on.
        self.answer_box(NOT_STARTED)
        self.assertEqual(read_bytes(bashrc), b"# the user's own\n")
        self.assertEqual(os.stat(bashrc).st_mode & 0o777, 0o644)
        self.assertTrue(os.path.islink(self.bak))
        self.assertEqual(os.lstat(self.bak).st_uid, NOBODY)
        self.assertEqual(read_bytes(self.cfg), before)
        self.assertIsNone(self.proc.poll())
        # A safe directory again, the other user's link is still never followed.
        os.chmod(self.dir, 0o755)
        self.delete_first_event(main)
        self.answer_box("ERROR COPYING .CFG FILE")
        self.assertEqual(read_bytes(bashrc), b"# the user's own\n")
        self.assertEqual(read_bytes(self.cfg), before, "the deletion was made without a backup")
        self.assertIsNone(self.proc.poll(), "a failed backup ended the program")
        self.desktop.key(main, "alt+F4")
        self.assertEqual(self.exit_status(), 0)

    def test_fifo_as_the_log_hangs_nothing(self):
        os.chmod(self.dir, 0o1777)  # a shared directory, where the other user can make files
        for name in ("TAVORINE.LOG", "TAVORINE.LOG.1"):
            with self.subTest(name=name):
                fifo = os.path.join(self.dir, name)
                self.as_nobody("mkfifo", "-m", "0666", fifo)
                result = self.run_program("--log")
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"It is a FIFO, not a regular file", result.stderr)
                self.assertIn(fifo.encode(), result.stderr)
                self.assertEqual(result.stdout, b"")
                if name == "TAVORINE.LOG":
                    self.write_cfg(make_table([event("One", "true", 3, 0)]))
                    os.chmod(self.cfg, 0o644)
                    self.launch()
                    main = self.main_window()
                    window = self.open_run_log(main)
                    self.assertIsNotNone(window, "Run log froze the program")
                    self.desktop.key(window, "Escape")
                    self.assertTrue(wait_for(lambda: not self.desktop.visible("Run log"), 30), "the window stayed")
                    self.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(self.exit_status(), 0)
                self.assertTrue(os.path.exists(fifo))
                os.remove(fifo)

    def test_another_users_log_in_a_sticky_directory_is_left_alone(self):
        os.chmod(self.dir, 0o1777)
        marker = os.path.join(self.dir, "ran")
        self.write_cfg(make_table([self.due_now(marker)]))
        os.chmod(self.cfg, 0o644)
        log = os.path.join(self.dir, "TAVORINE.LOG")
        planted = b"\x1b]0;owned\x07\x1b[2Jplanted\n"
        self.as_nobody("sh", "-c", "umask 0; printf '\\033]0;owned\\007\\033[2Jplanted\\n' > %s" % log)
        self.launch(env={"PATH": self.no_terminal_path()})
        self.main_window()
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 60), "the event did not run")
        self.assertTrue(wait_for(lambda: b"It belongs to another user" in read_bytes(self.stderr_path), 30))
        self.assertEqual(read_bytes(log), planted, "a line went into another user's log")
        result = self.run_program("--log")
        self.assertEqual(result.returncode, 1)
        self.assertNotIn(b"\x1b", result.stdout + result.stderr)
        self.assertIn(b"It belongs to another user", result.stderr)
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.exit_status(), 0)

    def test_list_of_a_file_it_cannot_read(self):
        for kind in ("fifo", "directory"):
            with self.subTest(kind=kind):
                os.mkfifo(self.cfg) if kind == "fifo" else os.mkdir(self.cfg)
                result = self.run_program("--list")
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"cannot read " + self.cfg.encode(), result.stderr)
                os.remove(self.cfg) if kind == "fifo" else os.rmdir(self.cfg)


class StandIn(HostileCase):
    def test_another_users_socket_is_not_asked_and_left_in_place(self):
        os.chmod(self.dir, 0o1777)
        self.write_cfg(make_table([event("One", "true", 3, 0)]))
        os.chmod(self.cfg, 0o644)
        sock = os.path.join(self.dir, "TAVORINE.SCK")
        self.as_nobody("sh", "-c", "umask 0; : > %s" % sock)
        self.launch()
        self.main_window()
        second = self.run_program()
        self.assertEqual(second.returncode, 1)
        self.assertIn(b"is not its socket", second.stderr)
        self.assertIn(b"It is a regular file, not a socket", second.stderr)
        self.assertTrue(os.path.isfile(sock))
        self.assertEqual(os.stat(sock).st_uid, NOBODY)
        self.assertIsNone(self.proc.poll())
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.exit_status(), 0)

    def test_another_users_program_answering_ok_on_the_socket_is_not_taken_for_ours(self):
        # The other user binds TAVORINE.SCK in the shared directory before the user's
        # Tavorine starts and answers "ok" to everyone. Given to the user afterwards (as
        # root can), the file is the user's but the program answering on it is not.
        serve = ("import os, socket, sys\n"
                 "s = socket.socket(socket.AF_UNIX)\n"
                 "s.bind(sys.argv[1])\n"
                 "os.chmod(sys.argv[1], 0o777)\n"
                 "s.listen(8)\n"
                 "print('listening', flush=True)\n"
                 "while True:\n"
                 "    c, _ = s.accept()\n"
                 "    c.sendall(b'ok\\n')\n"
                 "    c.close()\n")
        for given_to_user, why in ((False, b"It belongs to another user"),
                                   (True, b"Another user's program answers on it")):
            with self.subTest(given_to_user=given_to_user):
                os.chmod(self.dir, 0o1777)
                self.write_cfg(make_table([event("One", "true", 3, 0)]))
                os.chmod(self.cfg, 0o644)
                sock = os.path.join(self.dir, "TAVORINE.SCK")
                server = subprocess.Popen(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                                           "--", "/usr/bin/python3", "-c", serve, sock],
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                try:
                    self.assertEqual(server.stdout.readline(), b"listening\n")
                    self.launch()
                    self.main_window()
                    if given_to_user:
                        os.chown(sock, os.geteuid(), os.getegid())
                    second = self.run_program()
                    self.assertEqual(second.returncode, 1, second.stderr)
                    self.assertIn(b"is not its socket", second.stderr)
                    self.assertIn(why, second.stderr)
                    self.assertTrue(os.path.exists(sock))
                    self.assertIsNone(self.proc.poll())
                    self.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(self.exit_status(), 0)
                finally:
                    server.kill()
                    server.wait()
                    server.stdout.close()
                    if os.path.exists(sock):
                        os.remove(sock)

    def test_a_reader_holding_a_flock_on_the_directory_stops_nothing(self):
        self.write_cfg(make_table([event("One", "true", 3, 0)]))
        # One process that holds the lock, so that ending it gives the lock back; it
        # says when it holds it.
        hold = ("import fcntl, os, sys, time\n"
                "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                "print('held', flush=True)\n"
                "time.sleep(600)\n")
        holder = subprocess.Popen(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--",
                                   "/usr/bin/python3", "-c", hold, self.dir],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(holder.stdout.readline(), b"held\n", "the other user holds no lock")
            self.launch()
            self.main_window()
            self.assertIsNone(self.proc.poll())
            self.proc.send_signal(signal.SIGTERM)
            self.assertEqual(self.exit_status(), 0)
        finally:
            holder.kill()
            holder.wait()


class Signals(HostileCase):
    def test_an_end_signal_ignored_at_the_start_stays_ignored(self):
        # As nohup or a background job leaves them: SIGTERM and SIGHUP ignored.
        self.write_cfg(make_table([event("One", "true", 3, 0)]))
        self.launch(wrapper=("/bin/sh", "-c", 'trap "" TERM HUP; exec "$0" "$@"'))
        main = self.main_window()

        def mask(field):
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1], 16)
            return 0

        bit = lambda sig: 1 << (sig - 1)
        self.assertTrue(mask("SigIgn") & bit(signal.SIGTERM), "SIGTERM is no longer ignored")
        self.assertTrue(mask("SigIgn") & bit(signal.SIGHUP), "SIGHUP is no longer ignored")
        self.assertTrue(mask("SigCgt") & bit(signal.SIGINT), "SIGINT, not ignored, is not caught")
        self.proc.send_signal(signal.SIGTERM)
        self.proc.send_signal(signal.SIGHUP)
        self.desktop.activate(main)
        self.assertIsNotNone(self.desktop.window(TITLE, 10))
        self.assertIsNone(self.proc.poll(), "an ignored signal ended the program")
        self.proc.send_signal(signal.SIGINT)
        self.assertEqual(self.exit_status(), 0)


class LongPath(HostileCase):
    # The longest directory whose every file name fits a path: "TAVORINE.BAK.XXXXXX"
    # after its slash ends at 4095 bytes.
    LONGEST = 4095 - len("/TAVORINE.BAK.XXXXXX")

    def deep_directory(self, length):
        path = self.dir
        while len(path) < length:
            path = os.path.join(path, "d" * min(200, length - len(path) - 1))
        os.makedirs(path)
        self.assertEqual(len(path), length)
        return path

    def test_the_longest_directory_saves_and_one_byte_more_is_refused_at_the_start(self):
        for length, starts in ((self.LONGEST, True), (self.LONGEST + 1, False)):
            with self.subTest(length=length):
                deep = self.deep_directory(length)
                self.program = os.path.join(deep, "tavorine")
                shutil.copy2(PROGRAM, self.program)
                self.cfg = os.path.join(deep, "TAVORINE.CFG")
                self.bak = os.path.join(deep, "TAVORINE.BAK")
                before = make_table([event("One", "true", 3, 0), event("Two", "true", 4, 0)])
                self.write_cfg(before)
                if not starts:
                    result = self.run_program()
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b"too long for the paths of its files", result.stderr)
                    self.assertEqual(read_bytes(self.cfg), before)
                    continue
                self.launch(env={"PATH": self.no_terminal_path()})
                main = self.main_window()
                # A deletion: a backup and a save, each through a temporary file.
                self.delete_first_event(main)
                self.assertTrue(wait_for(lambda: read_bytes(self.cfg) != before, 60), "the deletion was not saved")
                self.assertEqual([e["name"] for e in read_table(self.cfg)["events"]], ["Two"])
                self.assertEqual(read_bytes(self.bak), before)
                self.assertEqual(sorted(os.listdir(deep)), ["TAVORINE.BAK", "TAVORINE.CFG", "TAVORINE.SCK", "tavorine"])
                self.assertIsNone(self.desktop.search("--name", "ERROR"), "a save failed")
                self.proc.send_signal(signal.SIGTERM)
                self.assertEqual(self.exit_status(), 0)


class Rotation(HostileCase):
    def test_rotation_into_a_directory_is_told_once_and_logging_goes_on(self):
        marker = os.path.join(self.dir, "ran")
        log = os.path.join(self.dir, "TAVORINE.LOG")
        with open(log, "w") as f:
            f.write(("x" * 99 + "\n") * (256 * 1024 // 100 + 1))
        os.chmod(log, 0o600)
        os.mkdir(log + ".1")
        self.write_cfg(make_table([self.due_now(marker, "First"), self.due_now(marker, "Second")]))
        self.launch(env={"PATH": self.no_terminal_path()})
        self.main_window()
        self.assertTrue(wait_for(lambda: read_bytes(log).count(b"\tSecond\t") >= 2, 60), "logging stopped")
        self.assertEqual(read_bytes(self.stderr_path).count(b"cannot be rotated"), 1, "told more than once")
        self.assertTrue(os.path.isdir(log + ".1"))
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.exit_status(), 0)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main(verbosity=2)
