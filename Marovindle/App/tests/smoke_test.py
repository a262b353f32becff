"""The program under Xvfb: it opens the demo scene, shows the figure in its 3D view and ends well when
its window closes; a scene whose model file is gone gives the loader's message and a usable window.

    smoke_test.py PROGRAM DEMO_SCENE_TOOL
"""
import os
import shutil
import subprocess
import sys
import tempfile

# The 3D view's automatic background colour (red 0, green 0.125, blue 0.3).
BACKGROUND = (0, 32, 77)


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


def run(program, arguments, home):
    environment = dict(os.environ)
    environment.pop("QT_QPA_PLATFORM", None)
    # Qt's X11 event thread hands strndup buffers that hold no terminating NUL; the strict string
    # check of the sanitizer run would stop the program there, in Qt, not in our code.
    asan = [o for o in environment.get("ASAN_OPTIONS", "").split(":") if o and "strict_string_checks" not in o]
    environment["ASAN_OPTIONS"] = ":".join(asan)
    environment.update(XDG_CONFIG_HOME=os.path.join(home, "config"), HOME=home,
                       XDG_DOCUMENTS_DIR=os.path.join(home, "Documents"))
    return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", program] + arguments,
                          env=environment, capture_output=True, text=True, timeout=240)


def log_of(program):
    with open(os.path.splitext(program)[0] + ".log", encoding="utf-8", errors="replace") as f:
        return f.read()


def main():
    program, tool = sys.argv[1], sys.argv[2]
    if shutil.which("xvfb-run") is None:
        print("xvfb-run is missing")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as home:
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

        # The same scene, its model file gone.
        scene = os.path.join(home, "scene")
        subprocess.run([tool, scene], check=True)
        os.remove(os.path.join(scene, "Demo.pmx"))
        result = run(program, [os.path.join(scene, "Demo.vkd"), "--screenshot", os.path.join(home, "gone.ppm")],
                     home)
        print(result.stdout, result.stderr)
        if result.returncode != 0:
            failures.append("the run without the model ended with %d" % result.returncode)
        if "のモデルファイル読み込みでエラーが発生しました。" not in result.stderr:
            failures.append("no message about the missing model")
        if "screenshot written" not in result.stdout:
            failures.append("no usable window without the model")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
