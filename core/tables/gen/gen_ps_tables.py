#!/usr/bin/env python3
"""Writes core/tables/ps_tables.h and ps_tables.cpp: the parametric stereo tables; and
ps_huffman_codes.h and ps_huffman_codes.cpp: the codewords as sent, which only the tests' encoders
read.

The numbers come from core/tables/data/ps.json (its README says where they come from); what
follows from them by formula (the mixing matrices, the hybrid filter kernels) is computed here
in double precision and rounded once to float.

  gen_ps_tables.py          write the four files
  gen_ps_tables.py --check  write nothing; exit 1 when any of them is stale
"""

import json
import math
import os
import sys

from emit import write_or_check  # this folder

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "ps.json")
NAME = "core/tables/gen/gen_ps_tables.py"

# The books in the order of the PsBook enumeration of ps_tables.h.
BOOKS = ["iid_coarse_df", "iid_coarse_dt", "iid_fine_df", "iid_fine_dt", "icc_df", "icc_dt",
         "ipd_df", "ipd_dt", "opd_df", "opd_dt"]


def literal(x):
    """A float literal that reads back as x rounded to float; what cancels in the formulas
    (below 1e-12) is 0."""
    text = "%.9g" % (0.0 if abs(x) < 1e-12 else x)
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def huffman_tree(codes, bits):
    """Binary tree of a complete prefix code as node pairs: an entry >= 0 is the node the bit
    leads to, an entry < 0 the leaf of symbol -entry - 1."""
    nodes = [[None, None]]
    for symbol, (code, length) in enumerate(zip(codes, bits)):
        node = 0
        for depth in range(length - 1, -1, -1):
            bit = code >> depth & 1
            if depth == 0:
                assert nodes[node][bit] is None, "code is not prefix-free"
                nodes[node][bit] = -symbol - 1
            else:
                if nodes[node][bit] is None:
                    nodes[node][bit] = len(nodes)
                    nodes.append([None, None])
                assert nodes[node][bit] >= 0, "code is not prefix-free"
                node = nodes[node][bit]
    assert all(e is not None for pair in nodes for e in pair), "code is not complete"
    return nodes


def mixing(c, rho, procedure_b):
    """h11, h12, h21, h22 of one band: left = h11 s + h21 d, right = h12 s + h22 d."""
    if not procedure_b:
        c1 = math.sqrt(2.0 / (1.0 + c * c))
        c2 = c * c1
        alpha = math.acos(max(-1.0, min(1.0, rho))) / 2
        beta = alpha * (c1 - c2) / math.sqrt(2.0)
        return (c2 * math.cos(beta + alpha), c1 * math.cos(beta - alpha),
                c2 * math.sin(beta + alpha), c1 * math.sin(beta - alpha))
    alpha = math.atan2(2 * c * rho, c * c - 1) / 2
    mu = 1 + (4 * rho * rho - 4) / (c + 1 / c) ** 2
    gamma = math.atan(math.sqrt((1 - math.sqrt(mu)) / (1 + math.sqrt(mu))))
    r2 = math.sqrt(2.0)
    return (r2 * math.cos(alpha) * math.cos(gamma), r2 * math.sin(alpha) * math.cos(gamma),
            -r2 * math.sin(alpha) * math.sin(gamma), r2 * math.cos(alpha) * math.sin(gamma))


def check_mixing(h, c, rho):
    """From uncorrelated s and d of equal power, the channels' power ratio is c^2 and their
    correlation rho."""
    h11, h12, h21, h22 = h
    left, right = h11 * h11 + h21 * h21, h12 * h12 + h22 * h22
    assert abs(left / right - c * c) <= 1e-9 * c * c, (c, rho)
    assert abs((h11 * h12 + h21 * h22) / math.sqrt(left * right) - rho) < 1e-9, (c, rho)
    assert abs(left + right - 2) < 1e-9, (c, rho)


# Hybrid analysis: for each configuration the split QMF bands, each as (band, Q, real, groups):
# every group of filter outputs q is summed into one hybrid band, in the order of the hybrid
# bands. The complex Q-band filter q is g[n] exp(j 2 pi (q + 1/2) (n - 6) / Q), centred at
# (q + 1/2) 2 pi / Q; the real 2-band filters are g[n] cos(pi q (n - 6)), low and high pass.
# Even QMF bands carry their frequencies rising from 0 to pi, odd ones from -pi to 0, so the
# 2-band filter of an odd band gives its upper half first.
HYBRID = {
    20: [(0, 8, False, [[6], [7], [0], [1], [2, 5], [3, 4]]), (1, 2, True, [[1], [0]]),
         (2, 2, True, [[0], [1]])],
    34: [(0, 12, False, [[q] for q in range(12)]), (1, 8, False, [[q] for q in range(8)]),
         (2, 4, False, [[q] for q in range(4)]), (3, 4, False, [[q] for q in range(4)]),
         (4, 4, False, [[q] for q in range(4)])],
}
PROTOTYPE = {(20, 8): "8band_20", (20, 2): "2band_20", (34, 12): "12band_34",
             (34, 8): "8band_34", (34, 4): "4band_34"}


def centre(band, q, taps_q, real):
    """Centre frequency of filter output q of a QMF band, in QMF bands, reduced into
    (band - 1, band + 2]."""
    if real:
        offset = 0.25 if (q == 0) == (band % 2 == 0) else 0.75
        return band + offset
    omega = (q + 0.5) * 2 / taps_q  # in units of pi
    f = band + (band % 2) + omega
    while f > band + 2:
        f -= 2
    while f <= band - 1:
        f += 2
    return f


def hybrid_kernels(ps, config):
    """Per split QMF band: the number of hybrid bands and, for each, the six cosine and six sine
    taps of the folded filter (n and 12 - n together) and the centre tap."""
    protos = ps["hybrid_filters"]["prototypes"]
    centres = ps["hybrid_filters"]["f_center_%d" % config]
    out, k = [], 0
    for band, taps_q, real, groups in HYBRID[config]:
        g = protos[PROTOTYPE[(config, taps_q)]]["g"]
        assert protos[PROTOTYPE[(config, taps_q)]]["bands_Q"] == taps_q
        assert all(abs(g[n] - g[12 - n]) < 1e-15 for n in range(13))
        cos_t = [[0.0] * len(groups) for _ in range(6)]
        sin_t = [[0.0] * len(groups) for _ in range(6)]
        mid = [0.0] * len(groups)
        for o, group in enumerate(groups):
            # The group's centre is the hybrid band's centre in the table.
            fs = [centre(band, q, taps_q, real) for q in group]
            f = centres[k] if centres[k] >= band - 1 else centres[k] + 2
            assert any(abs(x - f) < 1e-9 or abs(x - f - 2) < 1e-9 for x in fs), (config, k)
            for q in group:
                theta = math.pi * q if real else 2 * math.pi * (q + 0.5) / taps_q
                mid[o] += g[6]
                for n in range(6):
                    cos_t[n][o] += g[n] * math.cos(theta * (n - 6))
                    sin_t[n][o] += 0.0 if real else g[n] * math.sin(theta * (n - 6))
            k += 1
        out.append((band, len(groups), cos_t, sin_t, mid))
    assert k == len(centres)
    return out


class Writer:
    def __init__(self):
        self.lines = []

    def array(self, ctype, name, dims, values, fmt):
        flat = list(values)
        total = 1
        for d in dims:
            total *= d
        assert len(flat) == total, (name, len(flat), total)
        self.lines.append("const %s %s%s = {" % (ctype, name, "".join("[%d]" % d for d in dims)))
        self.nest(dims, [fmt(v) for v in flat], "    ")
        self.lines.append("};")

    def nest(self, dims, texts, indent):
        """The values of an array of dims, each inner array in braces of its own."""
        if len(dims) == 1:
            row = indent[:-1]
            for text in texts:
                if len(row) + len(text) + 2 > 100:
                    self.lines.append(row)
                    row = indent[:-1]
                row += " " + text + ","
            self.lines.append(row)
            return
        size = len(texts) // dims[0]
        if len(dims) == 2 and dims[1] <= 8:
            # Short inner arrays share the lines.
            self.nest([dims[0]], ["{%s}" % ", ".join(texts[i * size:(i + 1) * size])
                                  for i in range(dims[0])], indent)
            return
        for i in range(dims[0]):
            self.lines.append(indent + "{")
            self.nest(dims[1:], texts[i * size:(i + 1) * size], indent + "    ")
            self.lines.append(indent + "},")


def render(ps):
    h, w, codes_w = [], Writer(), Writer()
    for writer, header in ((w, "ps_tables.h"), (codes_w, "ps_huffman_codes.h")):
        writer.lines += ["/* Written by %s from core/tables/data/ps.json. Do not edit: change" % NAME,
                         "   the generator or the data and run it again. */",
                         "// clang-format off",
                         '#include "tables/%s"' % header, ""]

    # Huffman trees.
    tree, starts, offsets = [], [], []
    for book in BOOKS:
        b = ps["huffman"][book]
        nodes = huffman_tree(b["codes"], b["bits"])
        assert len(b["codes"]) == b["entries"]
        base = len(tree)
        starts.append(base)
        offsets.append(b["index_offset"])
        tree += [[e + base if e >= 0 else e for e in pair] for pair in nodes]
    w.array("int16_t", "kPsHuffTree", [len(tree), 2], [e for p in tree for e in p], str)
    codes = []
    for book in BOOKS:
        b = ps["huffman"][book]
        assert all(0 < n <= 26 for n in b["bits"])
        codes += [c << 5 | n for c, n in zip(b["codes"], b["bits"])]
        codes += [0] * (61 - len(b["codes"]))
    codes_w.array("uint32_t", "kPsHuffCodes", [len(BOOKS), 61], codes, str)
    codes_w.lines.append("// clang-format on")
    w.array("uint16_t", "kPsHuffStart", [len(BOOKS)], starts, str)
    w.array("int8_t", "kPsHuffOffset", [len(BOOKS)], offsets, str)
    max_len = max(max(ps["huffman"][b]["bits"]) for b in BOOKS)
    assert max_len <= 24

    # Modes and envelope counts.
    modes = ps["modes"]
    assert modes["iid_fine_for_mode"] == [False] * 3 + [True] * 3
    w.array("uint8_t", "kPsParBandsOfMode", [6], modes["nr_iid_icc_par_by_mode"], str)
    w.array("uint8_t", "kPsPhaseBandsOfMode", [6], modes["nr_ipd_opd_par_by_mode"], str)
    w.array("uint8_t", "kPsEnvelopesOfClass", [2, 4],
            modes["num_env"]["frame_class_0"] + modes["num_env"]["frame_class_1"], str)

    # Mixing matrices by quantised IID (coarse rows, then fine) and ICC.
    dq = ps["dequant"]
    iid_db = dq["iid_coarse_dB"] + dq["iid_fine_dB"]
    assert len(dq["iid_coarse_dB"]) == 15 and len(dq["iid_fine_dB"]) == 31
    rho = dq["icc_rho"]
    for tag, procedure_b in (("A", False), ("B", True)):
        values = []
        for db in iid_db:
            for r in rho:
                band = mixing(10 ** (db / 20.0), r, procedure_b)
                check_mixing(band, 10 ** (db / 20.0), r)
                values += band
        w.array("float", "kPsMix" + tag, [len(iid_db), len(rho), 4], values, literal)
    ipd = [(math.cos(i * math.pi / 4), math.sin(i * math.pi / 4)) for i in range(8)]
    w.array("float", "kPsPhase", [8, 2], [v for p in ipd for v in p], literal)
    weights = dq["ipd_opd_smoothing_weights"]
    w.array("float", "kPsPhaseSmoothing", [3],
            [weights["current"], weights["previous"], weights["before_previous"]], literal)

    # Band maps.
    bm = ps["band_mapping"]
    w.array("uint8_t", "kPsParBand20", [71], bm["k_to_par_band_20"], str)
    w.array("uint8_t", "kPsParBand34", [91], bm["k_to_par_band_34"], str)
    pairs = []
    for target in bm["map_34_to_20"]:
        assert len(target) <= 4
        pairs += [x for p in target + [[0, 0]] * (4 - len(target)) for x in p]
    w.array("uint8_t", "kPsMap34To20", [20, 4, 2], pairs, str)
    pairs = []
    for target in bm["map_20_to_34"]:
        assert len(target) <= 2
        pairs += [x for p in target + [[0, 0]] * (2 - len(target)) for x in p]
    w.array("uint8_t", "kPsMap20To34", [34, 2, 2], pairs, str)
    neg20, neg34 = bm["negative_frequency_k"]["20"], bm["negative_frequency_k"]["34"]
    cen20, cen34 = ps["hybrid_filters"]["f_center_20"], ps["hybrid_filters"]["f_center_34"]
    # The bands of opposite phase are those below frequency 0.
    assert neg20 == [k for k, f in enumerate(cen20) if f < 0]
    assert neg34 == [k for k, f in enumerate(cen34) if f < 0]

    # Hybrid filter kernels.
    for config in (20, 34):
        for band, count, cos_t, sin_t, mid in hybrid_kernels(ps, config):
            name = "kPsHybrid%d_%d" % (config, band)
            w.array("float", name + "Cos", [6, count], [v for r in cos_t for v in r], literal)
            w.array("float", name + "Sin", [6, count], [v for r in sin_t for v in r], literal)
            w.array("float", name + "Mid", [count], mid, literal)

    # Decorrelator.
    dec = ps["decorrelator"]
    assert dec["link_delay_samples"] == [3, 4, 5] and dec["pre_delay_samples"] == 2
    # Rows of a multiple of 4 bands, the ones past the all-pass bands 0, which the vector loops
    # may run over.
    for config, bands in ((20, 30), (34, 50)):
        width = (bands + 3) // 4 * 4
        pad = [0.0] * (width - bands)
        # Each link's coefficient a(m), less by the decay slope above the cut-off band.
        cutoff = dec["decay_cutoff"][str(config)]["k"]
        gains = []
        for a in dec["allpass_a"]:
            for k in range(bands):
                decay = 1.0 - dec["decay_slope"] * (k - cutoff) if k > cutoff else 1.0
                gains.append(a * min(1.0, max(0.0, decay)))
            gains += pad
        w.array("float", "kPsAllpassGain%d" % config, [3, width], gains, literal)
        ph = dec["phase_%d" % config]
        assert len(ph["phi_fract"]) == bands
        w.array("float", "kPsPhiFract%d" % config, [2, width],
                [p[0] for p in ph["phi_fract"]] + pad + [p[1] for p in ph["phi_fract"]] + pad,
                literal)
        w.array("float", "kPsQFract%d" % config, [3, 2, width],
                [v for m in range(3) for part in range(2)
                 for v in [ph["q_fract"][k][m][part] for k in range(bands)] + pad], literal)
    tr = dec["transient"]
    w.lines.append("// clang-format on")

    consts = {
        "kPsHuffBooks": len(BOOKS), "kPsHuffNodes": len(tree), "kPsHuffMaxBits": max_len,
        "kPsAllpassBands20": 30, "kPsAllpassBands34": 50,
        "kPsAllpassWidth20": (30 + 3) // 4 * 4, "kPsAllpassWidth34": (50 + 3) // 4 * 4,
        "kPsLongDelayEnd20": 42, "kPsLongDelayEnd34": 62,
        "kPsNegativeFirst20": neg20[0], "kPsNegativeEnd20": neg20[-1] + 1,
        "kPsNegativeFirst34": neg34[0], "kPsNegativeEnd34": neg34[-1] + 1,
    }
    assert neg20 == list(range(neg20[0], neg20[-1] + 1))
    assert neg34 == list(range(neg34[0], neg34[-1] + 1))
    assert dec["allpass_bands"]["20"].startswith("k < 30")
    assert dec["allpass_bands"]["34"].startswith("k < 50")
    assert "k 30..41 / 50..61" in dec["delay_bands"]["long"]
    assert dec["delay_bands"]["long_delay_samples"] == 14
    assert dec["delay_bands"]["short_delay_samples"] == 1
    h += ["/* The parametric stereo tables, defined in tables/ps_tables.cpp. Written by",
          "   %s from core/tables/data/ps.json. Do not edit. */" % NAME,
          "#ifndef AACD_CORE_TABLES_PS_TABLES_H", "#define AACD_CORE_TABLES_PS_TABLES_H", "",
          "#include <stdint.h>", "", "#pragma GCC visibility push(hidden)", "",
          "/* The Huffman books, in the order of kPsHuffStart. */",
          "enum PsBook : uint8_t {"] + ["  PS_%s," % b.upper().replace("_COARSE", "")
                                         for b in BOOKS] + ["};", "",
          "enum : uint32_t {"]
    for key, value in consts.items():
        h.append("  %s = %d," % (key, value))
    h += ["};", "",
          "/* Book b's tree starts at node kPsHuffStart[b]; a node's entry for the next bit is",
          "   the next node (>= 0) or the leaf -(i + 1) of symbol i, whose value is",
          "   i + kPsHuffOffset[b]. */",
          "extern const int16_t kPsHuffTree[kPsHuffNodes][2];",
          "extern const uint16_t kPsHuffStart[kPsHuffBooks];",
          "extern const int8_t kPsHuffOffset[kPsHuffBooks];", "",
          "/* Parameter and phase bands of the IID and ICC modes 0 to 5 (3 to 5 with fine IID);",
          "   envelopes by frame class and the 2-bit count sent. */",
          "extern const uint8_t kPsParBandsOfMode[6];", "extern const uint8_t kPsPhaseBandsOfMode[6];",
          "extern const uint8_t kPsEnvelopesOfClass[2][4];", "",
          "/* h11, h12, h21, h22 of the mixing (left = h11 s + h21 d, right = h12 s + h22 d) by",
          "   IID row (coarse values -7..7 at rows 0..14, fine values -15..15 at rows 15..45) and",
          "   ICC value 0..7: procedure A for the ICC modes 0 to 2, B for 3 to 5. */",
          "extern const float kPsMixA[46][8][4];", "extern const float kPsMixB[46][8][4];",
          "/* cos and sin of i pi / 4; the weights of the current envelope's phase and the two",
          "   before it in the smoothing. */",
          "extern const float kPsPhase[8][2];", "extern const float kPsPhaseSmoothing[3];", "",
          "/* The parameter band of each hybrid or QMF band of the 20- and 34-band layouts. */",
          "extern const uint8_t kPsParBand20[71];", "extern const uint8_t kPsParBand34[91];",
          "/* Parameters of one resolution from another: per target band the (source, weight)",
          "   pairs (weight 0 pads), the weighted mean truncated toward zero. */",
          "extern const uint8_t kPsMap34To20[20][4][2];",
          "extern const uint8_t kPsMap20To34[34][2][2];", "",
          "/* The hybrid filters of each split QMF band, folded: out[o] = Mid[o] x(n-6) +",
          "   sum over i < 6 of Cos[i][o] (x(n-i) + x(n-12+i)) + j Sin[i][o] (x(n-i) - x(n-12+i)). */"]
    for config in (20, 34):
        for band, count, _, _, _ in hybrid_kernels(ps, config):
            name = "kPsHybrid%d_%d" % (config, band)
            h += ["extern const float %sCos[6][%d];" % (name, count),
                  "extern const float %sSin[6][%d];" % (name, count),
                  "extern const float %sMid[%d];" % (name, count)]
    h += ["",
          "/* Of the all-pass bands of each layout: the links' coefficients with the decay,",
          "   and the phase factors as re and im rows, the whole chain's and each link's.",
          "   Rows are kPsAllpassWidth* long, zero past the all-pass bands. */",
          "extern const float kPsAllpassGain20[3][kPsAllpassWidth20];",
          "extern const float kPsAllpassGain34[3][kPsAllpassWidth34];",
          "extern const float kPsPhiFract20[2][kPsAllpassWidth20];",
          "extern const float kPsQFract20[3][2][kPsAllpassWidth20];",
          "extern const float kPsPhiFract34[2][kPsAllpassWidth34];",
          "extern const float kPsQFract34[3][2][kPsAllpassWidth34];",
          "/* The transient detector's peak decay, smoothing and impact. */",
          "constexpr float kPsPeakDecay = %s, kPsSmoothing = %s, kPsTransientImpact = %s;" %
          (literal(tr["peak_decay_alpha"]), literal(tr["smoothing_a"]),
           literal(tr["transient_impact_gamma"])),
          "", "#pragma GCC visibility pop", "", "#endif"]
    codes_h = ["/* The parametric stereo books as sent, defined in tables/ps_huffman_codes.cpp. Written",
               "   by %s from core/tables/data/ps.json. Do not edit. Test-only: the" % NAME,
               "   decoder reads the books through kPsHuffTree; the tests encode with these, and only",
               "   they link them. */",
               "#ifndef AACD_CORE_TABLES_PS_HUFFMAN_CODES_H", "#define AACD_CORE_TABLES_PS_HUFFMAN_CODES_H",
               "", "#include <stdint.h>", "", '#include "tables/ps_tables.h"', "",
               "/* Symbol i of book b is kPsHuffCodes[b][i] >> 5, of kPsHuffCodes[b][i] & 31 bits (0 past",
               "   the book's end), the codeword sent most significant bit first. */",
               "extern const uint32_t kPsHuffCodes[kPsHuffBooks][61];", "", "#endif"]
    return ("\n".join(h) + "\n", "\n".join(w.lines) + "\n", "\n".join(codes_h) + "\n",
            "\n".join(codes_w.lines) + "\n")


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        print("usage: %s [--check]" % NAME, file=sys.stderr)
        return 2
    with open(DATA, encoding="utf-8") as f:
        ps = json.load(f)
    names = ("ps_tables.h", "ps_tables.cpp", "ps_huffman_codes.h", "ps_huffman_codes.cpp")
    return write_or_check(NAME, dict(zip(names, render(ps))), check)


if __name__ == "__main__":
    sys.exit(main())
