#!/usr/bin/python3
"""The yardstick for speko-analyse: the same frames through numpy/scipy in a
pool of processes, one per core. Each frame of N samples (hop N) is weighted
with the periodic Hamming window, transformed (scipy.fft.rfft), reduced to
magnitudes normalised to the frame's largest line and written as the same
CSV rows as speko-analyse --all (frame, frame level, bin, frequency,
magnitude, level in dB) to OUT.

    bench/numpy_pool.py IN.wav N OUT [JOBS]
"""
import multiprocessing
import os
import sys

import numpy as np
import scipy.fft
import scipy.io.wavfile

N = 8192
RATE = 44100
SAMPLES = None


def init(path, n):
    global SAMPLES, N, RATE
    RATE, data = scipy.io.wavfile.read(path, mmap=True)
    SAMPLES = data
    N = n


def block(frames):
    i = np.arange(N)
    window = 0.54 - 0.46 * np.cos(2 * np.pi * i / N)
    bins = np.arange(N // 2)
    freq = bins * RATE / N
    out = []
    for k in frames:
        x = SAMPLES[k * N:(k + 1) * N].astype(np.float64) * window
        mag = np.abs(scipy.fft.rfft(x)[: N // 2])
        peak = mag.max()
        level = 20 * np.log10(peak / (32767 * N * 0.54 / 2)) if peak > 0 else -np.inf
        norm = (mag / peak if peak > 0 else mag).astype(np.float32)
        with np.errstate(divide="ignore"):
            db = 20 * np.log10(norm)
        head = f"{k},{level!r},"
        out.append("".join(f"{head}{b},{f!r},{m!r},{d!r}\n" for b, f, m, d in
                           zip(bins.tolist(), freq.tolist(), norm.tolist(), db.tolist())))
    return "".join(out)


def main():
    path, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else os.cpu_count()
    rate, data = scipy.io.wavfile.read(path, mmap=True)
    frames = len(data) // n
    chunks = [range(a, min(a + 64, frames)) for a in range(0, frames, 64)]
    with open(out, "w") as f, multiprocessing.Pool(jobs, init, (path, n)) as pool:
        f.write(f"# N={n}, Fa={rate} Hz, window=hamming\nframe,frame_level_dbfs,bin,frequency_hz,magnitude,level_db\n")
        for text in pool.imap(block, chunks):
            f.write(text)


if __name__ == "__main__":
    main()
