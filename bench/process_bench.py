#!/usr/bin/env python3
"""Whole-process benchmarks of plomir-relay, side by side with the fastest honest peers.

Every answer comes from a sender in this script that hands a prebuilt buffer to one sendall, so
the sender is not the bottleneck; its own rate (nc draining it into /dev/null) is printed first,
beside plomir-testserver's for comparison.

1. start-up and a quick outcome (no command file: one log line) against /bin/true;
2. default mode: the whole run minus the 6000 ms pause, against nc receiving the same bytes
   into a file, for 1, 16 and 128 MiB;
3. early mode (PLOMIR_EARLY_ANSWER=1): the whole run against nc, for the same sizes and for a
   2-byte answer;
4. memory: peak address space (the smallest prlimit --as under which the run still writes its
   answer) and peak resident memory (the kernel's maxrss), against a run that ends at once with
   " - ARQUIVO DE COMANDOS NAO EXISTE";
5. TLS (PLOMIR_TLS_PIN): early mode with a 2-byte answer, and 16 and 128 MiB after the pause,
   against `openssl s_client -quiet` receiving the same answer from the same TLS sender into a
   file.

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
MIB = 1 << 20


def option_names():
    """The relay's environment options by their constant's name, read from the one header that
    spells them, so that this script never keeps a copy."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../src/base/options.h")
    with open(header) as f:
        return dict(re.findall(r'inline constexpr Option (\w+)\{"(PLOMIR_\w+)"', f.read()))


OPTIONS = option_names()


def serve(size, connections, certificate=None):
    """The sender, in a process of its own so that it never waits on this one: greets, reads
    the command, hands the prebuilt answer to one sendall, waits for the client to close. With
    a certificate it speaks TLS and closes right after the answer (s_client never closes)."""
    unit = bytes(range(ord("a"), ord("z") + 1))
    payload = (unit * (size // len(unit) + 1))[:size] + b"\x03"
    listener = socket.create_server(("127.0.0.1", 0))
    context = None
    if certificate:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate + ".pem", certificate + ".key")
    print(listener.getsockname()[1], flush=True)
    for _ in range(connections):
        connection, _ = listener.accept()
        try:
            if context:
                connection = context.wrap_socket(connection, server_side=True)
            with connection:
                connection.sendall(b"Conectado\x03")
                received = b""
                while b"\r\n.\r\n" not in received:
                    piece = connection.recv(65536)
                    if not piece:
                        raise ConnectionError
                    received += piece
                connection.sendall(payload)
                if context:
                    continue
                while connection.recv(65536):
                    pass
        except OSError:
            pass  # a relay that failed under a memory limit resets the connection


class Sender:
    """A sender process serving `connections` clients with an answer of `size` bytes."""

    def __init__(self, size, connections=1, certificate=None):
        tls = [certificate] if certificate else []
        self.process = subprocess.Popen([sys.executable, __file__, "--serve", str(size),
                                         str(connections)] + tls, stdout=subprocess.PIPE,
                                        text=True)
        self.port = int(self.process.stdout.readline())

    def close(self):
        self.process.kill()
        self.process.wait()


class TestServer:
    """plomir-testserver serving one client with an answer of `size` bytes."""

    def __init__(self, build, size):
        self.process = subprocess.Popen(
            [os.path.join(build, "plomir-testserver"), "--answer-size", str(size),
             "--connections", "1"], stdout=subprocess.PIPE, text=True)
        self.port = int(re.match(r"listening on port (\d+)", self.process.stdout.readline())[1])

    def close(self):
        self.process.wait()


def timed(command, measure_memory=False, **kwargs):
    """Runs a command; gives (seconds, exit status, peak resident KiB or None). The peak comes
    from GNU time, a small parent (a child forked from this process would count its size), and
    only when asked for: its own start-up would weigh on the time."""
    with tempfile.NamedTemporaryFile("r") as peak:
        if measure_memory:
            command = ["/usr/bin/time", "-f", "%M", "-o", peak.name] + command
        start = time.perf_counter()
        status = subprocess.run(command, check=False, **kwargs).returncode
        elapsed = time.perf_counter() - start
        return elapsed, status, int(peak.read().split()[-1]) if measure_memory else None


def nc_receive(port, sink_path):
    with open(sink_path, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(["nc", "-N", "127.0.0.1", str(port)], input=b"GO\r\n.\r\n", stdout=sink,
                       check=False)
        return time.perf_counter() - start


def nc_runs(root, size, repetitions, sink="nc.out"):
    sender = Sender(size, repetitions)
    times = [nc_receive(sender.port, os.path.join(root, sink) if sink else os.devnull)
             for _ in range(repetitions)]
    sender.close()
    return statistics.median(times)


class RelaySetup:
    def __init__(self, build, root):
        self.relay = os.path.join(build, "plomir-relay")
        self.integration = os.path.join(root, "c/Gavrusel/Server/Integracao")
        self.work = os.path.join(root, "apps/relay")
        os.makedirs(self.integration, exist_ok=True)
        os.makedirs(self.work, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items() if k not in OPTIONS.values()}
        self.env[OPTIONS["DriveRoot"]] = os.path.join(root, "c")
        # An empty settings file of its own: none beside the built relay can change a run.
        self.env[OPTIONS["Settings"]] = os.path.join(root, "no-settings.ini")
        open(self.env[OPTIONS["Settings"]], "wb").close()
        self.certificate = None
        self.pin = None

    def use_tls(self, certificate):
        """Later runs speak TLS to a sender with this certificate, pinned."""
        self.certificate = certificate
        der = subprocess.run(
            "openssl x509 -in %s.pem -pubkey -noout | openssl pkey -pubin -outform der"
            % certificate, shell=True, check=True, capture_output=True).stdout
        import base64, hashlib
        self.pin = "sha256//" + base64.b64encode(hashlib.sha256(der).digest()).decode()

    def command_file(self):
        return os.path.join(self.integration, "plomir.txt")

    def runs(self, size, early, repetitions, wrapper=(), measure_memory=False):
        """Runs receiving `size` bytes; gives [(seconds, peak resident KiB) or None on failure].
        The response file is removed before each run, as nc's output file is emptied before it
        starts: neither run pays for dropping an earlier large file."""
        sender = Sender(size, repetitions, self.certificate)
        with open(self.command_file(), "wb") as f:
            f.write(b"b|127.0.0.1|%d|GO\r\n" % sender.port)
        env = dict(self.env, **{OPTIONS["EarlyAnswer"]: "1"}) if early else self.env
        if self.certificate:
            env = dict(env, **{OPTIONS["TlsPin"]: self.pin})
        results = []
        response = os.path.join(self.integration, "retorno_plomir.txt")
        for _ in range(repetitions):
            if os.path.exists(response):
                os.remove(response)
            elapsed, status, peak = timed(list(wrapper) + [self.relay], measure_memory,
                                          cwd=self.work, env=env)
            good = status == 0 and os.path.getsize(response) == size + 2
            results.append((elapsed, peak) if good else None)
        sender.close()
        return results

    def median_seconds(self, size, early, repetitions):
        return statistics.median(run[0] for run in self.runs(size, early, repetitions))

    def base_run(self, wrapper=(), measure_memory=False):
        """A run that ends at once: no command file."""
        if os.path.exists(self.command_file()):
            os.remove(self.command_file())
        elapsed, status, peak = timed(list(wrapper) + [self.relay], measure_memory,
                                      cwd=self.work, env=self.env)
        return (elapsed, peak) if status == 0 else None


def make_certificate(root):
    base = os.path.join(root, "server")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    base + ".key", "-out", base + ".pem", "-days", "1", "-subj", "/CN=localhost"],
                   check=True, capture_output=True)
    return base


def s_client_runs(root, size, repetitions, certificate, sink=True):
    """openssl s_client receiving `size` bytes from the TLS sender into a file (or /dev/null)."""
    sender = Sender(size, repetitions, certificate)
    times = []
    for _ in range(repetitions):
        path = os.path.join(root, "s_client.out") if sink else os.devnull
        with open(path, "wb") as out:
            start = time.perf_counter()
            subprocess.run(["openssl", "s_client", "-quiet", "-connect",
                            "127.0.0.1:%d" % sender.port], input=b"GO\r\n.\r\n", stdout=out,
                           stderr=subprocess.DEVNULL, check=False)
            times.append(time.perf_counter() - start)
    sender.close()
    return statistics.median(times)


def smallest_address_space(works):
    """The smallest prlimit --as, to 256 KiB, under which works(wrapper) holds."""
    low, high = 1 * MIB, 1024 * MIB
    while high - low > 256 * 1024:
        middle = (low + high) // 2
        if works(["/usr/bin/prlimit", "--as=%d" % middle]):
            high = middle
        else:
            low = middle
    return high


def build_and_machine(build):
    """What the figures were measured with: the relay's version and commit, and the machine."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        cache = dict(re.findall(r"^(\w+):\w+=(.*)$", f.read(), re.M))
    version = cache.get("CMAKE_PROJECT_VERSION", "?")
    if cache.get("PLOMIR_RELEASE", "OFF").upper() not in ("ON", "1", "TRUE", "YES"):
        version += "-unreleased"
    commit = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "describe",
                             "--always", "--dirty"], capture_output=True, text=True).stdout.strip()
    with open("/proc/cpuinfo") as f:
        cpu = re.search(r"^model name\s*:\s*(.*)$", f.read(), re.M)
    return "build %s (%s, %s), machine %s, %d cores, Linux %s" % (
        version, commit or "no git", cache.get("CMAKE_BUILD_TYPE", "?"),
        cpu.group(1) if cpu else "?", os.cpu_count(), os.uname().release)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    root = tempfile.mkdtemp(prefix="plomir-bench-")
    setup = RelaySetup(build, root)
    sizes = (1, 16, 128)
    try:
        print(build_and_machine(build))
        print("0. sender rate at 128 MiB (nc into /dev/null; median of %d)" % repetitions)
        own = nc_runs(root, 128 * MIB, repetitions, None)
        tool = []
        for _ in range(repetitions):
            server = TestServer(build, 128 * MIB)
            tool.append(nc_receive(server.port, os.devnull))
            server.close()
        print("   one-sendall sender    %7.0f MiB/s" % (128 / own))
        print("   plomir-testserver     %7.0f MiB/s" % (128 / statistics.median(tool)))

        true_s = statistics.median(timed(["/bin/true"])[0] for _ in range(200))
        quick_s = statistics.median(setup.base_run()[0] for _ in range(200))
        print("1. start-up and a quick outcome (median of 200)")
        print("   /bin/true %8.3f ms   plomir-relay %8.3f ms   ratio %.2f"
              % (true_s * 1e3, quick_s * 1e3, quick_s / true_s))

        print("2. default mode, whole run minus the 6000 ms pause (median of %d)" % repetitions)
        for mib in sizes:
            nc_s = nc_runs(root, mib * MIB, repetitions)
            relay_s = setup.median_seconds(mib * MIB, False, repetitions) - PAUSE_S
            print("   %3d MiB  nc %8.1f ms   plomir-relay %8.1f ms   ratio %.2f"
                  % (mib, nc_s * 1e3, relay_s * 1e3, relay_s / nc_s))

        print("3. early mode, whole run (median of %d)" % repetitions)
        for size in [2] + [mib * MIB for mib in sizes]:
            nc_s = nc_runs(root, size, repetitions)
            relay_s = setup.median_seconds(size, True, repetitions)
            label = "%3d MiB" % (size // MIB) if size >= MIB else "%3d B  " % size
            print("   %s  nc %8.1f ms   plomir-relay %8.1f ms   ratio %.2f"
                  % (label, nc_s * 1e3, relay_s * 1e3, relay_s / nc_s))

        print("4. memory against the quick run (early mode)")
        base_peak = smallest_address_space(lambda wrapper: setup.base_run(wrapper) is not None)
        base_hwm = setup.base_run(measure_memory=True)[1]
        print("   base      address space %6.1f MiB   resident %6.1f MiB"
              % (base_peak / MIB, base_hwm / 1024))
        for mib in sizes:
            size = mib * MIB
            peak = smallest_address_space(
                lambda wrapper, size=size: setup.runs(size, True, 1, wrapper)[0] is not None)
            hwm = setup.runs(size, True, 1, measure_memory=True)[0][1]
            print("   %3d MiB   address space %6.1f MiB (base + answer + %5.1f MiB, goal 16)"
                  "   resident %6.1f MiB (base + answer + %5.1f MiB, goal 8)"
                  % (mib, peak / MIB, (peak - base_peak - size) / MIB, hwm / 1024,
                     (hwm - base_hwm) / 1024 - mib))

        print("5. TLS, pinned (median of %d)" % repetitions)
        certificate = make_certificate(root)
        print("   TLS sender into s_client -> /dev/null at 128 MiB %7.0f MiB/s"
              % (128 / s_client_runs(root, 128 * MIB, repetitions, certificate, False)))
        setup.use_tls(certificate)
        peer_s = s_client_runs(root, 2, repetitions, certificate)
        relay_s = setup.median_seconds(2, True, repetitions)
        print("   early,     2 B    s_client %8.1f ms   plomir-relay %8.1f ms   ratio %.2f"
              % (peer_s * 1e3, relay_s * 1e3, relay_s / peer_s))
        for mib in (16, 128):
            peer_s = s_client_runs(root, mib * MIB, repetitions, certificate)
            relay_s = setup.median_seconds(mib * MIB, False, repetitions) - PAUSE_S
            print("   default, %3d MiB  s_client %8.1f ms   plomir-relay minus the pause %8.1f ms"
                  "   ratio %.2f" % (mib, peer_s * 1e3, relay_s * 1e3, relay_s / peer_s))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "--serve":
        serve(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else None)
    else:
        main()
