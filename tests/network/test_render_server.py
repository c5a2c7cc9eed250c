"""A real `Zv5 /server` process against zvdriver net-render and against a scripted socket client.

The image a client renders with the server's help must equal the local render byte for byte, also when
the server is killed in the middle. The scripted client speaks the protocol itself and tries what a
hostile peer would: broken frames, bad checksums and streams, wrong passwords, a refused address and
many connections that never finish the handshake. The server must stay up, keep its memory, and serve a
good client afterwards.
"""
import hashlib
import hmac
import fcntl
import glob
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "oracle"))
import zvtest  # noqa: E402

from PIL import Image  # noqa: E402

ZV5 = os.environ.get("ZV5", "Zv5")
def document(maxiter, method="multipass"):
    return ("Doc {\nfractal:\n  width=64 height=48 layers=1\nlayer:\n"
            f"  caption=\"One\" method={method}\nmapping:\n  center=-0.6/0 magn=1\n"
            f"formula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter={maxiter} percheck=0\n}}\n")


def parameter_text(width=64, height=48, frames=1, rate=1, decimals=16, extra="", maxiter=100, method="multipass",
                   image_format="index"):
    """The parameter text a client sends for one layer, with its formula entry."""
    body = (f"network:\r\n  virtualwidth={width} virtualheight={height} frames={frames} rate={rate}"
            f" width={width} height={height} method={method} format={image_format} aa_enabled=no precision=double"
            f" decimals={decimals} resumable=no opaque=no\r\nlayer:\r\n  caption=\"One\" method=multipass{extra}\r\n"
            "mapping:\r\n  center=-0.6/0 magn=1\r\nformula:\r\n"
            f"  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter={maxiter} percheck=0\r\n")
    return (f"parameters {{\r\n{body}}}\r\n"
            "Builtin.zfm::Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n").encode()


def padded_text(size, maxiter):
    """A parameter text of a little under size bytes that loads: an entry the server passes over fills it."""
    base = parameter_text(maxiter=maxiter) + b"padding {\r\n"
    lines = (size - 4096 - len(base)) // 64
    return base + (b"x" * 62 + b"\r\n") * lines + b"}\r\n"


def frame(tag, payload=b"", length=None):
    return tag + struct.pack("<i", 8 + len(payload) if length is None else length) + payload


def conn_payload(major=5, protocol=8, ident=b"ZUDERUVI"):
    return ident + struct.pack("<ii", major, protocol)


def parm(rect, text, cache=0, crc=None, data=None, frame_no=1, length=None, offsets=(0, 0)):
    record = struct.pack("<iii4iiiI", frame_no, *offsets, *rect, cache, len(text) if length is None else length,
                         zlib.crc32(text) if crc is None else crc)
    return frame(b"PARM", record + (zlib.compress(text) if data is None else data))


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def unsent(peer):
    """Bytes a peer has sent that its server has not taken in yet (0 once it closed the connection)."""
    try:
        return struct.unpack("i", fcntl.ioctl(peer.sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]
    except OSError:
        return 0


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class Peer:
    """A scripted client on one connection."""

    def __init__(self, port, source="127.0.0.1"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60, source_address=(source, 0))
        self.calls = 0

    def send(self, data):
        self.sock.sendall(data)

    def read(self):
        """(tag, payload), or None when the server closed the connection."""
        header = self._exact(8)
        if header is None:
            return None
        tag, length = header[:4], struct.unpack("<i", header[4:])[0]
        payload = self._exact(length - 8) if length > 8 else b""
        return tag, payload

    def reply(self):
        """The code of the next reply; a CALL in between is passed over, as clients count it."""
        message = self.read()
        while message is not None and message[0] == b"CALL":
            message = self.read()
        if message is None:
            return None
        tag, payload = message
        if tag == b"GOOD":
            return 0
        if tag == b"FAIL":
            return struct.unpack("<i", payload[:4])[0]
        return tag

    def closed(self):
        """Whether the server ended the connection, telling a newcomer that must wait so first (FAIL 8)."""
        try:
            data = self.sock.recv(12)
            if data == frame(b"FAIL", struct.pack("<i", 8)):
                data = self.sock.recv(1)
            return data == b""
        except ConnectionResetError:
            return True

    def closed_within(self, seconds):
        """Whether the server closes the connection within the time (nothing else arrives)."""
        if not select.select([self.sock], [], [], seconds)[0]:
            return False
        return self.closed()

    def authenticate(self, password):
        """CONN, then AUTH with the digest of the password; the reply code."""
        self.send(frame(b"CONN", conn_payload()))
        tag, nonce = self.read()
        assert tag == b"RQAU", tag
        self.send(frame(b"AUTH", hmac.new(password.encode(), nonce, hashlib.md5).digest()))
        return self.reply()

    def handshake(self):
        self.send(frame(b"CONN", conn_payload()))
        return self.reply()

    def status(self, data=True):
        """(finished, result block) of the oldest strip; CALLs before the STAT are counted in self.calls."""
        self.send(frame(b"RQST", struct.pack("<i", -1 if data else 0)))
        message = self.read()
        while message[0] == b"CALL":
            self.calls += 1
            message = self.read()
        tag, payload = message
        if tag != b"STAT":
            return tag, payload
        finished = struct.unpack("<i", payload[8:12])[0] != 0
        size = struct.unpack("<i", payload[12:16])[0]
        return finished, zlib.decompress(payload[16:16 + size]) if size else b""

    def wait_call(self):
        """Waits for an unsolicited CALL."""
        if self.calls:
            self.calls -= 1
            return True
        message = self.read()
        return message is not None and message[0] == b"CALL"

    def _exact(self, count):
        data = b""
        while len(data) < count:
            try:
                piece = self.sock.recv(count - len(data))
            except ConnectionResetError:
                return None
            if not piece:
                return None
            data += piece
        return data

    def close(self):
        self.sock.close()


class ServerCase(zvtest.FormulaFolderCase):
    def setUp(self):
        super().setUp()
        root = self.temp.name
        runtime = os.path.join(root, "run")
        os.mkdir(runtime, 0o700)
        self.env.update({"XDG_DATA_HOME": os.path.join(root, "data"), "XDG_RUNTIME_DIR": runtime,
                         "XDG_CACHE_HOME": os.path.join(root, "cache")})
        self.log_file = os.path.join(root, "server.log")
        self.port = None  # the server's, once it listens: it picks a free one itself
        self.config("LogFileName", self.log_file)
        self.servers = []
        self.server = None
        self.stderr_lines = []
        self.pending = b""

    def tearDown(self):
        # Every server ends before its folder goes.
        for server in self.servers:
            if server.poll() is None:
                server.kill()
            server.wait()
            server.stderr.close()
        super().tearDown()

    def config(self, key, value):
        zvtest.run_driver("config-set", "Server", key, value, env=self.env)

    def start_server(self, *options, core=False):
        env = dict(os.environ, **self.env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        if self.servers:
            # A folder of its own, or the running server would take this start as its second instance.
            env["XDG_RUNTIME_DIR"] = os.path.join(self.temp.name, f"run{len(self.servers)}")
            os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
            self.pending = b""
        # Port 0: the server binds a free port and names it, so no other test can take it first.
        command = [ZV5, "/server", "--port", "0", *options]
        if core or os.environ.get("ZV_SERVER_CORE"):
            # The server's core in the driver, for sanitizer builds without the program and for
            # its test hooks.
            command = [zvtest.DRIVER, "net-serve", "0", *options]
        self.server = subprocess.Popen(command, stderr=subprocess.PIPE, env=env)
        self.servers.append(self.server)
        line = self.server_line()
        while "Listening on port" not in line:
            self.assertNotEqual(line, "", "the server ended before it listened: " + "\n".join(self.stderr_lines))
            line = self.server_line()
        self.port = int(line.rsplit(" ", 1)[1].rstrip("."))

    def server_line(self, timeout=20):
        """The server's next line of standard error; "" at its end."""
        fd = self.server.stderr.fileno()
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            if not ready:
                raise AssertionError("the server said nothing for %s s" % timeout)
            piece = os.read(fd, 4096)
            if not piece:
                break
            self.pending += piece
        line, _, self.pending = self.pending.partition(b"\n")
        line = line.decode(errors="replace")
        self.stderr_lines.append(line)
        return line

    def log_text(self):
        """What the server logged so far: its log file, or its standard error when it keeps none."""
        if os.path.exists(self.log_file):
            with open(self.log_file) as f:
                return f.read()
        while select.select([self.server.stderr.fileno()], [], [], 0.2)[0]:
            piece = os.read(self.server.stderr.fileno(), 4096)
            if not piece:
                break
            self.pending += piece
        return "\n".join(self.stderr_lines) + self.pending.decode(errors="replace")

    def stop_server(self):
        self.server.send_signal(signal.SIGTERM)
        rest = (self.pending + self.server.stderr.read()).decode(errors="replace").splitlines()
        self.pending = b""
        self.stderr_lines += rest
        self.assertEqual(self.server.wait(timeout=30), 0)
        return self.stderr_lines

    def peer(self, source="127.0.0.1"):
        return Peer(self.port, source)

    def served_render(self, net_render, label=""):
        """Renders the document alone and through net_render(par, out), which gives the driver's result,
        until the server delivered a strip; each pair must be alike. A server's first strip comes after a
        fixed delay, which the local thread may outrun on a short render, fast or loaded: a render without
        a strip is made again four times as long. Gives the last result."""
        for maxiter in (4000, 16000, 64000, 256000):
            par = f"net{maxiter}.zpr"
            local = self.path(f"local{maxiter}.png")
            if not os.path.exists(local):
                self.write(par, document(maxiter))
                zvtest.run_driver("doc-render", self.path(par), "Doc", 320, 240, local, "--formulas", self.temp.name,
                                  "--threads", 1, env=self.env)
            out = f"net{maxiter}{label}.png"
            result = net_render(par, out)
            self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
            with open(local, "rb") as a, open(self.path(out), "rb") as b:
                self.assertEqual(a.read(), b.read(), f"{label}: the image differs from the local render")
            if int(result.stdout.decode().split()[1]) > 0:
                return result
        self.fail(f"{label}: the server delivered no strip in renders of growing length")

    def assert_clean_log(self, text):
        for line in text.splitlines():
            self.assertNotIn("..", line.replace("...", ""), "a doubled full stop")
            self.assertNotIn("??", line, "a line break shown as ??")


class Rendering(ServerCase):
    def render(self, command, par, out, *extra, check=True):
        return zvtest.run_driver(command, par, "Doc", 320, 240, self.path(out), "--formulas", self.temp.name,
                                 *extra, env=self.env, check=check)

    def test_image_equals_the_local_render_and_the_server_stops_cleanly(self):
        self.start_server()
        self.served_render(lambda par, out: self.render("net-render", self.path(par), out, "--threads", "1", "--server",
                                                         f"127.0.0.1:{self.port}"))
        lines = self.stop_server()
        self.assertEqual(lines[-1], "Server: Server stopped.")
        with open(self.log_file) as f:
            log = f.read()
        self.assertIn("Incoming connection", log)
        self.assertIn("Disconnected", log)
        self.assertIn("only loopback and private network addresses", log)

    def test_a_document_that_fails_to_load_ends_net_render_with_an_error(self):
        # The client is connected when the load fails: it must end before the process does.
        par = self.write("a.par", document(50))
        self.start_server()
        env = dict(os.environ, **self.env)
        runs = [subprocess.Popen([zvtest.DRIVER, "net-render", par, "Missing", "64", "48", self.path(f"{i}.png"),
                                  "--formulas", self.temp.name, "--server", f"127.0.0.1:{self.port}"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for i in range(12)]
        for run in runs:
            _, err = run.communicate(timeout=120)
            self.assertEqual(run.returncode, 1, err.decode(errors="replace"))

    def kill_server_half_way(self, maxiter, *options, until_applied=False):
        """Renders with the server's help and kills the server once it has calculated for 0.15 s of its
        CPU time, or with until_applied once the client has applied the server's rows so far; gives the
        client's output."""
        par = self.write("heavy.par", document(maxiter))
        self.render("doc-render", par, "local.png", "--threads", "1")
        # On a loaded machine the client's own thread may finish the image before the server has had
        # its share of the processor, so a run that ends too early is tried again with a new server.
        for attempt in range(3):
            self.start_server()
            client = subprocess.Popen([zvtest.DRIVER, "net-render", par, "Doc", "320", "240", self.path("net.png"),
                                       "--formulas", self.temp.name, "--threads", "1", "--server",
                                       f"127.0.0.1:{self.port}", *options], env=dict(os.environ, **self.env),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            first = b""
            if until_applied:
                # The rows so far come at the client's polls, by the clock, however much the server has
                # calculated: the client says when it has applied them.
                first = client.stdout.readline()
                ready = first.startswith(b"applied")
            else:
                # Half way: the server has been calculating for a while (its own CPU time, not the clock).
                start = cpu_ticks(self.server.pid)
                deadline = time.monotonic() + 60
                while (cpu_ticks(self.server.pid) - start < 15 and client.poll() is None and
                       time.monotonic() < deadline):
                    time.sleep(0.02)
                ready = client.poll() is None
            if ready:
                break
            client.communicate()
            self.assertEqual(client.returncode, 0, f"attempt {attempt}")
            self.stop_server()
        else:
            self.fail("the client ended before the server worked on a strip, three times")
        self.server.kill()
        self.server.wait()
        out, err = client.communicate(timeout=300)
        self.assertEqual(client.returncode, 0, err.decode(errors="replace"))
        with open(self.path("local.png"), "rb") as a, open(self.path("net.png"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the image differs from the local render")
        return dict(line.split() for line in (first + out).decode().splitlines())

    def test_server_killed_half_way_leaves_the_strips_to_the_client(self):
        self.kill_server_half_way(20000)

    def test_a_strip_resumes_locally_from_the_servers_last_snapshot(self):
        # Rows so far every poll: when the server goes, the strips it held resume where it was.
        result = self.kill_server_half_way(40000, "--snapshot-every", "1", until_applied=True)
        self.assertGreater(int(result["snapshots"]), 0, "no snapshot was applied")

    def test_a_taken_port_ends_the_server_with_status_1(self):
        with socket.socket() as holder:
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("0.0.0.0", 0))
            holder.listen()
            self.port = holder.getsockname()[1]
            self.config("Port", self.port)
            env = dict(os.environ, **self.env)
            env.pop("DISPLAY", None)
            result = subprocess.run([ZV5, "/server"], capture_output=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"Cannot listen on port {self.port}", result.stderr.decode())

    def test_a_second_server_start_is_answered_and_ends_with_status_0(self):
        self.start_server()
        env = dict(os.environ, **self.env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        result = subprocess.run([ZV5, "/server"], capture_output=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertIsNone(self.server.poll(), "the running server ended")

    def test_a_wrong_password_is_refused_by_net_render(self):
        self.config("PasswordRequired", 1)
        self.config("Password", "Sesame-7")
        self.start_server()
        par = self.write("a.par", document(50))
        result = self.render("net-render", par, "net.png", "--server", f"127.0.0.1:{self.port}", "--password",
                             "wrong", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Invalid password.", result.stderr.decode())
        result = self.render("net-render", par, "net.png", "--server", f"127.0.0.1:{self.port}", "--password",
                             "Sesame-7")
        self.stop_server()
        for name in os.listdir(self.temp.name):
            full = self.path(name)
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    self.assertNotIn(b"Sesame-7", f.read(), name)
        self.assertNotIn("Sesame-7", "\n".join(self.stderr_lines))


JOB_COLORINGS = """\
Shade {
final:
  #color = gradient(0.013 * #numiter + 0.2 * real(#pixel))
}
Purpose {
final:
  #color = gradient(0.013 * #numiter + 0.3 * #calculationPurpose)
}
"""


def job_document(maxiter, top="Shade", animated=False):
    """Two layers as a render job loads them: the top one coloured through the gradient by a colouring
    of its own over a solid inside, multiplied over the bottom one, which guesses; animated, the top
    layer's centre moves over five frames."""
    frames = " frames=5 fps=10" if animated else ""
    center = '"-0.745/0.11@#0LL-0.744/0.112@#1920"' if animated else "-0.745/0.11"
    return (f"Job {{\nfractal:\n  width=160 height=120 layers=2{frames}\n"
            "layer:\n  caption=\"Top\" method=multipass opacity=70 mergemode=multiply insolid=3381759\n"
            f"mapping:\n  center={center} magn=30\n"
            f"formula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter={maxiter} percheck=0\n"
            f"outside:\n  filename=\"job.zcl\" entry=\"{top}\"\n"
            "gradient:\n  smooth=yes index=0 color=16711680 index=150 color=65280 index=300 color=255\n"
            "layer:\n  caption=\"Bottom\"\nmapping:\n  center=-0.6/0 magn=1\n"
            f"formula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter={maxiter} percheck=0\n}}\n")


class RenderJobs(ServerCase):
    """A render job lends the strips of its layers to render servers: the image it writes is the one it
    writes alone, byte for byte."""

    def job(self, name, *options):
        """Runs the job into NAME.png; gives the strips the servers delivered (None without a server)."""
        system = self.path("sys-" + name)
        os.mkdir(system)
        result = zvtest.run_driver("render-job", self.path("job.par"), self.path(name + ".png"), "--single",
                                   "--system", system, "--size", 160, 120, "--formulas", self.temp.name,
                                   "--threads", 1, *options, env=self.env)
        out = result.stdout.decode()
        self.assertIn("Job finished.", out)
        for line in out.splitlines():
            if line.startswith("strips "):
                return int(line.split()[1])
        return None

    def image(self, name):
        """The one image the job wrote: a frame of an animation carries its number after NAME."""
        found = glob.glob(glob.escape(self.path(name)) + "*.png")
        self.assertEqual(len(found), 1, found)
        with open(found[0], "rb") as f:
            return f.read()

    def test_a_job_rendered_with_servers_equals_the_job_rendered_alone(self):
        self.write("job.zcl", JOB_COLORINGS)
        # (case, servers, top layer's colouring, job options): in each the servers deliver strips
        cases = [("one server", 1, "Shade", ()),
                 ("two servers, anti-aliased", 2, "Shade", ("--aa", 1)),
                 ("a frame of an animation", 1, "Shade", ("--frames", 3, 3)),
                 # The wire does not say what a calculation is for: a layer that asks stays here, the
                 # other goes.
                 ("a colouring that reads the calculation's purpose", 1, "Purpose", ())]
        ports = []
        for i, (case, servers, top, options) in enumerate(cases):
            with self.subTest(case):
                while len(ports) < servers:
                    self.start_server()
                    ports.append(self.port)
                addresses = [a for port in ports[:servers] for a in ("--server", f"127.0.0.1:{port}")]
                # Every run gives the local image. A server's first strip comes after a fixed delay (its
                # handshake, the layer's text, its compile), which the job's own thread may outrun on a
                # short job, fast or loaded; a run without a strip is made again four times as long.
                for attempt in range(4):
                    self.write("job.par", job_document(3000 * 4 ** attempt, top, animated="--frames" in options))
                    self.job(f"local{i}x{attempt}", *options)
                    strips = self.job(f"net{i}x{attempt}", *options, *addresses)
                    self.assertEqual(self.image(f"local{i}x{attempt}"), self.image(f"net{i}x{attempt}"),
                                     "the image differs")
                    if strips > 0:
                        break
                self.assertGreater(strips, 0, "the servers delivered no strip in runs of growing length")


class ServerLog(ServerCase):
    def test_a_fresh_profile_gets_its_log_and_its_folder(self):
        self.log_file = os.path.join(self.env["XDG_DATA_HOME"], "zarvex-orbita", "Server.log")
        self.config("LogFileName", self.log_file)
        self.start_server()
        self.assertIn("Listening on port", self.log_text())

    def test_a_log_that_names_a_pipe_holds_up_nothing_and_says_so_once(self):
        fifo = self.path("log.fifo")
        os.mkfifo(fifo)
        self.config("LogFileName", fifo)
        self.start_server()
        self.assertEqual(self.peer().handshake(), 0)
        lines = self.stop_server()
        self.assertEqual(sum("cannot write the log file" in line for line in lines), 1, "\n".join(lines))


def good_result(rect):
    """A finished result of the strip as a client expects it: statistics, the strip's record and its rows."""
    statistics = struct.pack("<6i", 0, 0, 0, 0, 0, 0) + b"\0" * 1028
    record = struct.pack("<4iBiii", *rect, 3, 0, 0, 0)
    return statistics + record + b"\1\0" * ((rect[2] - rect[0]) * (rect[3] - rect[1]))


class Announced:
    """A STAT whose header announces size bytes of result, sent a piece at a time for as long as the
    client reads: its header goes out at once, where a result made whole first would reach the client
    only after the time it takes to make."""

    def __init__(self, size):
        self.size = size

    def send(self, conn):
        conn.sendall(frame(b"STAT", struct.pack("<iiii", 1000, 0, -1, self.size), length=8 + 16 + self.size))
        piece = os.urandom(1 << 16)
        for _ in range(self.size // len(piece)):
            conn.sendall(piece)


class RogueServer(ServerCase):
    """A server that answers every strip with a result that does not fit it. The client drops each, and
    after three in a row gives the server up with a line in the connection's status, instead of lending
    it strip after strip."""

    def serve(self, listener, answer, call_at, size_field):
        """Answers RQST for the oldest strip out with answer(rect) (its size field size_field(data));
        sends CALL once call_at strips are out. An answer of the kind Announced is sent as it is made."""
        conn, _ = listener.accept()
        with conn:
            peer = Peer.__new__(Peer)
            peer.sock = conn
            peer.calls = 0
            out = []
            while True:
                message = peer.read()
                if message is None:
                    return
                tag, payload = message
                self.tags.append(tag)
                if tag == b"RQST":
                    data = answer(out[0])
                    try:
                        if isinstance(data, Announced):
                            data.send(conn)
                        else:
                            conn.sendall(frame(b"STAT", struct.pack("<iiii", 1000, 0, -1, size_field(data)) + data))
                    except OSError:
                        return  # the client ended the connection before it took the whole message
                    continue
                if tag == b"PARM":
                    rect = struct.unpack("<4i", payload[12:28])
                    self.rects.append(rect)
                elif tag == b"CALC":
                    out.append(self.rects[-1])
                    self.most_out = max(self.most_out, len(out))
                elif tag == b"STOP":
                    out.pop(0)
                conn.sendall(frame(b"GOOD"))
                if tag == b"CALC" and len(out) >= call_at:
                    conn.sendall(frame(b"CALL"))  # "finished": the client asks for the result at once

    def check(self, answer, call_at=1, maxiter=20000, size=(160, 120), options=(), size_field=len,
              status="The server sent results that do not fit its strips.", heard=3):
        """Renders with the rogue server's help; gives net-render's counts. The client hears the rogue
        answers only while its strips are out: once the local thread has calculated everything (it takes
        the lent strips too) they are taken back unanswered. A render that ended before the client had
        dropped `heard` results shows nothing of the client's side, on a loaded machine or a fast one,
        and is made again with twice the iterations, until the answers were heard."""
        for attempt in range(8):
            par = self.write("a.par", document(maxiter * 2 ** attempt))
            counts, stderr = self.render(par, answer, call_at, size, options, size_field)
            # A result applied is a fault of its own, said below.
            if int(counts["dropped"]) >= heard or f"Last error: {status}" in stderr or counts["strips"] != "0":
                break
        else:
            self.fail(f"the client dropped fewer than {heard} rogue answers in {attempt + 1} renders of growing length")
        zvtest.run_driver("doc-render", par, "Doc", *size, self.path("local.png"), "--formulas", self.temp.name,
                          "--threads", "1", env=self.env)
        self.assertTrue(self.rects, "the client lent no strip")
        self.assertEqual(counts["strips"], "0", "a result that does not fit was applied")
        with open(self.path("local.png"), "rb") as a, open(self.path("net.png"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the image differs from the local render")
        # Three results dropped in a row (two strips out, and one more after each of the first two) give
        # the connection up; the fourth strip comes back with it. An answer that breaks the framing ends
        # the connection at once.
        self.assertLessEqual(len(self.rects), 4, "the client went on lending strips to the rogue server")
        self.assertIn(f"Last error: {status}", stderr)
        return counts

    def render(self, par, answer, call_at, size, options, size_field):
        """A render with the rogue server's help: net-render's counts and the lines it wrote to standard
        error."""
        import threading
        self.rects, self.tags, self.most_out = [], [], 0
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen()
            port = listener.getsockname()[1]
            thread = threading.Thread(target=self.serve, args=(listener, answer, call_at, size_field), daemon=True)
            thread.start()
            result = zvtest.run_driver("net-render", par, "Doc", *size, self.path("net.png"), "--formulas",
                                       self.temp.name, "--threads", "1", "--server", f"127.0.0.1:{port}",
                                       *options, env=self.env)
        counts = dict(line.split() for line in result.stdout.decode().splitlines())
        return counts, result.stderr.decode(errors="replace").splitlines()

    def test_a_second_strip_is_queued_on_the_server_and_never_a_third(self):
        self.check(lambda rect: b"not a zlib stream at all", call_at=2, maxiter=4000, size=(320, 240),
                   options=("--strips-out", "2"))
        self.assertEqual(self.most_out, 2)

    def test_a_call_that_comes_while_a_strip_is_fetched_is_kept_for_the_next(self):
        # The strip queued behind the oldest ends while the oldest one's status is read: its CALL comes
        # before that STAT. It must stay pending through the oldest strip's STOP, so that the client
        # fetches the queued strip at once, with its rows, not at its next status request seconds later.
        import threading
        par = self.write("a.par", document(4000))
        requests = []  # (flag, whether the oldest strip was announced): flag -1 asks for the rows

        def serve(listener):
            conn, _ = listener.accept()
            with conn:
                peer = Peer.__new__(Peer)
                peer.sock, peer.calls = conn, 0
                out = []  # per strip out, oldest first: whether its CALL was sent
                while (message := peer.read()) is not None:
                    tag, payload = message
                    if tag == b"RQST":
                        requests.append((struct.unpack("<i", payload[:4])[0], bool(out) and out[0]))
                        call = len(out) == 2 and out[0] and not out[1]
                        if call:
                            out[1] = True
                        conn.sendall((frame(b"CALL") if call else b"") +
                                     frame(b"STAT", struct.pack("<iiii", 1000, 0, -1, 7) + b"no rows"))
                        continue
                    if tag == b"STOP":
                        out.pop(0)
                    call = False
                    if tag == b"CALC":
                        out.append(False)
                        call = len(out) == 2 and not out[0]
                        if call:
                            out[0] = True
                    conn.sendall(frame(b"GOOD") + (frame(b"CALL") if call else b""))

        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen()
            thread = threading.Thread(target=serve, args=(listener,), daemon=True)
            thread.start()
            zvtest.run_driver("net-render", par, "Doc", 320, 240, self.path("net.png"), "--formulas",
                              self.temp.name, "--threads", "1", "--server",
                              f"127.0.0.1:{listener.getsockname()[1]}", "--strips-out", "2", env=self.env)
        announced = [flag for flag, called in requests if called]
        self.assertGreaterEqual(len(announced), 2, "too few strips were asked for")
        # Without its CALL the client asks without the rows, and only after ten waits.
        self.assertEqual(announced, [-1] * len(announced), "a queued strip's CALL was lost with a STOP")

    def test_extra_rows_are_dropped(self):
        self.check(lambda rect: zlib.compress(b"\xff" * ((rect[2] - rect[0]) * (rect[3] - rect[1] + 1) * 4 + 300)))

    def test_a_larger_rectangle_is_dropped(self):
        def larger(rect):
            statistics = b"\0" * 1052
            strip = struct.pack("<4iBiii", rect[0], rect[1], rect[2], rect[3] + 1, 3, 0, 0, 0)
            rows = b"\xff" * ((rect[2] - rect[0]) * (rect[3] + 1 - rect[1]) * 4)
            return zlib.compress(statistics + strip + rows)
        self.check(larger)

    def test_a_stream_that_is_not_zlib_is_dropped(self):
        self.check(lambda rect: b"not a zlib stream at all")

    def test_results_of_the_wrong_size_are_dropped(self):
        for name, block in (("two bytes short", lambda rect: good_result(rect)[:-2]),
                            ("a row long", lambda rect: good_result(rect) + b"\1\0" * (rect[2] - rect[0]))):
            with self.subTest(name):
                self.check(lambda rect: zlib.compress(block(rect)))

    def test_a_stream_with_a_wrong_checksum_is_dropped(self):
        def corrupt(rect):
            stream = bytearray(zlib.compress(good_result(rect)))
            stream[-1] ^= 0xFF  # the last byte of the stream's Adler-32
            return bytes(stream)
        self.check(corrupt)

    def test_negative_counts_are_dropped(self):
        # A STAT whose size field is negative, and statistics whose counts are.
        self.check(lambda rect: zlib.compress(good_result(rect)), size_field=lambda data: -5)
        inside_below_zero = struct.pack("<6i", 0, 1 << 30, 0, -1, 0, 0)
        self.check(lambda rect: zlib.compress(inside_below_zero + good_result(rect)[24:]))

    def test_a_bomb_is_dropped_before_it_is_inflated_past_the_strip(self):
        # A megabyte of zeros behind the result packs into a kilobyte, within what the strip's STAT may hold.
        self.check(lambda rect: zlib.compress(good_result(rect) + b"\0" * (1 << 20)))

    def test_a_stat_longer_than_the_strips_result_ends_the_connection_unread(self):
        # 64 MiB for a strip whose whole result packs into a few kilobytes: refused at the header, the
        # first result dropped.
        counts = self.check(lambda rect: Announced(64 << 20), status="Internal protocol error.", heard=1)
        self.assertLess(int(counts["received"]), 1 << 20)
        self.assertLessEqual(len(self.rects), 2, "the client lent more strips on that connection")


class HostilePeers(ServerCase):
    def setUp(self):
        super().setUp()
        self.start_server("--handshake-timeout", "1500", "--max-connections", "60")

    def test_handshake_messages(self):
        p = self.peer()
        p.send(frame(b"KEEP"))
        self.assertEqual(p.reply(), 0, "KEEP before CONN")
        p.send(frame(b"CONN", conn_payload() + b"\0" * 6))  # 30 bytes: read whole, its first 24 used
        p.send(frame(b"KEEP"))
        self.assertEqual((p.reply(), p.reply()), (0, 0))
        p.send(frame(b"CONN", conn_payload()))
        self.assertEqual(p.reply(), 1, "a second CONN")
        p.close()
        p = self.peer()
        p.send(frame(b"CONN", conn_payload() + b"\0" * 76))  # 100 bytes before the handshake
        self.assertIsNone(p.read())
        for payload, case in ((conn_payload(major=99), "newer major version"), (conn_payload(protocol=7), "protocol"),
                              (conn_payload(ident=b"ABCDEFGH"), "client id")):
            p = self.peer()
            p.send(frame(b"CONN", payload))
            self.assertEqual(p.reply(), 2, case)
            self.assertTrue(p.closed(), case)
        p = self.peer()
        self.assertEqual(p.handshake(), 0, "an older major version is served")

    def test_broken_frames_close_the_connection_and_cost_nothing(self):
        before = resident_kib(self.server.pid)
        for length in (0x7FFFFFFF, -1, -2147483648, 4):
            p = self.peer()
            self.assertEqual(p.handshake(), 0)
            p.send(frame(b"PARM", length=length))
            self.assertIsNone(p.read(), f"length {length}")
        self.assertLess(resident_kib(self.server.pid) - before, 20000, "the server's memory grew")
        self.assertEqual(self.peer().handshake(), 0, "the server is still up")

    def test_parameter_errors(self):
        text = parameter_text()
        p = self.peer()
        self.assertEqual(p.handshake(), 0)
        p.send(parm((0, 0, 64, 16), text, cache=1))
        self.assertEqual(p.reply(), 7, "nothing cached yet")
        cases = [
            ("bad CRC", parm((0, 0, 64, 16), text, crc=zlib.crc32(text) ^ 1)),
            ("bad zlib", parm((0, 0, 64, 16), text, data=b"\x78\x9c garbage")),
            ("stream longer than the length", parm((0, 0, 64, 16), text, length=len(text) - 1)),
            ("negative length", parm((0, 0, 64, 16), text, length=-1)),
            ("length above the cap", parm((0, 0, 64, 16), text, length=(64 << 20) + 1)),
            ("rectangle outside", parm((0, 0, 65, 16), text)),
            ("empty rectangle", parm((5, 0, 5, 16), text)),
            ("width 0", parm((0, 0, 1, 1), parameter_text(width=0))),
            ("frames 0", parm((0, 0, 64, 16), parameter_text(frames=0))),
            ("rate 0", parm((0, 0, 64, 16), parameter_text(rate=0))),
            ("too many pixels", parm((0, 0, 8, 8), parameter_text(width=100000, height=100000))),
        ]
        for case, message in cases:
            p.send(message)
            self.assertEqual(p.reply(), 5, case)
        p.send(parm((0, 0, 64, 16), parameter_text(decimals=99999)))
        self.assertEqual(p.reply(), 0, "decimals are clamped")
        other = self.peer()
        self.assertEqual(other.handshake(), 0)
        other.send(parm((0, 0, 64, 16), parameter_text(decimals=99999), cache=1))
        self.assertEqual(other.reply(), 7, "one client's text is not another's")
        self.assertEqual(self.peer().handshake(), 0, "the server is still up")

    def test_a_flood_of_bad_requests_leaves_the_log_small(self):
        # Bad checksums on one connection, then on two more of the same address: a few lines of
        # each, then the counts of those left out.
        text = parameter_text()
        bad = parm((0, 0, 64, 16), text, crc=zlib.crc32(text) ^ 1)
        for count in (300, 100, 100):
            p = self.peer()
            self.assertEqual(p.handshake(), 0)
            for _ in range(count):
                p.send(bad)
                self.assertEqual(p.reply(), 5)
        deadline = time.monotonic() + 20
        while not ("more lines of 127.0.0.1:" in self.log_text() and "more lines from 127.0.0.1 " in self.log_text()):
            self.assertLess(time.monotonic(), deadline, "no line counts those left out:\n" + "\n".join(line for line in self.log_text().splitlines() if "Error loading" not in line))
            time.sleep(0.1)
        log = self.log_text()
        self.assertLessEqual(log.count("Error loading parameters"), 70)
        self.assertLess(len(log), 20000)

    def test_a_strip_is_calculated_and_the_engines_are_limited(self):
        text = parameter_text()
        p = self.peer()
        self.assertEqual(p.handshake(), 0)
        p.send(parm((0, 0, 64, 16), text))
        self.assertEqual(p.reply(), 0)
        p.send(frame(b"CALC"))
        self.assertEqual(p.reply(), 0)
        p.send(parm((0, 16, 64, 32), text, cache=1))
        self.assertEqual(p.reply(), 0, "the cached text serves a second strip")
        p.send(frame(b"CALC"))
        self.assertEqual(p.reply(), 0)
        p.send(parm((0, 32, 64, 48), text, cache=1))
        self.assertEqual(p.reply(), 1, "a third engine is refused")
        finished, data = False, b""
        while not finished:
            p.send(frame(b"RQST", struct.pack("<i", -1)))
            message = p.read()
            while message[0] == b"CALL":
                message = p.read()
            self.assertEqual(message[0], b"STAT")
            finished = struct.unpack("<i", message[1][8:12])[0] != 0
            size = struct.unpack("<i", message[1][12:16])[0]
            data = message[1][16:16 + size]
        block = zlib.decompress(data)
        self.assertGreater(len(block), 64 * 16, "the rows of the strip")
        p.send(frame(b"STOP"))
        message = p.read()
        while message[0] == b"CALL":
            message = p.read()
        self.assertEqual(message[0], b"GOOD")
        p.send(frame(b"BLAH"))
        self.assertEqual(p.reply(), 1, "an unknown tag")

    def test_stalled_connections_pass_the_deadline_and_a_good_client_is_served(self):
        before = resident_kib(self.server.pid)
        stalled = []
        for i in range(50):
            p = self.peer()
            if i % 2:
                p.send(b"CON")  # a header that never completes
            stalled.append(p)
        for p in stalled:
            self.assertTrue(p.closed(), "a stalled connection outlived the handshake deadline")
        good = self.peer()
        self.assertEqual(good.handshake(), 0)
        self.assertLess(resident_kib(self.server.pid) - before, 20000, "the server's memory grew")
        # In the flood the server may end every stalled peer to make room for the next, before any
        # deadline passes (a slow machine accepts them slowly); one that stalls alone meets its deadline.
        late = self.peer()
        late.send(b"CON")
        self.assertTrue(late.closed(), "a stalled connection outlived the handshake deadline")
        self.assertIn("Handshake timed out", self.log_text())


def calculate_to_end(test, peer, rect, text, cache=0, frame_no=1):
    """PARM, CALC and polls until the strip is finished; the result block."""
    peer.send(parm(rect, text, cache=cache, frame_no=frame_no))
    test.assertEqual(peer.reply(), 0)
    peer.send(frame(b"CALC"))
    test.assertEqual(peer.reply(), 0)
    finished, block = False, b""
    while not finished:
        finished, block = peer.status()
        test.assertIsInstance(finished, bool, "the strip failed on the server")
    peer.send(frame(b"STOP"))
    test.assertEqual(peer.reply(), 0)
    peer.calls = 0
    return block


class CraftedRequests(ServerCase):
    """Requests a hostile client can send once it is connected: the server checks each, whatever it has
    cached, and stays up with its memory bounded."""

    def setUp(self):
        super().setUp()
        self.start_server()
        self.client = self.peer()
        self.assertEqual(self.client.handshake(), 0)

    def assert_up(self):
        self.assertIsNone(self.server.poll(), "the server died")
        self.assertEqual(self.peer().handshake(), 0, "the server is still up")

    def test_every_strip_is_checked_also_when_its_text_is_cached(self):
        # The layer of a strip that has ended serves the next strip of the same text.
        text = parameter_text()
        p = self.client
        calculate_to_end(self, p, (0, 0, 64, 16), text)
        for case, rect, frame_no in (("rectangle below the layer", (0, 0, 64, 4800), 1),
                                     ("rectangle right of the layer", (0, 0, 65, 16), 1),
                                     ("negative rectangle", (-8, 0, 64, 16), 1),
                                     ("empty rectangle", (0, 16, 64, 16), 1),
                                     ("frame beyond the frames", (0, 0, 64, 16), 2),
                                     ("negative frame", (0, 0, 64, 16), -1)):
            p.send(parm(rect, text, cache=1, frame_no=frame_no))
            self.assertEqual(p.reply(), 5, case)
            p.send(frame(b"CALC"))
            self.assertIn(p.reply(), (0, 1), case)
            self.assertIsNone(self.server.poll(), case)
            p.send(frame(b"STOP"))
            self.assertIn(p.reply(), (0, 1), case)
        self.assert_up()

    def test_a_layer_reaches_at_most_a_pixel_past_the_virtual_image(self):
        # A render job's layers hold a sample column and row past the image; nothing reaches further.
        p = self.client
        text = parameter_text()
        for offsets, code in (((1, 1), 0), ((0, 1), 0), ((2, 0), 5), ((0, 2), 5), ((-1, 0), 5), ((0, -1), 5),
                              ((2147483647, 0), 5), ((0, -2147483648), 5)):
            p.send(parm((0, 0, 64, 8), text, offsets=offsets))
            self.assertEqual(p.reply(), code, f"offsets {offsets}")
        self.assert_up()

    def test_the_last_frame_and_a_single_frame_are_served(self):
        p = self.client
        for frames, frame_no in ((1, 1), (3, 3), (3, 1), (2147483647, 2147483647)):
            block = calculate_to_end(self, p, (0, 0, 64, 8), parameter_text(frames=frames), frame_no=frame_no)
            self.assertEqual(strip_record(block, (0, 0, 64, 8))[0], 3, f"frame {frame_no} of {frames}")
        for frames, frame_no in ((3, 4), (1, 2)):
            p.send(parm((0, 0, 64, 8), parameter_text(frames=frames), frame_no=frame_no))
            self.assertEqual(p.reply(), 5, f"frame {frame_no} of {frames}")

    def test_two_billion_frames_cost_no_memory(self):
        before = resident_kib(self.server.pid)
        p = self.client
        text = parameter_text(frames=2147483647)
        for frame_no in (1, 2147483647):
            calculate_to_end(self, p, (0, 0, 64, 8), text, frame_no=frame_no)
        self.assertLess(resident_kib(self.server.pid) - before, 50000, "the server's memory grew")
        self.assert_up()

    def test_the_highest_iteration_count_is_calculated(self):
        # The corner pixels escape at once; the counts run in 64 bits.
        block = calculate_to_end(self, self.client, (0, 0, 4, 2), parameter_text(maxiter=2147483647))
        self.assertEqual(strip_record(block, (0, 0, 4, 2))[0], 3)
        self.assert_up()

    def test_unknown_method_and_format_get_the_defaults(self):
        block = calculate_to_end(self, self.client, (0, 0, 64, 8),
                                 parameter_text(method="spiral", image_format="hdr"))
        self.assertEqual(strip_record(block, (0, 0, 64, 8))[0], 3)

    def test_the_rate_is_reported_from_the_first_strip(self):
        p = self.client
        p.send(parm((0, 0, 64, 48), parameter_text(maxiter=300000)))
        self.assertEqual(p.reply(), 0)
        p.send(frame(b"CALC"))
        self.assertEqual(p.reply(), 0)
        rates = []
        finished = False
        while not finished:
            time.sleep(0.1)
            p.send(frame(b"RQST", struct.pack("<i", 0)))  # status alone: no snapshot
            message = p.read()
            while message[0] == b"CALL":
                message = p.read()
            self.assertEqual(message[0], b"STAT")
            whole, thousandths, flag = struct.unpack("<iii", message[1][:12])
            finished = flag != 0
            if not finished:
                rates.append(whole + thousandths / 1000)
        self.assertTrue(rates, "the strip ended before the first status")
        self.assertGreater(max(rates), 0, "no rate before the first snapshot")


class ParameterCache(ServerCase):
    """The per-connection cache: 32 texts, most recently used first, within 4 MiB."""

    def setUp(self):
        super().setUp()
        self.start_server()
        self.client = self.peer()
        self.assertEqual(self.client.handshake(), 0)

    def ask(self, text):
        """The reply to a PARM that asks the cache for the text."""
        self.client.send(parm((0, 0, 64, 8), text, cache=1))
        return self.client.reply()

    def send_text(self, text):
        self.client.send(parm((0, 0, 64, 8), text))
        return self.client.reply()

    def test_thirty_two_texts_are_kept_and_the_least_recently_used_goes(self):
        texts = [parameter_text(maxiter=100 + i) for i in range(33)]
        for text in texts[:32]:
            self.assertEqual(self.send_text(text), 0)
        self.assertEqual(self.ask(texts[0]), 0, "the oldest of 32 texts is still cached")
        self.assertEqual(self.send_text(texts[32]), 0)
        self.assertEqual(self.ask(texts[1]), 7, "the least recently used text went")
        for i in (0, 2, 31, 32):
            self.assertEqual(self.ask(texts[i]), 0, f"text {i}")

    def test_the_texts_stay_within_four_mebibytes(self):
        half = [padded_text(2 << 20, maxiter) for maxiter in (101, 102)]  # a little under 2 MiB each
        small = padded_text(16 << 10, 103)  # with both, beyond 4 MiB
        large = padded_text(5 << 20, 104)
        for text in half:
            self.assertEqual(self.send_text(text), 0)
        self.assertEqual(self.ask(half[0]), 0, "4 MiB in all fit")
        self.assertEqual(self.ask(half[1]), 0)
        self.assertEqual(self.send_text(small), 0)
        self.assertEqual(self.ask(half[0]), 7, "the least recently used text made room")
        self.assertEqual(self.ask(half[1]), 0)
        self.assertEqual(self.send_text(large), 0)
        self.assertEqual(self.ask(large), 0, "a larger text is kept alone")
        for text in (half[1], small):
            self.assertEqual(self.ask(text), 7)

    def test_a_text_that_does_not_load_is_not_kept(self):
        for case, text in (("not a parameter text", b"x" * 4096),
                           ("a strip outside its layer", parameter_text(width=32))):
            self.assertEqual(self.send_text(text), 5, case)
            self.assertEqual(self.ask(text), 7, case)

    def test_inflated_texts_of_all_connections_are_bounded(self):
        # Each upload of 40 KB inflates to 40 MiB; eight connections would keep 320 MiB.
        text = b"x" * (40 << 20)
        data = zlib.compress(text, 9)
        crc = zlib.crc32(text)
        before = resident_kib(self.server.pid)
        peers = [self.client] + [self.peer() for _ in range(7)]
        for p in peers[1:]:
            self.assertEqual(p.handshake(), 0)
        for p in peers:
            p.send(parm((0, 0, 64, 8), text, data=data, crc=crc))
            self.assertEqual(p.reply(), 5)
        grown = resident_kib(self.server.pid) - before
        self.assertLess(grown, 200 * 1024, "the texts of all connections are not bounded")
        self.assertIn("no memory left for parameters", self.log_text())
        self.assertEqual(self.peer().handshake(), 0, "the server is still up")

    def test_two_peers_cannot_hold_the_budgets_of_every_client(self):
        # Each hostile peer sends a text of 65 KB that inflates to 64 MiB and does not load, and then a
        # layer of 8191 x 8191 pixels; with the layer, and the text kept, they would hold the server's
        # whole text budget and, counted at the most a pixel can cost, its whole image budget.
        text = b"x" * (64 << 20)
        data = zlib.compress(text, 9)
        hostile = []
        for source in ("127.0.0.2", "127.0.0.3"):
            # Each connects when it is its turn: the server gives a connection ten seconds to shake
            # hands, and on a loaded machine the first peer's layers take longer than that.
            p = Peer(self.port, source)
            hostile.append(p)
            self.assertEqual(p.handshake(), 0)
            p.send(parm((0, 0, 64, 8), text, data=data, crc=zlib.crc32(text)))
            self.assertEqual(p.reply(), 5)
            p.send(parm((0, 0, 64, 8), parameter_text(width=8191, height=8191)))
            self.assertEqual(p.reply(), 0, "an index layer costs its pixels")
            # A gibibyte of float pixels is more than one connection's share.
            p.send(parm((0, 0, 64, 8), parameter_text(width=8191, height=8191, image_format="floatcolor")))
            self.assertEqual(p.reply(), 5)
        for p in hostile:
            p.send(frame(b"KEEP"))
            self.assertEqual(p.reply(), 0, "the hostile peer stays connected")
        block = calculate_to_end(self, self.client, (0, 0, 64, 8), parameter_text(width=4096, height=4096))
        self.assertEqual(strip_record(block, (0, 0, 64, 8))[0], 3, "the good client was not served")


class Slots(ServerCase):
    """Connection slots cannot be held by peers that do not authenticate."""

    def setUp(self):
        super().setUp()
        self.config("PasswordRequired", 1)
        self.config("Password", "Sesame-7")
        self.start_server("--handshake-timeout", "3000", "--max-connections", "40")

    def test_a_trickled_frame_does_not_hold_a_slot_past_the_deadline(self):
        # The longest message before the handshake, a byte at a time: it would take 19 s.
        p = self.peer()
        started = time.monotonic()
        closed = False
        for byte in frame(b"CONN", conn_payload() + b"\0" * 40):
            try:
                p.send(bytes([byte]))
            except OSError:
                closed = True
                break
            if p.closed_within(0.3):
                closed = True
                break
        elapsed = time.monotonic() - started
        self.assertTrue(closed, "the trickling peer still held its slot")
        self.assertLess(elapsed, 5.5, "the deadline was not kept")

    def test_one_address_holds_few_slots_before_the_handshake(self):
        crowd = [self.peer("127.0.0.20") for _ in range(20)]
        # Those refused are closed at once; those kept, at the deadline of 3 s.
        closed = []
        deadline = time.monotonic() + 2.0
        while len(closed) < 12 and time.monotonic() < deadline:
            closed = select.select([p.sock for p in crowd], [], [], 0.1)[0]
        self.assertGreaterEqual(len(closed), 12, "one address held too many slots")
        self.assertTrue(all(p.closed() for p in crowd if p.sock in closed))
        self.assertEqual(self.peer().authenticate("Sesame-7"), 0, "a client of another address")

    def test_idle_peers_keep_no_authenticated_client_out(self):
        # Peers of many addresses fill every slot, and take a slot again as soon as they lose one.
        idle = [self.peer(f"127.0.0.{2 + i % 8}") for i in range(40)]
        time.sleep(1.1)  # they have had their chance
        for attempt in range(3):
            good = self.peer()
            self.assertEqual(good.authenticate("Sesame-7"), 0, f"attempt {attempt}")
            good.close()
            idle.append(self.peer("127.0.0.2"))
        # One of the same address as the idle ones gets in too.
        same = [self.peer("127.0.0.30") for _ in range(8)]
        time.sleep(1.1)
        self.assertEqual(Peer(self.port, "127.0.0.30").authenticate("Sesame-7"), 0)
        del idle, same

    def test_guesses_wait_for_their_answers_also_in_parallel(self):
        # Three connections guess at once: the answers come a second apart.
        peers = [self.peer() for _ in range(3)]
        nonces = []
        for p in peers:
            p.send(frame(b"CONN", conn_payload()))
            tag, nonce = p.read()
            self.assertEqual(tag, b"RQAU")
            nonces.append(nonce)
        started = time.monotonic()
        for p, nonce in zip(peers, nonces):
            p.send(frame(b"AUTH", hmac.new(b"guess", nonce, hashlib.md5).digest()))
        answered = []
        for p in peers:
            self.assertEqual(p.reply(), 4)
            answered.append(time.monotonic() - started)
        self.assertGreaterEqual(answered[0], 0.95, "the first answer came before its delay")
        self.assertGreaterEqual(answered[-1], 2.9, "parallel guesses were answered together")
        self.assertEqual(self.peer().authenticate("Sesame-7"), 0, "the right password")


def strip_record(block, rect, bytes_per_pixel=2):
    """(state, pass, column, row) of the strip record in a result block of an index image."""
    rows = (rect[2] - rect[0]) * (rect[3] - rect[1]) * bytes_per_pixel
    record = block[len(block) - rows - 33:len(block) - rows]
    version, left, top, right, bottom, state, pass_, column, row = struct.unpack("<5iB3i", record)
    assert (version, (left, top, right, bottom)) == (0, tuple(rect)), (version, left, top, right, bottom)
    return state, pass_, column, row


def sequence(block):
    """The pixel count of the statistics record at the start of a result block."""
    return struct.unpack("<i", block[4:8])[0]


class Snapshots(ServerCase):
    """STAT with data while a strip runs: the rows so far, and the strip goes on."""

    RECT = (0, 0, 64, 48)

    def calculate(self, peer, text, cache=0):
        peer.send(parm(self.RECT, text, cache=cache))
        self.assertEqual(peer.reply(), 0)
        peer.send(frame(b"CALC"))
        self.assertEqual(peer.reply(), 0)

    def test_a_snapshot_returns_the_rows_so_far_and_the_strip_goes_on_to_the_same_end(self):
        self.start_server()
        text = parameter_text(maxiter=300000)
        p = self.peer()
        self.assertEqual(p.handshake(), 0)
        self.calculate(p, text)
        snapshots = []
        finished = False
        while not finished:
            finished, block = p.status()
            if not finished:
                snapshots.append(block)
                time.sleep(0.05)
        interrupted = [b for b in snapshots if strip_record(b, self.RECT)[0] == 2]
        self.assertTrue(interrupted, "no snapshot caught the strip running")
        counts = [sequence(b) for b in interrupted] + [sequence(block)]
        self.assertEqual(counts, sorted(counts), "a snapshot went back")
        self.assertLess(counts[0], counts[-1])
        self.assertEqual(strip_record(block, self.RECT)[0], 3)
        p.send(frame(b"STOP"))
        self.assertEqual(p.reply(), 0)
        p.calls = 0
        # The same strip without snapshots ends with the same rows and statistics.
        self.calculate(p, text, cache=1)
        while not p.wait_call():
            pass
        finished, plain = p.status()
        self.assertTrue(finished)
        # The strip record and the rows; the statistics count the points a run computed, and a
        # resumed pass computes some twice.
        self.assertEqual(plain[-(64 * 48 * 2 + 33):], block[-(64 * 48 * 2 + 33):], "snapshots changed the rows")

    def test_a_strip_that_ends_inside_a_snapshot_is_announced_and_the_queued_one_starts(self):
        self.start_server("--snapshot-waits-for-end", core=True)
        text = parameter_text(maxiter=20000)
        p = self.peer()
        self.assertEqual(p.handshake(), 0)
        for rect, cache in (((0, 0, 64, 24), 0), ((0, 24, 64, 48), 1)):
            p.send(parm(rect, text, cache=cache))
            self.assertEqual(p.reply(), 0)
            p.send(frame(b"CALC"))
            self.assertEqual(p.reply(), 0)
        finished, block = p.status()
        self.assertEqual(p.calls, 1, "no CALL for the strip that ended in the snapshot")
        p.calls = 0
        self.assertEqual(strip_record(block, (0, 0, 64, 24))[0], 3)
        p.send(frame(b"STOP"))
        self.assertEqual(p.reply(), 0)
        self.assertTrue(p.wait_call(), "the queued strip did not finish")
        finished, block = p.status()
        self.assertTrue(finished)
        self.assertEqual(strip_record(block, (0, 24, 64, 48))[0], 3)

    def test_a_strip_sent_twice_ends_with_the_rows_of_one_run(self):
        # The queued copy's resume rows must not be written over what the calculating copy has done
        # since it started from them.
        self.start_server()
        text = parameter_text(maxiter=300000)
        rows = 64 * 48 * 2
        p = self.peer()
        self.assertEqual(p.handshake(), 0)
        self.calculate(p, text)
        snapshot = None
        finished = False
        while not finished:
            time.sleep(0.02)
            finished, block = p.status()
            if not finished and snapshot is None and strip_record(block, self.RECT)[0] == 2:
                snapshot = block
        self.assertIsNotNone(snapshot, "no snapshot caught the strip running")
        reference = block[-rows:]
        p.send(frame(b"STOP"))
        self.assertEqual(p.reply(), 0)
        p.calls = 0
        resumable = text.replace(b"resumable=no", b"resumable=yes")
        for cache in (0, 1):
            p.send(parm(self.RECT, resumable, cache=cache))
            self.assertEqual(p.reply(), 0)
            p.send(frame(b"CALC", zlib.compress(snapshot)))
            self.assertEqual(p.reply(), 0)
            time.sleep(0.3)  # the first copy gets on meanwhile
        for copy in ("first", "second"):
            finished = False
            while not finished:
                time.sleep(0.05)
                finished, block = p.status(data=False)
            finished, block = p.status()
            self.assertEqual(strip_record(block, self.RECT)[0], 3)
            self.assertEqual(block[-rows:], reference, "the %s copy's rows differ from one run" % copy)
            p.send(frame(b"STOP"))
            self.assertEqual(p.reply(), 0)


class Refusals(ServerCase):
    def test_wrong_passwords_cost_a_second_each(self):
        self.config("PasswordRequired", 1)
        self.config("Password", "Sesame-7")
        self.start_server()
        for attempt in range(3):
            p = self.peer()
            p.send(frame(b"CONN", conn_payload()))
            tag, nonce = p.read()
            self.assertEqual(tag, b"RQAU")
            started = time.monotonic()
            p.send(frame(b"AUTH", hmac.new(b"guess", nonce, hashlib.md5).digest()))
            self.assertEqual(p.reply(), 4)
            self.assertTrue(p.closed())
            self.assertGreaterEqual(time.monotonic() - started, 0.95, f"attempt {attempt}")
        p = self.peer()
        p.send(frame(b"CONN", conn_payload()))
        tag, nonce = p.read()
        p.send(frame(b"AUTH", hmac.new(b"Sesame-7", nonce, hashlib.md5).digest()))
        self.assertEqual(p.reply(), 0, "the right password")
        p.close()
        self.stop_server()
        with open(self.log_file) as f:
            log = f.read()
        self.assertIn("Invalid password", log)
        self.assertNotIn("Sesame-7", log)

    def test_refused_connections_log_at_a_bounded_rate(self):
        self.config("FilterEnabled", 1)
        self.start_server()
        for _ in range(300):
            p = self.peer()
            p.send(frame(b"CONN", conn_payload()))
            self.assertEqual(p.reply(), 3)
            p.close()
        time.sleep(1.2)  # a count of the lines left out comes once the rate allows
        self.stop_server()
        with open(self.log_file) as f:
            log = f.read()
        self.assertLess(len(log.splitlines()), 120, "every refusal was logged")
        self.assertIn("IP address rejected", log)
        self.assertRegex(log, r'\d+ more "IP address rejected" lines were left out\.')
        self.assert_clean_log(log)

    def test_a_filtered_address_is_refused_and_closed(self):
        self.config("FilterEnabled", 1)  # an empty list accepts nobody, loopback included
        self.start_server()
        p = self.peer()
        self.assertEqual(p.handshake(), 3)
        self.assertTrue(p.closed())
        self.stop_server()
        with open(self.log_file) as f:
            self.assertIn("IP address rejected", f.read())


def peak_resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def layer_text(width=64, height=48, maxiter=100, aa=False, frames=1, rate=1, center="-0.6/0", formula=None):
    """A parameter text of one layer: anti-aliased if asked, at an animated centre if asked, and with
    a formula of its own, (name, body), in place of the built-in Mandelbrot."""
    aa_keys = " aa_enabled=yes aa_depth=1 aa_subdivisions=2x2 aa_threshold=0.1" if aa else " aa_enabled=no"
    filename, entry, body = ("Builtin.zfm", "Mandelbrot", "\r\nBUILTIN:\r\n  TYPE=1\r\n") if formula is None else \
        ("Own.zfm", formula[0], formula[1])
    section = (f"network:\r\n  virtualwidth={width} virtualheight={height} frames={frames} rate={rate}"
               f" width={width} height={height} method=multipass format=index{aa_keys} precision=double"
               " decimals=16 resumable=no opaque=no\r\nlayer:\r\n  caption=\"One\" method=multipass\r\n"
               f"mapping:\r\n  center={center} magn=1\r\nformula:\r\n"
               f"  filename=\"{filename}\" entry=\"{entry}\" maxiter={maxiter} percheck=0\r\n")
    return f"parameters {{\r\n{section}}}\r\n{filename}::{entry} {{{body}}}\r\n".encode()


def exact_text(size, maxiter):
    """A loadable parameter text of exactly size bytes: an entry the server passes over fills it."""
    base = parameter_text(maxiter=maxiter) + b"padding {\r\n"
    fill = size - len(base) - len(b"}\r\n")
    lines, rest = divmod(fill, 64)
    last = b"x" * (rest - 2) + b"\r\n" if rest >= 2 else b" " * rest
    return base + (b"x" * 62 + b"\r\n") * lines + last + b"}\r\n"


def formula_body(global_lines, padding=0):
    """The body of a formula entry whose global section runs the lines; padding adds comment lines
    until the body has that many bytes from the line after its brace, where an entry's body starts."""
    head = "\r\nglobal:\r\n" + "".join(f"  {line}\r\n" for line in global_lines)
    tail = "init:\r\n  z = 0\r\nloop:\r\n  z = sqr(z) + #pixel\r\nbailout:\r\n  |z| <= 4\r\n"
    fill = padding - (len(head) - 2) - len(tail)
    if fill <= 0:
        return head + tail
    lines, rest = divmod(fill, 64)
    comments = ("; " + "x" * 60 + "\r\n") * lines + (";" + "x" * (rest - 3) + "\r\n" if rest >= 3 else " " * rest)
    return head + comments + tail


class SharedBudgets(ServerCase):
    """Peers of two addresses hold all they may of the server's budgets and stay connected; a client of a
    third address is served all the same, since those above their fair share give way."""

    GOOD = "127.0.0.9"

    def setUp(self):
        super().setUp()
        self.start_server()

    def hostile(self, texts):
        """Two connections of each of two addresses, each loading the texts' layers and keeping them."""
        peers = []
        for source in ("127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"):
            p = Peer(self.port, source)
            self.assertEqual(p.handshake(), 0)
            for text in texts:
                p.send(parm((0, 0, 64, 8), text))
                self.assertEqual(p.reply(), 0, "a hostile peer's layer within its share")
            peers.append(p)
        return peers

    def assert_served_and_hostile_connected(self, hostile, size=(64, 48)):
        """The good client's layer of the size is served; gives the good client, still connected."""
        good = Peer(self.port, self.GOOD)
        self.assertEqual(good.handshake(), 0)
        block = calculate_to_end(self, good, (0, 0, 64, 48), parameter_text(width=size[0], height=size[1]))
        self.assertEqual(strip_record(block, (0, 0, 64, 48))[0], 3, "the good client was not served")
        for p in hostile:
            p.send(frame(b"KEEP"))
            self.assertEqual(p.reply(), 0, "a hostile peer stays connected")
        self.assertNotIn("no memory left", self.log_text())
        return good

    def test_peers_holding_the_whole_text_budget_give_way(self):
        # Four texts of 32 MiB, a quarter of the text budget each, kept in the peers' caches.
        hostile = self.hostile([exact_text(32 << 20, 101)])
        self.assert_served_and_hostile_connected(hostile)

    def test_peers_holding_the_whole_image_budget_give_way(self):
        # Two anti-aliased layers a connection, counted at 18 bytes a pixel, and their texts of 455 bytes: a
        # connection's quarter of the 4 GiB budget holds them and the second's message while it loads. 5,832
        # bytes of the budget stay free, all texts together are 3,640, and the good client's layer needs
        # 38,962.
        texts = [layer_text(width=3351, height=8897, maxiter=maxiter, aa=True) for maxiter in (101, 102)]
        hostile = self.hostile(texts)
        # The good client stays connected: its address makes the share a third. Let go, its connection
        # could end before the next message arrives (on a loaded machine it did), and the share is a half.
        good = self.assert_served_and_hostile_connected(hostile, (160, 120))
        # Above its address's share (a third now), the peer that gave way cannot take the room back.
        hostile[0].send(parm((0, 0, 64, 8), texts[0]))
        self.assertEqual(hostile[0].reply(), 5)
        good.close()

    def test_formula_storage_counts_in_the_connections_share(self):
        store = ("Store", formula_body(["float store[]", "setlength(store, @count)", "int i = 0",
                                        "while i < @count", "  store[i] = i", "  i = i + 1", "endwhile"]) +
                 "default:\r\n  int param count\r\n    default = 1000\r\n  endparam\r\n")

        def strip(peer, count):
            """Whether a strip whose formula keeps count floats is calculated."""
            text = layer_text(formula=store).replace(b"percheck=0", b"percheck=0 p_count=%d" % count)
            peer.send(parm((0, 0, 1, 1), text))
            self.assertEqual(peer.reply(), 0)
            peer.send(frame(b"CALC"))
            self.assertEqual(peer.reply(), 0)
            # Status alone: a snapshot would start the strip, and its GLOBAL section, again.
            result = peer.status(data=False)
            while result[0] is False:
                result = peer.status(data=False)
            if result[0] is True:
                peer.send(frame(b"STOP"))
                self.assertEqual(peer.reply(), 0)
            peer.calls = 0
            return result[0] is True

        before = peak_resident_kib(self.server.pid)
        hostile = Peer(self.port, "127.0.0.2")
        self.assertEqual(hostile.handshake(), 0)
        self.assertFalse(strip(hostile, 120000000), "120 million floats are more than a layer may keep")
        self.assertLess(peak_resident_kib(self.server.pid) - before, 300 * 1024, "the server's memory grew")
        self.assertIn("The formula needs more memory than this server gives a client", self.log_text())
        # A layer that takes all but 6 MB of the connection's quarter of the image budget leaves its
        # formulas no more than that; another client's are not held back by it.
        hostile.send(parm((0, 0, 64, 8), layer_text(width=7699, height=7699, aa=True)))
        self.assertEqual(hostile.reply(), 0)
        self.assertFalse(strip(hostile, 2000000), "16 MB of floats beyond the connection's share")
        hostile.send(frame(b"KEEP"))
        self.assertEqual(hostile.reply(), 0, "the peer stays connected")
        good = Peer(self.port, self.GOOD)
        self.assertEqual(good.handshake(), 0)
        self.assertTrue(strip(good, 2000000), "16 MB of floats within the connection's share")


class FormulaCompiles(ServerCase):
    """A formula is compiled once for the frames of a text, and never beyond a size."""

    def setUp(self):
        super().setUp()
        self.start_server()
        self.client = self.peer()
        self.assertEqual(self.client.handshake(), 0)

    def test_a_formula_over_the_size_a_server_compiles_is_refused(self):
        cap = 256 << 10
        for size, code in ((cap, 0), (cap + 1, 5)):
            body = formula_body(["int k = 1"], padding=size)
            self.assertEqual(len(body) - 2, size)
            self.client.send(parm((0, 0, 64, 8), layer_text(formula=("Padded", body))))
            self.assertEqual(self.client.reply(), code, f"a formula of {size} bytes")
        self.assertIn(f"is larger than this server compiles ({cap + 1} bytes, at most {cap})", self.log_text())
        self.assertEqual(self.peer().handshake(), 0, "the server is still up")

    def test_a_cached_text_is_compiled_once_for_every_frame(self):
        # A formula near the size cap: its compile costs far more than a strip of one pixel.
        lines = ["int k = 0", "if k == 1", "  k = 2"] + [f"elseif k == {i}\r\n    k = {i + 1}" for i in range(2, 7000)]
        body = formula_body(lines + ["endif"])
        self.assertLess(len(body), 256 << 10)
        text = layer_text(formula=("Chain", body), frames=12)
        p = self.client
        costs = []
        for frame_no in range(1, 12):
            ticks = cpu_ticks(self.server.pid)
            p.send(parm((0, 0, 1, 1), text, cache=0 if frame_no == 1 else 1, frame_no=frame_no))
            self.assertEqual(p.reply(), 0, f"frame {frame_no}")
            costs.append(cpu_ticks(self.server.pid) - ticks)
            p.send(frame(b"CALC"))
            self.assertEqual(p.reply(), 0)
            self.assertTrue(p.wait_call(), f"frame {frame_no}")
            self.assertIs(p.status()[0], True)
            p.send(frame(b"STOP"))
            self.assertEqual(p.reply(), 0)
        self.assertLess(sum(costs[1:]), 2 * costs[0] + 5, f"processor ticks of each frame's PARM: {costs}")

    def test_a_layer_moved_to_another_frame_calculates_that_frame(self):
        # The centre moves over five frames; frame 3 of the layer loaded at frame 1 equals frame 3 loaded
        # afresh on another connection.
        text = layer_text(frames=5, rate=480, center='"-0.745/0.11@#0LL-0.5/0.3@#1920"')
        rect = (0, 0, 64, 48)
        first = calculate_to_end(self, self.client, rect, text, frame_no=1)
        moved = calculate_to_end(self, self.client, rect, text, cache=1, frame_no=3)
        fresh = self.peer()
        self.assertEqual(fresh.handshake(), 0)
        alone = calculate_to_end(self, fresh, rect, text, frame_no=3)
        rows = 64 * 48 * 2
        self.assertNotEqual(first[-rows:], alone[-rows:], "the frames do not differ")
        self.assertEqual(moved[-rows:], alone[-rows:], "the moved layer calculated another frame")


class ConnectionBounds(ServerCase):
    """What one connection or one address may hold of the server: bytes in flight, slots and log lines;
    and a client whose formula folder is relative, or whose strips a server refuses."""

    def drain_stderr(self):
        """Takes in what the server wrote to standard error so far, so that a full pipe never holds it up."""
        fd = self.server.stderr.fileno()
        while select.select([fd], [], [], 0)[0]:
            piece = os.read(fd, 65536)
            if not piece:
                break
            self.pending += piece

    def try_handshake(self, source):
        """The reply to CONN from a new peer of the address (None when the server closed it), and the peer."""
        p = self.peer(source)
        try:
            return p.handshake(), p
        except OSError:
            return None, p

    def test_each_tag_is_read_only_as_long_as_its_content_can_be(self):
        self.start_server()
        plain = parameter_text()
        resumable = plain.replace(b"resumable=no", b"resumable=yes")
        # (tag, length, the text of the strip that waits for its CALC, if any)
        cases = [(b"KEEP", (1 << 30) - 16, None), (b"STOP", 9, None), (b"RQST", 4096, None),
                 (b"CALL", 1 << 20, None), (b"FAIL", 13, None), (b"BLAH", 12, None),
                 (b"STAT", 1 << 20, None), (b"PARM", 48 + (80 << 20), None), (b"CALC", 4096, None),
                 # Rows of 64 x 8 pixels cannot fill megabytes.
                 (b"CALC", 8 << 20, resumable),
                 # A strip that neither resumes nor anti-aliases takes no data at all.
                 (b"CALC", 4096, plain),
                 # Its statistics, state and 64 x 8 index pixels of two bytes come to 2,109 bytes.
                 (b"CALC", 40000, resumable)]
        before = resident_kib(self.server.pid)
        for tag, length, waiting in cases:
            p = self.peer()
            self.assertEqual(p.handshake(), 0)
            if waiting:
                p.send(parm((0, 0, 64, 8), waiting))
                self.assertEqual(p.reply(), 0)
            # The header and a little of the rest: refused at the header, nothing waits for the rest.
            p.send(frame(tag, length=length) + b"\0" * min(length - 8, 65536))
            self.assertTrue(p.closed_within(20), f"{tag} of {length} bytes was taken")
        self.assertLess(resident_kib(self.server.pid) - before, 20000, "the server's memory grew")
        p = self.peer()
        self.assertEqual(p.handshake(), 0)
        block = calculate_to_end(self, p, (0, 0, 64, 8), parameter_text())
        self.assertEqual(strip_record(block, (0, 0, 64, 8))[0], 3, "an ordinary strip after them")

    def test_a_message_slower_than_the_minimum_rate_ends_its_connection(self):
        # 1,000 bytes a second after a grace of 300 ms: a PARM of a few hundred bytes must be whole
        # within a second, and a byte every 50 ms would take a quarter of a minute.
        self.start_server("--message-rate", "1000", "--message-grace", "300", core=True)
        slow = self.peer()
        self.assertEqual(slow.handshake(), 0)
        text = parameter_text()
        message = parm((0, 0, 64, 8), text)
        slow.send(message[:8])
        closed = False
        deadline = time.monotonic() + 60
        for byte in message[8:]:
            try:
                slow.send(bytes([byte]))
            except OSError:
                closed = True
                break
            if slow.closed_within(0.05):
                closed = True
                break
            self.assertLess(time.monotonic(), deadline)
        self.assertTrue(closed, "the trickled message was taken whole")
        deadline = time.monotonic() + 20
        while "Message arrived too slowly" not in self.log_text():
            self.assertLess(time.monotonic(), deadline, "no line says why the connection ended")
            time.sleep(0.05)
        good = self.peer()
        self.assertEqual(good.handshake(), 0)
        block = calculate_to_end(self, good, (0, 0, 64, 8), text)
        self.assertEqual(strip_record(block, (0, 0, 64, 8))[0], 3, "a message sent at once is taken")

    def test_one_address_holds_only_its_share_of_the_slots(self):
        self.start_server()
        held = []
        for _ in range(64):
            code, p = self.try_handshake("127.0.0.2")
            if code == 0:
                p.send(frame(b"KEEP"))
                self.assertEqual(p.reply(), 0)
                held.append(p)
        self.assertLessEqual(len(held), 16, "one address held more than its share")
        self.assertGreater(len(held), 0)
        code, good = self.try_handshake("127.0.0.9")
        self.assertEqual(code, 0, "a client of another address was refused")
        block = calculate_to_end(self, good, (0, 0, 64, 8), parameter_text())
        self.assertEqual(strip_record(block, (0, 0, 64, 8))[0], 3, "the good client was not served")
        for p in held:
            p.send(frame(b"KEEP"))
            self.assertEqual(p.reply(), 0, "a peer within the share lost its connection")
        self.assertIn("Too many connections from this address", self.log_text())

    def test_a_newcomer_takes_the_slot_of_a_peer_that_calculates_nothing(self):
        # Six slots, three an address, every one held by a peer that passed the handshake and sends
        # keep-alives. (case, the peers' addresses in the order they connect, the peers that calculate,
        # the peer that gives way)
        crowd = ["127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.2", "127.0.0.2", "127.0.0.2"]
        cases = [("the address holding the most slots first", crowd, (), 3),
                 ("then the longest idle", [f"127.0.0.{2 + i}" for i in range(6)], (), 0),
                 ("a peer that calculates keeps its slot", crowd, (3, 4, 5), 0),
                 ("when every slot calculates, the address holding the most gives way", crowd, range(6), 3)]
        long_strip = layer_text(maxiter=2147483647, center="-0.2/0")
        for case, sources, calculating, gives_way in cases:
            with self.subTest(case):
                self.start_server("--max-connections", "6", "--max-per-address", "3", core=True)
                peers = []
                for source in sources:
                    code, p = self.try_handshake(source)
                    self.assertEqual(code, 0)
                    peers.append(p)
                for i in calculating:
                    peers[i].send(parm((24, 16, 40, 32), long_strip))
                    self.assertEqual(peers[i].reply(), 0)
                    peers[i].send(frame(b"CALC"))
                    self.assertEqual(peers[i].reply(), 0)
                time.sleep(1.1)  # idle long enough to give way
                # The latest keep-alive, and status request without a strip, come from the peer that has
                # been idle longest: neither is work.
                for p in reversed(peers):
                    p.send(frame(b"KEEP"))
                    self.assertEqual(p.reply(), 0)
                    if not calculating:
                        p.send(frame(b"RQST", struct.pack("<i", 0)))
                        self.assertEqual(p.reply(), 1)
                code, newcomer = self.try_handshake("127.0.0.9")
                self.assertEqual(code, 0, "the newcomer was refused")
                block = calculate_to_end(self, newcomer, (0, 0, 64, 8), parameter_text())
                self.assertEqual(strip_record(block, (0, 0, 64, 8))[0], 3, "the newcomer was not served")
                self.assertTrue(peers[gives_way].closed_within(10), "the wrong peer gave way")
                for i, p in enumerate(peers):
                    if i != gives_way:
                        p.send(frame(b"KEEP"))
                        self.assertEqual(p.reply(), 0, f"peer {i} lost its slot")
                self.assertIn("Ended to make room for another peer", self.log_text())

    def calculating_peers(self, layouts):
        """Peers holding layers with a strip in the set's interior calculating: per (address, side) one
        connection with a square index layer of that side."""
        peers = []
        for source, side in layouts:
            p = Peer(self.port, source)
            self.assertEqual(p.handshake(), 0)
            centre = side // 2
            p.send(parm((centre - 32, centre - 32, centre + 32, centre + 32),
                        layer_text(width=side, height=side, maxiter=2147483647, center="-0.2/0")))
            self.assertEqual(p.reply(), 0, f"a layer of {side} pixels a side within the share")
            p.send(frame(b"CALC"))
            self.assertEqual(p.reply(), 0)
            peers.append(p)
        return peers

    def test_running_strips_give_way_to_a_newcomer(self):
        # A budget of 4 MiB; an index layer of n pixels a side counts (n + 1)^2 x 2 bytes. (case, layers
        # whose strips run, layers that stay idle)
        # Each layer's text of about 400 bytes counts too, and the newcomer needs about 8,000 bytes.
        two = [(source, 700) for source in ("127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3")]
        six = [(f"127.0.0.{2 + i}", 590) for i in range(5)] + [("127.0.0.7", 588)]
        cases = [("two addresses of two layers, and a third of a small idle one that takes what is left", two,
                  [("127.0.0.4", 358)]),
                 ("six addresses of one layer each", six, [])]
        for case, running, idle in cases:
            with self.subTest(case):
                self.start_server("--image-budget", str(4 << 20), core=True)
                hostile = self.calculating_peers(running)
                for source, side in idle:
                    p = Peer(self.port, source)
                    self.assertEqual(p.handshake(), 0)
                    p.send(parm((0, 0, 8, 8), layer_text(width=side, height=side)))
                    self.assertEqual(p.reply(), 0, "the idle layer takes what is left")
                    hostile.append(p)
                good = Peer(self.port, "127.0.0.9")
                self.assertEqual(good.handshake(), 0)
                started = time.monotonic()
                block = calculate_to_end(self, good, (0, 0, 64, 48), parameter_text())
                self.assertEqual(strip_record(block, (0, 0, 64, 48))[0], 3, "the newcomer was not served")
                self.assertLess(time.monotonic() - started, 20)
                # A strip stopped for the newcomer fails as any strip the server cannot finish; its client
                # calculates it itself.
                stopped = [p for p in hostile[:len(running)] if p.status(data=False)[0] not in (False, True)]
                self.assertEqual(len(stopped), 1, "one strip made room")
                for p in hostile:
                    p.send(frame(b"KEEP"))
                    self.assertEqual(p.reply(), 0, "a peer lost its connection")
                self.assertIn("The server needed the memory of this strip for another client", self.log_text())
                self.assertIsNone(self.server.poll())

    def test_messages_being_received_count_in_the_memory_and_go_back_when_their_peers_leave(self):
        # A budget of 16 MiB, of which a connection holds a quarter and an address half.
        self.start_server("--image-budget", str(16 << 20), core=True)
        before = resident_kib(self.server.pid)
        # Sixteen peers of four addresses each send a PARM of 4 MiB but its last bytes.
        length = (4 << 20) - 64
        head = frame(b"PARM", length=length) + os.urandom(length - 8 - 100)
        holders = []
        for i in range(16):
            p = Peer(self.port, f"127.0.0.{2 + i % 4}")
            self.assertEqual(p.handshake(), 0)
            try:
                p.send(head)
            except OSError:
                pass  # it gave way to a later one
            holders.append(p)
        # Everything sent has been taken in, kept or dropped.
        deadline = time.monotonic() + 30
        while any(unsent(p) for p in holders):
            self.assertLess(time.monotonic(), deadline, "the server stopped reading")
            time.sleep(0.05)
        self.assertLess(resident_kib(self.server.pid) - before, 40 << 10, "messages beyond the budget were kept")
        good = Peer(self.port, "127.0.0.9")
        self.assertEqual(good.handshake(), 0)
        block = calculate_to_end(self, good, (0, 0, 64, 8), parameter_text())
        self.assertEqual(strip_record(block, (0, 0, 64, 8))[0], 3, "the newcomer was not served")
        # Sixteen more each send a whole PARM of 3 MiB that does not load, one after another.
        for i in range(16):
            p = Peer(self.port, f"127.0.0.{10 + i % 4}")
            self.assertEqual(p.handshake(), 0)
            p.send(parm((0, 0, 64, 8), b"x", data=os.urandom(3 << 20), crc=0, length=1000))
            self.assertEqual(p.reply(), 5)
            holders.append(p)
        for p in holders:
            p.close()
        if zvtest.sanitized_driver():
            return  # the sanitizer's allocator keeps what is freed for a while, whatever the server does
        # Their memory goes back to the system, not to the server's heaps.
        deadline = time.monotonic() + 20
        while resident_kib(self.server.pid) - before > 16 << 10:
            self.assertLess(time.monotonic(), deadline, "the memory of the peers that left stayed")
            time.sleep(0.1)

    def test_parameter_texts_count_in_the_memory(self):
        # A budget of 8 MiB: a connection holds 2 MiB, a text while it loads three times (it, and the
        # copies its reading makes).
        self.start_server("--image-budget", str(8 << 20), core=True)
        p = self.peer()
        self.assertEqual(p.handshake(), 0)
        for case, size, code in (("a text within the share", 512 << 10, 0), ("a text beyond it", 3 << 20, 5)):
            p.send(parm((0, 0, 64, 8), exact_text(size, 100 + code)))
            self.assertEqual(p.reply(), code, case)
        self.assertIn("The server has no memory left for parameters", self.log_text())

    def test_a_connect_loop_leaves_the_lines_of_other_peers_in_the_log(self):
        self.start_server()
        code, first = self.try_handshake("127.0.0.1")
        self.assertEqual(code, 0)
        for i in range(1500):
            code, p = self.try_handshake("127.0.0.2")
            p.close()
            if i % 50 == 0:
                self.drain_stderr()
        code, last = self.try_handshake("127.0.0.3")
        self.assertEqual(code, 0)
        first.close()
        last.close()
        # The count of the lines left out comes once the rate allows: a second after the loop.
        deadline = time.monotonic() + 20
        while "more connection lines from 127.0.0.2 were left out" not in self.log_text():
            self.assertLess(time.monotonic(), deadline, "no line counts those left out")
            time.sleep(0.1)
        texts = [("standard error", "\n".join(self.stop_server()))]
        if os.path.exists(self.log_file):  # the program's; the server's core in the driver keeps none
            with open(self.log_file) as f:
                texts.append(("log file", f.read()))
        for name, text in texts:
            looped = [line for line in text.splitlines() if "127.0.0.2:" in line]
            self.assertLess(len(looped), 150, f"{name}: every connection of the loop was logged")
            self.assertRegex(text, r"127\.0\.0\.1:\d+: Connected\.", name)
            self.assertRegex(text, r"127\.0\.0\.3:\d+: Connected\.", name)
            self.assertRegex(text, r"127\.0\.0\.3:\d+: Disconnected\.", name)

    def net_render(self, par, out, formulas, *options):
        env = dict(os.environ, **self.env)
        return subprocess.run([zvtest.DRIVER, "net-render", par, "Doc", "320", "240", out, "--formulas", formulas,
                               "--threads", "1", "--server", f"127.0.0.1:{self.port}", *options],
                              capture_output=True, env=env, cwd=self.temp.name, timeout=600)

    def test_a_formula_folder_given_in_any_form_is_served(self):
        os.mkdir(self.path("sub"))
        self.start_server(core=True)
        for formulas in (".", "./", "sub/..", self.temp.name):
            self.served_render(lambda par, out: self.net_render(par, out, formulas), repr(formulas).replace("/", "-"))
        self.assertNotIn("Could not find", self.log_text())

    def test_a_client_whose_strips_the_server_refuses_says_so(self):
        par = self.write("net.zpr", document(4000))
        # No room for any layer image: every strip is refused.
        self.start_server("--image-budget", "1024", core=True)
        result = self.net_render(par, self.path("net.png"), self.temp.name)
        self.assertEqual(result.returncode, 1)
        self.assertIn("The server refused every strip", result.stderr.decode())
        self.assertTrue(os.path.exists(self.path("net.png")), "the image is still rendered")
        self.assertIn("Error loading parameters", self.log_text())

    def test_a_client_of_a_full_server_is_told_to_wait_and_renders_alone(self):
        par = self.write("net.zpr", document(4000))
        zvtest.run_driver("doc-render", par, "Doc", 320, 240, self.path("local.png"), "--formulas", self.temp.name,
                          "--threads", 1, env=self.env)
        # The only slot calculates a strip that never ends, for a peer of an address holding one slot.
        self.start_server("--max-connections", "1", core=True)
        holder = self.peer("127.0.0.2")
        self.assertEqual(holder.handshake(), 0)
        holder.send(parm((24, 16, 40, 32), layer_text(maxiter=2147483647, center="-0.2/0")))
        self.assertEqual(holder.reply(), 0)
        holder.send(frame(b"CALC"))
        self.assertEqual(holder.reply(), 0)
        code, waiting = self.try_handshake("127.0.0.3")
        self.assertEqual(code, 8, "a newcomer that must wait was not told so")
        self.assertTrue(waiting.closed_within(10))
        result = self.net_render("net.zpr", "net.png", self.temp.name)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(self.path("local.png"), "rb") as a, open(self.path("net.png"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the image differs from the local render")
        self.assertEqual(holder.status(data=False)[0], False, "the holder lost its strip")


if __name__ == "__main__":
    zvtest.main()
