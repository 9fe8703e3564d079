#!/usr/bin/env python3
"""The layering check finds a widget link or include in an operation library,
however indirect, and lets widget-free ones pass; it finds each include edge
on a cycle between folders, across app/ and platform/, and only those; and
an app folder that builds two libraries."""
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
    "app/pos/ui/CMakeLists.txt": "add_library(app_pos_ui STATIC page.cpp)\n# add_library(old STATIC x.cpp)\n"
                                 "add_library(app_pos_window STATIC window.cpp)\n",
    "app/model/CMakeLists.txt": "add_library(app_model STATIC m.cpp)\n"
                                "target_link_libraries(app_model PUBLIC Qt6::Core Qt6::Gui)\n",
    "platform/helper/CMakeLists.txt": "add_library(helper STATIC h.cpp)\n"
                                      "target_link_libraries(helper PRIVATE Qt6::Widgets)\n",
    "app/pos/a.cpp": '#include "app/pos/a.h"\n#include "app/model/notifier.h"\n#include <QObject>\n'
                     '#include <QDialog>\n#include "app/pos/ui/page.h"\n',
    "app/pos/a.h": '#include "app/ui_kit/page.h"\n// #include <QWidget> stays a comment\n',
    "app/pos/ui/page.cpp": "#include <QWidget>\n",
    "app/model/m.cpp": "#include <QColor>\n// #include \"app/pos/a.h\" stays a comment\n",
    # model -> platform/helper -> offline -> model; pos -> model is no cycle.
    "app/model/m.h": '#include "platform/helper/h.h"\n#include "app/model/other.h"\n',
    "platform/helper/h.h": '#include "app/offline/o.h"\n',
    "app/offline/o.h": '#include "app/model/m.h"\n#include <app/pos/a.h>\n',
}
EXPECTED = {
    "new layering violation: link: app_pos links Qt6::Widgets through app_pos -> helper",
    "new layering violation: include: app/pos/a.cpp includes <QDialog>",
    "new layering violation: include: app/pos/a.cpp includes app/pos/ui/page.h",
    "new layering violation: include: app/pos/a.h includes app/ui_kit/page.h",
    "new layering violation: libraries: app/pos/ui/CMakeLists.txt builds app_pos_ui, app_pos_window",
    "new layering violation: folder cycle: app/model -> platform/helper (app/model/m.h includes platform/helper/h.h)",
    "new layering violation: folder cycle: app/offline -> app/model (app/offline/o.h includes app/model/m.h)",
    "new layering violation: folder cycle: platform/helper -> app/offline "
    "(platform/helper/h.h includes app/offline/o.h)",
}
CYCLE = "3 folders reach each other, e.g. app/model -> platform/helper -> app/offline -> app/model"

with tempfile.TemporaryDirectory() as root:
    for path, text in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)
    run = subprocess.run([sys.executable, script, root], capture_output=True, text=True)

found = {line for line in run.stdout.splitlines() if line.startswith("new layering violation: ")
         and "is no longer defined" not in line}
if run.returncode != 1 or found != EXPECTED or CYCLE not in run.stdout.splitlines():
    print("exit code", run.returncode)
    print("missed:", sorted(EXPECTED - found))
    print("reported wrongly:", sorted(found - EXPECTED))
    print(run.stdout, run.stderr)
    sys.exit(1)
print(f"{len(EXPECTED)} violations found, the widget-free includes and links and the acyclic folders accepted")
