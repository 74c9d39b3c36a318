#!/usr/bin/env python3
"""Measures cellgrid against the floors of its two modes and against the plain
one-value-at-a-time fill, in CPU time, instructions and peak memory.

Usage: bench.py BUILD_DIR [--rounds N] [--quick]

Runs of a size go in pairs, program and floor in turn (A B B A A B ...), then
the plain fill on its own. Times are medians; cellgrid/floor is the median of
the ratios within pairs, since a shared machine moves absolute times more than
ratios.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile


def run(argv, stdin_text, folder):
    """Runs argv in folder; returns its CPU seconds."""
    cell = os.path.join(folder, "Cell.txt")
    if os.path.exists(cell):
        os.remove(cell)
    # Every run starts with no dirty pages of the one before, which would
    # otherwise tax whichever run comes next.
    os.sync()
    with tempfile.TemporaryFile() as stdin:
        stdin.write(stdin_text.encode())
        stdin.seek(0)
        process = subprocess.Popen(argv, cwd=folder, stdin=stdin,
                                   stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"bench: {' '.join(argv)} failed with status {status}")
    return usage.ru_utime + usage.ru_stime


def peak_memory(argv, stdin_text, folder, peak_tool):
    """Peak resident KiB of argv, measured by the small peak_memory tool."""
    result = subprocess.run([peak_tool] + argv, cwd=folder, input=stdin_text,
                            capture_output=True, text=True, check=True)
    return int(result.stdout.split()[-1])


def instructions(argv, stdin_text, folder):
    """Instructions executed, counted by callgrind."""
    out = os.path.join(folder, "callgrind.out")
    with tempfile.TemporaryFile() as stdin:
        stdin.write(stdin_text.encode())
        stdin.seek(0)
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv,
            cwd=folder, stdin=stdin, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True, check=True)
    os.remove(out)
    return int(re.search(r"refs:\s+([\d,]+)", result.stderr).group(1).replace(",", ""))


def compare(label, sizes, contenders, rounds, folder):
    """contenders: name -> function of n giving (argv, stdin); the first is cellgrid,
    the second the floor."""
    names = list(contenders)
    print(f"\n{label}: CPU seconds, median of {rounds}")
    print(f"{'n':>7} " + " ".join(f"{name:>12}" for name in names) +
          f" {'cellgrid/floor':>15} {'plain/floor':>12}")
    for n in sizes:
        times = {name: [] for name in names}

        def measure(name):
            argv, stdin = contenders[name](n)
            times[name].append(run(argv, stdin, folder))

        # cellgrid and its floor in pairs, each first in turn. The plain fill
        # runs apart: after a long slow write the next run pays for the file
        # system's cleanup, and that would always fall on the same one.
        for round in range(rounds):
            pair = names[:2] if round % 2 == 0 else names[1::-1]
            for name in pair:
                measure(name)
        for _ in range(rounds):
            measure(names[2])
        medians = {name: statistics.median(times[name]) for name in names}
        # The two runs of a pair see the same load, so their ratio moves less
        # than either time.
        ratio = statistics.median(a / b for a, b in zip(times[names[0]], times[names[1]]))
        print(f"{n:>7} " + " ".join(f"{medians[name]:>12.3f}" for name in names) +
              f" {ratio:>15.3f} {medians[names[2]] / medians[names[1]]:>12.3f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--quick", action="store_true", help="small sizes, for a smoke run")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    cellgrid = os.path.join(build, "cellgrid")
    tool = lambda name: os.path.join(build, "bench", name)
    folder = tempfile.mkdtemp(prefix="cellgrid-bench-", dir=build)
    try:
        switching_sizes = [300, 600] if args.quick else [1500, 3000, 6000]
        zero_sizes = [1000, 2000] if args.quick else [5000, 10000, 20000]

        # The same grid from both ways of writing it, before any of them is timed.
        for n, mode in [(switching_sizes[0], 2), (zero_sizes[0], 1)]:
            grids = []
            for argv in ([cellgrid], [tool("plain_fill")]):
                run(argv, f"{n} {mode}\n", folder)
                with open(os.path.join(folder, "Cell.txt"), "rb") as grid:
                    grids.append(grid.read())
            if grids[0] != grids[1]:
                sys.exit(f"bench: cellgrid and the plain fill differ for n={n}, mode {mode}")

        compare("Switching mode", switching_sizes, {
            "cellgrid": lambda n: ([cellgrid], f"{n} 2\n"),
            "draw floor": lambda n: ([tool("draw_floor"), str(n)], ""),
            "plain": lambda n: ([tool("plain_fill")], f"{n} 2\n"),
        }, args.rounds, folder)
        compare("Zero mode", zero_sizes, {
            "cellgrid": lambda n: ([cellgrid], f"{n} 1\n"),
            "write floor": lambda n: ([tool("write_floor"), str(n)], ""),
            "plain": lambda n: ([tool("plain_fill")], f"{n} 1\n"),
        }, args.rounds, folder)

        if shutil.which("valgrind"):
            n = 300 if args.quick else 1500
            program = instructions([cellgrid], f"{n} 2\n", folder)
            floor = instructions([tool("draw_floor"), str(n)], "", folder)
            print(f"\nSwitching mode, instructions (callgrind), n={n}")
            print(f"  cellgrid {program:,}  draw floor {floor:,}  ratio {program / floor:.3f}")

        print("\nPeak resident memory of cellgrid, KiB")
        for mode, name in [(1, "zero"), (2, "switching")]:
            peaks = [peak_memory([cellgrid], f"{n} {mode}\n", folder, tool("peak_memory"))
                     for n in (1000, 20000)]
            print(f"  {name:>9}: n=1000 {peaks[0]}  n=20000 {peaks[1]}"
                  f"  difference {peaks[1] - peaks[0]}")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
