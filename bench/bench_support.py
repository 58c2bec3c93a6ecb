"""What the benchmarks share: interleaved timing rounds and the peak memory of
one run of a case, measured in a fresh interpreter.

A benchmark script that uses peak_memory_mib answers `SCRIPT --peak COUNT NAME`
by calling peak_child with a function that makes its cases."""

import gc
import statistics
import subprocess
import sys
import time


def median_times(cases, runs):
    """Median wall time of each case over `runs` rounds; the rounds interleave
    the cases so that a busy moment of the machine does not fall on one case only."""
    times = {key: [] for key in cases}
    for _ in range(runs):
        for key, fn in cases.items():
            gc.collect()
            t0 = time.perf_counter()
            fn()
            times[key].append(time.perf_counter() - t0)
    return {key: statistics.median(values) for key, values in times.items()}


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field + " not found")


def peak_child(fn):
    """Prints the growth of the peak resident set size (KiB) during fn()."""
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak resident set size to the current one
    before = status_kib("VmRSS")
    fn()
    print(status_kib("VmHWM") - before)


def peak_memory_mib(script, count, name):
    """Growth of the peak resident set size during one run of a case, measured
    in a fresh interpreter that holds nothing else of the benchmark."""
    out = subprocess.run(
        [sys.executable, script, "--peak", str(count), name], check=True, capture_output=True, text=True
    ).stdout
    return int(out.split()[-1]) / 1024


def timed_child(fn, warm=None):
    """Prints the wall time of fn() (seconds) and the growth of the peak
    resident set size during it (KiB): one run in a fresh interpreter, its
    memory cold. warm(), called first, runs the same code on a small input,
    so that what a first call does once (imports, loaded dictionaries,
    compiled patterns) is not counted and its few small buffers are all it
    leaves to the allocator."""
    if warm is not None:
        warm()
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = status_kib("VmRSS")
    t0 = time.perf_counter()
    fn()
    seconds = time.perf_counter() - t0
    print(seconds, status_kib("VmHWM") - before)


def cold_runs(script, args, names, runs):
    """Median wall time (s) and largest peak memory growth (MiB) of each case
    over `runs` rounds, every run in a fresh interpreter (`SCRIPT --run *args
    NAME` answering with timed_child). Every size is measured alike: no run
    finds the memory a run before it left to the allocator, whatever the size
    of its buffers; the rounds interleave the cases."""
    times = {name: [] for name in names}
    peaks = dict.fromkeys(names, 0.0)
    for _ in range(runs):
        for name in names:
            out = subprocess.run(
                [sys.executable, script, "--run", *map(str, args), name], check=True, capture_output=True, text=True
            ).stdout.split()
            times[name].append(float(out[-2]))
            peaks[name] = max(peaks[name], int(out[-1]) / 1024)
    return {name: statistics.median(values) for name, values in times.items()}, peaks
