#!/usr/bin/env python3
"""The unreferenced-function check, run on a small build of its own: a program
function called by nothing and one called only by a test fail it; one the
program calls (through a relocation, or named in a source), a constructor
used in another variant and a local function pass."""
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, "..", "..", "scripts", "check-unreferenced")
compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")

# Source path (under the source folder) -> (its text, its object under the build folder).
# The callers live outside app/, so the names they use are not counted in the
# sources: only their objects' relocations can show the calls.
FILES = {
    "app/probe.cpp": ("""
struct ProbeWidget { ProbeWidget(); };
ProbeWidget::ProbeWidget() {}
int probeCalledByProgram(int x) { return x + 1; }
int probeCalledByNothing(int x) { return x * 3; }
int probeCalledByTests(int x) { return x - 7; }
int probeNamedInSources(int x) { return x * 5; }
static int probeLocal(int x) { return x * 11; }
int (*volatile probeLocalPointer)(int) = probeLocal;
""", "app/CMakeFiles/probe.dir/probe.cpp.o"),
    "app/named.h": ("// probeNamedInSources: called where the optimizer inlines it\n"
                    "int probeNamedInSources(int);\n", None),
    "callers/main.cpp": ("""
struct ProbeWidget { ProbeWidget(); };
int probeCalledByProgram(int);
int main() { ProbeWidget widget; return probeCalledByProgram(1); }
""", "app/CMakeFiles/program.dir/main.cpp.o"),
    "callers/probe_test.cpp": ("""
int probeCalledByTests(int);
int probeTest() { return probeCalledByTests(2); }
""", "tests/CMakeFiles/probe_test.dir/probe_test.cpp.o"),
}
EXPECTED = {
    "called by nothing": {"probeCalledByNothing(int)"},
    "called only by tests, not kept in this script": {"probeCalledByTests(int)"},
}

with tempfile.TemporaryDirectory() as top:
    sources, build = os.path.join(top, "src"), os.path.join(top, "build")
    for path, (text, obj) in FILES.items():
        source = os.path.join(sources, path)
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        if obj:
            target = os.path.join(build, obj)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            subprocess.run([compiler, "-O2", "-g", "-c", source, "-o", target], check=True)
    run = subprocess.run([sys.executable, script, build, sources], capture_output=True, text=True)

found, heading = {}, None
for line in run.stdout.splitlines():
    if line.startswith("  ") and heading:
        found.setdefault(heading, set()).add(line.strip())
    elif " functions " in line:
        heading = line.split(" functions ", 1)[1].rstrip(":.")
        heading = heading if heading in EXPECTED else None
if run.returncode != 1 or found != EXPECTED:
    print("exit code", run.returncode)
    print("expected:", EXPECTED)
    print("found:", found)
    print(run.stdout, run.stderr)
    sys.exit(1)
print("the function called by nothing and the one only a test calls are reported; the used ones pass")
