#!/usr/bin/env python3
"""The phone server over loopback, spoken to as a phone client speaks to it.

Usage: phone_client_test.py PELINOX_TEST_SERVER [TEST_CLASS...]

Every test starts its own pelinox_test_server on a free port (its scripted owner and fake render side
are steered through the program's standard input) and talks to it by unicast to 127.0.0.1. Every call
that waits for the server has a time-out that only guards against a hang: a test waits for what it
expects and checks what the server promises where it shows without the clock, so that a busy machine
slows the tests down but never fails them. Frames are decoded by vpxdec (Debian's vpx-tools), a decoder
that has nothing to do with the server's encoder.
"""
import os
import queue
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVER_PROGRAM = None
# What a call that waits for the server waits at most: a hang only.
CALL_TIMEOUT = 30.0
# The same for a frame of the largest size, which takes the server seconds on a quiet machine and a minute
# on a busy one.
LARGEST_FRAME_TIMEOUT = 300.0
# How long a datagram that must go unanswered is watched once the server has answered a later query.
UNANSWERED_WATCH = 0.2
IDENTITY = (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)


def query(any_byte=b"x"):
    return b"VuskoVRClient:v010" + any_byte + b" query host"


def free_port():
    """A port that is free for both UDP and TCP right now."""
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
    raise RuntimeError("no free port")


def until(condition, limit, step=0.05):
    """Whether condition() came true within limit seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def yuv_of(r, g, b):
    """The server's integer BT.601 conversion of one colour."""
    y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16
    u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128
    v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128
    return y, u, v


class TestServer:
    """One pelinox_test_server process."""

    def __init__(self):
        self.port = free_port()
        self.process = subprocess.Popen([SERVER_PROGRAM, str(self.port)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        if self.line(timeout=60) != "ready":
            raise RuntimeError("the test server did not start")
        if not self.answers_discovery_soon():
            raise RuntimeError("the test server does not answer discovery")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def line(self, timeout=CALL_TIMEOUT):
        return self.lines.get(timeout=timeout)

    def command(self, text, timeout=CALL_TIMEOUT):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        return self.line(timeout)

    def state(self):
        fields = dict(word.split("=", 1) for word in self.command("state").split())
        targets = [tuple(int(n) for n in t.split("x")) for t in fields["targets"].split(",") if t]
        return {"targets": targets, "notices": int(fields["notices"]), "images": int(fields["images"])}

    def stop(self):
        """The status of the server thread's stop: 0 when the thread ended as it was asked, not by the
        stop's force once its wait had run out."""
        fields = dict(word.split("=", 1) for word in self.command("stop", timeout=60).split()[1:])
        return int(fields["status"], 16)

    def held_memory(self):
        """The bytes the server process holds in its heap, and the most it held since the last call (None
        where the build's allocator counts no peak): what the program takes, which the allocator's and
        the sanitizer's own keeping on one machine or another does not move."""
        fields = dict(word.split("=", 1) for word in self.command("memory").split())
        return int(fields["held"]), None if fields["peak"] == "none" else int(fields["peak"])

    def discover(self, datagram, first_wait=CALL_TIMEOUT, wait=1.0):
        """Every reply to one datagram: the first within first_wait seconds, each further one within wait
        seconds of the last."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.settimeout(first_wait)
            udp.sendto(datagram, ("127.0.0.1", self.port))
            replies = []
            try:
                while True:
                    replies.append(udp.recvfrom(1024)[0])
                    udp.settimeout(wait)
            except socket.timeout:
                return replies

    def answers_discovery_soon(self):
        """Whether the server answers a query, asked again and again until a hang would be the reason:
        after a start its thread opens the port a moment later, and a query before is lost."""
        return until(lambda: len(self.discover(query(), first_wait=0.5, wait=0.2)) == 1, 2 * CALL_TIMEOUT)

    def is_unanswered(self, datagram):
        """Whether the server leaves a datagram unanswered: once a query sent after it has its reply, the
        server has read the datagram too, as it reads its port in order."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.sendto(datagram, ("127.0.0.1", self.port))
            if len(self.discover(query(), wait=UNANSWERED_WATCH)) != 1:
                raise AssertionError("the server answered no query after the datagram")
            udp.settimeout(UNANSWERED_WATCH)
            try:
                udp.recvfrom(1024)
                return False
            except socket.timeout:
                return True

    def close(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
            raise
        finally:
            self.process.stdout.close()
        return self.process.returncode


class Client:
    """One phone client connection."""

    def __init__(self, port, receive_buffer=None):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.settimeout(CALL_TIMEOUT)
        try:
            self.socket.connect(("127.0.0.1", port))
        except OSError:
            self.socket.close()
            raise

    def send(self, data):
        self.socket.sendall(data)

    def profile(self, width, height, version=b":v010", flag=0, payload=b"", length=None):
        length = len(payload) if length is None else length
        return b"prof" + version + b"?" + struct.pack("<IIII", width, height, flag, length) + payload

    def pose(self, matrix=IDENTITY, payload=b"", length=None):
        length = len(payload) if length is None else length
        return b"fram" + struct.pack("<16fI", *matrix, length) + payload

    def read_exact(self, count, timeout=CALL_TIMEOUT):
        self.socket.settimeout(timeout)
        data = b""
        while len(data) < count:
            part = self.socket.recv(count - len(data))
            if not part:
                raise EOFError(f"closed after {len(data)} of {count} bytes")
            data += part
        return data

    def read_frame(self, timeout=CALL_TIMEOUT):
        pts, size = struct.unpack("<qI", self.read_exact(12, timeout))
        return pts, self.read_exact(size, timeout)

    def is_closed_by_server(self, timeout=CALL_TIMEOUT):
        """Whether the server ends the connection within timeout seconds (whatever arrives before is
        dropped)."""
        return self.bytes_until_closed(timeout) is not None

    def bytes_until_closed(self, timeout=CALL_TIMEOUT):
        """How many bytes arrive until the server ends the connection, or None when it does not within
        timeout seconds."""
        self.socket.settimeout(timeout)
        count = 0
        try:
            while True:
                part = self.socket.recv(65536)
                if not part:
                    return count
                count += len(part)
        except ConnectionResetError:
            return count
        except socket.timeout:
            return None

    def close(self):
        self.socket.close()


def connect_when_listening(port, limit=CALL_TIMEOUT, **options):
    """A client, once the server listens (it follows the VR mode within its 2 s socket wait)."""
    deadline = time.monotonic() + limit
    while True:
        try:
            return Client(port, **options)
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def key_frame_size(frame):
    """The width and height of a VP8 key frame, or None for an inter frame."""
    if frame[0] & 1 or frame[3:6] != b"\x9d\x01\x2a":
        return None
    width, height = struct.unpack("<HH", frame[6:10])
    return width & 0x3FFF, height & 0x3FFF


def decode_with_vpxdec(frames, width, height):
    """The I420 planes of the last of the frames, decoded by vpxdec."""
    with tempfile.TemporaryDirectory() as folder:
        ivf = os.path.join(folder, "stream.ivf")
        with open(ivf, "wb") as out:
            out.write(b"DKIF" + struct.pack("<HHIHHIIII", 0, 32, 0x30385056, width, height, 60, 1,
                                            len(frames), 0))
            for pts, frame in frames:
                out.write(struct.pack("<IQ", len(frame), pts) + frame)
        yuv = os.path.join(folder, "frames.yuv")
        subprocess.run(["vpxdec", "--i420", "-o", yuv, ivf], check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(yuv, "rb") as decoded:
            data = decoded.read()
    frame_bytes = width * height * 3 // 2
    last = data[frame_bytes * (len(frames) - 1):frame_bytes * len(frames)]
    luma = width * height
    chroma = luma // 4
    return last[:luma], last[luma:luma + chroma], last[luma + chroma:]


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        self.assertEqual(self.server.close(), 0, "the test server ended cleanly")

    def connect(self, **options):
        client = connect_when_listening(self.server.port, **options)
        self.clients.append(client)
        return client

    def connect_never_reading(self):
        """A client that reads nothing, with a small receive buffer, and the server's send buffer of its
        connection held small: the first frame it leaves unread holds up the server's send, where the
        system would otherwise take megabytes of frames first (as many as its settings allow), which a
        busy machine takes minutes to make."""
        client = self.connect(receive_buffer=4096)
        self.assertEqual(self.server.command("small-send-buffer %d" % client.socket.getsockname()[1]), "ok")
        return client

    def assert_served(self, width=64, height=32, timeout=CALL_TIMEOUT):
        """A new client gets a frame for its pose within timeout seconds."""
        client = self.connect()
        client.send(client.profile(width, height) + client.pose())
        pts, frame = client.read_frame(timeout=timeout)
        self.assertEqual(pts, 0)
        self.assertEqual(key_frame_size(frame), (width, height))
        client.close()


class Discovery(ServerTest):
    def test_a_query_gets_one_reply_with_the_host_name(self):
        name = socket.gethostname().encode("ascii")[:15]
        for any_byte in (b"x", b"\0", b"\xff"):
            replies = self.server.discover(query(any_byte))
            self.assertEqual(len(replies), 1, any_byte)
            reply = replies[0]
            self.assertEqual(len(reply), 40)
            self.assertEqual(reply[:24], b"VuskoVRServer:v0100 host")
            self.assertEqual(reply[24:], name + b"\0" * (16 - len(name)))

    def test_other_datagrams_get_no_reply(self):
        wrong_character = bytearray(query())
        wrong_character[20] = ord("Q")
        for datagram in (query()[:29], query() + b"!", bytes(wrong_character)):
            self.assertTrue(self.server.is_unanswered(datagram), datagram)

    def test_tcp_follows_the_vr_mode_while_discovery_always_answers(self):
        self.connect().close()
        self.assertEqual(self.server.command("vr 0"), "ok")

        def refused():
            try:
                Client(self.server.port).close()
                return False
            except ConnectionRefusedError:
                return True
            except ConnectionResetError:
                # The connection reached the queue of a listener that was closing: ask again.
                return False
        self.assertTrue(until(refused, CALL_TIMEOUT), "no longer listening with VR mode off")
        self.assertEqual(len(self.server.discover(query())), 1)
        self.assertEqual(self.server.command("vr 1"), "ok")
        self.assert_served()


class Frames(ServerTest):
    def test_profile_sizes_are_clamped(self):
        client = self.connect()
        cases = [((100, 101), (96, 100)), ((0, 0), (32, 16)), ((33, 1), (32, 16)), ((6000, 3000), (5120, 2560)),
                 ((1280, 720), (1280, 720))]
        for asked, clamped in cases:
            client.send(client.profile(*asked) + client.pose())
            pts, frame = client.read_frame(timeout=LARGEST_FRAME_TIMEOUT)
            self.assertEqual((pts, key_frame_size(frame)), (0, clamped), asked)
        self.assertEqual(self.server.state()["targets"], [clamped for _, clamped in cases])

    def test_of_profiles_sent_together_only_the_last_is_served(self):
        client = self.connect()
        client.send(client.profile(640, 360) + client.profile(5120, 2560) + client.profile(128, 64) + client.pose())
        pts, frame = client.read_frame()
        self.assertEqual((pts, key_frame_size(frame)), (0, (128, 64)))
        self.assertEqual(self.server.state()["targets"], [(128, 64)])
        client.close()
        self.assertTrue(until(lambda: self.server.state()["targets"] == [(128, 64), (0, 0)], CALL_TIMEOUT),
                        "the stream goes back to its own size once the client has gone")

    def test_each_pose_gets_a_frame_that_decodes_to_the_rendered_colour(self):
        colour = (200, 60, 30)
        self.assertEqual(self.server.command("colour %d %d %d" % colour), "ok")
        client = self.connect()
        # The pose comes right after the profile: the server waits for an image of the new size.
        client.send(client.profile(100, 101) + client.pose())
        frames = [client.read_frame()]
        client.send(client.pose())
        frames.append(client.read_frame())

        self.assertEqual([pts for pts, _ in frames], [0, 1])
        self.assertGreater(len(frames[0][1]), 0)
        self.assertEqual(key_frame_size(frames[0][1]), (96, 100))
        planes = decode_with_vpxdec(frames, 96, 100)
        for name, plane, expected in zip("YUV", planes, yuv_of(*colour)):
            self.assertEqual(len(plane), 96 * 100 // (1 if name == "Y" else 4))
            self.assertLessEqual(max(abs(value - expected) for value in plane), 4, name)

        # A pose is answered with the latest image the render side converted, never an earlier one: once
        # the render side has converted two images since the change (the first may have been painted
        # before it), the latest has the new colour.
        colour = (30, 200, 60)
        self.assertEqual(self.server.command("colour %d %d %d" % colour), "ok")
        images = self.server.state()["images"]
        self.assertTrue(until(lambda: self.server.state()["images"] >= images + 2, CALL_TIMEOUT))
        for _ in range(3):
            client.send(client.pose())
            frames.append(client.read_frame())
        planes = decode_with_vpxdec(frames, 96, 100)
        for name, plane, expected in zip("YUV", planes, yuv_of(*colour)):
            self.assertLessEqual(max(abs(value - expected) for value in plane), 4, name + " after the change")

    def test_a_second_profile_starts_the_stream_again(self):
        client = self.connect()
        client.send(client.profile(64, 32) + client.pose() + client.pose())
        self.assertEqual([client.read_frame()[0] for _ in range(2)], [0, 1])
        client.send(client.profile(128, 64) + client.pose())
        pts, frame = client.read_frame()
        self.assertEqual(pts, 0)
        self.assertEqual(key_frame_size(frame), (128, 64))


class Connection(ServerTest):
    def test_a_message_sent_one_byte_at_a_time_and_an_unknown_tag_are_understood(self):
        client = self.connect()
        for byte in b"ping" + client.profile(64, 32, payload=b"12345") + client.pose(payload=b"xyz"):
            client.send(bytes([byte]))
            time.sleep(0.002)
        pts, frame = client.read_frame()
        self.assertEqual((pts, key_frame_size(frame)), (0, (64, 32)))

    def test_a_client_silent_for_over_two_seconds_is_dropped_and_the_next_is_served(self):
        client = self.connect()
        client.send(client.profile(64, 32))
        started = time.monotonic()
        self.assertTrue(client.is_closed_by_server())
        # A busy machine only makes the time longer.
        self.assertGreater(time.monotonic() - started, 1.5)
        self.assert_served()

    def test_a_client_that_dribbles_a_message_is_dropped_at_its_deadline(self):
        client = self.connect()
        client.send(client.profile(64, 32) + client.pose())
        client.read_frame()
        started = time.monotonic()
        closed = False
        # One byte every quarter of a second: never silent for 2 s, and the pose with its payload would
        # take two minutes, far past the message's deadline.
        for byte in client.pose(payload=b"x" * 400):
            try:
                client.send(bytes([byte]))
            except OSError:
                closed = True
                break
            if client.is_closed_by_server(timeout=0.25):
                closed = True
                break
        self.assertTrue(closed, "the whole message was taken")
        # Dropped by the deadline, not for silence: the deadline's 10 s had passed, which a busy machine
        # only makes longer.
        self.assertGreater(time.monotonic() - started, 9)
        self.assertEqual(len(self.server.discover(query())), 1)
        self.assert_served()

    def test_a_pose_before_any_profile_ends_the_connection(self):
        client = self.connect()
        client.send(client.pose())
        self.assertTrue(client.is_closed_by_server())
        self.assert_served()

    def test_an_unsupported_client_is_told_once_and_the_server_ends_until_started_again(self):
        for refused in ({"version": b":v011"}, {"flag": 1}):
            notices = self.server.state()["notices"]
            client = self.connect()
            client.send(client.profile(64, 32, **refused))
            self.assertTrue(client.is_closed_by_server(), refused)
            told = until(lambda: self.server.state()["notices"] == notices + 1, CALL_TIMEOUT)
            self.assertTrue(told, refused)
            # The ended thread answers nothing however long one waits: a short watch can only miss a
            # wrong reply, never fail a right server.
            self.assertEqual(self.server.discover(query(), first_wait=2, wait=0.5), [],
                             "the thread has ended")
            self.assertEqual(self.server.state()["notices"], notices + 1, "told once")
            self.assertEqual(self.server.stop(), 0, "the ended thread is joined")
            self.assertEqual(self.server.command("start"), "ok")
            self.assertTrue(self.server.answers_discovery_soon())
        self.assert_served()

    def test_payload_lengths_of_four_gigabytes_take_no_memory(self):
        before, _ = self.server.held_memory()
        for message in ("profile", "pose"):
            client = self.connect()
            if message == "profile":
                client.send(client.profile(64, 32, length=0xFFFFFFFF) + b"\0" * 100000)
            else:
                client.send(client.profile(64, 32) + client.pose(length=0xFFFFFFFF) + b"\0" * 100000)
            time.sleep(0.2)
            client.close()
            self.assert_served()
        _, peak = self.server.held_memory()
        if peak is None:
            self.skipTest("this build's allocator counts no peak of the bytes held (AddressSanitizer's does)")
        # A buffer of the stated length would be 4 GiB, whether or not its pages were ever touched.
        grown_mib = (peak - before) / (1 << 20)
        self.assertLess(grown_mib, 64, "the heap grew by %.0f MiB at its peak" % grown_mib)


class Stalls(ServerTest):
    def test_a_client_that_never_reads_does_not_hold_up_the_next_client(self):
        self.assertEqual(self.server.command("moving"), "ok")
        client = self.connect_never_reading()
        # Poses as fast as the server takes them, each after a profile so that every frame is a large key
        # frame, and no frame ever read, until the server gives up.
        stop_sending = threading.Event()

        def send_poses():
            try:
                while not stop_sending.is_set():
                    client.send(client.profile(1280, 720) + client.pose())
            except OSError:
                pass
        sender = threading.Thread(target=send_poses, daemon=True)
        sender.start()
        # The next client is served once the server has dropped the stalled one.
        self.assert_served(timeout=2 * CALL_TIMEOUT)
        stop_sending.set()
        sender.join(timeout=CALL_TIMEOUT + 1)
        self.assertFalse(sender.is_alive())

    def assert_stops_by_itself(self, state, idle_client=None):
        """The stop ends the server thread as it asks, not by force once its wait has run out; a client
        that has taken all it was sent gets nothing more."""
        self.assertEqual(self.server.stop(), 0, "the thread ended by itself, " + state)
        if idle_client:
            self.assertEqual(idle_client.bytes_until_closed(), 0, "nothing sent after the stop, " + state)
        self.assertEqual(self.server.command("start"), "ok")
        self.assertTrue(self.server.answers_discovery_soon())

    def test_a_stop_ends_the_thread_whatever_the_client_does(self):
        self.assert_stops_by_itself("without a client")

        client = self.connect()
        client.send(client.profile(64, 32) + client.pose())
        client.read_frame()
        self.assert_stops_by_itself("with a client connected", client)

        client = self.connect()
        client.send(client.profile(64, 32) + client.pose())
        client.read_frame()
        client.send(client.pose()[:5])
        time.sleep(0.5)
        self.assert_stops_by_itself("while a message trickles in", client)

        self.assertEqual(self.server.command("moving"), "ok")
        client = self.connect_never_reading()
        client.socket.settimeout(0.5)
        try:
            for _ in range(200):
                client.send(client.profile(1280, 720) + client.pose())
        except (socket.timeout, OSError):
            pass  # the server no longer takes poses: it waits for the client to take a frame
        time.sleep(1)
        self.assert_stops_by_itself("while a frame waits for a client that never reads")

        targets = self.server.state()["targets"]
        self.assertEqual(self.server.command("hold"), "ok")
        client = self.connect()
        client.send(client.profile(64, 32))
        time.sleep(0.5)
        self.assertEqual(self.server.state()["targets"], targets, "the profile waits for the lock")
        self.assert_stops_by_itself("while a profile waits for the device lock", client)
        self.assertEqual(self.server.command("release"), "ok")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SERVER_PROGRAM = sys.argv[1]
    if not shutil.which("vpxdec"):
        sys.exit("vpxdec is missing: run scripts/install-deps.sh (package vpx-tools)")
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
