#!/usr/bin/env python3
"""Serves a model of the shared test data with mmd-inspect --phone-server and watches it as a phone does,
over loopback: discovery, a profile and head poses, frames decoded by vpxdec (Debian's vpx-tools, a
decoder that has nothing to do with the server's encoder), and in the picture the model drawn over the
background in each eye's half (the scene's desktop panel, blank without a display, sits low on the
left). Then the program is interrupted as a user does and must end as it is asked: its exit code is 0 only
when its render and phone-server threads ended by themselves, none by force once its stop had waited its
ten seconds. The waits of the check only guard against a hang, so that a busy machine slows it down but
never fails it.

Usage: check_phone_server.py MMD_INSPECT TESTDATA_FOLDER
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import test_data

MODEL = "unity-mmd-loader/mmt_test_model.pmx"
MOTION = "unity-mmd-loader/mmt_test_model_test_motion.vmd"
WIDTH, HEIGHT = 640, 360
# The clear colour of the scene, (0.2, 0.2, 0.3), as the server's conversion makes it luminance.
BACKGROUND_Y = ((66 * 51 + 129 * 51 + 25 * 77 + 128) >> 8) + 16
IDENTITY = (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
QUERY = b"VuskoVRClient:v010x query host"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port():
    """A port free for both UDP and TCP right now."""
    for _ in range(100):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as tcp:
            tcp.bind(("0.0.0.0", 0))
            port = tcp.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                try:
                    udp.bind(("0.0.0.0", port))
                except OSError:
                    continue
        return port
    fail("no free port")


def discover(port, limit):
    """The server's reply to a discovery query, asked again every second for up to limit seconds."""
    deadline = time.monotonic() + limit
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
        udp.settimeout(1.0)
        while time.monotonic() < deadline:
            udp.sendto(QUERY, ("127.0.0.1", port))
            try:
                return udp.recvfrom(1024)[0]
            except socket.timeout:
                continue
    return None


def read_exact(connection, count):
    data = b""
    while len(data) < count:
        part = connection.recv(count - len(data))
        if not part:
            fail("the server closed the stream after %d of %d bytes" % (len(data), count))
        data += part
    return data


def stream(port, poses):
    """The frames the server sends for a profile of WIDTH x HEIGHT and that many head poses."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as connection:
        connection.sendall(b"prof:v010?" + struct.pack("<IIII", WIDTH, HEIGHT, 0, 0))
        frames = []
        for _ in range(poses):
            connection.sendall(b"fram" + struct.pack("<16fI", *IDENTITY, 0))
            pts, size = struct.unpack("<qI", read_exact(connection, 12))
            frames.append((pts, read_exact(connection, size)))
        return frames


def last_luma(frames):
    """The luminance plane of the last frame, decoded by vpxdec."""
    with tempfile.TemporaryDirectory() as folder:
        ivf = os.path.join(folder, "stream.ivf")
        with open(ivf, "wb") as out:
            out.write(b"DKIF" + struct.pack("<HHIHHIIII", 0, 32, 0x30385056, WIDTH, HEIGHT, 60, 1,
                                            len(frames), 0))
            for pts, frame in frames:
                out.write(struct.pack("<IQ", len(frame), pts) + frame)
        yuv = os.path.join(folder, "frames.yuv")
        subprocess.run(["vpxdec", "--i420", "-o", yuv, ivf], check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(yuv, "rb") as decoded:
            data = decoded.read()
    frame_bytes = WIDTH * HEIGHT * 3 // 2
    if len(data) != frame_bytes * len(frames):
        fail("vpxdec gave %d bytes for %d frames" % (len(data), len(frames)))
    return data[frame_bytes * (len(frames) - 1):][:WIDTH * HEIGHT]


def check_eye(luma, left, name):
    """The eye's half shows the model, lit and far brighter than the background: its pixels cover a fair
    share of the half, around its middle, and the top corners show the background."""
    half = WIDTH // 2
    lit = [(x - left, y) for y in range(HEIGHT) for x in range(left, left + half)
           if luma[y * WIDTH + x] > BACKGROUND_Y + 40]
    share = len(lit) / (half * HEIGHT)
    if not 0.005 < share < 0.5:
        fail("%s eye: %.1f %% of the pixels show the lit model" % (name, 100 * share))
    middle_x = sorted(x for x, _ in lit)[len(lit) // 2]
    middle_y = sorted(y for _, y in lit)[len(lit) // 2]
    if not (half * 0.25 < middle_x < half * 0.75 and HEIGHT * 0.2 < middle_y < HEIGHT * 0.8):
        fail("%s eye: the model is centred at (%d, %d), not around the middle" % (name, middle_x, middle_y))
    for x, y in ((left + 2, 2), (left + half - 3, 2)):
        if abs(luma[y * WIDTH + x] - BACKGROUND_Y) > 6:
            fail("%s eye: corner (%d, %d) is %d, not the background" % (name, x, y, luma[y * WIDTH + x]))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program = sys.argv[1]
    folder = test_data.folder_or_skip(sys.argv[2])
    if not shutil.which("vpxdec"):
        fail("vpxdec is missing: run scripts/install-deps.sh (package vpx-tools)")
    port = free_port()
    server = subprocess.Popen([program, "--phone-server", str(folder / MODEL), "--motion", str(folder / MOTION),
                               "--port", str(port)], stdout=subprocess.PIPE, text=True)
    try:
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(server.stdout), daemon=True)
        reader.start()
        reply = discover(port, 90)
        if reply is None:
            fail("no answer to discovery")
        if len(reply) != 40 or reply[:24] != b"VuskoVRServer:v0100 host":
            fail("discovery reply %r" % reply)
        frames = stream(port, 5)
        if [pts for pts, _ in frames] != list(range(5)):
            fail("presentation times %s" % [pts for pts, _ in frames])
        luma = last_luma(frames)
        check_eye(luma, 0, "left")
        check_eye(luma, WIDTH // 2, "right")

        server.send_signal(signal.SIGINT)
        try:
            code = server.wait(timeout=120)
        except subprocess.TimeoutExpired:
            fail("the program did not end after the interrupt")
        if code != 0:
            fail("exit code %d after the interrupt" % code)
        reader.join(timeout=30)
        if "phone server listening on port %d\n" % port not in lines:
            fail("printed %r" % lines)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    print("served %d frames of %d x %d that show the model in both eyes" % (len(frames), WIDTH, HEIGHT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
