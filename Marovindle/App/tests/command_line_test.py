"""The program's command line is answered before any window system is opened: --help prints the
usage, a bad argument is named and a picture that cannot be written says why, all on a terminal
without a display. Without a display anything else ends at once with one line that says so and exit
code 1, not in Qt's plug-in.

    command_line_test.py PROGRAM
"""
import os
import subprocess
import sys
import tempfile


def run(program, arguments):
    environment = dict(os.environ)
    # No display, and the X11 plug-in asked for: opening the window system would end the program in
    # Qt's plug-in (exit 134) instead of the answer below.
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    environment["QT_QPA_PLATFORM"] = "xcb"
    return subprocess.run([program] + arguments, env=environment, capture_output=True, text=True,
                          timeout=60)


def main():
    program = sys.argv[1]
    failures = []
    # (arguments, exit code, the stream that holds the answer, texts it must hold)
    cases = [
        (["--help"], 0, "stdout", ["usage: Marovindle [FILE.vkd] [--play] [--screenshot OUT.png]", "--play"]),
        (["-h"], 0, "stdout", ["usage: Marovindle", "--play"]),
        (["scene.vkd", "--help"], 0, "stdout", ["usage: Marovindle"]),
        (["--plya"], 2, "stderr", ["unknown argument: --plya", "usage: Marovindle"]),
        (["--screenshot"], 2, "stderr", ["--screenshot needs a file name", "usage: Marovindle"]),
        (["a.vkd", "b.vkd"], 2, "stderr", ["only one scene file can be opened: b.vkd"]),
    ]
    no_display = ["needs a display", "xvfb-run", "from the source folder"]
    for arguments in ([], ["scene.vkd"], ["scene.vkd", "--play"], ["scene.vkd", "--screenshot", "out.png"]):
        cases.append((arguments, 1, "stderr", no_display))
    # A picture that cannot be written ends the run before anything else is done, the scene's open
    # above all: the answer comes even without a display.
    scratch = tempfile.TemporaryDirectory()
    folder = os.path.join(scratch.name, "taken.png")
    os.mkdir(folder)
    for target, reason in [("/nonexistent/dir/x.png", "No such file or directory"), (folder, "Is a directory"),
                           (os.path.join(scratch.name, "x.vkd"), 'pictures of the kind "vkd" cannot be made')]:
        cases.append((["scene.vkd", "--screenshot", target], 1, "stderr",
                      ["a picture cannot be written to " + target, reason]))
    for arguments, code, stream, texts in cases:
        result = run(program, arguments)
        answer = getattr(result, stream)
        if result.returncode != code:
            failures.append(f"{arguments}: exit {result.returncode}, wanted {code}\n{result.stderr}")
        for text in texts:
            if text not in answer:
                failures.append(f"{arguments}: '{text}' missing from {stream}:\n{answer}")
        if code == 1 and len(result.stderr.splitlines()) != 1:
            failures.append(f"{arguments}: not one line:\n{result.stderr}")
    if os.listdir(scratch.name) != ["taken.png"]:
        failures.append(f"the checks left files behind: {os.listdir(scratch.name)}")
    scratch.cleanup()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
