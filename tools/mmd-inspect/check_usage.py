"""mmd-inspect's command line without any test data: the usage, refused options, a failure's status line.

Usage: check_usage.py MMD_INSPECT SCRATCH_FOLDER
"""
import pathlib
import subprocess
import sys

# Every command the usage names.
COMMANDS = [b"mmd-inspect FILE", b"--pose", b"--frames", b"--physics", b"--bench", b"--count", b"--render",
            b"--phone-server", b"--port", b"--help"]


def run(inspect, *arguments):
    return subprocess.run([inspect, *arguments], capture_output=True)


def main():
    inspect, scratch = sys.argv[1], pathlib.Path(sys.argv[2])
    errors = []

    for arguments, code, stream in [((), 2, "stderr"), (("--help",), 0, "stdout"), (("-h",), 0, "stdout")]:
        result = run(inspect, *arguments)
        text = getattr(result, stream)
        missing = [c.decode() for c in COMMANDS if c not in text]
        if result.returncode != code or missing:
            errors.append("%r: exit %d, usage lacks %s" % (arguments, result.returncode, missing))

    # Each refusal names what it refuses.
    for arguments, named in [(("--frobnicate", "x.pmx"), b"unknown option --frobnicate"),
                             (("--pose", "x.pmx", "--frobnicate", "1"), b"unknown option --frobnicate"),
                             (("--render", "x.pmx", "--tilt", "1"), b"unknown option --tilt"),
                             (("--phone-server", "x.pmx", "--tilt", "1"), b"unknown option --tilt"),
                             (("--pose", "x.pmx", "--motion"), b"--motion lacks its value"),
                             (("a.pmx", "b.pmx"), b"one file at a time")]:
        result = run(inspect, *arguments)
        if result.returncode != 2 or named not in result.stderr:
            errors.append("%r: exit %d %r" % (arguments, result.returncode, result.stderr))

    # A failure gives the code with its name and meaning: a missing file, a file cut short, a scene
    # whose first block is longer than the file.
    scratch.mkdir(parents=True, exist_ok=True)
    short = scratch / "short.vmd"
    short.write_bytes(b"Vocaloid Motion Data 0002\0\0\0\0\0")
    long_block = scratch / "long-block.vkd"
    long_block.write_bytes(b"VKD " + bytes([0, 5, 8, 0]) + bytes([0xF0, 0xFF, 0xFF, 0xFF]) + b"rest")
    ends_early = b"0x80000020 StatusShortRead: the file ends early"
    for path, line in [(scratch / "no-such-model.pmx", b"0x8000001F StatusOpenFailed: the file cannot be opened"),
                       (short, ends_early), (long_block, ends_early)]:
        result = run(inspect, str(path))
        if result.returncode != 1 or result.stderr.strip() != line:
            errors.append("%s: exit %d %r" % (path.name, result.returncode, result.stderr))

    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
