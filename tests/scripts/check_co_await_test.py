#!/usr/bin/env python3
"""The co_await check reports exactly the forms GCC 12 miscompiles."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, "..", "..", "scripts", "check-co-await")
fixture = os.path.join(here, "co_await_forms.cpp.txt")

with open(fixture, encoding="utf-8") as f:
    lines = f.read().split("\n")
expected = set()
for number, line in enumerate(lines, start=1):
    if "// flagged" in line:
        # A finding names the line where its co_await stands.
        start = number
        while "co_await" not in lines[start - 1]:
            start -= 1
        expected.add(start)

run = subprocess.run([sys.executable, script, fixture], capture_output=True, text=True)
reported = {int(line.split(":")[1]) for line in run.stdout.splitlines() if line.strip()}
if run.returncode != 1 or reported != expected:
    print("exit code", run.returncode)
    print("missed:", sorted(expected - reported))
    print("reported wrongly:", sorted(reported - expected))
    print(run.stdout, run.stderr)
    sys.exit(1)

print(f"{len(expected)} faulty forms found, every other form accepted")
