"""What the agent benchmarks share: a free loopback port, the loopback sink printer and the
request of a print job to it."""
import base64
import multiprocessing
import os
import socket
import struct
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_agent(binary, sandbox, port):
    """The agent headless on `port` with its folders in `sandbox` and its log in agent.log
    there, once it accepts connections; returns the process."""
    env = dict(os.environ, XDG_CONFIG_HOME=f"{sandbox}/config", XDG_DATA_HOME=f"{sandbox}/data",
               XDG_STATE_HOME=f"{sandbox}/state")
    with open(f"{sandbox}/agent.log", "wb") as log:
        agent = subprocess.Popen([binary, "--no-tray", "--port", str(port)], env=env, stderr=log)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return agent
        except OSError:
            time.sleep(0.1)
    agent.terminate()
    sys.exit("agent did not start")


def sink(listener):
    """The loopback printer: reads every connection to its end, then closes it."""
    buffer = bytearray(1 << 20)
    while True:
        peer, _ = listener.accept()
        with peer:
            while peer.recv_into(buffer):
                pass


def start_sink():
    """The sink printer in a process of its own; returns the process and its port."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    process = multiprocessing.Process(target=sink, args=(listener,), daemon=True)
    process.start()
    port = listener.getsockname()[1]
    listener.close()
    return process, port


def job_body(printer_port, label):
    """A raw job of one label to the sink printer on `printer_port`."""
    return (b'{"protocol":"raw","handshake":"fire_and_forget","transport":{"type":"network",'
            b'"host":"127.0.0.1","port":' + str(printer_port).encode() +
            b'},"labels":[{"index":0,"data_base64":"' + base64.b64encode(label) + b'"}]}')


def post(path, body, keep_alive=False):
    return (b"POST " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
            (b"" if keep_alive else b"Connection: close\r\n") +
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


# The agent refuses a frame over 16 MiB; larger messages go in frames of this size.
FRAME_BYTES = 16 * 1024 * 1024


def frame_header(first_byte, n):
    """A masked frame's header, mask key not included."""
    if n < 126:
        return struct.pack("!BB", first_byte, 0x80 | n)
    if n < 65536:
        return struct.pack("!BBH", first_byte, 0x80 | 126, n)
    return struct.pack("!BBQ", first_byte, 0x80 | 127, n)


class WebSocket:
    """A minimal client: text messages out (masked), whole unfragmented frames in."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        key = base64.b64encode(os.urandom(16))
        self.sock.sendall(b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + str(port).encode() +
                          b"\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          b"\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.sock.recv(4096)
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            sys.exit("upgrade refused: " + head.decode(errors="replace"))

    def send(self, text):
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(text))
        self.sock.sendall(frame_header(0x81, len(text)) + mask + masked)

    def send_large(self, text, frame_bytes=FRAME_BYTES):
        """A text message in frames of at most `frame_bytes`, sent with an all-zero mask: a
        valid mask that leaves the bytes as they are, which spares masking megabytes here."""
        frames = [text[at:at + frame_bytes] for at in range(0, len(text), frame_bytes)] or [b""]
        for i, part in enumerate(frames):
            opcode = 0x1 if i == 0 else 0x0
            fin = 0x80 if i == len(frames) - 1 else 0
            self.sock.sendall(frame_header(fin | opcode, len(part)) + bytes(4))
            self.sock.sendall(part)

    def _need(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                sys.exit("WebSocket closed by the agent")
            self.buffer += chunk

    def receive(self):
        self._need(2)
        n = self.buffer[1] & 0x7F
        start = 2
        if n == 126:
            self._need(4)
            n, start = struct.unpack("!H", self.buffer[2:4])[0], 4
        elif n == 127:
            self._need(10)
            n, start = struct.unpack("!Q", self.buffer[2:10])[0], 10
        self._need(start + n)
        payload, self.buffer = self.buffer[start:start + n], self.buffer[start + n:]
        return payload

    def job(self, text):
        self.send(text)
        self.wait_done()

    def wait_done(self):
        """Reads the events of the job under way until its `done`."""
        while True:
            event = self.receive()
            if b'"type":"done"' in event:
                return
            if b'"type":"error"' in event:
                sys.exit("job failed: " + event.decode(errors="replace"))
