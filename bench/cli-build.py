#!/usr/bin/env python3
"""`lumo build` end to end, as a user runs it: the process started, the
project and its chip read, the program assembled, the image, listing and
project written, the process ended. Two projects for the largest chip: one
line, and a program of about 4,700 lines (macros, comments, local labels)
filling 95% of its ROM. Each is built once untimed, then RUNS times: minimum,
median, maximum of the wall time of the whole process.
    bench/cli-build.py [RUNS]"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get("LUMO_BIN", os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
LUMO = os.path.join(BIN, "lumo")
CHIP = "LU5501"


def full_chip_program():
    lines = ["; a program filling most of the chip's ROM", "", "            include " + CHIP + ".ash", "",
             "add16       macro   low, high, step",
             "            mov     a,@step",
             "            add     low,a",
             "            clra",
             "            addc    high,a",
             "            endm", "",
             "            org     0",
             "            jmp     start",
             "            org     0x10",
             "start:"]
    for i in range(300):
        lines += [f"; block {i}: add a step to a 16-bit count,",
                  ";   test a flag and a pin, count down a byte,",
                  ";   and call the block again",
                  f"blk{i}:      mov     a,@{i % 200}",
                  f"            mov     0x{0x40 + i % 32:02X},a      ; a byte of the table",
                  f"            add16   0x40, 0x41, {i % 7 + 1}",
                  f"            jbtc    0x42,{i % 8}",
                  f"            bts     0x06,{i % 8}         ; the pin",
                  "@@:         dj      0x43",
                  "            jmp     @@",
                  f"            xor     a,@0x{i % 255:02X}",
                  f"            call    blk{i}",
                  "            nop",
                  "", ""]
    lines += ["            jmp     start", ""]
    return "\n".join(lines)


def make_project(folder, name, text):
    os.makedirs(folder)
    project = os.path.join(folder, name + ".mpj")
    source = os.path.join(folder, name + ".asm")
    with open(source, "w", encoding="utf-8") as file:
        file.write(text)
    for command in (["new", project, "--chip", CHIP], ["add", project, source]):
        subprocess.run([LUMO] + command, check=True, stdout=subprocess.DEVNULL)
    return project, text.count("\n")


def build_once(project):
    started = time.perf_counter()
    result = subprocess.run([LUMO, "build", project], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    elapsed = (time.perf_counter() - started) * 1000
    if result.returncode != 0:
        sys.exit("the build failed:\n" + result.stdout.decode(errors="replace"))
    return elapsed, result.stdout.decode(errors="replace")


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    with tempfile.TemporaryDirectory() as folder:
        # What starting a process costs here, for comparison.
        floor = []
        for _ in range(runs):
            started = time.perf_counter()
            subprocess.run([LUMO, "--help"], stdout=subprocess.DEVNULL)
            floor.append((time.perf_counter() - started) * 1000)
        print(f"lumo --help (start-up only): median {statistics.median(floor):.1f} ms")
        cases = [("one", "main:\n            nop\n"), ("full", full_chip_program())]
        for name, text in cases:
            project, lines = make_project(os.path.join(folder, name), name, text)
            _, output = build_once(project)
            used = re.search(r"used size : 0x[0-9A-F]+ \[(\d+)%\]", output)
            times = sorted(build_once(project)[0] for _ in range(runs))
            print(f"{name}: {lines} lines, {used.group(1) if used else '?'}% of the ROM, {runs} builds: "
                  f"min {times[0]:.1f} ms, median {statistics.median(times):.1f} ms, max {times[-1]:.1f} ms")


if __name__ == "__main__":
    main()
