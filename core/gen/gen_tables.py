#!/usr/bin/env python3
"""Writes core/tables.cpp: band layouts, x^(4/3) and the Huffman codebooks.

The numbers come from huffman.json and swb.json (--data DIR). The layout of
the lookup entries is described in core/tables.h; keep the two in step.

  gen_tables.py [--data DIR]          write core/tables.cpp
  gen_tables.py [--data DIR] --check  exit 1 if core/tables.cpp is stale
"""

import argparse
import difflib
import json
import os
import struct
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_DATA = os.path.join(REPO, "..", "shared", "aac-tables")
OUTPUT = os.path.join(REPO, "core", "tables.cpp")

# What the decoder in huffman.cpp hard-codes about each spectral book:
# book -> (dimension, signed, base). Book 11 escapes on magnitude 16.
SPECTRAL = {
    1: (4, True, 3), 2: (4, True, 3), 3: (4, False, 3), 4: (4, False, 3),
    5: (2, True, 9), 6: (2, True, 9), 7: (2, False, 8), 8: (2, False, 8),
    9: (2, False, 13), 10: (2, False, 13), 11: (2, False, 17),
}
ESCAPE_BOOK, ESCAPE_VALUE = 11, 16
SCALEFACTOR_ENTRIES, SCALEFACTOR_ZERO = 121, 60

# First-level index width per book (0 = scalefactor). Wider for the books
# whose codewords are mostly longer than 9 bits, so most take one lookup.
FIRST_BITS = {0: 9, 1: 9, 2: 9, 3: 9, 4: 9, 5: 9, 6: 9, 7: 9, 8: 9, 9: 10, 10: 10, 11: 10}

# Entry fields (see tables.h).
LINK = 0x8000
LEN_BITS = 4
MAX_OFFSET = (1 << 11) - 1
MAX_CODE_BITS = {0: 19}  # longest codeword the decoder's 32-bit window allows
SPECTRAL_MAX_CODE_BITS = 28  # 28 + 4 sign bits fit one peek

POW43_SIZE = 8208  # 8191 (largest escape) + 15 (largest pulse), rounded up to 16
NUM_RATES = 13  # index 12 (7350 Hz) shares the 8 kHz layout
LONG_SLOTS, SHORT_SLOTS = 52, 16
LONG_BAND_COUNTS = [41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40]
SHORT_BAND_COUNTS = [12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15]


class DataError(Exception):
    pass


def need(cond, what):
    if not cond:
        raise DataError(what)


def load(data_dir):
    with open(os.path.join(data_dir, "huffman.json")) as f:
        huff = json.load(f)
    with open(os.path.join(data_dir, "swb.json")) as f:
        swb = json.load(f)
    return huff, swb


def check_codes(name, codes, bits, entries, max_bits):
    need(len(codes) == entries and len(bits) == entries,
         "%s: %d codes, %d lengths, want %d" % (name, len(codes), len(bits), entries))
    for i, (c, n) in enumerate(zip(codes, bits)):
        need(isinstance(c, int) and isinstance(n, int), "%s[%d]: not integers" % (name, i))
        need(1 <= n <= max_bits, "%s[%d]: length %d outside 1..%d" % (name, i, n, max_bits))
        need(0 <= c < (1 << n), "%s[%d]: code %d does not fit %d bits" % (name, i, c, n))


def symbol_bits(book, index):
    """The symbol field of a leaf: unpacked values, first value lowest."""
    if book == 0:
        return index
    dim, signed, base = SPECTRAL[book]
    width = 2 if dim == 4 else 5
    digits = []
    for _ in range(dim):
        digits.append(index % base)
        index //= base
    digits.reverse()  # bitstream order: first value is the most significant digit
    field = 0
    for k, d in enumerate(digits):  # signed books keep value + offset, i.e. the digit
        need(d < (1 << width), "book %d: digit %d too wide" % (book, d))
        field |= d << (width * k)
    if dim == 4 and not signed:
        field |= sum(1 for d in digits if d) << (width * dim)  # the sign bits, see sign_bits
    return field


def sign_bits(book, index):
    """The sign bits after a codeword of an unsigned book: one per non-zero value."""
    if book == 0 or SPECTRAL[book][1]:
        return 0
    dim, signed, base = SPECTRAL[book]
    return sum(1 for _ in range(dim) if (index // base ** _) % base)


def build_lookup(book, codes, bits):
    """Two-level table: first FIRST_BITS[book] bits, then one sub-table per
    longer prefix, as wide as its longest codeword needs."""
    k = FIRST_BITS[book]
    name = book_name(book)
    table = [None] * (1 << k)
    widths = {}
    for c, n in zip(codes, bits):
        if n > k:
            p = c >> (n - k)
            widths[p] = max(widths.get(p, 0), n - k)
    starts = {}
    for p in sorted(widths):
        w = widths[p]
        need(w < (1 << LEN_BITS), "%s: sub-table of %d bits" % (name, w))
        need(len(table) + (1 << w) - 1 <= MAX_OFFSET, "%s: too large for 11-bit offsets" % name)
        starts[p] = len(table)
        table[p] = LINK | (starts[p] << LEN_BITS) | w
        table += [None] * (1 << w)
    symbol_limit = 1 << (15 - LEN_BITS)
    for i, (c, n) in enumerate(zip(codes, bits)):
        sym = symbol_bits(book, i)
        need(sym < symbol_limit, "%s[%d]: symbol field too wide" % (name, i))
        # The length a leaf gives includes the codeword's sign bits: the decoder moves past
        # both at once, without waiting to count the signs.
        signs = sign_bits(book, i)
        if n <= k:
            lo = c << (k - n)
            slots = range(lo, lo + (1 << (k - n)))
            need(n + signs < (1 << LEN_BITS), "%s[%d]: length with signs too wide" % (name, i))
            entry = (sym << LEN_BITS) | (n + signs)
        else:
            p = c >> (n - k)
            w = widths[p]
            rest = c & ((1 << (n - k)) - 1)
            lo = starts[p] + (rest << (w - (n - k)))
            slots = range(lo, lo + (1 << (w - (n - k))))
            need(n - k + signs < (1 << LEN_BITS), "%s[%d]: length with signs too wide" % (name, i))
            entry = (sym << LEN_BITS) | (n - k + signs)
        for s in slots:
            need(table[s] is None, "%s: codeword %d overlaps another (not prefix-free)"
                 % (name, i))
            table[s] = entry
    holes = sum(1 for e in table if e is None)
    need(holes == 0, "%s: %d bit patterns decode to nothing (incomplete code)" % (name, holes))
    return k, table


def spectral_book(huff, book):
    spectral = huff.get("spectral", {})
    need(str(book) in spectral, "spectral book %d missing" % book)
    b = spectral[str(book)]
    dim, signed, base = SPECTRAL[book]
    need(b.get("dimension") == dim, "book %d: dimension %r, want %d" % (book, b.get("dimension"), dim))
    need(b.get("signed") == signed, "book %d: signed %r, want %r" % (book, b.get("signed"), signed))
    need(b.get("base") == base, "book %d: base %r, want %d" % (book, b.get("base"), base))
    need(b.get("entries") == base ** dim, "book %d: entries %r" % (book, b.get("entries")))
    offset = (base - 1) // 2 if signed else 0
    need(b.get("value_offset") == offset, "book %d: value_offset %r" % (book, b.get("value_offset")))
    need(b.get("lav") == (offset if signed else base - 1), "book %d: lav %r" % (book, b.get("lav")))
    if book == ESCAPE_BOOK:
        need(b.get("escape_value") == ESCAPE_VALUE, "book %d: escape_value" % book)
    check_codes("book %d" % book, b["codes"], b["bits"], base ** dim, SPECTRAL_MAX_CODE_BITS)
    return b["codes"], b["bits"]


def band_tables(swb):
    rows = []
    for sfi in range(NUM_RATES - 1):
        need(str(sfi) in swb, "swb: index %d missing" % sfi)
        e = swb[str(sfi)]
        row = {"rate": e["sample_rate"]}
        for kind, total, slots, counts in (("long", 1024, LONG_SLOTS, LONG_BAND_COUNTS),
                                           ("short", 128, SHORT_SLOTS, SHORT_BAND_COUNTS)):
            off = e["swb_offset_" + kind]
            num = e["num_swb_" + kind]
            what = "swb %d %s" % (sfi, kind)
            need(num == counts[sfi], "%s: %d bands, want %d" % (what, num, counts[sfi]))
            need(len(off) == num + 1 and num + 1 <= slots, "%s: %d offsets" % (what, len(off)))
            need(off[0] == 0 and off[-1] == total, "%s: not 0..%d" % (what, total))
            for a, b in zip(off, off[1:]):
                need(b > a and (b - a) % 4 == 0, "%s: band %d..%d" % (what, a, b))
            tns = e["tns_max_bands_" + kind]
            need(0 < tns <= num, "%s: tns max bands %d" % (what, tns))
            row[kind] = off + [0] * (slots - len(off))
            row["num_" + kind] = num
            row["tns_" + kind] = tns
        rows.append(row)
    rows.append(dict(rows[-1], rate=7350))
    return rows


def float_literal(x):
    """Shortest decimal that reads back as the float32 nearest to x."""
    f = struct.unpack("<f", struct.pack("<f", x))[0]
    for p in range(1, 10):
        s = "%.*g" % (p, f)
        if struct.unpack("<f", struct.pack("<f", float(s)))[0] == f:
            break
    if "." not in s and "e" not in s:
        s += ".0"
    return s + "f"


def wrap(items, indent="    ", width=100):
    lines, line = [], indent
    for it in items:
        piece = it + ","
        if len(line) + len(piece) + 1 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += piece + " "
    if line.strip():
        lines.append(line.rstrip())
    return lines


def book_name(book):
    return "book %d" % book if book else "scalefactor book"


def render(huff, swb):
    # Every array carries its real length, so a header that disagrees fails to compile.
    out = [
        "/* Generated by core/gen/gen_tables.py from huffman.json and swb.json. Do not edit:",
        "   change the generator or the data and run it again. */",
        "// clang-format off",
        '#include "tables.h"',
        "",
    ]

    out.append("const BandTable kBandTables[%d] = {" % NUM_RATES)
    for row in band_tables(swb):
        out.append("    /* %d Hz */" % row["rate"])
        out.append("    {{")
        out += wrap([str(v) for v in row["long"]], "        ")
        out.append("     }, {")
        out += wrap([str(v) for v in row["short"]], "        ")
        out.append("     }, %d, %d, %d, %d}," % (row["num_long"], row["num_short"],
                                                row["tns_long"], row["tns_short"]))
    out += ["};", ""]

    sf = huff.get("scalefactor", {})
    need(sf.get("entries") == SCALEFACTOR_ENTRIES, "scalefactor: entries %r" % sf.get("entries"))
    need(sf.get("index_offset") == -SCALEFACTOR_ZERO, "scalefactor: index_offset")
    check_codes("scalefactor book", sf["codes"], sf["bits"], SCALEFACTOR_ENTRIES, MAX_CODE_BITS[0])
    books = [(sf["codes"], sf["bits"])] + [spectral_book(huff, b) for b in range(1, 12)]

    starts, packed = [], []
    for codes, bits in books:
        starts.append(len(packed))
        packed += ["0x%06x" % (c << 5 | n) for c, n in zip(codes, bits)]
    starts.append(len(packed))
    out.append("const uint32_t kHuffCodes[%d] = {" % len(packed))
    for b in range(len(books)):
        out.append("    /* %s */" % book_name(b))
        out += wrap(packed[starts[b]:starts[b + 1]])
    out += ["};", ""]
    out.append("const uint16_t kHuffCodeStart[%d] = {" % len(starts))
    out += wrap([str(s) for s in starts])
    out += ["};", ""]

    lookups = [build_lookup(b, codes, bits) for b, (codes, bits) in enumerate(books)]
    pos = 0
    out.append("const HuffLookup kHuffLookup[%d] = {" % len(lookups))
    for b, (k, t) in enumerate(lookups):
        out.append("    {%d, %d}, /* %s: %d entries */" % (pos, k, book_name(b), len(t)))
        pos += len(t)
    out += ["};", ""]
    need(pos < 65536, "lookup tables too large for 16-bit starts")
    out.append("const uint16_t kHuffTable[%d] = {" % pos)
    for b, (k, t) in enumerate(lookups):
        out.append("    /* %s */" % book_name(b))
        out += wrap(["0x%04x" % e for e in t])
    out += ["};", ""]

    out.append("const float kPow43[%d] = {" % POW43_SIZE)
    out += wrap([float_literal(i ** (4.0 / 3.0)) for i in range(POW43_SIZE)])
    out += ["};", ""]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", default=DEFAULT_DATA, help="directory of huffman.json and swb.json")
    ap.add_argument("--check", action="store_true", help="compare with core/tables.cpp only")
    args = ap.parse_args()
    try:
        text = render(*load(args.data))
    except (DataError, KeyError, TypeError, ValueError, OSError) as e:
        print("gen_tables: %s" % e, file=sys.stderr)
        return 2
    if not args.check:
        with open(OUTPUT, "w", newline="\n") as f:
            f.write(text)
        return 0
    try:
        with open(OUTPUT, newline="") as f:
            old = f.read()
    except OSError as e:
        print("gen_tables: %s" % e)
        return 1
    if old == text:
        return 0
    diff = list(difflib.unified_diff(old.splitlines(), text.splitlines(), "core/tables.cpp",
                                     "generated", lineterm="", n=1))
    print("core/tables.cpp differs from what gen_tables.py writes:")
    for line in diff[:60]:
        print(line)
    if len(diff) > 60:
        print("... %d more diff lines" % (len(diff) - 60))
    return 1


if __name__ == "__main__":
    sys.exit(main())
