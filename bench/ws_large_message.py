#!/usr/bin/env python3
"""A 58 MiB WebSocket job message against the rest of the agent.

    bench/ws_large_message.py [path/to/parvello] [rounds]

Starts the built agent headless on a free loopback port with settings in a throw-away folder,
and loopback printers in processes of their own, then prints:
  - the worst GET /status time while the message is read and its job handled, over `rounds`
    rounds (default 3): on connections opened before the message and kept open (they sit on
    every connection thread, the message's own included), and on connections opened meanwhile
    (each accepted while the message is under way); each round also probes as long with no
    message, which shows what a busy machine adds on its own;
  - the resident memory that the message adds while its job waits for the job lock behind
    another job, against the message's size.
Each figure is shown with its goal. Every loop is bounded by a count or by the message's job.
The binary defaults to build/bench/parvello/parvello.
"""
import multiprocessing
import os
import shutil
import socket
import sys
import tempfile
import time

from agent_support import WebSocket, free_port, job_body, start_agent, start_sink

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MESSAGE_MIB = 58
# The label whose base64 text makes the message about MESSAGE_MIB long.
LABEL_BYTES = MESSAGE_MIB * 1024 * 1024 * 3 // 4 - 300
# The job that holds the job lock while the large one waits: more than the socket buffers
# between the agent and a printer that reads nothing take.
HOLDER_LABEL_BYTES = 16 * 1024 * 1024
KEPT_CONNECTIONS = 4  # more than the agent's connection threads, and an even number
NEW_EVERY = 10  # one new connection per this many GET /status on the kept ones
STATUS_GOAL_MS = 20
MEMORY_GOAL_RATIO = 1.1
# Time for a queued message to be read and decoded before its memory is read.
QUEUE_SETTLE_S = 3
MIB = 1024 * 1024

STATUS = b"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
STATUS_CLOSE = b"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def read_answer(sock):
    """One whole answer to GET /status (its body follows the head, Content-Length long)."""
    answer = b""
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("connection closed before the answer")
        answer += chunk
        head, sep, body = answer.partition(b"\r\n\r\n")
        if sep:
            length = int(head.lower().split(b"content-length:")[1].split(b"\r\n")[0])
            if len(body) >= length:
                if not head.startswith(b"HTTP/1.1 200"):
                    raise ConnectionError("GET /status answered " + head[:40].decode(errors="replace"))
                return


def probe(port, ready, stop, results):
    """GET /status in turn on connections kept open, and on a new connection every NEW_EVERY
    times, until `stop` is set; puts the times in ms of each kind into `results`."""
    kept = [connect(port) for _ in range(KEPT_CONNECTIONS)]
    for sock in kept:  # each is placed and served once before the timing starts
        sock.sendall(STATUS)
        read_answer(sock)
    ready.set()
    kept_ms, new_ms = [], []
    while not stop.is_set():
        sock = kept[len(kept_ms) % KEPT_CONNECTIONS]
        start = time.perf_counter()
        sock.sendall(STATUS)
        read_answer(sock)
        kept_ms.append((time.perf_counter() - start) * 1000)
        if len(kept_ms) % NEW_EVERY == 1:
            start = time.perf_counter()
            with connect(port) as fresh:
                fresh.sendall(STATUS_CLOSE)
                read_answer(fresh)
            new_ms.append((time.perf_counter() - start) * 1000)
    for sock in kept:
        sock.close()
    results.put((kept_ms, new_ms))


def summary(samples):
    ordered = sorted(samples)
    p99 = ordered[min(len(ordered) - 1, len(ordered) * 99 // 100)]
    return f"worst {ordered[-1]:.1f} ms, p99 {p99:.1f} ms of {len(ordered)}"


def probing(port, during):
    """Runs `during()` while GET /status is probed; gives its seconds and the probe's times."""
    ready, stop = multiprocessing.Event(), multiprocessing.Event()
    results = multiprocessing.Queue()
    prober = multiprocessing.Process(target=probe, args=(port, ready, stop, results))
    prober.start()
    if not ready.wait(10):
        sys.exit("the probing connections were not served")
    start = time.perf_counter()
    during()
    seconds = time.perf_counter() - start
    stop.set()
    kept, new = results.get(timeout=30)
    prober.join()
    return seconds, kept, new


def holding_printer(listener, accepted, release):
    """A printer that takes a connection and reads nothing of it until `release` is set."""
    peer, _ = listener.accept()
    accepted.set()
    release.wait()
    with peer:
        buffer = bytearray(1 << 20)
        while peer.recv_into(buffer):
            pass


def start_holding_printer():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    accepted, release = multiprocessing.Event(), multiprocessing.Event()
    process = multiprocessing.Process(target=holding_printer, args=(listener, accepted, release), daemon=True)
    process.start()
    port = listener.getsockname()[1]
    listener.close()
    return process, port, accepted, release


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS")


def verdict(ok):
    return "meets the goal" if ok else "MISSES the goal"


def status_while_large(port, message, rounds):
    channel = WebSocket(port)  # first, so that the kept connections share its thread
    all_kept, all_new = [], []
    for round_ in range(rounds):
        def send_and_run():
            channel.send_large(message)
            channel.wait_done()
        seconds, kept, new = probing(port, send_and_run)
        all_kept += kept
        all_new += new
        print(f"  round {round_ + 1}: message sent and its job done in {seconds * 1000:.0f} ms; GET /status on kept "
              f"connections {summary(kept)}, on new ones {summary(new)}")
        # The same probing for as long with no message: what the machine itself adds.
        _, kept, new = probing(port, lambda: time.sleep(seconds))
        print(f"    with no message, for as long: kept {summary(kept)}, new {summary(new)}")
    channel.sock.close()
    worst_kept, worst_new = max(all_kept), max(all_new)
    print(f"worst GET /status while a {len(message) / MIB:.1f} MiB message is read and handled, "
          f"{rounds} rounds: kept connection {worst_kept:.1f} ms "
          f"(goal <= {STATUS_GOAL_MS} ms: {verdict(worst_kept <= STATUS_GOAL_MS)}), new connection "
          f"{worst_new:.1f} ms (goal <= {STATUS_GOAL_MS} ms: {verdict(worst_new <= STATUS_GOAL_MS)})")


def memory_while_queued(agent, port, message):
    holder, holder_port, accepted, release = start_holding_printer()
    try:
        holding = WebSocket(port)
        holding.send_large(job_body(holder_port, os.urandom(HOLDER_LABEL_BYTES)))
        if not accepted.wait(30):
            sys.exit("the holding job did not reach its printer")
        time.sleep(1)  # its message read and released, its label being written
        before = resident_mib(agent.pid)
        queued = WebSocket(port)
        queued.send_large(message)
        time.sleep(QUEUE_SETTLE_S)
        during = resident_mib(agent.pid)
        release.set()
        holding.wait_done()
        queued.wait_done()
        added = during - before
        ratio = added / (len(message) / MIB)
        print(f"resident memory while a {len(message) / MIB:.1f} MiB message's job waits for the job lock: "
              f"{before:.1f} MiB before, {during:.1f} MiB queued, {added:.1f} MiB added = {ratio:.2f}x the message "
              f"(goal <= {MEMORY_GOAL_RATIO}x: {verdict(ratio <= MEMORY_GOAL_RATIO)})")
        holding.sock.close()
        queued.sock.close()
    finally:
        release.set()
        holder.join(10)
        holder.terminate()


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/bench/parvello/parvello")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    if not os.access(binary, os.X_OK):
        sys.exit(f"no agent binary at {binary} (make bench)")
    sandbox = tempfile.mkdtemp()
    printer, printer_port = start_sink()
    port = free_port()
    agent = start_agent(binary, sandbox, port)
    try:
        message = job_body(printer_port, os.urandom(LABEL_BYTES))
        warm = WebSocket(port)  # the job road's first use, outside the figures
        warm.job(job_body(printer_port, b"warm-up"))
        warm.sock.close()
        memory_while_queued(agent, port, message)
        status_while_large(port, message, rounds)
    finally:
        agent.terminate()
        agent.wait()
        printer.terminate()
        shutil.rmtree(sandbox, ignore_errors=True)


if __name__ == "__main__":
    main()
