"""The program's command line is answered before any window system is opened: --help prints the
usage, a bad argument is named and a picture that cannot be written says why (in the words a failed
save of it would use), all on a terminal without a display. Without a display anything else ends at
once with one line that says so and exit code 1, not in Qt's plug-in.

    command_line_test.py PROGRAM
"""
import os
import shutil
import subprocess
import sys
import tempfile


def run(program, arguments, prefix=()):
    environment = dict(os.environ)
    # No display, and the X11 plug-in asked for: opening the window system would end the program in
    # Qt's plug-in (exit 134) instead of the answer below.
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    environment["QT_QPA_PLATFORM"] = "xcb"
    return subprocess.run(list(prefix) + [program] + arguments, env=environment, capture_output=True,
                          encoding="utf-8", timeout=60)


def as_any_user():
    """What runs the program as a user without root's way past permissions: nothing for one, for
    root the program without those capabilities; None when that cannot be had here."""
    if os.geteuid() != 0:
        return ()
    if shutil.which("setpriv") is None:
        return None
    return ("setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner", "--")


def with_read_only(folder):
    """What runs the program with folder mounted read-only for it alone (in a namespace of its own);
    None when no such namespace can be had here."""
    probe = ["unshare", "-rm", "true"]
    if shutil.which("unshare") is None or subprocess.run(probe, capture_output=True).returncode != 0:
        return None
    script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"'
    return ("unshare", "-rm", "sh", "-c", script, folder)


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
    # above all: the answer comes even without a display, with the reason the picture's save would
    # give. A link is followed as the save follows it: one to a file not there yet passes.
    scratch = tempfile.TemporaryDirectory()
    folder = os.path.join(scratch.name, "taken.png")
    os.mkdir(folder)
    into_gone = os.path.join(scratch.name, "into-gone.png")
    os.symlink("gone/x.png", into_gone)
    to_new = os.path.join(scratch.name, "to-new.png")
    os.symlink("new.png", to_new)
    locked = os.path.join(scratch.name, "locked")
    os.mkdir(locked)
    mine = os.path.join(locked, "mine.png")
    open(mine, "w").close()
    os.chmod(locked, 0o555)
    read_only = os.path.join(scratch.name, "read-only")
    os.mkdir(read_only)
    there = os.path.join(read_only, "there.png")
    open(there, "w").close()
    user = as_any_user()
    for target, reason in [("/nonexistent/dir/x.png", "フォルダが見つかりません。"),
                           (folder, "ファイルではなくフォルダです。"),
                           (into_gone, "フォルダが見つかりません。"),
                           (os.path.join(scratch.name, "n" * 252 + ".png"), "ファイル名またはパスが長すぎます。"),
                           (os.path.join(scratch.name, "x.vkd"), 'pictures of the kind "vkd" cannot be made')]:
        cases.append((["scene.vkd", "--screenshot", target], 1, "stderr",
                      ["a picture cannot be written to " + target, reason]))
    cases.append((["scene.vkd", "--screenshot", to_new], 1, "stderr", no_display))
    if user is None:
        print("a folder the user may not write cannot be set up here (setpriv is missing): not checked")
    else:
        cases.append((["scene.vkd", "--screenshot", mine], 1, "stderr",
                      ["a picture cannot be written to " + mine, "アクセスが拒否されました。"], user))
    mounted = with_read_only(read_only)
    if mounted is None:
        print("a read-only file system cannot be set up here (no mount namespace): not checked")
    else:
        for target in (there, os.path.join(read_only, "new.png")):
            cases.append((["scene.vkd", "--screenshot", target], 1, "stderr",
                          ["a picture cannot be written to " + target, "読み取り専用のファイルシステムです。"], mounted))
    for arguments, code, stream, texts, *prefix in cases:
        result = run(program, arguments, *prefix)
        answer = getattr(result, stream)
        if result.returncode != code:
            failures.append(f"{arguments}: exit {result.returncode}, wanted {code}\n{result.stderr}")
        for text in texts:
            if text not in answer:
                failures.append(f"{arguments}: '{text}' missing from {stream}:\n{answer}")
        if code == 1 and len(result.stderr.splitlines()) != 1:
            failures.append(f"{arguments}: not one line:\n{result.stderr}")
    os.chmod(locked, 0o755)
    left = sorted(os.listdir(scratch.name)) + os.listdir(locked) + os.listdir(read_only)
    if left != ["into-gone.png", "locked", "read-only", "taken.png", "to-new.png", "mine.png", "there.png"]:
        failures.append(f"the checks left files behind: {left}")
    scratch.cleanup()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
