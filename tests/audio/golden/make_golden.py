#!/usr/bin/env python3
"""Writes the golden voice files of tests/audio/golden/ from a short fixed clip.

An implementation of the voice formats of its own, written from the format
description and sharing no code with the program: the peak filter at the
program's encoder gain, the seven encoders, and their 10-byte header. The
C++ tests compare the program's voice files (and the voices in a ROM) with
these files; run this script again only when the format itself changes.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# 22 samples at 4688 Hz: loud values that the gain clips, a run of five
# exact zeros (a PCM10 silence segment), +-1 and small values.
CLIP = [1000, 3000, -2000, 20000, -20000, 5, -5, 0, 0, 0, 0, 0,
        1, 7000, -7000, 12345, -12345, 64, -64, 300, 0, 16]
RATE = 4688
GAIN = struct.unpack('<f', struct.pack('<f', 1.2))[0]  # the gain setting, a single


def wav(samples, rate):
    data = b''.join(struct.pack('<h', s) for s in samples)
    fmt = struct.pack('<HHIIHH', 1, 1, rate, rate * 2, 2, 16)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body


def peak_filter(samples, target, max_gain=1.7):
    xs = [s / 32768.0 for s in samples]
    peak = max(abs(x) for x in xs)
    gain = 1.0 if peak == 0.0 else target / peak
    gain = min(gain, max_gain)
    out = []
    for x in xs:
        y = (x * gain) * 32768.0
        y = min(max(y, -32767.0), 32767.0)
        out.append(int(y))  # truncation toward zero
    return out


def header(kind, samples, rate):
    return struct.pack('<BBIHH', 0, kind, len(samples), rate >> 1, (samples[0] & 0xFFFF) ^ 0x8000)


def step_table(s0, shift):
    r = 1.0 + s0 / float(1 << shift)
    v, t = float(s0), []
    while True:
        v *= r
        f = math.floor(v)
        if f >= 32768:
            return t
        t.append(int(f))


IMA = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80,
       88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598,
       658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,
       3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289,
       16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767]


def adpcm_codes(samples, n_bits, table):
    m = n_bits - 1
    sign = 1 << m
    index_table = [-1] * (sign // 2) + [2 * (i + 1) for i in range(sign // 2)]
    pred, idx = samples[0], 0
    codes = []
    for x in samples[1:]:
        step = table[idx]
        d = x - pred
        c = 0
        if d < 0:
            c, d = sign, -d
        for j in range(m - 1):
            if d >= step >> j:
                c |= 1 << (m - 1 - j)
                d -= step >> j
        if d >= step >> (m - 1):
            c |= 1
        # the decoder's step, which the encoder follows
        diff = step >> m
        for j in range(m):
            if c & (1 << (m - 1 - j)):
                diff += step >> j
        if c & sign:
            diff = -diff
        pred = min(max(pred + diff, -32768), 32767)
        idx = min(max(idx + index_table[c & (sign - 1)], 0), len(table) - 1)
        codes.append(c)
    return codes


def pad(codes, group):
    codes = list(codes)
    while codes and len(codes) % group:
        codes.append(codes[-1])
    return codes


def ad4(s):
    c = adpcm_codes(s, 4, IMA)
    body = bytearray()
    for i in range(0, len(c) - 1, 2):
        body.append((c[i] & 15) | (c[i + 1] & 15) << 4)
    if len(c) % 2:
        body.append(c[-1] & 15)
    return header(0x04, s, RATE) + bytes(body)


def ad5(s):
    c = pad(adpcm_codes(s, 5, step_table(15, 8)), 8)
    body = bytearray()
    for g in range(0, len(c), 8):
        k = c[g:g + 8]
        body.append(sum((k[i] & 1) << (7 - i) for i in range(8)))
        for i in range(0, 8, 2):
            body.append(((k[i] >> 1) & 15) | ((k[i + 1] >> 1) & 15) << 4)
    return header(0x0D, s, RATE) + bytes(body)


def ad6(s):
    c = pad(adpcm_codes(s, 6, step_table(31, 10)), 4)
    body = bytearray()
    for g in range(0, len(c), 4):
        k = c[g:g + 4]
        body.append(sum((k[i] & 3) << (6 - 2 * i) for i in range(4)))
        body.append(((k[0] >> 2) & 15) | ((k[1] >> 2) & 15) << 4)
        body.append(((k[2] >> 2) & 15) | ((k[3] >> 2) & 15) << 4)
    return header(0x0E, s, RATE) + bytes(body)


def ad8(s):
    c = adpcm_codes(s, 8, step_table(127, 14))
    return header(0x0F, s, RATE) + bytes(x & 0xFF for x in c)


def pcm8(s):
    return header(0x08, s, RATE) + bytes(((x & 0xFFFF) >> 8) ^ 0x80 for x in s[1:])


def pcm12(s):
    v = pad([((x & 0xFFFF) ^ 0x8000) >> 4 for x in s[1:]], 2)
    body = bytearray()
    for i in range(0, len(v), 2):
        a, b = v[i], v[i + 1]
        body += bytes([((a & 15) << 4) | (b & 15), a >> 4, b >> 4])
    return header(0x0C, s, RATE) + bytes(body)


def pcm10(s):
    enc = s[1:]
    v = [((x & 0xFFFF) ^ 0x8000) >> 6 for x in enc]
    n = len(enc)
    runs, i = [], 0
    while i < n:
        if enc[i] == 0:
            j = i
            while j < n and enc[j] == 0:
                j += 1
            if j - i >= 4:
                runs.append((i, j))
            i = j
        else:
            i += 1
    segs, p = [], 0

    def cut(a, b, most, silent):
        while a < b:
            ln = min(most, b - a)
            segs.append((a, ln, silent))
            a += ln

    for a, b in runs:
        cut(p, a, 252, False)
        cut(a, b, 254, True)
        p = b
    cut(p, n, 252, False)
    body = bytearray()
    for start, ln, silent in segs:
        if silent:
            body += bytes([0xFF, ln])
            continue
        body.append(ln)
        for g in range(0, ln, 4):
            m = min(4, ln - g)
            vals = v[start + g:start + g + m]
            low = 0
            for k in range(4):
                # a short last group's spare bits: the following sample's
                # low bits (0 after the clip's end)
                at = start + g + k
                bits = v[at] & 3 if at < n else 0
                low |= bits << (6 - 2 * k)
            body.append(low)
            body += bytes((x >> 2) & 0xFF for x in vals)
    body.append(0)
    return header(0x0A, s, RATE) + bytes(body)


def main():
    filtered = peak_filter(CLIP, GAIN)
    with open(os.path.join(HERE, 'clip.wav'), 'wb') as f:
        f.write(wav(CLIP, RATE))
    for ext, fn in (('ad4', ad4), ('ad5', ad5), ('ad6', ad6), ('ad8', ad8),
                    ('pcm8', pcm8), ('pcm10', pcm10), ('pcm12', pcm12)):
        with open(os.path.join(HERE, 'clip.' + ext), 'wb') as f:
            f.write(fn(filtered))


if __name__ == '__main__':
    main()
