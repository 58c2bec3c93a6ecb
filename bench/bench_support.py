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
