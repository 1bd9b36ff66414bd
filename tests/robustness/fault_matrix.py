#!/usr/bin/env python3
"""The fault matrix of every save: the option toggle, the editor's save (editing and
adding) and the delete, each run through the real main window (robust_driver) under
one fault at a time, and the process killed at every point of each save.

Every cell must end with TAVORINE.CFG either the old image or the new one, whole,
TAVORINE.BAK one whole generation, the boxes the user is shown exactly as listed,
and no stray files after a save that ran to its end. Writes the matrix as Markdown;
exits 1 when any cell does not hold. Needs root (tmpfs mounts, a second user)."""
import argparse
import datetime
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from cfgimage import record, table  # noqa: E402

ACTIONS = ["toggle", "edit", "add", "delete"]
ACTION_TEXT = {"toggle": "option toggle", "edit": "editor save (edit)", "add": "editor save (add)",
               "delete": "delete"}
NOBODY = 65534

OLD = table([
    record(0, b"Backup", b"echo backup", b"", 150, b" NYYYYYN"),
    record(1, b"Hourly", b"echo hourly", b"-v", 480, b" YYYYYYY", True, 60),
    record(2, b"Late", b"echo late", b"", 1437, b" YNNNNNY"),
    record(3, b"Zero", b"echo zero", b"x y", 0, b" YYYYYYY"),
])
PREV = table([record(0, b"Previous", b"echo previous", b"", 60, b" YYYYYYY")])

COPY = "ERROR COPYING .CFG FILE"
OPENING = "ERROR OPENING .CFG FILE"
FILEERR = ".CFG FILE ERROR"
CONFIRM = "Confirmation"
NOT_STARTED = "EVENTS NOT STARTED"


def expect(cfg, bak, boxes, quit=False, killed=None):
    return {"cfg": cfg, "bak": bak, "boxes": boxes, "quit": quit, "killed": killed}




def when_backup_fails(toggle):
    # The editor stays open with what was typed; its Cancel then asks before it
    # drops the typing.
    return {"toggle": toggle,
            "edit": expect("old", "prev", [COPY, CONFIRM]),
            "add": expect("old", "prev", [COPY, CONFIRM]),
            "delete": expect("old", "prev", [CONFIRM, COPY])}


def when_write_fails_after_backup(toggle):
    return {"toggle": toggle,
            "edit": expect("old", "old", [FILEERR]),
            "add": expect("old", "old", [FILEERR]),
            "delete": expect("old", "old", [CONFIRM, FILEERR])}


ALL_NEW = {"toggle": expect("new", "prev", []),
           "edit": expect("new", "old", []),
           "add": expect("new", "old", []),
           "delete": expect("new", "old", [CONFIRM])}

# id, fault as the user would meet it, how it is made, expectations per action
CELLS = [
    ("none", "no fault", {}, ALL_NEW),
    ("tmpfs-full", "disk full: 256 KiB file system holding the file and its backup",
     {"tmpfs": "256k"}, when_backup_fails(expect("old", "prev", [FILEERR]))),
    ("tmpfs-room-for-backup", "disk full after the backup: 320 KiB, no backup yet",
     {"tmpfs": "320k", "noprev": True},
     {"toggle": expect("new", "none", []),
      "edit": expect("old", "old", [FILEERR]),
      "add": expect("old", "old", [FILEERR]),
      "delete": expect("old", "old", [CONFIRM, FILEERR])}),
    ("fsize", "file size limit 64 KiB (SIGXFSZ ignored)", {"fsize": 65536, "ignore_xfsz": True},
     when_backup_fails(expect("old", "prev", [FILEERR]))),
    # The program ignores SIGXFSZ itself, so a limit it inherits with the signal at
    # its default is reported as a failed write too, not a process ended part-way.
    ("fsize-signal", "file size limit 64 KiB (SIGXFSZ as inherited: default)", {"fsize": 65536},
     when_backup_fails(expect("old", "prev", [FILEERR]))),
    ("readonly-dir", "directory and files not writable by the user",
     {"nobody": 0o644}, when_backup_fails(expect("old", "prev", [OPENING]))),
    ("readonly-dir-own-files", "directory not writable, the files the user's own",
     {"nobody": 0o644, "owned": True}, ALL_NEW),
    # Files of another user are left as they are, however writable.
    ("readonly-dir-writable-files", "directory not writable, another user's files writable by the user",
     {"nobody": 0o666}, when_backup_fails(expect("old", "prev", [OPENING]))),
    ("readonly-dir-no-backup", "directory not writable, another user's file writable, no backup yet",
     {"nobody": 0o666, "noprev": True},
     {"toggle": expect("old", "none", [OPENING]),
      "edit": expect("old", "none", [COPY, CONFIRM]),
      "add": expect("old", "none", [COPY, CONFIRM]),
      "delete": expect("old", "none", [CONFIRM, COPY])}),
    ("fsync-backup", "fsync of the backup copy fails (EIO)", {"fail": "fsync:0@TAVORINE.BAK."},
     when_backup_fails(expect("new", "prev", []))),
    ("fsync-config", "fsync of the new configuration file fails (EIO)", {"fail": "fsync:0@TAVORINE.CFG."},
     when_write_fails_after_backup(expect("old", "prev", [FILEERR]))),
    ("rename-backup", "rename of the backup copy into place fails (EIO)", {"fail": "rename:0@TAVORINE.BAK"},
     when_backup_fails(expect("new", "prev", []))),
    ("rename-config", "rename of the new configuration file into place fails (EIO)",
     {"fail": "rename:0@TAVORINE.CFG"},
     when_write_fails_after_backup(expect("old", "prev", [FILEERR]))),
    ("write-config", "write of the new configuration file fails (EIO)", {"fail": "write:0@TAVORINE.CFG."},
     when_write_fails_after_backup(expect("old", "prev", [FILEERR]))),
    ("close-config", "close of the new configuration file reports EIO", {"fail": "close:0@TAVORINE.CFG."},
     when_write_fails_after_backup(expect("old", "prev", [FILEERR]))),
    ("create-backup", "the backup's new file cannot be created (EIO)", {"fail": "mkostemp:0@TAVORINE.BAK"},
     when_backup_fails(expect("new", "prev", []))),
    ("backup-is-dir", "TAVORINE.BAK is a directory", {"bakdir": True},
     {"toggle": expect("new", "dir", []),
      "edit": expect("old", "dir", [COPY, CONFIRM]),
      "add": expect("old", "dir", [COPY, CONFIRM]),
      "delete": expect("old", "dir", [CONFIRM, COPY])}),
    ("short-writes", "every write takes at most 1000 bytes", {"short": True}, ALL_NEW),
]


class Runner:
    def __init__(self, driver, shim, work):
        self.driver = driver
        self.shim = shim
        self.work = work

    def prepare(self, name, noprev=False, bakdir=False):
        base = os.path.join(self.work, name)
        if os.path.exists(base):
            subprocess.run(["rm", "-rf", base], check=True)
        cfgdir = os.path.join(base, "program")
        out = os.path.join(base, "out")
        os.makedirs(cfgdir)
        os.makedirs(out)
        os.chmod(out, 0o777)
        with open(os.path.join(cfgdir, "TAVORINE.CFG"), "wb") as f:
            f.write(OLD)
        if bakdir:
            os.makedirs(os.path.join(cfgdir, "TAVORINE.BAK"))
            with open(os.path.join(cfgdir, "TAVORINE.BAK", "inside"), "wb") as f:
                f.write(b"keep")
        elif not noprev:
            with open(os.path.join(cfgdir, "TAVORINE.BAK"), "wb") as f:
                f.write(PREV)
        return base, cfgdir, out

    def run(self, name, action, setup, killat=None, killmid=False, count=False):
        base, cfgdir, out = self.prepare(name, setup.get("noprev", False), setup.get("bakdir", False))
        image = os.path.join(out, "image")
        cmd = [self.driver, "save", cfgdir, action, image]
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["HOME"] = out
        runtime = os.path.join(out, "runtime")
        os.makedirs(runtime, mode=0o700)
        if "nobody" in setup:
            os.chown(runtime, NOBODY, NOBODY)
        env["XDG_RUNTIME_DIR"] = runtime
        env.pop("LD_PRELOAD", None)
        after = cfgdir
        if "fail" in setup or setup.get("short") or killat is not None or count:
            env["LD_PRELOAD"] = self.shim
            env["TAVFAULT_DIR"] = cfgdir
            if "fail" in setup:
                env["TAVFAULT_FAIL"] = setup["fail"]
            if setup.get("short"):
                env["TAVFAULT_SHORT"] = "1"
            if killat is not None:
                env["TAVFAULT_KILLAT"] = str(killat)
                if killmid:
                    env["TAVFAULT_KILLMID"] = str(killmid)
            if count:
                env["TAVFAULT_COUNT"] = os.path.join(out, "count")
        if "fsize" in setup:
            cmd = ["prlimit", "--fsize=%d:unlimited" % setup["fsize"], "--"] + cmd
            if setup.get("ignore_xfsz"):
                cmd = ["sh", "-c", 'trap "" XFSZ; exec "$@"', "sh"] + cmd
        if "nobody" in setup:
            for f in os.listdir(cfgdir):
                os.chmod(os.path.join(cfgdir, f), setup["nobody"])
                if setup.get("owned"):
                    os.chown(os.path.join(cfgdir, f), NOBODY, NOBODY)
            os.chmod(cfgdir, 0o555)
            cmd = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + cmd
        if "tmpfs" in setup:
            stage = os.path.join(base, "stage")
            after = os.path.join(base, "after")
            os.rename(cfgdir, stage)
            os.makedirs(cfgdir)
            os.makedirs(after)
            script = ('set -e; mount -t tmpfs -o size=%s tmpfs "$D"; cp -a "$S"/. "$D"/; set +e; "$@"; rc=$?; '
                      'cp -a "$D"/. "$A"/; exit $rc') % setup["tmpfs"]
            env.update({"D": cfgdir, "S": stage, "A": after})
            cmd = ["unshare", "-m", "sh", "-c", script, "sh"] + cmd
        try:
            p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            rc, stdout, stderr = p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired:
            rc, stdout, stderr = "timeout", "", ""
        if "nobody" in setup:
            os.chmod(cfgdir, 0o755)
        lines = stdout.splitlines()
        seen = {
            "rc": rc,
            "stderr": stderr,
            "loaded": "LOADED" in lines,
            "boxes": [ln[4:] for ln in lines if ln.startswith("BOX ")],
            "quit": "QUIT" in lines,
            "rows": next((int(ln[5:]) for ln in lines if ln.startswith("ROWS ")), None),
            "image": open(image, "rb").read() if os.path.exists(image) else None,
            "count": int(open(os.path.join(out, "count")).read()) if count else None,
        }
        seen.update(self.inspect(after))
        return seen

    @staticmethod
    def inspect(d):
        def read(name):
            p = os.path.join(d, name)
            if os.path.isdir(p):
                return "dir"
            if not os.path.exists(p):
                return None
            with open(p, "rb") as f:
                return f.read()
        return {"cfg": read("TAVORINE.CFG"), "bak": read("TAVORINE.BAK"),
                "strays": sorted(n for n in os.listdir(d) if n not in ("TAVORINE.CFG", "TAVORINE.BAK"))}


def classify_cfg(data, new):
    if data == OLD:
        return "old"
    if new is not None and data == new:
        return "new"
    if data is None:
        return "missing"
    return "TORN (%d bytes)" % len(data)


def classify_bak(data):
    if data is None:
        return "none"
    if data == "dir":
        return "dir"
    if data == PREV:
        return "prev"
    if data == OLD:
        return "old"
    return "TORN (%d bytes)" % len(data)


def check_cell(action, exp, seen):
    problems = []
    if exp["killed"]:
        if seen["rc"] != -25:
            problems.append("exit %s, expected death by %s" % (seen["rc"], exp["killed"]))
    elif seen["rc"] != 0:
        problems.append("exit %s%s" % (seen["rc"], (": " + seen["stderr"].strip()[-300:]) if seen["stderr"] else ""))
    if not seen["loaded"]:
        problems.append("did not load")
    new = seen["image"]
    cfg = classify_cfg(seen["cfg"], new if new != OLD else None)
    bak = classify_bak(seen["bak"])
    if exp["cfg"] == "new" and (new is None or new == OLD):
        problems.append("the action changed nothing in the table")
    if cfg != exp["cfg"]:
        problems.append("TAVORINE.CFG is %s, expected %s" % (cfg, exp["cfg"]))
    if bak != exp["bak"]:
        problems.append("TAVORINE.BAK is %s, expected %s" % (bak, exp["bak"]))
    if seen["boxes"] != exp["boxes"]:
        problems.append("boxes %s, expected %s" % (seen["boxes"], exp["boxes"]))
    if seen["quit"] != exp["quit"]:
        problems.append("program %s" % ("ends" if seen["quit"] else "goes on"))
    # A program that is ending keeps its list as it was (a failed delete).
    if new is not None and seen["rows"] is not None and not seen["quit"]:
        count = struct.unpack_from("<i", new, 0)[0]
        if seen["rows"] != count:
            problems.append("list shows %d rows for %d events" % (seen["rows"], count))
    if seen["strays"] and not exp["killed"]:
        problems.append("stray files %s" % seen["strays"])
    return cfg, bak, problems


def kill_loop(runner, action, total, rng, setup=None, label="kill"):
    """Kills the save at every counted call, then at random ones, up to total runs."""
    setup = setup or {}
    probe = runner.run("%s-%s-count" % (label, action), action, setup, count=True)
    calls = probe["count"] or 0
    new = probe["image"]
    points = [(n, mid) for n in range(1, calls + 1) for mid in (0, 1, 50)]
    while len(points) < total:
        points.append((rng.randint(1, calls), rng.choice((0, 1, 10, 25, 50, 75, 90, 99))))
    tally = {"old": 0, "new": 0, "torn": 0, "bak_torn": 0, "not_killed": 0, "strays": 0, "other_strays": []}
    for i, (n, mid) in enumerate(points[:max(total, len(points))]):
        seen = runner.run("%s-%s" % (label, action), action, setup, killat=n, killmid=mid)
        if seen["rc"] != -9:
            tally["not_killed"] += 1
        cfg = classify_cfg(seen["cfg"], new)
        if cfg in ("old", "new"):
            tally[cfg] += 1
        else:
            tally["torn"] += 1
        if classify_bak(seen["bak"]) not in ("prev", "old"):
            tally["bak_torn"] += 1
        if seen["strays"]:
            tally["strays"] += 1
            tally["other_strays"] += [s for s in seen["strays"]
                                      if not (s.startswith("TAVORINE.CFG.") or s.startswith("TAVORINE.BAK."))]
    tally["runs"] = len(points)
    tally["calls"] = calls
    return tally


def fate(seen):
    """What became of the program: it ends, goes on, or was killed by a signal."""
    if isinstance(seen["rc"], int) and seen["rc"] < 0:
        return "killed (%s)" % signal.Signals(-seen["rc"]).name
    return "ends" if seen["quit"] else "goes on"


def reachable_by_others(path):
    """Whether every directory above path lets other users pass."""
    d = os.path.dirname(path)
    while True:
        if os.path.exists(d) and not os.stat(d).st_mode & 0o001:
            return False
        parent = os.path.dirname(d)
        if parent == d:
            return True
        d = parent


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--shim", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--report", required=True)
    ap.add_argument("--kills", type=int, default=300, help="kill runs in all, spread over the four saves")
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("fault_matrix: skipped, needs root (tmpfs mounts and a second user)")
        return 77
    os.makedirs(args.work, exist_ok=True)
    os.chmod(args.work, 0o755)
    work = os.path.abspath(args.work)
    driver, shim = os.path.abspath(args.driver), os.path.abspath(args.shim)
    # The second user must reach the driver and the cells; a checkout under a
    # private home directory would stop it, so then everything runs from /tmp.
    if not reachable_by_others(work) or not reachable_by_others(driver):
        work = tempfile.mkdtemp(prefix="tavorine-faults-")
        os.chmod(work, 0o755)
        for f in (driver, shim):
            shutil.copy2(f, work)
        driver, shim = os.path.join(work, os.path.basename(driver)), os.path.join(work, os.path.basename(shim))
        print("fault_matrix: working in %s" % work)
    temporary = work != os.path.abspath(args.work)
    runner = Runner(driver, shim, work)
    rng = random.Random(args.seed)

    out = ["# Fault matrix of every save", "",
           "Produced by `tests/robustness/fault_matrix.py` (CTest `robustness_fault_matrix`), which drives the "
           "real main window offscreen through its controls: the \"Start ~Minimized\" check box (toggle), the "
           "editor opened with \"~Edit Event\" or \"~Add Event\" and saved with \"~Save\", and \"~Delete Event\" "
           "answered Yes. Before each run the directory holds TAVORINE.CFG (four events, the *old* image) and, "
           "unless the cell says otherwise, a TAVORINE.BAK of an earlier generation (*prev*). *new* is the "
           "table as the program holds it after the action. A cell holds when the files, the boxes and the "
           "program's going on or ending are as expected, and no stray file is left behind.", "",
           "Run %s with `%s`." % (datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
                                  os.path.relpath(args.driver, os.path.dirname(os.path.abspath(args.driver)) + "/../..")),
           "",
           "| Fault | Save | TAVORINE.CFG | TAVORINE.BAK | Boxes shown | Program | Holds |",
           "|---|---|---|---|---|---|---|"]
    failures = 0
    for cell_id, text, setup, expectations in CELLS:
        for action in ACTIONS:
            exp = expectations[action]
            # The files of the cells run as another user belong to root: at start-up
            # the user is told that no event of such a file starts.
            if "nobody" in setup and not setup.get("owned"):
                exp = dict(exp, boxes=[NOT_STARTED] + exp["boxes"])
            seen = runner.run("%s-%s" % (cell_id, action), action, setup)
            cfg, bak, problems = check_cell(action, exp, seen)
            holds = "yes" if not problems else "**NO**: " + "; ".join(problems)
            if problems:
                failures += 1
            boxes = ", ".join('"%s"' % b for b in seen["boxes"]) or "none"
            out.append("| %s | %s | %s | %s | %s | %s | %s |" % (
                text, ACTION_TEXT[action], cfg, bak, boxes, fate(seen), holds))
            print("%-28s %-7s cfg=%-5s bak=%-5s boxes=%s %s" % (cell_id, action, cfg, bak, seen["boxes"],
                                                                 "ok" if not problems else problems), flush=True)

    out += ["", "## Killed part-way", "",
            "The save is killed with SIGKILL at each file call it makes in the program's directory (open for "
            "writing, create, write, fsync, close, rename, unlink, chmod, truncate), once before the call and "
            "once after 1 and once after 50 per cent of it when it is a write, then at further random calls (writes cut at 1 to 99 per "
            "cent) until the runs add up. "
            "Afterwards TAVORINE.CFG must be the old or the new image and TAVORINE.BAK a whole generation; "
            "the half-written temporary files a kill leaves (TAVORINE.CFG.XXXXXX, TAVORINE.BAK.XXXXXX) are "
            "counted, and any other leftover fails.", "",
            "| Save | Calls per save | Runs | CFG old | CFG new | CFG torn | BAK torn | Runs leaving a temporary | Holds |",
            "|---|---|---|---|---|---|---|---|---|"]
    per_action = max(1, args.kills // len(ACTIONS))
    for action in ACTIONS:
        t = kill_loop(runner, action, per_action, rng)
        ok = t["torn"] == 0 and t["bak_torn"] == 0 and not t["other_strays"] and t["calls"] > 0
        ok = ok and t["not_killed"] == 0
        if not ok:
            failures += 1
        out.append("| %s | %d | %d | %d | %d | %d | %d | %d | %s |" % (
            ACTION_TEXT[action], t["calls"], t["runs"], t["old"], t["new"], t["torn"], t["bak_torn"], t["strays"],
            "yes" if ok else "**NO** (not killed: %d, other leftovers: %s)" % (t["not_killed"], t["other_strays"])))
        print("kill %-7s %s" % (action, t), flush=True)

    out += ["", "## Killed part-way in a directory the user cannot write (for information)", "",
            "Where the directory takes no new file but the files are writable, the save rewrites the files in "
            "place; a kill in the middle of that rewrite is shown here and does not fail the test.", "",
            "| Save | Calls per save | Runs | CFG old | CFG new | CFG torn | BAK torn |", "|---|---|---|---|---|---|---|"]
    for action in ("toggle", "delete"):
        t = kill_loop(runner, action, 40, rng, setup={"nobody": 0o644, "owned": True},
                      label="inplace-kill")
        out.append("| %s | %d | %d | %d | %d | %d | %d |" % (
            ACTION_TEXT[action], t["calls"], t["runs"], t["old"], t["new"], t["torn"], t["bak_torn"]))
        print("inplace kill %-7s %s" % (action, t), flush=True)

    out += ["", "%s." % ("Every cell holds" if failures == 0 else "%d cells do not hold" % failures), ""]
    with open(args.report, "w") as f:
        f.write("\n".join(out))
    print("fault_matrix: %s; report in %s" % ("all cells hold" if failures == 0 else "%d cells fail" % failures,
                                              args.report))
    if temporary and failures == 0:
        shutil.rmtree(work)
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
