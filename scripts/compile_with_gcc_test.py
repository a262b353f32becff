#!/usr/bin/env python3
"""The GCC check on a tree of its own: it names a source GCC refuses, with GCC's message, and
passes a tree GCC takes, leaving out what the build generates.

    compile_with_gcc_test.py
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compile_with_gcc.py")

TAKEN = "#include <cstdint>\nint Twice(int value) { return 2 * value; }\n"
# Clang takes it; GCC 12 asks the inner lambda to capture the constant the outer one captured.
NESTED_LAMBDA = """#include <cstdint>
void Use(uint64_t);
void Test() {
    constexpr uint64_t GiB = uint64_t(1) << 30;
    [&] {
        Use(GiB);
        [] { Use(GiB); }();
    }();
}
"""


def run_check(sources):
    """The check's exit code and output over a tree of the given sources, each compiled by g++
    from the build folder as a build writes it in its compile commands."""
    with tempfile.TemporaryDirectory() as root:
        build = os.path.join(root, "build")
        os.makedirs(build)
        commands = []
        for path, text in sources.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
            commands.append({"directory": build, "file": full,
                             "command": "g++ -std=c++20 -Wall -MD -MT %s.o -MF %s.o.d -o %s.o -c %s"
                                        % (path, path, path, full)})
        with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as out:
            json.dump(commands, out)
        result = subprocess.run([sys.executable, CHECK, root, build, "2"], capture_output=True, text=True)
        # Nothing is written but the messages.
        written = sorted(os.path.relpath(os.path.join(folder, name), root)
                         for folder, _, names in os.walk(root) for name in names)
        return result.returncode, result.stdout, [path for path in written if path not in sources]


class GccCheck(unittest.TestCase):
    def test_a_tree_gcc_takes_passes_and_what_the_build_generates_is_left_out(self):
        code, output, written = run_check({"Common/Twice.cpp": TAKEN, "build/moc_Generated.cpp": "not C++\n"})
        self.assertEqual((code, written), (0, ["build/compile_commands.json"]), output)
        self.assertIn("every one of the 1 sources", output)

    def test_a_source_gcc_refuses_is_named_with_its_message(self):
        code, output, _ = run_check({"Common/Twice.cpp": TAKEN, "Doc/tests/SizeTest.cpp": NESTED_LAMBDA})
        self.assertEqual(code, 1, output)
        self.assertIn("Doc/tests/SizeTest.cpp does not compile with GCC", output)
        self.assertIn("'GiB' is not captured", output.replace("\u2018", "'").replace("\u2019", "'"))
        self.assertNotIn("Common/Twice.cpp does not compile", output)
        self.assertIn("1 of 2 sources do not compile with GCC", output)


if __name__ == "__main__":
    unittest.main()
