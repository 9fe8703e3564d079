#!/usr/bin/env python3
"""The layering check finds a widget link or include in an operation library,
however indirect, and lets widget-free ones pass."""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, "..", "..", "scripts", "check-layering")

FILES = {
    "app/pos/CMakeLists.txt":
        "add_library(app_pos STATIC a.cpp)\n"
        "target_link_libraries(app_pos PUBLIC app_model  # app_ui_kit in a comment\n  helper)\n",
    "app/model/CMakeLists.txt": "add_library(app_model STATIC m.cpp)\n"
                                "target_link_libraries(app_model PUBLIC Qt6::Core Qt6::Gui)\n",
    "platform/helper/CMakeLists.txt": "add_library(helper STATIC h.cpp)\n"
                                      "target_link_libraries(helper PRIVATE Qt6::Widgets)\n",
    "app/pos/a.cpp": '#include "app/pos/a.h"\n#include "app/model/notifier.h"\n#include <QObject>\n'
                     '#include <QDialog>\n#include "app/pos/ui/page.h"\n',
    "app/pos/a.h": '#include "app/ui_kit/page.h"\n// #include <QWidget> stays a comment\n',
    "app/pos/ui/page.cpp": "#include <QWidget>\n",
    "app/model/m.cpp": "#include <QColor>\n",
}
EXPECTED = {
    "new layering violation: link: app_pos links Qt6::Widgets through app_pos -> helper",
    "new layering violation: include: app/pos/a.cpp includes <QDialog>",
    "new layering violation: include: app/pos/a.cpp includes app/pos/ui/page.h",
    "new layering violation: include: app/pos/a.h includes app/ui_kit/page.h",
}

with tempfile.TemporaryDirectory() as root:
    for path, text in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)
    run = subprocess.run([sys.executable, script, root], capture_output=True, text=True)

found = {line for line in run.stdout.splitlines() if line.startswith("new layering violation: ")
         and "is no longer defined" not in line}
if run.returncode != 1 or found != EXPECTED:
    print("exit code", run.returncode)
    print("missed:", sorted(EXPECTED - found))
    print("reported wrongly:", sorted(found - EXPECTED))
    print(run.stdout, run.stderr)
    sys.exit(1)
print(f"{len(EXPECTED)} violations found, the widget-free includes and links accepted")
