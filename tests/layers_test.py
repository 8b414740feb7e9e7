"""The include-direction check on a small tree: what it must refuse and what it must let pass."""
import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]
failures = []

FILES = {
    # Allowed: own layer, lower layers, the statement mechanism from above the engine, tests
    # and tools above everything, files beside.
    "src/ui/form.cpp": '#include "ui/form.h"\n#include "framework/factory.h"\n'
                       '#include "statements/routine.h"\n#include "form.moc"\n#include <QWidget>\n',
    "src/data/cursor.cpp": '#include "statements/runtime.h"\n#include "engine/table/table.h"\n',
    "src/ui/controls/grid.cpp": '#include "data/cursor.h"\n',
    "src/engine/query/plan.cpp": '#include "engine/base/error.h"\n',
    "tools/kdbf/main.cpp": '#include "utility/entry/app.h"\n',
    "tests/engine/x_test.cpp": '#include "reportcontainer/core/host.h"\n',
    "src/errors/error_manager.cpp": '#include "ui/form.h"\n#include "statements/routine.h"\n',
    "src/utility/windows/window.cpp": '#include "utility/core/pack.h"\n#include "ui/form.h"\n'
                                      '#include <QtWidgets/QLabel>\n',
    "src/utility/core/pack.cpp": '#include "utility/objects/guards.h"\n#include <QString>\n',
    # Refused.
    "src/framework/bad.cpp": '#include "ui/form.h"\n',
    "src/data/bad.cpp": '#include "errors/error_manager.h"\n',
    "src/statements/routine.h": '#include "framework/factory.h"\n',
    "src/engine/bad.cpp": '#include <QString>\n',
    "src/ui/bad.cpp": '#include "reportcontainer/core/host.h"\n',
    "src/reportcontainer/core/bad.cpp": '#include "engine/base/error.h"\n',
    "src/utility/core/bad.cpp": '#include "utility/windows/window.h"\n#include "ui/form.h"\n'
                                '#include <QtWidgets/QLabel>\n#include <QtPrintSupport/QPrinter>\n',
}
WANT = [
    "src/framework/bad.cpp:1: ui/form.h: framework may not include ui/form.h",
    "src/data/bad.cpp:1: errors/error_manager.h: data may not include errors/error_manager.h",
    "src/statements/routine.h:1: framework/factory.h: statements may not include framework/factory.h",
    "src/engine/bad.cpp:1: QString: the engine uses no Qt",
    "src/ui/bad.cpp:1: reportcontainer/core/host.h: the report container shares nothing",
    "src/reportcontainer/core/bad.cpp:1: engine/base/error.h: the report container shares nothing",
    "src/extra/: a folder that is not in the layer list",
    "src/utility/core/bad.cpp:1: utility/windows/window.h: utility/core may not include "
    "utility/windows/window.h, a folder above it",
    "src/utility/core/bad.cpp:2: ui/form.h: utility/core holds no window code",
    "src/utility/core/bad.cpp:3: QtWidgets/QLabel: utility/core holds no window code",
    "src/utility/core/bad.cpp:4: QtPrintSupport/QPrinter: utility/core holds no window code",
]

with tempfile.TemporaryDirectory(prefix="kes-layers-") as root:
    for rel, text in FILES.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    os.makedirs(os.path.join(root, "src", "extra"))
    r = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    if r.returncode != 1:
        failures.append(f"status {r.returncode}, want 1")
    for want in WANT:
        if not any(line.startswith(want) for line in lines):
            failures.append(f"not reported: {want}")
    reported = [line for line in lines if ": " in line and not line.startswith(tuple(WANT))]
    reported = [line for line in reported if "include(s) against" not in line]
    for line in reported:
        failures.append(f"reported but allowed: {line}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("layer check: ok")
