"""What the robustness scripts share: a fresh work directory with the program's
directory and the marker file the events' commands append to, the driver's run,
the markers read back once the started programs are done, and the verdict."""
import os
import shutil
import subprocess
import sys
import time
import zoneinfo

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from cfgimage import table  # noqa: E402

TZ = "Europe/Berlin"
ZONE = zoneinfo.ZoneInfo(TZ)


def fresh_work(work, records_for):
    """Empties work and makes program/ and the empty marker file in it; program/
    gets the TAVORINE.CFG of records_for(marker path). Returns both paths."""
    if os.path.exists(work):
        shutil.rmtree(work)
    program_dir = os.path.join(work, "program")
    os.makedirs(program_dir)
    markers = os.path.join(work, "markers")
    open(markers, "w").close()
    with open(os.path.join(program_dir, "TAVORINE.CFG"), "wb") as f:
        f.write(table(list(records_for(markers))))
    return program_dir, markers


def run_driver(driver, args, failures, timeout):
    """Runs the driver in the test's zone; its output lines. A failing exit is a failure."""
    env = dict(os.environ, TZ=TZ, QT_QPA_PLATFORM="offscreen")
    p = subprocess.run([driver] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if p.returncode != 0:
        failures.append("driver exit %d: %s" % (p.returncode, p.stderr.decode(errors="replace")[-2000:]))
    return p.stdout.decode(errors="replace").splitlines()


def read_markers(path, settle=None):
    """The marker lines "E<event> <number>...", as tuples of numbers. With settle,
    first waits up to that many seconds for the started programs, until the file
    stops growing."""
    if settle is not None:
        size, still = -1, 0
        deadline = time.time() + settle
        while still < 4 and time.time() < deadline:
            now_size = os.path.getsize(path)
            still = still + 1 if now_size == size else 0
            size = now_size
            time.sleep(0.25)
    with open(path) as f:
        return [(int(first[1:]), *map(int, rest)) for first, *rest in (line.split() for line in f)]


def verdict(name, failures, success, most=None):
    """Prints the failures (the first most of them) and the last line; the exit status."""
    for f in failures[:most]:
        print("FAIL: " + f)
    if most is not None and len(failures) > most:
        print("... and %d more" % (len(failures) - most))
    print("%s: %s" % (name, success if not failures else "%d failures" % len(failures)))
    return 0 if not failures else 1
