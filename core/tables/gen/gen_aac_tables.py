#!/usr/bin/env python3
"""Writes the core's Huffman, band and power tables from data/huffman.json and data/swb.json.

  huffman_tables.cpp  the decoder's lookup tables and rows of values (huffman_tables.h)
  huffman_codes.cpp   the codewords as sent, for the tests' encoders (huffman_codes.h)
  band_tables.cpp     scalefactor band layouts, TNS band limits and coefficients (band_tables.h)
  power_table.cpp     x^(4/3) (power_table.h)

All in core/tables. The layout of the lookup entries is described in huffman_tables.h; keep the
two in step.

  gen_aac_tables.py [--data DIR]          write the tables
  gen_aac_tables.py [--data DIR] --check  exit 1 if a committed table is not what it writes
"""

import argparse
import json
import math
import os
import sys

sys.dont_write_bytecode = True  # no cache beside the generators
import emit  # noqa: E402  (this folder)

GENERATOR = "gen_aac_tables.py"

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

# Entry fields (see huffman_tables.h).
LINK = 0x8000
LEN_BITS = 4
MAX_OFFSET = (1 << 11) - 1
MAX_CODE_BITS = {0: 19}  # longest codeword the decoder's 32-bit window allows
SPECTRAL_MAX_CODE_BITS = 20  # with its sign bits: HUFF_MAX_CODE_BITS in huffman_tables.h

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


def group_values(book, index):
    """The values of symbol index of a spectral book in stream order: magnitudes in the
    unsigned books (16 in book 11: an escape follows), values in the signed ones."""
    dim, signed, base = SPECTRAL[book]
    digits = []
    for _ in range(dim):
        digits.append(index % base)
        index //= base
    digits.reverse()  # bitstream order: first value is the most significant digit
    offset = (base - 1) // 2 if signed else 0
    return [d - offset for d in digits]


def sign_bits(book, index):
    """The sign bits after a codeword of an unsigned book: one per non-zero value."""
    if book == 0 or SPECTRAL[book][1]:
        return 0
    dim, signed, base = SPECTRAL[book]
    return sum(1 for _ in range(dim) if (index // base ** _) % base)


def build_lookup(book, codes, bits, bases):
    """Two-level table: first FIRST_BITS[book] bits, then one sub-table per
    longer prefix, as wide as its longest codeword needs. A leaf's symbol
    field is bases[i] (see huffman_tables.h)."""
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
        sym = bases[i]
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


# Books whose symbols stand for the same values share their rows of values.
VALUE_REGIONS = [(1, 2), (3, 4), (5, 6), (7, 8), (9, 10), (11,)]
ESCAPE_BASE = 1024  # HUFF_ESCAPE_BASE in huffman_tables.h


def tail_bits(book):
    """Bits at the end of a codeword with its signs that select the row of values of an
    unsigned book: as many as its most sign bits."""
    return SPECTRAL[book][0]


def value_region(books, codes):
    """Rows of values of books (which share their symbols) and, per book, each symbol's base
    in them. A signed book's symbol has one row, at its base. An unsigned book's symbol has
    one row per combination of its sign bits, s from 0 (all positive) up, the first sign the
    highest bit of s; its base is placed so that base + the last tail_bits bits of the
    codeword with its signs (fewer if it is shorter) is its row for the signs sent."""
    book = books[0]
    dim, signed, base = SPECTRAL[book]
    entries = base ** dim
    rows, first = [], {}
    if signed:
        for i in range(entries):
            first[i] = len(rows)
            rows.append(group_values(book, i))
        return rows, {b: [first[i] for i in range(entries)] for b in books}
    tail = tail_bits(book)
    rows += [[0] * dim] * (1 << tail)  # room for bases below the first row
    symbols = list(range(entries))
    if book == ESCAPE_BOOK:
        # Bases from ESCAPE_BASE up, and only those, are of symbols with an escape.
        symbols.sort(key=lambda i: ESCAPE_VALUE in group_values(book, i))
    for i in symbols:
        mags = group_values(book, i)
        if book == ESCAPE_BOOK and ESCAPE_VALUE in mags and len(rows) < ESCAPE_BASE:
            rows += [[0] * dim] * (ESCAPE_BASE + (1 << tail) - len(rows))
        first[i] = len(rows)
        nonzero = [k for k in range(dim) if mags[k]]
        for signs in range(1 << len(nonzero)):
            row = list(mags)
            for j, k in enumerate(nonzero):
                if (signs >> (len(nonzero) - 1 - j)) & 1:
                    row[k] = -row[k]
            rows.append(row)
    bases = {}
    for b in books:
        bases[b] = []
        for i in range(entries):
            signs = sign_bits(b, i)
            fixed = (codes[b][0][i] << signs) & ((1 << tail) - 1)
            need(first[i] >= fixed, "book %d[%d]: base below the rows" % (b, i))
            bases[b].append(first[i] - fixed)
            if b == ESCAPE_BOOK:
                need((first[i] - fixed >= ESCAPE_BASE) == (ESCAPE_VALUE in group_values(b, i)),
                     "book %d[%d]: base %d on the wrong side of the escapes"
                     % (b, i, first[i] - fixed))
    return rows, bases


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
    for i, n in enumerate(b["bits"]):
        need(n + sign_bits(book, i) <= SPECTRAL_MAX_CODE_BITS,
             "book %d[%d]: %d bits with its signs" % (book, i, n + sign_bits(book, i)))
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


def signed_power(v):
    """sign(v) |v|^(4/3) as kPow43 holds the magnitude."""
    return ("-" if v < 0 else "") + emit.float_literal(abs(v) ** (4.0 / 3.0))


def book_name(book):
    return "book %d" % book if book else "scalefactor book"


def render_bands(swb):
    out = emit.banner(GENERATOR, "band_tables.h", "data/swb.json")
    out.append("const BandTable kBandTables[%d] = {" % NUM_RATES)
    for row in band_tables(swb):
        out.append("    /* %d Hz */" % row["rate"])
        out.append("    {{")
        out += emit.wrap([str(v) for v in row["long"]], "        ")
        out.append("     }, {")
        out += emit.wrap([str(v) for v in row["short"]], "        ")
        out.append("     }, %d, %d, %d, %d}," % (row["num_long"], row["num_short"],
                                                row["tns_long"], row["tns_short"]))
    out += ["};", ""]
    out += emit.array("const float kTnsCoefficients[2][16]",
                      ["{%s}" % ", ".join(tns_coefficients(bits)) for bits in (3, 4)])
    return out


def tns_coefficients(bits):
    """The reflection coefficients of TNS's quantised values q of a resolution of bits, at q + 8
    (14496-3, 4.6.9.3); 0 where bits cannot send q."""
    half = 1 << (bits - 1)
    positive, negative = (half - 0.5) / (math.pi / 2), (half + 0.5) / (math.pi / 2)
    return [emit.float_literal(math.sin(q / (positive if q >= 0 else negative)))
            if -half <= q < half else "0.0f" for q in range(-8, 8)]


def load_books(huff):
    """(codes, lengths) of book 0 (scalefactors) and 1..11, checked."""
    sf = huff.get("scalefactor", {})
    need(sf.get("entries") == SCALEFACTOR_ENTRIES, "scalefactor: entries %r" % sf.get("entries"))
    need(sf.get("index_offset") == -SCALEFACTOR_ZERO, "scalefactor: index_offset")
    check_codes("scalefactor book", sf["codes"], sf["bits"], SCALEFACTOR_ENTRIES, MAX_CODE_BITS[0])
    return [(sf["codes"], sf["bits"])] + [spectral_book(huff, b) for b in range(1, 12)]


def render_codes(books):
    out = emit.banner(GENERATOR, "huffman_codes.h", "data/huffman.json")
    starts, packed = [], []
    for codes, bits in books:
        starts.append(len(packed))
        packed += ["0x%06x" % (c << 5 | n) for c, n in zip(codes, bits)]
    starts.append(len(packed))
    out.append("const uint32_t kHuffCodes[%d] = {" % len(packed))
    for b in range(len(books)):
        out.append("    /* %s */" % book_name(b))
        out += emit.wrap(packed[starts[b]:starts[b + 1]])
    out += ["};", ""]
    out += emit.array("const uint16_t kHuffCodeStart[%d]" % len(starts), [str(s) for s in starts])
    return out


def render_huffman(books):
    out = emit.banner(GENERATOR, "huffman_tables.h", "data/huffman.json")
    quads, pairs, bases, value_start = [], [], {0: list(range(SCALEFACTOR_ENTRIES))}, {0: 0}
    for region in VALUE_REGIONS:
        rows, region_bases = value_region(region, {b: books[b] for b in region})
        held = quads if SPECTRAL[region[0]][0] == 4 else pairs
        for b in region:
            value_start[b] = len(held)
            bases[b] = region_bases[b]
        held += rows
    out += emit.array("const float kHuffQuadPowers[%d][4]" % len(quads),
                      ["{%s, %s, %s, %s}" % tuple(signed_power(v) for v in r) for r in quads])
    out += emit.array("const int16_t kHuffPairs[%d][2]" % len(pairs),
                      ["{%d, %d}" % tuple(r) for r in pairs])
    out += emit.array("const float kHuffPairPowers[%d][2]" % len(pairs),
                      ["{%s, %s}" % tuple(signed_power(v) for v in r) for r in pairs])

    lookups = [build_lookup(b, codes, bits, bases[b]) for b, (codes, bits) in enumerate(books)]
    # kHuffLookup is written in huffman_tables.h, for the compiler to see: checked here.
    pos = 0
    for b, (k, t) in enumerate(lookups):
        out.append("static_assert(kHuffLookup[%d].start == %d && kHuffLookup[%d].firstBits == %d &&"
                   % (b, pos, b, k))
        out.append("                  kHuffLookup[%d].values == %d," % (b, value_start[b]))
        out.append("              \"%s: %d entries\");" % (book_name(b), len(t)))
        pos += len(t)
    out.append("static_assert(HUFF_MAX_CODE_BITS == %d, \"longest codeword with signs\");"
               % SPECTRAL_MAX_CODE_BITS)
    out.append("static_assert(HUFF_ESCAPE_BASE == %d, \"the bases of the escapes\");"
               % ESCAPE_BASE)
    out.append("")
    need(pos < 65536, "lookup tables too large for 16-bit starts")
    out.append("const uint16_t kHuffTable[%d] = {" % pos)
    for b, (k, t) in enumerate(lookups):
        out.append("    /* %s */" % book_name(b))
        out += emit.wrap(["0x%04x" % e for e in t])
    out += ["};", ""]
    return out


def render_powers():
    out = emit.banner(GENERATOR, "power_table.h")
    out += emit.array("const float kPow43[%d]" % POW43_SIZE,
                      [emit.float_literal(i ** (4.0 / 3.0)) for i in range(POW43_SIZE)])
    return out


def render(huff, swb):
    """The text of each output file. Every array carries its real length, so a header that
    disagrees fails to compile."""
    books = load_books(huff)
    files = {
        "huffman_tables.cpp": render_huffman(books),
        "huffman_codes.cpp": render_codes(books),
        "band_tables.cpp": render_bands(swb),
        "power_table.cpp": render_powers(),
    }
    return {name: "\n".join(lines) for name, lines in files.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", default=emit.DATA, help="directory of huffman.json and swb.json")
    ap.add_argument("--check", action="store_true",
                    help="compare with the committed tables only, write nothing")
    args = ap.parse_args()
    try:
        outputs = render(*load(args.data))
    except (DataError, KeyError, TypeError, ValueError, OSError) as e:
        print("%s: %s" % (GENERATOR, e), file=sys.stderr)
        return 2
    return emit.write_or_check(GENERATOR, outputs, args.check)


if __name__ == "__main__":
    sys.exit(main())
