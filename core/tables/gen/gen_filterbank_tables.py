#!/usr/bin/env python3
"""Writes the filter bank's tables from their definitions:

  window_tables.cpp     the rising halves of the windows (window_tables.h)
  transform_tables.cpp  the inverse MDCT's rotations and the complex transform's twiddles and
                        bit reversal (transform_tables.h)

both in core/tables. Everything is computed in double precision and rounded once to float; each
value is printed with the fewest digits that still read back as the same float.

  gen_filterbank_tables.py          write the tables
  gen_filterbank_tables.py --check  exit 1 if a committed table is not what it writes
"""
import math
import sys
from fractions import Fraction

sys.dont_write_bytecode = True  # no cache beside the generators
import emit  # noqa: E402  (this folder)

GENERATOR = "gen_filterbank_tables.py"


def cis(turns):
    """cos and sin of 2*pi*turns, reduced to an octant so that symmetric angles agree."""
    t = Fraction(turns) % 1
    quadrant = int(t * 4)
    r = t - Fraction(quadrant, 4)
    if r <= Fraction(1, 8):
        c, s = math.cos(2 * math.pi * float(r)), math.sin(2 * math.pi * float(r))
    else:
        q = Fraction(1, 4) - r
        c, s = math.sin(2 * math.pi * float(q)), math.cos(2 * math.pi * float(q))
    for _ in range(quadrant):
        c, s = -s, c
    return c, s


def bessel_i0(x):
    total, term, k = 1.0, 1.0, 0
    while True:
        k += 1
        term *= (x / (2 * k)) ** 2
        total += term
        if term < total * 1e-20:
            return total


def sine_rise(n):
    return [math.sin(math.pi * (i + 0.5) / n) for i in range(n // 2)]


def kbd_rise(n, alpha):
    quarter = n / 4
    kernel = [bessel_i0(math.pi * alpha * math.sqrt(max(0.0, 1 - ((p - quarter) / quarter) ** 2)))
              for p in range(n // 2 + 1)]
    total = math.fsum(kernel)
    return [math.sqrt(math.fsum(kernel[: i + 1]) / total) for i in range(n // 2)]


def imdct_twiddles(n):
    """exp(-i*2*pi*(j + 1/8)/n), j < n/4, as cos and sin."""
    pairs = [cis(Fraction(8 * j + 1, 8 * n)) for j in range(n // 4)]
    return [c for c, _ in pairs], [s for _, s in pairs]


def fft_twiddles(size):
    """Per pass of the complex transform (Dsp::fft): radix-4 passes combining blocks of
    l = 4, 16, ... (after the first, which needs none), then a radix-2 pass when size is
    not a power of 4. Radix-4: W^k, W^2k, W^3k (W = exp(-2*pi*i/(4*l))), real parts then
    imaginary ones, k < l. Radix-2: exp(-2*pi*i*k/(2*l))."""
    out = []
    l = 4
    while 4 * l <= size:
        for power in (1, 2, 3):
            pairs = [cis(Fraction(-power * k, 4 * l)) for k in range(l)]
            out += [c for c, _ in pairs] + [s for _, s in pairs]
        l *= 4
    if l < size:
        pairs = [cis(Fraction(-k, 2 * l)) for k in range(l)]
        out += [c for c, _ in pairs] + [s for _, s in pairs]
    return out


def bit_reverse(size):
    bits = size.bit_length() - 1
    return [int(format(i, "0%db" % bits)[::-1], 2) for i in range(size)]


def floats(name, values):
    return emit.array("const float %s[%d]" % (name, len(values)),
                      [emit.float_literal(v) for v in values])


def render_windows():
    out = emit.banner(GENERATOR, "window_tables.h")
    out += floats("kWindowSineLong", sine_rise(2048))
    out += floats("kWindowKbdLong", kbd_rise(2048, 4))
    out += floats("kWindowSineShort", sine_rise(256))
    out += floats("kWindowKbdShort", kbd_rise(256, 6))
    # The rising half of LONG_STOP_SEQUENCE (the falling one of LONG_START read backwards):
    # zeros, the short window's rise, ones.
    for tag, rise in (("Sine", sine_rise(256)), ("Kbd", kbd_rise(256, 6))):
        out += floats("kWindow%sLongStop" % tag, [0.0] * 448 + rise + [1.0] * 448)
    return out


def render_transform():
    out = emit.banner(GENERATOR, "transform_tables.h")
    for n, tag in ((2048, "Long"), (256, "Short")):
        cos, sin = imdct_twiddles(n)
        scale = 2.0 / n  # a power of two: the scaled values stay exact
        out += floats("kImdct%sPreCos" % tag, [c * scale for c in cos])
        out += floats("kImdct%sPreSin" % tag, [s * scale for s in sin])
        out += floats("kImdct%sPostCos" % tag, cos)
        out += floats("kImdct%sPostSin" % tag, sin)
    out += floats("kFft512Twiddle", fft_twiddles(512))
    out += floats("kFft64Twiddle", fft_twiddles(64))
    for size in (512, 64):
        out += emit.array("const uint16_t kBitReverse%d[%d]" % (size, size),
                          [str(v) for v in bit_reverse(size)])
    return out


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        print("usage: %s [--check]" % GENERATOR, file=sys.stderr)
        return 2
    outputs = {"window_tables.cpp": render_windows(), "transform_tables.cpp": render_transform()}
    return emit.write_or_check(GENERATOR, {k: "\n".join(v) for k, v in outputs.items()}, check)


if __name__ == "__main__":
    sys.exit(main())
