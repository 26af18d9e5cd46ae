#!/usr/bin/python3
"""The classifier's work done the usual scientific-Python way, for comparison.

Runs the same steps as the C++ classifier on the same 60000-sample input (two
620 Hz bursts, as float samples): slice 5000..24999, scipy's recursive filter
(lfilter) with the same coefficient table, magnitude, two Hann smoothings with
mirrored ends through FFT convolution, extremes, wiggle merging and the rules.
FFT convolution and lfilter do not round like the direct sums, so the envelope
is close but not exact; the script reports the positions it finds next to the
exact ones and, with --bench, times the C++ library on the same machine.

Not part of the test suite. Needs Debian's python3-numpy and python3-scipy:
    /usr/bin/python3 bench/yesno/compare_scipy.py [--bench build/bench/yesno/yesno_bench]
"""
import argparse
import json
import statistics
import subprocess
import timeit

import numpy as np
import scipy
import scipy.signal as sig

B = np.array([1.6922123500743168e-09, 0.0, -8.461061750371584e-09, 0.0,
              1.6922123500743168e-08, 0.0, -1.6922123500743168e-08, 0.0,
              8.461061750371584e-09, 0.0, -1.6922123500743168e-09])
A = np.array([1.0, -9.84713366224709, 43.6724437019545, -114.87772420104618,
              198.4756877041863, -235.33986576673024, 193.95214872889505,
              -109.70096369397987, 40.75393724167557, -8.979652956062198,
              0.891122903378243])

# What the exact arithmetic gives for this input through the float overload.
EXACT = {"maxima": [5459, 14273], "minima": [10701], "answer": "ANO"}


def two_bursts(n=60000):
    t = np.arange(n) / 44100.0
    s = np.zeros(n)
    for t0, t1 in ((0.15, 0.27), (0.35, 0.47)):
        m = (t >= t0) & (t <= t1)
        tt = t[m] - t0
        s[m] = 0.5 * (0.5 - 0.5 * np.cos(2 * np.pi * tt / (t1 - t0))) * np.sin(2 * np.pi * 620 * tt)
    return s.astype(np.float32)


def smooth(x, window_len, weights, convolve):
    p = np.concatenate((x[window_len - 1:0:-1], x, x[-2:-window_len - 1:-1]))
    return convolve(p, weights)


def fft_valid(p, w):
    return sig.fftconvolve(p, w, mode="valid")


def direct_valid(p, w):
    # numpy's direct convolution (its own summation order); w is symmetric.
    return np.convolve(p, w, mode="valid")


def classify(signal, convolve=fft_valid):
    x = signal[5000:25000].astype(np.float64)
    y = np.abs(sig.lfilter(B, A, x))
    window_len = len(y) // 10 if len(y) < 1001 else 1001
    w = np.hanning(window_len)
    w = w / w.sum()
    e = smooth(smooth(y, window_len, w, convolve), window_len, w, convolve)
    mid = e[1:-1]
    maxima = np.nonzero((e[:-2] < mid) & (mid > e[2:]))[0] + 1
    minima = np.nonzero(~((e[:-2] < mid) & (mid > e[2:])) & (e[:-2] > mid) & (mid < e[2:]))[0] + 1
    lo, hi = e.min(), e.max()
    thr = lo + (hi - lo) * 0.125
    points = sorted([(int(i), False) for i in minima] + [(int(i), True) for i in maxima])
    kept, i = [], 0
    while i < len(points) - 2:
        a = points[i]
        s0, s1, s2 = e[points[i][0]], e[points[i + 1][0]], e[points[i + 2][0]]
        if abs(s0 - s1) < thr and abs(s1 - s2) < thr:
            if not a[1] and s0 != s2:
                a = points[i + 2]
            i += 2
        kept.append(a)
        i += 1
    kept += points[i:]
    kmax = [p for p, is_max in kept if is_max]
    kmin = [p for p, is_max in kept if not is_max]
    t1 = lo + (hi - lo) * 0.3333333333333333
    half = lo + (hi - lo) * 0.5
    answer = "NE"
    for m in kmax:
        if e[m] > t1:
            n = next((v for v in kmin if v > m), None)
            if n is None or e[n] > half:
                continue
            k = next((v for v in kmax if v > n), None)
            if k is not None and not e[k] < half:
                answer = "ANO"
                break
    # The extremes the answer rests on: peaks above the first-peak level and
    # valleys at or below the half level between them (FFT rounding noise adds
    # tiny wiggles in the silent stretches, which the merging keeps apart).
    big = [m for m in kmax if e[m] > t1]
    deep = [v for v in kmin if big and big[0] < v < big[-1] and e[v] <= half]
    return answer, big, deep, len(kmax) + len(kmin)


def per_call_ms(fn, repeat=7, number=50):
    """Median and fastest of `repeat` timings, each the mean of `number` calls."""
    times = sorted(t / number * 1e3 for t in timeit.repeat(fn, repeat=repeat, number=number))
    return statistics.median(times), times[0]


def cpp_ms(bench, name, warmup=0.3):
    """Median and fastest of 7 repetitions of a benchmark, taken the same way as
    the Python timings: each repetition is the mean of many calls. None when the
    program has no such benchmark (an older build). The benchmarks that pause
    before each call get no warm-up: it counts only the calls' own time, so it
    would take minutes of pauses."""
    out = subprocess.run([bench, f"--benchmark_filter=^{name}(/real_time)?$", "--benchmark_repetitions=7",
                          f"--benchmark_min_warmup_time={warmup}",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True)
    if not out.stdout.strip():
        return None
    times = []
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            if b.get("error_occurred"):
                raise RuntimeError(f"{name}: {b.get('error_message')}")
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
            times.append(b["real_time"] * scale)
    if not times:
        return None
    times.sort()
    return statistics.median(times), times[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bench", help="path of the built yesno_bench program, to time the C++ side")
    args = ap.parse_args()

    s = two_bursts()
    print(f"numpy {np.__version__}, scipy {scipy.__version__}")
    print(f"exact (C++, float samples): {EXACT['answer']}, peaks {EXACT['maxima']}, "
          f"valley {EXACT['minima']}")
    for name, conv in (("fftconvolve", fft_valid), ("np.convolve", direct_valid)):
        answer, big, deep, kept = classify(s, conv)
        med, best = per_call_ms(lambda: classify(s, conv), number=20 if conv is fft_valid else 2)
        print(f"python {name:12s}: {answer}, peaks {big}, valley {deep} ({kept} kept extremes), "
              f"{med:.3f} ms per call (fastest {best:.3f})")
        if name == "fftconvolve":
            py = (med, best)
    if args.bench:
        # Medians and fastest runs on both sides, 7 timings each: a ratio of a
        # fastest run to a median would flatter one side on a busy machine.
        threaded = cpp_ms(args.bench, "BM_Classify")
        kept = cpp_ms(args.bench, "BM_ClassifyKeptCrew")
        ahead = cpp_ms(args.bench, "BM_ClassifyKeptCrewWokenAhead/iterations:30", warmup=0)
        idle = cpp_ms(args.bench, "BM_ClassifyKeptCrewAfterIdle/iterations:30", warmup=0)
        one = cpp_ms(args.bench, "BM_ClassifyThreads/1")
        plain = cpp_ms(args.bench, "BM_ClassifyWithKernel/scalar")
        if not (threaded and one and plain):
            raise RuntimeError(f"{args.bench} lacks BM_Classify, BM_ClassifyThreads/1 or BM_ClassifyWithKernel/scalar")
        print(f"C++ Classify (fastest kernel, default threads): {threaded[0]:.3f} ms (fastest {threaded[1]:.3f}); "
              f"on one thread {one[0]:.3f} ms (fastest {one[1]:.3f}); plain scalar loop {plain[0]:.3f} ms "
              f"({plain[0] / one[0]:.1f}x on one thread, {plain[0] / threaded[0]:.1f}x threaded)")
        if kept:
            print(f"C++ Classify on a crew kept from call to call: {kept[0]:.3f} ms (fastest {kept[1]:.3f})")
        if ahead and idle:
            # The voice module's calls: one per utterance, its crew woken a frame
            # ahead of the stop; and the first call after a pause with nobody
            # waking the helpers ahead (they wake in the call).
            print(f"C++ Classify on a kept crew as the voice module calls it (woken a frame ahead): "
                  f"{ahead[0]:.3f} ms (fastest {ahead[1]:.3f}); after a pause, not woken ahead: "
                  f"{idle[0]:.3f} ms (fastest {idle[1]:.3f})")
        print(f"python fftconvolve / C++ Classify = {py[0] / threaded[0]:.2f} threaded, "
              f"{py[0] / one[0]:.2f} on one thread (medians); "
              f"{py[1] / threaded[1]:.2f} threaded, {py[1] / one[1]:.2f} on one thread (fastest runs)"
              + (f"; {py[0] / kept[0]:.2f} on a kept crew (medians), {py[1] / kept[1]:.2f} (fastest runs)"
                 if kept else ""))
        if ahead and idle:
            print(f"python fftconvolve / C++ Classify on the voice module's kept crew = "
                  f"{py[0] / ahead[0]:.2f} woken a frame ahead, {py[0] / idle[0]:.2f} after a pause "
                  f"not woken ahead (medians); {py[1] / ahead[1]:.2f}, {py[1] / idle[1]:.2f} (fastest runs)")


if __name__ == "__main__":
    main()
