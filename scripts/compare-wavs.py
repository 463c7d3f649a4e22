#!/usr/bin/env python3
"""Compares two folders of WAV renders sample by sample.

    compare-wavs.py REFERENCE_DIR CANDIDATE_DIR

For every .wav in REFERENCE_DIR the file of the same name in CANDIDATE_DIR is read (16/24/32-bit
PCM or 32-bit float, any channel count) and compared: identical bytes, or the largest absolute
sample difference and its level in dBFS (full scale 1.0). Exit status 1 when a file is missing or
differs in length or layout, 0 otherwise (a difference in samples is reported, not failed)."""

import array
import math
import os
import struct
import sys


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if code == 0xFFFE:
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, rate, bits)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError(path + " has no fmt or data chunk")
    code, channels, rate, bits = fmt
    if code == 3 and bits == 32:
        values = array.array("f")
        values.frombytes(samples)
        values = values.tolist()
    elif code == 1 and bits == 16:
        raw = array.array("h")
        raw.frombytes(samples)
        values = [v / 32768.0 for v in raw]
    elif code == 1 and bits == 24:
        values = [int.from_bytes(samples[i:i + 3], "little", signed=True) / 8388608.0
                  for i in range(0, len(samples) - 2, 3)]
    elif code == 1 and bits == 32:
        raw = array.array("i")
        raw.frombytes(samples)
        values = [v / 2147483648.0 for v in raw]
    else:
        raise ValueError(path + ": unsupported format %d/%d bits" % (code, bits))
    return fmt, samples, values


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    reference, candidate = sys.argv[1], sys.argv[2]
    failed = False
    names = sorted(n for n in os.listdir(reference) if n.endswith(".wav"))
    for name in names:
        other = os.path.join(candidate, name)
        if not os.path.exists(other):
            print("%-40s MISSING" % name)
            failed = True
            continue
        fmt_a, bytes_a, a = read_wav(os.path.join(reference, name))
        fmt_b, bytes_b, b = read_wav(other)
        if fmt_a != fmt_b or len(a) != len(b):
            print("%-40s LAYOUT DIFFERS %s %d / %s %d" % (name, fmt_a, len(a), fmt_b, len(b)))
            failed = True
            continue
        if bytes_a == bytes_b:
            print("%-40s bit-exact (%d samples)" % (name, len(a)))
            continue
        worst, where = 0.0, 0
        for i, (x, y) in enumerate(zip(a, b)):
            d = abs(x - y)
            if d > worst or math.isnan(d):
                worst, where = d, i
        level = 20.0 * math.log10(worst) if worst > 0.0 else -math.inf
        print("%-40s max difference %.3g (%.1f dBFS) at frame %d" % (name, worst, level, where // fmt_a[1]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
