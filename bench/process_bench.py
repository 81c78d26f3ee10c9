#!/usr/bin/env python3
"""Whole-process benchmarks of plomir-relay, side by side with reference programs.

1. start-up and a quick outcome (no command file: one log line) against /bin/true;
2. receiving 16 MiB and 128 MiB answers from plomir-testserver on loopback, timed from the end
   of the relay's 6000 ms pause to its exit, against nc receiving the same bytes into a file;
3. peak resident memory of the 128 MiB run;
4. a small answer: the whole run against the 6000 ms pause.

Usage: bench/process_bench.py BUILD_DIR [REPETITIONS]
"""
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

PAUSE_S = 6.0


def median_seconds(command, repetitions, **kwargs):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        subprocess.run(command, check=False, **kwargs)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


class Server:
    """plomir-testserver serving `connections` clients with an answer of `size` bytes."""

    def __init__(self, build, size, connections):
        self.process = subprocess.Popen(
            [os.path.join(build, "plomir-testserver"), "--answer-size", str(size),
             "--connections", str(connections)],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        self.port = int(re.match(r"listening on port (\d+)", line).group(1))

    def close(self):
        self.process.kill()
        self.process.wait()


def relay_answer_run(build, root, size, measure_memory=False):
    """One relay run receiving `size` bytes; gives (seconds after the pause, peak RSS in KiB)."""
    server = Server(build, size, 1)
    integration = os.path.join(root, "c/Gavrusel/Server/Integracao")
    os.makedirs(integration, exist_ok=True)
    with open(os.path.join(integration, "plomir.txt"), "wb") as f:
        f.write(b"b|127.0.0.1|%d|GO\r\n" % server.port)
    work = os.path.join(root, "apps/relay")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, PLOMIR_DRIVE_ROOT=os.path.join(root, "c"))
    command = [os.path.join(build, "plomir-relay")]
    if measure_memory:
        command = ["/usr/bin/time", "-v"] + command
    start = time.perf_counter()
    result = subprocess.run(command, cwd=work, env=env, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    server.close()
    response = os.path.join(integration, "retorno_plomir.txt")
    if result.returncode != 0 or os.path.getsize(response) != size + 2:
        sys.exit("the relay did not write the %d-byte answer" % size)
    peak = None
    if measure_memory:
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    return elapsed - PAUSE_S, peak


def nc_answer_run(build, root, size):
    """nc sends the command and receives the same answer into a file; gives seconds."""
    server = Server(build, size, 1)
    out = os.path.join(root, "nc.out")
    start = time.perf_counter()
    with open(out, "wb") as sink:
        subprocess.run(["nc", "-N", "127.0.0.1", str(server.port)],
                       input=b"GO\r\n.\r\n", stdout=sink, check=False)
    elapsed = time.perf_counter() - start
    server.close()
    if os.path.getsize(out) < size:
        sys.exit("nc did not receive the answer")
    return elapsed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    relay = os.path.join(build, "plomir-relay")
    root = tempfile.mkdtemp(prefix="plomir-bench-")
    try:
        work = os.path.join(root, "quick/relay")
        os.makedirs(work)
        env = dict(os.environ, PLOMIR_DRIVE_ROOT=os.path.join(root, "none"))
        true_s = median_seconds(["/bin/true"], 200)
        quick_s = median_seconds([relay], 200, cwd=work, env=env)
        print("1. start-up and a quick outcome (median of 200)")
        print("   /bin/true            %8.3f ms" % (true_s * 1e3))
        print("   plomir-relay         %8.3f ms   ratio %.2f" % (quick_s * 1e3, quick_s / true_s))

        print("2. receiving an answer (median of %d; relay: after its 6000 ms pause)" % repetitions)
        results = {}
        for mib in (16, 128):
            size = mib << 20
            relay_s = statistics.median(relay_answer_run(build, root, size)[0]
                                        for _ in range(repetitions))
            nc_s = statistics.median(nc_answer_run(build, root, size) for _ in range(repetitions))
            results[mib] = relay_s
            print("   %3d MiB  nc %8.1f ms   plomir-relay %8.1f ms   ratio %.2f"
                  % (mib, nc_s * 1e3, relay_s * 1e3, relay_s / nc_s))
        print("   128 MiB / 16 MiB time: %.2f (8.00 is linear)" % (results[128] / results[16]))

        _, peak = relay_answer_run(build, root, 128 << 20, measure_memory=True)
        limit = 1.1 * 128 * 1024 + 8 * 1024
        print("3. peak resident memory, 128 MiB answer: %.1f MiB (target at most %.1f MiB)"
              % (peak / 1024, limit / 1024))

        small = statistics.median(relay_answer_run(build, root, 2)[0] for _ in range(repetitions))
        print("4. small answer: whole run %.1f ms over the 6000 ms pause" % (small * 1e3))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
