#!/usr/bin/env python3
"""Many print jobs waiting at once behind a printer that holds the first one.

    bench/waiting_jobs_memory.py [path/to/parvello]

Starts the built agent headless on a free loopback port with settings in a throw-away folder,
and a loopback printer in a process of its own that holds its first connection unread. A first
job of a 16 MiB label goes over a WebSocket and is held there; then, at once, 48 WebSocket
channels each send one job of a 16 MiB label (a message of about 22 MB), while GET /status is
asked every 0.2 s on a new connection. After a few seconds the printer is released and reads
every job. The same again with a fresh agent and 48 connections each posting a 2 MiB body.
For each, it prints the agent's peak resident memory (VmHWM), whether every job ended with
`done` (or 200) and the printer received every label intact, and the worst GET /status time,
each against its goal, and the machine's load when it began. Every loop is bounded by a count
or by the jobs' own end. The binary defaults to build/bench/parvello/parvello.
"""
import base64
import hashlib
import multiprocessing
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

from agent_support import FRAME_BYTES, WebSocket, free_port, frame_header, start_agent

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JOBS = 48
PREFIX_BYTES = 18  # what tells the labels apart; a multiple of 3, so its base64 stands alone
WS_LABEL_BYTES = 16 * 1024 * 1024 - 1  # a multiple of 3
# The largest label whose job body stays within the agent's 2 MiB; a multiple of 3.
HTTP_LABEL_BYTES = (2 * 1024 * 1024 - 400) // 4 * 3
STATUS_EVERY_S = 0.2
# Time for the jobs to be read as far as the agent reads them before the printer is released.
QUEUE_SETTLE_S = 4
RSS_GOAL_MIB = 400
STATUS_GOAL_MS = 100
MIB = 1024 * 1024


def verdict(ok):
    return "meets the goal" if ok else "MISSES the goal"


def holding_printer(listener, accepted, release, results):
    """Holds the first connection unread until `release`, then reads it and every later one to
    its end, one after another; puts each one's SHA-256 into `results`, then None."""
    listener.settimeout(120)
    try:
        first, _ = listener.accept()
        accepted.set()
        release.wait()
        peers = [first]
        while True:
            buffer = bytearray(1 << 20)
            with peers.pop() as peer:
                digest = hashlib.sha256()
                while n := peer.recv_into(buffer):
                    digest.update(memoryview(buffer)[:n])
                results.put(digest.hexdigest())
            peers.append(listener.accept()[0])
    except OSError:
        results.put(None)


class Printer:
    def __init__(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(JOBS + 4)
        self.accepted, self.release = multiprocessing.Event(), multiprocessing.Event()
        self.results = multiprocessing.Queue()
        self.process = multiprocessing.Process(
            target=holding_printer, args=(listener, self.accepted, self.release, self.results), daemon=True)
        self.process.start()
        self.port = listener.getsockname()[1]
        listener.close()

    def digests(self, count):
        """The digests of `count` jobs as the printer received them (fewer if it gave up)."""
        got = []
        while len(got) < count:
            digest = self.results.get(timeout=120)
            if digest is None:
                break
            got.append(digest)
        return got

    def stop(self):
        self.release.set()
        self.process.terminate()
        self.process.join(10)


class Job:
    """A raw job of one label, kept as the pieces of its JSON so that 48 large jobs need not
    each be held whole: the labels share one large base64 text and differ in a short prefix."""

    def __init__(self, printer_port, index, common, common_b64):
        prefix = index.to_bytes(2, "big") * (PREFIX_BYTES // 2)
        self.pieces = [
            b'{"protocol":"raw","handshake":"fire_and_forget","transport":{"type":"network",'
            b'"host":"127.0.0.1","port":' + str(printer_port).encode() + b'},"labels":[{"index":0,"data_base64":"' +
            base64.b64encode(prefix), common_b64, b'"}]}']
        self.size = sum(len(p) for p in self.pieces)
        self.digest = hashlib.sha256(prefix + common).hexdigest()

    def slices(self, start, end):
        """The job's bytes from `start` to `end`, as views of its pieces."""
        at = 0
        for piece in self.pieces:
            lo, hi = max(start, at), min(end, at + len(piece))
            if lo < hi:
                yield memoryview(piece)[lo - at:hi - at]
            at += len(piece)


def send_ws_job(channel, job):
    """Sends `job` as one text message in frames of at most 16 MiB, with an all-zero mask."""
    for start in range(0, job.size, FRAME_BYTES):
        end = min(job.size, start + FRAME_BYTES)
        first_byte = (0x1 if start == 0 else 0x0) | (0x80 if end == job.size else 0)
        channel.sock.sendall(frame_header(first_byte, end - start) + bytes(4))
        for piece in job.slices(start, end):
            channel.sock.sendall(piece)


def ws_outcome(channel):
    """The job's last event: its `done`, or the first `error`."""
    while True:
        event = channel.receive()
        if b'"type":"done"' in event or b'"type":"error"' in event:
            return event


def read_http_answer(sock):
    answer = b""
    while chunk := sock.recv(65536):
        answer += chunk
    return answer


def status_prober(port, ready, stop, results):
    """GET /status on a new connection every STATUS_EVERY_S until `stop`; puts the times in ms."""
    times = []
    ready.set()
    while not stop.is_set():
        start = time.perf_counter()
        with socket.create_connection(("127.0.0.1", port)) as sock:
            sock.sendall(b"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            answer = read_http_answer(sock)
        times.append((time.perf_counter() - start) * 1000)
        if not answer.startswith(b"HTTP/1.1 200"):
            times.append(float("inf"))
        stop.wait(max(0.0, STATUS_EVERY_S - (time.perf_counter() - start)))
    results.put(times)


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmHWM")


def run(binary, road, label_bytes):
    """One round on a fresh agent: the held job, then JOBS jobs of `label_bytes` over `road`."""
    load = os.getloadavg()
    sandbox = tempfile.mkdtemp()
    printer = Printer()
    port = free_port()
    agent = start_agent(binary, sandbox, port)
    common = os.urandom(label_bytes - PREFIX_BYTES)
    common_b64 = base64.b64encode(common)
    holder_common = os.urandom(WS_LABEL_BYTES - PREFIX_BYTES)
    holder_job = Job(printer.port, JOBS, holder_common, base64.b64encode(holder_common))
    jobs = [Job(printer.port, i, common, common_b64) for i in range(JOBS)]
    outcomes = [None] * JOBS
    ready, stop = multiprocessing.Event(), multiprocessing.Event()
    status_times = multiprocessing.Queue()
    prober = multiprocessing.Process(target=status_prober, args=(port, ready, stop, status_times))
    try:
        holder = WebSocket(port)
        send_ws_job(holder, holder_job)
        if not printer.accepted.wait(30):
            sys.exit("the first job did not reach the printer")
        if road == "ws":
            connections = [WebSocket(port) for _ in range(JOBS)]
        else:
            connections = [socket.create_connection(("127.0.0.1", port)) for _ in range(JOBS)]
        prober.start()
        ready.wait(10)
        go = threading.Barrier(JOBS + 1)
        started = threading.Semaphore(0)

        def send(i):
            go.wait()
            started.release()
            try:
                if road == "ws":
                    send_ws_job(connections[i], jobs[i])
                    outcomes[i] = b'"type":"done"' in ws_outcome(connections[i])
                else:
                    sock = connections[i]
                    sock.sendall(b"POST /print HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                 b"Connection: close\r\nContent-Length: " + str(jobs[i].size).encode() + b"\r\n\r\n")
                    for piece in jobs[i].slices(0, jobs[i].size):
                        sock.sendall(piece)
                    answer = read_http_answer(sock)
                    outcomes[i] = answer.startswith(b"HTTP/1.1 200") and answer.endswith(b'{"completed":1,"total":1}')
            except OSError:
                outcomes[i] = False

        senders = [threading.Thread(target=send, args=(i,)) for i in range(JOBS)]
        for t in senders:
            t.start()
        start = time.perf_counter()
        go.wait()
        for _ in range(JOBS):
            started.acquire()
        time.sleep(QUEUE_SETTLE_S)
        printer.release.set()
        holder_done = b'"type":"done"' in ws_outcome(holder)
        for t in senders:
            t.join(300)
        seconds = time.perf_counter() - start
        stop.set()
        times = status_times.get(timeout=30)
        prober.join(10)
        digests = printer.digests(JOBS + 1)
        peak = peak_rss_mib(agent.pid)
    finally:
        stop.set()
        agent.terminate()
        agent.wait()
        printer.stop()
        shutil.rmtree(sandbox, ignore_errors=True)

    all_done = holder_done and all(outcomes)
    intact = sorted(digests) == sorted([holder_job.digest] + [job.digest for job in jobs])
    worst = max(times)
    what = (f"{JOBS} WebSocket channels, one {label_bytes / MIB:.1f} MiB label each ({jobs[0].size / 1e6:.1f} MB "
            f"messages)" if road == "ws" else f"{JOBS} POST /print of a {jobs[0].size / MIB:.2f} MiB body each "
            f"({label_bytes / MIB:.2f} MiB labels)")
    print(f"{what}, behind a held 16 MiB job; load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} at the start")
    print(f"  agent peak resident memory {peak:.0f} MiB (goal <= {RSS_GOAL_MIB} MiB: {verdict(peak <= RSS_GOAL_MIB)})")
    print(f"  jobs ended with done: {sum(1 for o in outcomes if o) + holder_done} of {JOBS + 1}; labels intact at "
          f"the printer: {'all' if intact else 'NOT all'} ({len(digests)} received) "
          f"({verdict(all_done and intact)})")
    print(f"  worst GET /status {worst:.1f} ms of {len(times)} (goal <= {STATUS_GOAL_MS} ms: "
          f"{verdict(worst <= STATUS_GOAL_MS)}); all jobs done {seconds:.1f} s after they were sent")


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/bench/parvello/parvello")
    if not os.access(binary, os.X_OK):
        sys.exit(f"no agent binary at {binary} (make bench)")
    run(binary, "ws", WS_LABEL_BYTES)
    run(binary, "http", HTTP_LABEL_BYTES)


if __name__ == "__main__":
    main()
