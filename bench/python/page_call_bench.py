"""Page-call round trip through the Python SDK against the C++ velmor_peer,
in the same run: the page loop of bench/baseline/page_call.html (5000
sequential calls, then rounds of 1000 in flight) answered once by
BUILD/bench/sdk_node_peer_bench (velmor_peer answering by method) and once by
an App of the SDK, runs alternating (and once by a few lines of plain
asyncio, the floor of the language's event loop). What the SDK adds is the difference of
the medians of the gaps between sequential calls; since the machine is
usually shared it is also measured directly: the time from a CALL line
reaching the SDK to its RET being written.

Run inside a desktop session:
    tests/session.sh python3 bench/python/page_call_bench.py [BUILD_DIR]
"""

import asyncio
import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "sdk", "python"))

import velmor  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build"))
LAUNCHER = os.path.join(BUILD, "velmor-launcher")
PEER_BENCH = os.path.join(BUILD, "bench", "sdk_node_peer_bench")
PAGE = os.path.join(SOURCE, "bench", "baseline", "page_call.html")
RUNS = 5
GOAL_US = 60


async def run_peer() -> dict:
    proc = await asyncio.create_subprocess_exec(
        PEER_BENCH, PAGE, env={**os.environ, "VELMOR_LAUNCHER": LAUNCHER}, stdout=asyncio.subprocess.PIPE)
    out, _ = await proc.communicate()
    if proc.returncode != 0:
        raise RuntimeError(f"sdk_node_peer_bench ended with {proc.returncode}")
    return json.loads(out)


async def run_sdk() -> dict:
    app = velmor.App(PAGE, launcher=LAUNCHER)
    stamps: list[int] = []
    done = asyncio.get_running_loop().create_future()

    def bench(params, info):
        if params["key"].startswith("L:"):
            stamps.append(time.perf_counter_ns())
        return None

    app.handle("bench", bench)
    app.handle("bench.result", lambda params, info: done.set_result(params["rates"]))
    await app.start()
    # Time inside the SDK per call: the CALL line read, to its RET written
    # (plain handlers settle within the same turn of the loop).
    inside: list[float] = []
    read, write = app._on_line, app._write
    t0 = 0

    def timed_read(line):
        nonlocal t0
        t0 = time.perf_counter_ns()
        read(line)

    def timed_write(line):
        nonlocal t0
        write(line)
        if t0 and line.startswith("RET "):
            inside.append((time.perf_counter_ns() - t0) / 1000)
        t0 = 0

    app._on_line, app._write = timed_read, timed_write
    rates = await asyncio.wait_for(done, 300)
    app._on_line, app._write = read, write
    await app.close()
    gaps = [(b - a) / 1000 for a, b in zip(stamps, stamps[1:])]
    return {"gaps": gaps, "rates": rates, "inside": inside}


async def run_bare() -> dict:
    """The same answers from plain asyncio, without the SDK: the floor that
    the language's event loop sets."""
    loop = asyncio.get_running_loop()
    folder = tempfile.mkdtemp(prefix="velmor-bench-")
    path = os.path.join(folder, "s")
    stamps: list[int] = []
    done = loop.create_future()

    class Bare(asyncio.Protocol):
        def connection_made(self, transport):
            self.t, self.buf = transport, b""

        def data_received(self, data):
            self.buf += data
            *lines, self.buf = self.buf.split(b"\n")
            for line in lines:
                if not line.startswith(b"CALL "):
                    continue
                cid = line[5:line.index(b" ", 5)]
                if b"bench.result" in line:
                    params = json.loads(json.loads(line[line.index(b" ", 5) + 1:])[0])
                    done.set_result(params["params"]["rates"])
                elif b'L:' in line:
                    stamps.append(time.perf_counter_ns())
                self.t.write(b"RET " + cid + b" 0 null\n")

    srv = await loop.create_unix_server(Bare, path)
    proc = await asyncio.create_subprocess_exec(LAUNCHER, PAGE, path)
    rates = await asyncio.wait_for(done, 300)
    proc.terminate()
    await proc.wait()
    srv.close()
    shutil.rmtree(folder, ignore_errors=True)
    gaps = [(b - a) / 1000 for a, b in zip(stamps, stamps[1:])]
    return {"gaps": gaps, "rates": rates}


def pct(values: list[float], p: float) -> float:
    v = sorted(values)
    return v[min(len(v) - 1, int(p * len(v)))]


async def main() -> int:
    for path in (LAUNCHER, PEER_BENCH):
        if not os.access(path, os.X_OK):
            print(f"page_call_bench.py: {path} is missing; build the tree first", file=sys.stderr)
            return 1
    peer = {"gaps": [], "rates": []}
    bare = {"gaps": [], "rates": []}
    sdk = {"gaps": [], "rates": [], "inside": []}
    for _ in range(RUNS):
        for into, run in ((peer, run_peer), (bare, run_bare), (sdk, run_sdk)):
            r = await run()
            for k in into:
                into[k].extend(r.get(k, []))
    if not peer["gaps"] or not sdk["gaps"]:
        print("page_call_bench.py: a run produced no figures", file=sys.stderr)
        return 1
    pm, sm = pct(peer["gaps"], 0.5), pct(sdk["gaps"], 0.5)
    print(f"page-call round trip, {len(sdk['gaps'])} sequential calls each (us): median / p99")
    print(f"  C++ velmor_peer  {pm:8.1f} / {pct(peer['gaps'], 0.99):8.1f}")
    print(f"  plain asyncio    {pct(bare['gaps'], 0.5):8.1f} / {pct(bare['gaps'], 0.99):8.1f}")
    print(f"  Python SDK       {sm:8.1f} / {pct(sdk['gaps'], 0.99):8.1f}")
    print(f"  the SDK adds {sm - pm:.1f} us per call to velmor_peer (goal <= {GOAL_US}),"
          f" {sm - pct(bare['gaps'], 0.5):.1f} us to plain asyncio")
    print(f"  inside the SDK, CALL read to RET written: median {pct(sdk['inside'], 0.5):.1f}"
          f" / p99 {pct(sdk['inside'], 0.99):.1f}")
    print(f"throughput, 1000 calls in flight (calls/s, median of {len(sdk['rates'])} rounds)")
    print(f"  C++ velmor_peer  {pct(peer['rates'], 0.5):10.0f}")
    print(f"  plain asyncio    {pct(bare['rates'], 0.5):10.0f}")
    print(f"  Python SDK       {pct(sdk['rates'], 0.5):10.0f}")
    print(f"  ratio {pct(sdk['rates'], 0.5) / pct(peer['rates'], 0.5):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
