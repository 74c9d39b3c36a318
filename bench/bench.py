#!/usr/bin/env python3
"""Measures cellgrid against the floors of its two modes, in wall time, CPU
time, instructions and peak memory; with --windows, cellgrid.exe under Wine
against the one-thread rand() way.

Usage: bench.py BUILD_DIR [--rounds N] [--quick] [--windows] [--record FILE]
       bench.py BUILD_DIR --against OTHER_BUILD_DIR [--rounds N]
With --against, only the two builds' cellgrid are timed, pair by pair.
With --record, what is printed also goes to FILE, after a line that says
when, of which commit and on what machine: the latest figures, which
doc/developing.md points to instead of copying them.

Runs of a size go in pairs, program and floor in turn (A B B A A B ...).
Times are medians; a ratio is the median of the ratios within pairs, with the
least and the most of them, since a shared machine moves absolute times more
than ratios.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, stdin_text, folder, env=None, keep_grid=False):
    """Runs argv in folder, with no old Cell.txt unless keep_grid, and no old
    Cell.png; returns its CPU seconds and wall seconds."""
    for name, kept in (("Cell.txt", keep_grid), ("Cell.png", False), ("grid.txt", False)):
        path = os.path.join(folder, name)
        if os.path.exists(path) and not kept:
            os.remove(path)
    # Every run starts with no dirty pages of the one before, which would
    # otherwise tax whichever run comes next.
    os.sync()
    with tempfile.TemporaryFile() as stdin:
        stdin.write(stdin_text.encode())
        stdin.seek(0)
        started = time.monotonic()
        process = subprocess.Popen(argv, cwd=folder, stdin=stdin, stdout=subprocess.DEVNULL,
                                   env=dict(os.environ, **(env or {})))
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - started
    if status != 0:
        sys.exit(f"bench: {' '.join(argv)} failed with status {status}")
    return usage.ru_utime + usage.ru_stime, wall


def peak_memory(argv, stdin_text, folder, peak_tool):
    """Peak resident KiB of argv, measured by the small peak_memory tool."""
    result = subprocess.run([peak_tool] + argv, cwd=folder, input=stdin_text,
                            capture_output=True, text=True, check=True)
    return int(result.stdout.split()[-1])


def run_status(argv, env):
    """The exit status of argv, run with env added, its output dropped."""
    return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=dict(os.environ, **env)).returncode


def instructions(argv, stdin_text, folder, env=None):
    """Instructions executed, counted by callgrind."""
    out = os.path.join(folder, "callgrind.out")
    with tempfile.TemporaryFile() as stdin:
        stdin.write(stdin_text.encode())
        stdin.seek(0)
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv,
            cwd=folder, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True, check=True, env=dict(os.environ, **(env or {})))
    os.remove(out)
    return int(re.search(r"refs:\s+([\d,]+)", result.stderr).group(1).replace(",", ""))


def compare(label, sizes, program, floor, wall, rounds, folder, others=(), keep_grid=False):
    """program, floor and others: (name, function of n giving argv, stdin, env
    and, if it runs elsewhere, a folder of its own, where there is never an
    old Cell.txt). Prints medians and the program/floor ratio of the pairs,
    min and max."""
    names = [program[0], floor[0]] + [other[0] for other in others]
    print(f"\n{label}: {'wall' if wall else 'CPU'} seconds, {rounds} pairs")
    print(f"{'n':>7} " + " ".join(f"{name:>13}" for name in names) +
          f" {'ratio':>7} {'min':>7} {'max':>7}")
    for n in sizes:
        times = {name: [] for name in names}

        def measure(contender):
            argv, stdin, env, *elsewhere = contender[1](n)
            where = elsewhere[0] if elsewhere else folder
            cpu, elapsed = run(argv, stdin, where, env, keep_grid and where == folder)
            times[contender[0]].append(elapsed if wall else cpu)

        for round in range(rounds):
            for contender in ((program, floor) if round % 2 == 0 else (floor, program)):
                measure(contender)
        for other in others:
            for _ in range(max(3, rounds // 3)):
                measure(other)
        ratios = [a / b for a, b in zip(times[names[0]], times[names[1]])]
        print(f"{n:>7} " + " ".join(f"{statistics.median(times[name]):>13.3f}" for name in names) +
              f" {statistics.median(ratios):>7.3f} {min(ratios):>7.3f} {max(ratios):>7.3f}")
        medians = {name: statistics.median(times[name]) for name in names}
    return medians


def same_grids(folder, runs):
    """Runs each (argv, stdin, env) and checks that all leave the same Cell.txt."""
    grids = []
    for argv, stdin, env in runs:
        run(argv, stdin, folder, env)
        with open(os.path.join(folder, "Cell.txt"), "rb") as grid:
            grids.append(grid.read())
    if any(grid != grids[0] for grid in grids):
        sys.exit(f"bench: {runs[0][0]} and the others differ for {runs[0][1]!r}")


def linux(build, args, folder):
    cellgrid = os.path.join(build, "cellgrid")
    tool = lambda name: os.path.join(build, "bench", name)
    one = {"CELLGRID_THREADS": "0"}
    # The SSE2 kernels forced, where they run: on x86.
    sse2 = {"CELLGRID_KERNELS": "sse2"}
    sse2_runs = run_status([cellgrid, "--version"], sse2) == 0
    quick = args.quick
    # The same grid from every way of writing it, before any of them is timed.
    for n, mode in [(300 if quick else 3000, 2), (1000, 1)]:
        ways = [([cellgrid], f"{n} {mode}\n", None), ([cellgrid], f"{n} {mode}\n", one),
                ([tool("plain_fill")], f"{n} {mode}\n", None)]
        if sse2_runs:
            ways.append(([cellgrid], f"{n} {mode}\n", sse2))
        if mode == 2:
            ways.append(([tool("rand_fill"), str(n)], "", None))
        same_grids(folder, ways)

    compare("Switching, all workers", [1500, 3000] if quick else [6000, 20000],
            ("cellgrid", lambda n: ([cellgrid], f"{n} 2\n", None)),
            ("byte floor", lambda n: ([tool("write_floor"), str(n)], "", None)),
            True, 3 * args.rounds, folder)
    # On one core, two, and all, with the default number of workers. A run
    # takes a tenth of a second, which the machine's other work moves by
    # tens of per cent: three times the pairs, here and above.
    for cores in ["0", "0,1", "0-3", "0-5", f"0-{os.cpu_count() - 1}"]:
        compare(f"Switching, default workers, taskset -c {cores}", [3000] if quick else [20000],
                ("cellgrid", lambda n, cores=cores: (["taskset", "-c", cores, cellgrid],
                                                     f"{n} 2\n", None)),
                ("byte floor", lambda n: ([tool("write_floor"), str(n)], "", None)),
                True, 3 * args.rounds, folder)
    # The byte floor takes the room of each page as it writes it, which
    # cellgrid takes before it writes: against the floor that takes it
    # first too, on all cores and on one.
    for cores in ["0", "0,1", f"0-{os.cpu_count() - 1}"]:
        compare(f"Switching, default workers, taskset -c {cores}, against the reserved floor",
                [3000] if quick else [20000],
                ("cellgrid", lambda n, cores=cores: (["taskset", "-c", cores, cellgrid],
                                                     f"{n} 2\n", None)),
                ("reserved", lambda n: ([tool("write_floor"), str(n), "reserved"], "", None)),
                True, 3 * args.rounds, folder)
    if sse2_runs:
        compare("Switching, SSE2 forced, default workers, taskset -c 0",
                [3000] if quick else [20000],
                ("cellgrid", lambda n: (["taskset", "-c", "0", cellgrid], f"{n} 2\n", sse2)),
                ("byte floor", lambda n: ([tool("write_floor"), str(n)], "", None)),
                True, args.rounds, folder)
    compare("Switching, one thread", [300, 600] if quick else [1500, 3000, 6000],
            ("cellgrid", lambda n: ([cellgrid], f"{n} 2\n", one)),
            ("draw floor", lambda n: ([tool("draw_floor"), str(n)], "", None)),
            False, args.rounds, folder,
            [("rand() way", lambda n: ([tool("rand_fill"), str(n)], "", None)),
             ("plain", lambda n: ([tool("plain_fill")], f"{n} 2\n", None))])
    # The grid from the command line to a file of its own against Cell.txt,
    # and to standard output into a pipe that cat empties against the byte
    # floor through the same pipe.
    n = 3000 if quick else 20000
    compare("Switching, -o grid.txt against Cell.txt", [n],
            ("-o grid.txt", lambda n: ([cellgrid, "-o", "grid.txt", str(n), "2"], "", None)),
            ("Cell.txt", lambda n: ([cellgrid, str(n), "2"], "", None)),
            True, args.rounds, folder)
    # Into nothing the draws are all the time there is: all cores against
    # one, as people time a generator.
    compare("Switching, -o /dev/null, all cores against taskset -c 0", [n],
            ("all cores", lambda n: ([cellgrid, "-o", "/dev/null", str(n), "2"], "", None)),
            ("one core", lambda n: (["taskset", "-c", "0", cellgrid, "-o", "/dev/null", str(n),
                                     "2"], "", None)),
            True, 3 * args.rounds, folder)
    compare("Switching, -o - into a pipe read by cat", [n],
            ("-o - | cat", lambda n: (["sh", "-c", f"'{cellgrid}' -o - {n} 2 | cat > /dev/null"],
                                      "", None)),
            ("floor | cat", lambda n: (["sh", "-c",
                                        f"'{tool('write_floor')}' {n} - | cat > /dev/null"],
                                       "", None)),
            True, args.rounds, folder)
    peaks = [peak_memory(argv, "", folder, tool("peak_memory"))
             for argv in ([cellgrid, str(n), "2"], [cellgrid, "-o", "grid.txt", str(n), "2"],
                          ["sh", "-c", f"'{cellgrid}' -o - {n} 2 | cat > /dev/null"])]
    print(f"  peak resident KiB: Cell.txt {peaks[0]}  -o grid.txt {peaks[1]}"
          f"  -o - | cat {peaks[2]}")
    # A run of a small grid takes a few milliseconds, which the machine's
    # other work moves by more than the programs differ: many more pairs.
    compare("Switching, small grids, against the plain program", [1, 10, 100],
            ("cellgrid", lambda n: ([cellgrid], f"{n} 2\n", None)),
            ("plain", lambda n: ([tool("plain_fill")], f"{n} 2\n", None)),
            True, 20 * args.rounds, folder)
    compare("Zero mode", [1000, 2000] if quick else [5000, 10000, 20000],
            ("cellgrid", lambda n: ([cellgrid], f"{n} 1\n", None)),
            ("byte floor", lambda n: ([tool("write_floor"), str(n)], "", None)),
            False, args.rounds, folder,
            [("plain", lambda n: ([tool("plain_fill")], f"{n} 1\n", None))])
    compare("Zero mode, against the reserved floor", [2000] if quick else [20000],
            ("cellgrid", lambda n: ([cellgrid], f"{n} 1\n", None)),
            ("reserved", lambda n: ([tool("write_floor"), str(n), "reserved"], "", None)),
            True, 3 * args.rounds, folder)

    if shutil.which("valgrind"):
        n = 300 if quick else 1500
        program = instructions([cellgrid], f"{n} 2\n", folder, one)
        floor = instructions([tool("draw_floor"), str(n)], "", folder)
        print(f"\nSwitching, one thread, instructions (callgrind), n={n}")
        print(f"  cellgrid {program:,}  draw floor {floor:,}  ratio {program / floor:.3f}")

    print("\nPeak resident memory of cellgrid, KiB, all workers")
    for mode, name in [(1, "zero"), (2, "switching")]:
        peaks = [peak_memory([cellgrid], f"{n} {mode}\n", folder, tool("peak_memory"))
                 for n in (2000, 20000)]
        print(f"  {name:>9}: n=2000 {peaks[0]}  n=20000 {peaks[1]}"
              f"  difference {peaks[1] - peaks[0]}")

    # The picture of a switching grid, its text in the page cache: against
    # the grid's own write on all cores (in a folder of its own), pigz -1 on
    # all cores, and gzip -1 on one.
    n = 2000 if quick else 20000
    run([cellgrid], f"{n} 2\n", folder)
    with open(os.path.join(folder, "Cell.txt"), "rb") as grid:
        while grid.read(1 << 24):
            pass
    cores = len(os.sched_getaffinity(0))
    elsewhere = os.path.join(folder, "grid-write")
    os.makedirs(elsewhere, exist_ok=True)
    compare("Picture of a switching grid, all cores", [n],
            ("--picture", lambda n: ([cellgrid, "--picture"], "", None)),
            ("grid write", lambda n: ([cellgrid], f"{n} 2\n", None, elsewhere)),
            True, 3 * args.rounds, folder, keep_grid=True)
    if shutil.which("pigz"):
        compare("Picture of a switching grid, all cores", [n],
                ("--picture", lambda n: ([cellgrid, "--picture"], "", None)),
                (f"pigz -1 -p {cores}",
                 lambda n: (["sh", "-c", f"pigz -1 -p {cores} -c Cell.txt > /dev/null"], "", None)),
                True, args.rounds, folder, keep_grid=True)
    compare("Picture of a switching grid, taskset -c 0", [n],
            ("--picture", lambda n: (["taskset", "-c", "0", cellgrid, "--picture"], "", None)),
            ("gzip -1", lambda n: (["taskset", "-c", "0", "sh", "-c",
                                    "gzip -1 -c Cell.txt > /dev/null"], "", None)),
            True, max(3, args.rounds // 3), folder, keep_grid=True)
    for fit in (n // 2, n // 20):
        compare(f"Fitted picture of a switching grid, --fit {fit}, all cores", [n],
                ("--fit", lambda n, fit=fit: ([cellgrid, "--picture", "--fit", str(fit)], "",
                                               None)),
                ("--picture", lambda n: ([cellgrid, "--picture"], "", None)),
                True, args.rounds, folder, keep_grid=True)
    run([cellgrid, "--picture"], "", folder, keep_grid=True)
    sizes = [os.path.getsize(os.path.join(folder, name)) for name in ("Cell.png", "Cell.txt")]
    print(f"  Cell.png {sizes[0]} bytes, {sizes[0] / sizes[1]:.3f} of Cell.txt's {sizes[1]}")
    peaks = []
    for n in (2000, 20000):
        run([cellgrid], f"{n} 2\n", folder)
        peaks.append(peak_memory([cellgrid, "--picture"], "", folder, tool("peak_memory")))
    print(f"  peak resident KiB, all cores: n=2000 {peaks[0]}  n=20000 {peaks[1]}"
          f"  difference {peaks[1] - peaks[0]}")
    late_rows([cellgrid], "Switching, ", args, folder)
    going_on(cellgrid, args, folder)
    parts(cellgrid, args, folder)


def going_on(cellgrid, args, folder):
    """--resume from the last row of a whole grid, which it reads back and
    checks as it draws, against writing the whole grid (in a folder of its
    own): the cost of the check."""
    n = 2000 if args.quick else 20000
    line = n + 2
    run([cellgrid], f"{n} 2\n", folder)
    elsewhere = os.path.join(folder, "whole-run")
    os.makedirs(elsewhere, exist_ok=True)
    last_row_cut = f"truncate -s {n * line - line} Cell.txt && '{cellgrid}' --resume {n} 2"
    compare("Switching, --resume from the last row, against the whole run", [n],
            ("--resume", lambda n: (["sh", "-c", last_row_cut], "", None)),
            ("whole run", lambda n: ([cellgrid], f"{n} 2\n", None, elsewhere)),
            True, args.rounds, folder, keep_grid=True)


def readme_slurm_script(n, parts, folder):
    """The README's Slurm array script with n and the part count set, as a
    file in folder."""
    readme = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")).read()
    script = readme.split("```sh\n", 1)[1].split("```", 1)[0]
    script = re.sub(r"^n=\d+ parts=\d+$", f"n={n} parts={parts}", script, flags=re.M)
    path = os.path.join(folder, "cellgrid-parts.sbatch")
    with open(path, "w") as out:
        out.write(script)
    return path


def parts(cellgrid, args, folder):
    """A grid made in 16 parts in one file, by GNU parallel on the cores here
    and as a 16-task array on a one-node Slurm cluster (four CPUs) started for
    the benchmark, each against one whole run; and the start of a part, 16
    parts of no rows against one run of none."""
    count = 16
    sizes = [2000] if args.quick else [20000, 60000]
    # The rand() program takes seconds a run; its pairs are fewer, but enough
    # for a median.
    rounds = max(3, args.rounds // 3) if args.quick else 21
    rows = lambda n: [f"{k * n // count}:{(k + 1) * n // count}" for k in range(count)]
    in_place = lambda n, slices: (["parallel", cellgrid, "--in-place", "--rows", "{}", "-o",
                                   "Cell.txt", str(n), "2", ":::"] + slices, "", None)
    whole = ("whole run", lambda n: ([cellgrid], f"{n} 2\n", None))
    compare(f"Parts, {count} by GNU parallel in one file, against the whole run", sizes,
            ("parallel", lambda n: in_place(n, rows(n))), whole, True, rounds, folder)
    none = lambda n: [f"{k}:{k}" for k in range(count)]
    empty = compare(f"Parts, {count} of no rows by GNU parallel, against one run of none",
                    [sizes[0]], ("parallel", lambda n: in_place(n, none(n))),
                    ("one run", lambda n: ([cellgrid, "--rows", "0:0", str(n), "2"], "", None)),
                    True, rounds, folder)
    print(f"  a part's start by GNU parallel: {empty['parallel'] / count:.4f} s")
    engines = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "checks",
                           "local_engines.sh")
    if os.geteuid() != 0 or run_status(["bash", "-c", f"source '{engines}'; [ -z \"$(engines_missing)\" ]"],
                                       {}) != 0:
        print("\n  (no Slurm rows: they need root, munge and slurm-wlm)")
        return
    cluster = tempfile.mkdtemp(prefix="cluster-", dir=folder)
    bin_folder = os.path.join(cluster, "bin")
    os.makedirs(bin_folder)
    os.symlink(cellgrid, os.path.join(bin_folder, "cellgrid"))
    env = {"SLURM_CONF": os.path.join(cluster, "slurm.conf"),
           "PATH": f"{bin_folder}:{os.environ['PATH']}:/usr/sbin"}
    try:
        subprocess.run(["bash", engines, "slurm", cluster], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, PATH=env["PATH"]))
        array = lambda n, script_parts=count: (
            ["sbatch", "--quiet", "--wait", "--output=/dev/null", f"--array=0-{script_parts - 1}",
             readme_slurm_script(n, script_parts, folder)], "", env)
        compare(f"Parts, a {count}-task Slurm array in one file, against the whole run", sizes,
                ("Slurm", array), whole, True, rounds, folder)
        one = lambda n: (["sbatch", "--quiet", "--wait", "--output=/dev/null", "--array=0",
                          readme_slurm_script(0, 1, folder)], "", env)
        started = compare("Parts, a Slurm task of no rows, against one run of none", [sizes[0]],
                          ("Slurm", one),
                          ("one run", lambda n: ([cellgrid, "--rows", "0:0", str(n), "2"], "",
                                                 None)),
                          True, rounds, folder)
        print(f"  a Slurm task's start, sbatch --wait's polls included: {started['Slurm']:.2f} s")
    finally:
        subprocess.run(["bash", engines, "stop", cluster], check=False)


def late_rows(program, label, args, folder):
    """The last rows of a big grid against its first: the draws are jumped
    to them, not drawn. program: the argv that runs cellgrid."""
    n = 10000 if args.quick else 1000000
    compare(f"{label}rows of a grid of {n}, the last ten against the first ten", [n],
            ("last ten", lambda n: (program + ["--rows", f"{n - 10}:", str(n), "2"], "", None)),
            ("first ten", lambda n: (program + ["--rows", ":10", str(n), "2"], "", None)),
            True, args.rounds, folder)


def against(build, args, folder):
    """This build's cellgrid against another's, in wall time, mode by mode."""
    new, old = (os.path.join(path, "cellgrid") for path in (build, args.against))
    for label, mode, sizes, env in [
            ("Switching, all workers", 2, [20000], None),
            ("Switching, one thread", 2, [3000, 6000], {"CELLGRID_THREADS": "0"}),
            ("Zero mode", 1, [20000], None)]:
        compare(f"{label}, this build against {args.against}", sizes,
                ("this", lambda n, mode=mode, env=env: ([new], f"{n} {mode}\n", env)),
                ("other", lambda n, mode=mode, env=env: ([old], f"{n} {mode}\n", env)),
                True, args.rounds, folder)
    # The picture of one grid, read where it lies and read from a pipe.
    run([new], "20000 2\n", folder)
    for label, argv in [("Picture of a switching grid", ["--picture"]),
                        ("Picture of a grid read from a pipe", ["--picture", "-", "p.png"])]:
        shell = " ".join(argv) + (" < Cell.txt" if "-" in argv else "")
        compare(f"{label}, this build against {args.against}", [20000],
                ("this", lambda n, shell=shell: (["sh", "-c", f"{new} {shell}"], "", None)),
                ("other", lambda n, shell=shell: (["sh", "-c", f"{old} {shell}"], "", None)),
                True, args.rounds, folder, keep_grid=True)


def windows(build, args, folder):
    wine = ["wine"]
    cellgrid = os.path.join(build, "cellgrid.exe")
    rand_fill = os.path.join(build, "bench", "rand_fill.exe")
    env = {"WINEDEBUG": "-all"}
    os.environ.update(env)
    # Wine's server stays for the runs; it must not hold the output open.
    subprocess.run(["wineserver", "-p"], check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    n = 2000 if args.quick else 20000
    same_grids(folder, [(wine + [cellgrid], f"{n} 2\n", None),
                        (wine + [rand_fill, str(n)], "", None)])
    # The rand() program takes seconds a run; its pairs are fewer, but enough
    # for a median.
    rounds = max(3, args.rounds // 3) if args.quick else 21
    write_floor = os.path.join(build, "bench", "write_floor.exe")
    # Three times the pairs, as for the Linux build: under Wine the medians of
    # 15 moved from 1.09 to 1.22 between runs of one build.
    for label, threads in [("one thread", {"CELLGRID_THREADS": "0"}), ("default workers", None)]:
        compare(f"Windows .exe under Wine, switching, {label}", [n],
                ("cellgrid", lambda n, threads=threads: (wine + [cellgrid], f"{n} 2\n", threads)),
                ("byte floor", lambda n: (wine + [write_floor, str(n)], "", None)),
                True, 3 * args.rounds, folder)
    compare("Windows .exe under Wine, switching", [n],
            ("rand() way", lambda n: (wine + [rand_fill, str(n)], "", None)),
            ("cellgrid", lambda n: (wine + [cellgrid], f"{n} 2\n", None)),
            True, rounds, folder)
    print("  (the ratio is how many times faster cellgrid.exe is)")
    late_rows(wine + [cellgrid], "Windows .exe under Wine, switching, ", args, folder)


class Tee:
    """Writes to standard output and to a file alike."""

    def __init__(self, stream, copy):
        self.stream, self.copy = stream, copy

    def write(self, text):
        self.stream.write(text)
        # At once, so that a run cut short keeps what it printed.
        self.copy.write(text)
        self.copy.flush()

    def flush(self):
        self.stream.flush()
        self.copy.flush()


def machine_line():
    """When, of which commit, on what machine."""
    source = os.path.dirname(os.path.abspath(__file__))
    commit = subprocess.run(["git", "-C", source, "describe", "--always", "--dirty"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    model = "unknown processor"
    if os.path.exists("/proc/cpuinfo"):
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    cores = len(os.sched_getaffinity(0))
    return (f"cellgrid benchmark, {time.strftime('%Y-%m-%d %H:%M %Z')}, commit {commit}, "
            f"{cores} cores of {model}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--quick", action="store_true", help="small sizes, for a smoke run")
    parser.add_argument("--windows", action="store_true", help="the build is for Windows")
    parser.add_argument("--against", help="another build, to time against this one")
    parser.add_argument("--record", help="a file that gets a copy of the figures")
    args = parser.parse_args()
    if args.record:
        # Of the tree as it is before the record itself is rewritten, which
        # would make every tree look changed.
        line = machine_line()
        sys.stdout = Tee(sys.stdout, open(args.record, "w"))
        print(line)

    build = os.path.abspath(args.build)
    folder = tempfile.mkdtemp(prefix="cellgrid-bench-", dir=build)
    try:
        (against if args.against else windows if args.windows else linux)(build, args, folder)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
