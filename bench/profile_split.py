#!/usr/bin/env python3
"""Splits a perf recording of the running program into its parts.

    PERF_OUT=/tmp/speko bench/program_load.sh build/default/shell/speko 20
    bench/profile_split.py /tmp/speko.fastest.data build/default/shell/speko

Each sample goes to the first part, in the order of PARTS, whose function
appears anywhere in its call chain (inlined functions included, resolved with
addr2line from the program's debug information); samples whose innermost
library is the C mathematics library count as that part's own line (its
sines and cosines, the plot's logarithms).
Prints one Markdown table row per part, the largest first.
"""
import collections
import re
import subprocess
import sys

# (part, functions that mark it): the first match wins.
PARTS = [
    ("test signal", ["GenerateTestSignal", "Periodic<"]),
    ("FFT: reordering", ["BitReverse"]),
    ("FFT", ["Fft(", "FftVector"]),
    ("window, magnitudes", ["ApplyWindow", "WindowVector", "ComputeMagnitudes", "MagnitudesVector"]),
    ("spectrum lines (calls)", ["DrawSpectrum"]),
    ("axes text", ["GpiCharStringAt", "drawText"]),
    ("axes lines (calls)", ["DrawAxes"]),
    ("kept drawing written into the image (clearing and lines)", ["FlushLines", "BringUp"]),
    ("clearing the client image", ["WinFillRect", "QImage::fill"]),
    ("copy of the image to the screen", ["QRasterPaintEngine::drawImage", "paintAndFlush"]),
]
MATHS = "libm.so"


def samples(data):
    """Call chains, innermost frame first: lists of (address, symbol, dso)."""
    out = subprocess.run(["perf", "script", "-i", data, "-F", "ip,sym,dso"],
                         capture_output=True, text=True, check=True).stdout
    chain = []
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+)\s+(.*?)\s+\((.*)\)\s*$", line)
        if m:
            chain.append((int(m.group(1), 16), m.group(2), m.group(3)))
        elif not line.strip() and chain:
            yield chain
            chain = []
    if chain:
        yield chain


def resolve(binary, addresses):
    """Function names at each address of the program, inlined ones included."""
    names = {}
    if not addresses:
        return names
    out = subprocess.run(["addr2line", "-a", "-f", "-C", "-i", "-e", binary] + [hex(a) for a in addresses],
                         capture_output=True, text=True, check=True).stdout
    at = None
    for line in out.splitlines():
        if re.fullmatch(r"0x[0-9a-f]+", line):
            at = int(line, 16)
            names[at] = []
        elif at is not None and not line.startswith("/") and not line.startswith("??:"):
            names[at].append(line)
    return {a: " < ".join(v) for a, v in names.items()}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data, binary = sys.argv[1], sys.argv[2]
    program = binary.rsplit("/", 1)[-1]
    chains = list(samples(data))
    ours = sorted({a for c in chains for a, _, dso in c if dso.endswith("/" + program)})
    names = resolve(binary, ours)
    parts = collections.Counter()
    for chain in chains:
        frames = [names.get(a, sym) if dso.endswith("/" + program) else sym for a, sym, dso in chain]
        libraries = [dso for _, _, dso in chain if dso != "inlined"]
        innermost = libraries[0] if libraries else ""
        part = None
        for name, marks in PARTS:
            if any(mark in f for mark in marks for f in frames):
                part = name
                break
        if part is None:
            part = "kernel: system calls, scheduling" if "kernel" in innermost else \
                "Qt event processing, hand-off, paint handler, other"
        elif MATHS in innermost:
            part += ": maths library"
        parts[part] += 1
    total = sum(parts.values())
    print(f"| part ({total} samples) | share |")
    print("|---|---|")
    for name, count in parts.most_common():
        print(f"| {name} | {100 * count / total:.1f} % |")


if __name__ == "__main__":
    main()
