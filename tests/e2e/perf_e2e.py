#!/usr/bin/env python3
"""The running program under use, seen from outside: a burst of starts leaves the
window answering and every event started, and a start in the quiet of steady state
adds no thread or descriptor to the process (read from /proc, not from the program).

Run one test:  TAVORINE_PROGRAM=build/tavorine python3 tests/e2e/perf_e2e.py Burst.test_x
"""
import datetime
import os
import time
import unittest

from e2e import TavorineCase, event, make_table, wait_for


def lines(path):
    try:
        with open(path) as f:
            return f.read().split()
    except FileNotFoundError:
        return []


class PerfCase(TavorineCase):
    def no_terminal_path(self):
        empty = os.path.join(self.dir, "empty-bin")
        os.makedirs(empty, exist_ok=True)
        return empty

    def counts(self):
        pid = self.proc.pid
        return len(os.listdir("/proc/%d/task" % pid)), len(os.listdir("/proc/%d/fd" % pid))

    def not_today(self):
        weekday = (datetime.datetime.now().weekday() + 1) % 7  # Sunday first
        return " " + "".join("N" if d == weekday else "Y" for d in range(7))


class Burst(PerfCase):
    def test_every_event_of_a_full_list_starts_once_and_the_window_answers(self):
        out = os.path.join(self.dir, "out")
        now = datetime.datetime.now()
        self.write_cfg(make_table([event("Burst %d" % i, "echo %d >> %s" % (i, out), now.hour, now.minute)
                                   for i in range(250)]))
        self.launch(env={"PATH": self.no_terminal_path()})
        main = self.main_window()
        # The first tick starts them all; the window is asked for something meanwhile.
        self.assertTrue(wait_for(lambda: lines(out), 40), "the burst did not begin")
        self.desktop.key(main, "alt+a")
        # The list is full: "Add Event" answers with its box.
        self.answer_box("ERROR!")
        self.assertTrue(wait_for(lambda: len(lines(out)) >= 250, 30), "not every event started")
        self.assertEqual(sorted(int(n) for n in lines(out)), list(range(250)), "an event started twice or never")
        self.assertIsNone(self.proc.poll(), "the program ended")
        self.assertIsNotNone(self.desktop.window("Tavorine! 2.11"), "the main window is gone")


class Steady(PerfCase):
    def test_a_start_in_steady_state_adds_no_thread_or_descriptor(self):
        out = os.path.join(self.dir, "out")
        now = datetime.datetime.now()
        start = now - datetime.timedelta(minutes=1)
        events = [event("Every minute", "echo ran >> %s" % out, start.hour, start.minute, repeat=True, interval=1)]
        events += [event("Idle %d" % i, "echo never >> %s" % out, 3, 0, days=self.not_today())
                   for i in range(249)]
        self.write_cfg(make_table(events))
        self.launch(env={"PATH": self.no_terminal_path()})
        self.main_window()
        # The first start opens what every later one reuses (the run log, /dev/null):
        # steady state begins after it.
        self.assertTrue(wait_for(lambda: len(lines(out)) >= 1, 90), "the repeating event never started")

        # Steady: the same counts for longer than Qt's pool keeps an idle thread.
        last = {"counts": self.counts(), "since": time.monotonic()}

        def steady():
            counts = self.counts()
            if counts != last["counts"]:
                last.update(counts=counts, since=time.monotonic())
            return time.monotonic() - last["since"] >= 31
        self.assertTrue(wait_for(steady, 150, interval=0.5), "the counts never settled: %s" % (last,))
        base = last["counts"]

        runs = len(lines(out))
        self.assertTrue(wait_for(lambda: len(lines(out)) > runs, 90), "the repeating event did not start again")
        # A thread the start had handed work to would live on for half a minute.
        seen = []
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            seen.append(self.counts())
            time.sleep(0.1)
        self.assertLessEqual(max(s[0] for s in seen), base[0], "threads were added: %s, steady %s" % (seen, base))
        self.assertLessEqual(max(s[1] for s in seen), base[1], "descriptors were added: %s, steady %s" % (seen, base))
        self.assertNotIn("never", lines(out))


if __name__ == "__main__":
    unittest.main()
