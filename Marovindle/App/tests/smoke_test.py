"""The program under Xvfb: it opens the demo scene, shows the figure in its 3D view and ends well when
its window closes; a run for a picture ends by itself with exit code 1 and the loader's message that
names the file when the scene cannot be read (damaged, a FIFO, a folder) or its model file is gone,
and with exit code 1 and the reason when the picture cannot be written, the picture that was there
kept whole. A run for a picture leaves the user's settings as they were.

    smoke_test.py PROGRAM DEMO_SCENE_TOOL
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

# The 3D view's automatic background colour (red 0, green 0.125, blue 0.3).
BACKGROUND = (0, 32, 77)

# The user's settings as an earlier run left them: a value, and a recent file the run's scene would
# otherwise push down.
SETTINGS = ("Vuskolab settings store 1\n"
            "k\tAppSettings\nd\tFrameRate\t30\nd\tVersion\t850\n"
            "k\tRecent File List\nt\tFile1\t/nowhere/earlier.vkd\n").encode()


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position + 1:]
    assert len(pixels) >= width * height * 3
    return width, height, pixels


def figure_pixels(path):
    """Pixels unlike the background inside the box that the background covers (the 3D view)."""
    width, height, pixels = read_ppm(path)
    near = lambda p: all(abs(a - b) <= 6 for a, b in zip(p, BACKGROUND))
    xs, ys = [], []
    for y in range(0, height, 2):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        for x in range(0, width, 2):
            if near(row[x * 3:x * 3 + 3]):
                xs.append(x)
                ys.append(y)
    assert len(xs) > 1000, "no 3D view background in the picture"
    count = 0
    for y in range(min(ys), max(ys) + 1, 2):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        for x in range(min(xs), max(xs) + 1, 2):
            if not near(row[x * 3:x * 3 + 3]):
                count += 1
    return count


# Starts the program with a limit on the size of its files, as `ulimit -f` in a shell sets one: no file
# grows past the bytes given, as on a disk that fills, and a write past it sends the signal that ends a
# process by default (Python, unlike a shell, ignores it and would pass that on). Only the program
# takes the limit, not the X server, which cannot work under it.
LIMITED = """import os, resource, signal, sys
resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[1]), resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
os.execv(sys.argv[2], sys.argv[2:])
"""


def run(program, arguments, home, timeout=240, file_limit=None):
    environment = dict(os.environ)
    environment.pop("QT_QPA_PLATFORM", None)
    # Qt's X11 event thread hands strndup buffers that hold no terminating NUL; the strict string
    # check of the sanitizer run would stop the program there, in Qt, not in our code.
    asan = [o for o in environment.get("ASAN_OPTIONS", "").split(":") if o and "strict_string_checks" not in o]
    environment["ASAN_OPTIONS"] = ":".join(asan)
    environment.update(XDG_CONFIG_HOME=os.path.join(home, "config"), HOME=home,
                       XDG_DOCUMENTS_DIR=os.path.join(home, "Documents"))
    command = [program] + arguments
    if file_limit is not None:
        command = [sys.executable, "-c", LIMITED, str(file_limit)] + command
    # A session of its own, so that a run past its deadline goes with its Xvfb and its program.
    process = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24"] + command,
                               env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


def log_of(program):
    with open(os.path.splitext(program)[0] + ".log", encoding="utf-8", errors="replace") as f:
        return f.read()


def tree(folder):
    """Every file below the folder with its bytes and modification time in nanoseconds."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[path] = (f.read(), os.stat(path).st_mtime_ns)
    return files


def main():
    program, tool = sys.argv[1], sys.argv[2]
    if shutil.which("xvfb-run") is None:
        print("xvfb-run is missing")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as home:
        # The settings file as the user has it, last written long ago.
        config = os.path.join(home, "config")
        settings = os.path.join(config, "Vuskolab", "Marovindle", "Settings.reg")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "wb") as f:
            f.write(SETTINGS)
        os.utime(settings, ns=(10 ** 18, 10 ** 18))
        settings_before = tree(config)

        demo = os.path.join(os.path.dirname(program), "Demo", "Demo.vkd")
        picture = os.path.join(home, "demo.ppm")
        result = run(program, [demo, "--play", "--screenshot", picture], home)
        print(result.stdout, result.stderr)
        if result.returncode != 0:
            failures.append("the demo run ended with %d" % result.returncode)
        elif "model pane: デモ人形" not in result.stdout:
            failures.append("the model's name is not in the window")
        elif figure_pixels(picture) < 400:
            failures.append("the figure is not in the 3D view")
        if "アプリ終了" not in log_of(program):
            failures.append("no end line in the log")
        # Its settings read, none written: neither the settings file (recent files, window layout and
        # the rest) nor the controller mapping in the Documents folder.
        if tree(config) != settings_before:
            failures.append("the run for a picture changed the settings: %s" % sorted(tree(config)))
        mappings = [path for path in tree(os.path.join(home, "Documents")) if path.endswith("Controller.INI")]
        if mappings:
            failures.append("the run for a picture wrote the controller mapping: %s" % mappings)

        # A disk that fills while the picture is written (a file-size limit below the picture's size,
        # above anything else the run writes): the picture that was there stays as it was, a new one
        # leaves no file, and the reason is the full disk.
        earlier = bytes(i % 251 for i in range(245728))
        for name, existing in (("kept.ppm", earlier), ("new.ppm", None)):
            folder = os.path.join(home, "full-" + os.path.splitext(name)[0])
            os.mkdir(folder)
            target = os.path.join(folder, name)
            if existing is not None:
                with open(target, "wb") as f:
                    f.write(existing)
            result = run(program, [demo, "--screenshot", target], home, file_limit=1 << 20)
            print(result.stdout, result.stderr)
            if result.returncode != 1 or "アプリ終了" not in log_of(program):
                failures.append("the run onto a full disk for %s ended with %d" % (name, result.returncode))
            if "the picture could not be written to %s: ディスクの空き容量が足りません。" % target not in result.stderr:
                failures.append("no full disk named for %s" % name)
            if sorted(os.listdir(folder)) != ([name] if existing else []):
                failures.append("the full disk left %s beside %s" % (os.listdir(folder), name))
            elif existing is not None:
                with open(target, "rb") as f:
                    if f.read() != existing:
                        failures.append("the picture that was there is not as it was")

        # A picture the disk does not take (a name for the device that is always full): the save
        # writes only a regular file, and the check before the scene's open already says so.
        full = os.path.join(home, "full.ppm")
        if os.path.exists("/dev/full"):
            os.symlink("/dev/full", full)
            result = run(program, [demo, "--screenshot", full], home)
            print(result.stdout, result.stderr)
            if result.returncode != 1:
                failures.append("the run whose picture could not be written ended with %d" % result.returncode)
            if "a picture cannot be written to %s: 通常のファイルではありません。" % full not in result.stderr:
                failures.append("no reason for the picture that could not be written")
            if "first frame presented" in result.stdout:
                failures.append("the scene was drawn for a picture that could not be written")
        else:
            print("no /dev/full: the picture the disk does not take is not tried")

        # The same scene, its model file gone: nobody is there to look for it.
        scene = os.path.join(home, "scene")
        subprocess.run([tool, scene], check=True)
        model = os.path.join(scene, "Demo.pmx")
        os.remove(model)
        result = run(program, [os.path.join(scene, "Demo.vkd"), "--screenshot", os.path.join(home, "gone.ppm")],
                     home)
        print(result.stdout, result.stderr)
        if result.returncode != 1:
            failures.append("the run without the model ended with %d" % result.returncode)
        if "のモデルファイル読み込みでエラーが発生しました。" not in result.stderr:
            failures.append("no question about the missing model")
        if "VKDファイルのロードに失敗しました。\n%s\nファイルが見つかりません。" % model not in result.stderr:
            failures.append("the message does not name the missing model file")
        if "screenshot written" in result.stdout:
            failures.append("a picture of the scene without its model")

        # Scenes that cannot be read: the run waits for nobody. The deadline only guards against a run
        # that never ends (it used to wait for a picture of a scene it did not have).
        damaged = os.path.join(home, "damaged.vkd")
        with open(damaged, "wb") as f:
            f.write(b"VKD \x01damaged")
        fifo = os.path.join(home, "fifo.vkd")
        os.mkfifo(fifo)
        directory = os.path.join(home, "folder.vkd")
        os.mkdir(directory)
        for scene in (damaged, fifo, directory):
            try:
                result = run(program, [scene, "--screenshot", os.path.join(home, "none.ppm")], home, timeout=120)
            except subprocess.TimeoutExpired:
                failures.append("the run for %s did not end by itself" % scene)
                continue
            print(result.stdout, result.stderr)
            if result.returncode != 1:
                failures.append("the run for %s ended with %d" % (scene, result.returncode))
            if "VKDファイルのロードに失敗しました。\n%s\n" % scene not in result.stderr:
                failures.append("no message naming %s" % scene)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
