#!/usr/bin/env python3
"""The layer check on a tree of its own: it names every include against the layer order and every
header of the system that code outside the platform layers includes, and passes the rest (the
platform layers' own system headers, their tests', and those of the other libraries' tests, fuzz
targets and benchmarks).

    check_layers_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
LAYERS = ["Platform", "Common", "Doc", "Marovindle/Core", "Marovindle/Frame", "Marovindle/App"]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        result = subprocess.run([sys.executable, CHECK, root] + LAYERS, capture_output=True, text=True)
    # The places named, without the explanation.
    named = {line.split(": ", 1)[0] for line in result.stdout.splitlines() if ": " in line}
    return result.returncode, named


ALLOWED = {
    "Platform/File.cpp": '#include "Platform/File.h"\n#include <fcntl.h>\n#include <sys/stat.h>\n',
    "Platform/Gfx/Device.cpp": "#include <EGL/egl.h>\n#include <GL/gl.h>\n",
    "Platform/tests/FileTest.cpp": "#include <sys/wait.h>\n#include <unistd.h>\n",
    "Common/Status.cpp": '#include "Platform/Types.h"\n#include <vector>\n#include <cstring>\n#include <csignal>\n',
    "Common/tests/ThreadTest.cpp": "#include <pthread.h>\n#include <sys/syscall.h>\n",
    "Doc/KeyFrame.cpp": '#include "Common/Status.h"\n#include <emmintrin.h>\n',
    "Marovindle/Frame/fuzz/layout.cpp": "#include <unistd.h>\n",
    "Marovindle/Frame/bench/frame.cpp": "#include <sys/resource.h>\n",
    "Marovindle/App/Main.cpp": '#include "Marovindle/Frame/MainFrm.h"\n#include <QApplication>\n',
}


class LayerCheck(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        self.assertEqual(run_check(ALLOWED), (0, set()))

    def test_a_header_of_the_system_outside_the_platform_layers_is_named(self):
        files = dict(ALLOWED)
        files.update({
            "Common/Thread.cpp": "#include <vector>\n#include <pthread.h>\n",
            "Common/Log.h": "#pragma once\n#  include <sys/stat.h>\n",
            "Doc/Loader.cpp": "#include <dlfcn.h>\n#include <signal.h>\n",
            "Marovindle/Frame/View.cpp": "#include <X11/Xlib.h>\n",
            "Marovindle/App/Main.cpp": ALLOWED["Marovindle/App/Main.cpp"] + "#include <fcntl.h>\n",
            "Marovindle/App/Leaks.cpp": "#include <sanitizer/lsan_interface.h>\n",
            "Common/Pattern.cpp": "#include <regex>\n#include <regex.h>\n#include <gnu/libc-version.h>\n",
            "Marovindle/Frame/Gpu.cpp": "#include <gbm.h>\n#include <xf86drm.h>\n",
        })
        self.assertEqual(run_check(files), (1, {
            "Common/Thread.cpp:2", "Common/Log.h:2", "Doc/Loader.cpp:1", "Doc/Loader.cpp:2",
            "Marovindle/Frame/View.cpp:1", "Marovindle/App/Main.cpp:3", "Marovindle/App/Leaks.cpp:1",
            "Common/Pattern.cpp:2", "Common/Pattern.cpp:3", "Marovindle/Frame/Gpu.cpp:1",
            "Marovindle/Frame/Gpu.cpp:2",
        }))

    def test_an_include_of_a_layer_above_is_named(self):
        files = dict(ALLOWED)
        files.update({
            "Common/Bad.cpp": '#include "Doc/DocData.h"\n',
            "Marovindle/Core/tests/Fake.h": '#include "Marovindle/Frame/MainFrm.h"\n',
        })
        self.assertEqual(run_check(files), (1, {"Common/Bad.cpp:1", "Marovindle/Core/tests/Fake.h:1"}))


if __name__ == "__main__":
    unittest.main()
