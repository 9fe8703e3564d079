#!/usr/bin/env python3
"""The layering check finds a widget link or include in an operation library,
however indirect, and lets widget-free ones pass; it finds each include edge
on a cycle between folders, across app/ and platform/, and only those, with
includes in quotes and in angle brackets alike; an app or platform folder
that builds two libraries unless it is a declared exception; each include
that runs up the declared order of folders, or reaches a folder the order does
not name; and feature pages that include or link another feature."""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, "..", "..", "scripts", "check-layering")

# Widgets, cycles and libraries.
WIDGETS_AND_CYCLES = {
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
    # model -> platform/helper -> offline -> model (in angle brackets); pos -> model is no cycle.
    "app/model/m.h": '#include "platform/helper/h.h"\n#include "app/model/other.h"\n',
    "platform/helper/h.h": '#include "app/offline/o.h"\n',
    "app/offline/o.h": '#include <app/model/m.h>\n',
}
WIDGETS_AND_CYCLES_FOUND = {
    "link: app_pos links Qt6::Widgets through app_pos -> helper",
    "include: app/pos/a.cpp includes <QDialog>",
    "include: app/pos/a.cpp includes app/pos/ui/page.h",
    "include: app/pos/a.h includes app/ui_kit/page.h",
    "libraries: app/pos/ui/CMakeLists.txt builds app_pos_ui, app_pos_window",
    "folder cycle: app/model -> platform/helper (app/model/m.h includes platform/helper/h.h)",
    "folder cycle: app/offline -> app/model (app/offline/o.h includes app/model/m.h)",
    "folder cycle: platform/helper -> app/offline (platform/helper/h.h includes app/offline/o.h)",
    # The same includes run up the order too.
    "direction: app/pos -> app/pos/ui (app/pos/a.cpp includes app/pos/ui/page.h)",
    "direction: app/pos -> app/ui_kit (app/pos/a.h includes app/ui_kit/page.h)",
    "direction: platform/helper -> app/offline (platform/helper/h.h includes app/offline/o.h)",
    "order: platform/helper has no layer; give it one in scripts/check-layering",
}

# The declared order, without a cycle.
DIRECTIONS = {
    "platform/runtime/r.h": '#include "app/model/m.h"\n',
    "app/model/m.h": '#include <app/state/s.h>\n',
    "app/state/s.h": '#include <QObject>\n',
    # Down the order: each passes.
    "app/pos/ui/p.cpp": '#include "app/pos/a.h"\n#include "app/ui_kit/k.h"\n#include "platform/engine/e.h"\n',
    "app/pos/a.h": '#include "app/state/s.h"\n#include "app/backoffice/b.h"\n',
    "host/h.cpp": '#include "app/model/m.h"\n#include "platform/runtime/r.h"\n',
    "app/newfolder/n.h": '#include "app/model/m.h"\n',
    # A feature's pages: what lies below their feature passes, another feature above it or
    # another feature's pages do not, nor a link to them.
    "app/backoffice/ui/b.cpp": '#include "app/inventory/inv.h"\n#include "app/backoffice/b.h"\n',
    "app/inventory/ui/i.cpp": '#include "app/backoffice/b.h"\n#include "app/pos/ui/p.h"\n'
                              '#include "app/inventory/inv.h"\n#include "app/firebase/f.h"\n',
    "app/pos/ui/CMakeLists.txt": "add_library(app_pos_ui STATIC p.cpp)\n"
                                 "target_link_libraries(app_pos_ui PUBLIC app_pos app_page_contract app_backoffice_ui\n"
                                 "  app_inventory)\n",
    # A declared exception may build two libraries; another platform folder may not.
    "platform/engine/CMakeLists.txt": "add_library(channels STATIC c.cpp)\nadd_library(engine STATIC e.cpp)\n",
    "platform/runtime/CMakeLists.txt": "add_library(runtime STATIC r.cpp)\nadd_library(extra STATIC x.cpp)\n",
}
DIRECTIONS_FOUND = {
    "direction: platform/runtime -> app/model (platform/runtime/r.h includes app/model/m.h)",
    "direction: app/model -> app/state (app/model/m.h includes app/state/s.h)",
    "order: app/newfolder has no layer; give it one in scripts/check-layering",
    "libraries: platform/runtime/CMakeLists.txt builds runtime, extra",
    "feature pages: app/inventory/ui -> app/backoffice (app/inventory/ui/i.cpp includes app/backoffice/b.h)",
    "feature pages: app/inventory/ui -> app/pos/ui (app/inventory/ui/i.cpp includes app/pos/ui/p.h)",
    "feature pages: app_pos_ui links app_backoffice_ui",
    "feature pages: app_pos_ui links app_inventory",
}
CYCLE = "3 folders reach each other, e.g. app/model -> platform/helper -> app/offline -> app/model"


def check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        run = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
    prefix = "new layering violation: "
    found = {line[len(prefix):] for line in run.stdout.splitlines() if line.startswith(prefix)
             and "is no longer defined" not in line}
    return run, found


failed = False
for name, files, expected, line in (("widgets and cycles", WIDGETS_AND_CYCLES, WIDGETS_AND_CYCLES_FOUND, CYCLE),
                                    ("the order", DIRECTIONS, DIRECTIONS_FOUND, None)):
    run, found = check(files)
    if run.returncode != 1 or found != expected or (line and line not in run.stdout.splitlines()):
        failed = True
        print(name + ": exit code", run.returncode)
        print("missed:", sorted(expected - found))
        print("reported wrongly:", sorted(found - expected))
        print(run.stdout, run.stderr)
if failed:
    sys.exit(1)
print("every violation found; widget-free code, acyclic folders and includes down the order accepted")
