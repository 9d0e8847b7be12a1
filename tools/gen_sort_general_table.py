#!/usr/bin/env python3
"""Writes src/jet/value/sort_general_table.cc: the Jet 4 General sort order code of
every UTF-16 code unit U+0000-U+FFFF except the surrogates, as runs.

Run by maintainers when the reference tables change; the build never runs it.

    tools/gen_sort_general_table.py REFERENCE_DIR [OUTPUT]

REFERENCE_DIR holds the per-character tables measured from Access-written
indexes and published with the Jackcess project under the Apache License 2.0:
  index_codes_genleg.txt      U+0000-U+00FF, one line per character
  index_codes_ext_genleg.txt  U+0100-U+FFFF without U+D800-U+DFFF
Each line is a kind letter and comma-separated hexadecimal fields:
  S<inline>                     simple
  I<inline>,<extra>             international
  U<byte>                       unprintable
  P<modifier>                   unprintable, extended: modifies an extra byte
  Z<inline>,<extra or empty>,<1 or empty>   international, extended
  X                             ignored
OUTPUT defaults to src/jet/value/sort_general_table.cc beside this script.

A run covers the characters from its `first` up to the next run's `first`.
Within a run every field is the same except one value that grows by `step`
every `period` characters: the inline code (S, I, Z), the unprintable byte
(U) or the modifier (P). Inline codes grow in the order's own counting: the
last byte runs through 0x02-0xFF (254 values) and then carries into the byte
before it. The script decodes every character back from the runs with that
rule and stops if any differs from the reference.
"""

import os
import sys

KINDS = {"X": 0, "S": 1, "I": 2, "U": 3, "P": 4, "Z": 5}
KIND_NAMES = {0: "kIgnored", 1: "kSimple", 2: "kInternational", 3: "kUnprintable",
              4: "kUnprintableExt", 5: "kInternationalExt"}
TRAIL_FIRST = 0x02
TRAIL_VALUES = 254
SURROGATES = range(0xD800, 0xE000)
MAX_STEP = 255
MAX_PERIOD = 2


def hex_bytes(field):
    if field == "":
        return b""
    if len(field) % 2:
        field = "0" + field
    return bytes.fromhex(field)


class Code:
    """One character's code, split into the fields a run shares and the
    value that may grow along a run."""

    def __init__(self, line, where):
        kind = line[:1]
        if kind not in KINDS:
            raise SystemExit("%s: unknown kind %r" % (where, line))
        fields = line[1:].split(",") if len(line) > 1 else []
        self.kind = KINDS[kind]
        self.inline = b""
        self.extra = b""
        self.flag = 0
        self.byte = 0
        want = {"X": 0, "S": 1, "I": 2, "U": 1, "P": 1, "Z": 3}[kind]
        if len(fields) != want:
            raise SystemExit("%s: %r has %d fields, %d expected" % (where, line, len(fields), want))
        if kind in "SIZ":
            self.inline = hex_bytes(fields[0])
            if not 1 <= len(self.inline) <= 4:
                raise SystemExit("%s: inline code of %r is not 1-4 bytes" % (where, line))
        if kind == "I":
            self.extra = hex_bytes(fields[1])
            if not 1 <= len(self.extra) <= 2:
                raise SystemExit("%s: extra bytes of %r are not 1-2 bytes" % (where, line))
        if kind == "Z":
            self.extra = hex_bytes(fields[1])
            if len(self.extra) > 2:
                raise SystemExit("%s: extra bytes of %r are more than 2" % (where, line))
            if fields[2] not in ("", "1"):
                raise SystemExit("%s: flag of %r is not 1 or empty" % (where, line))
            self.flag = 1 if fields[2] == "1" else 0
        if kind in "UP":
            b = hex_bytes(fields[0])
            if len(b) != 1:
                raise SystemExit("%s: %r is not one byte" % (where, line))
            self.byte = b[0]

    def shared(self):
        return (self.kind, len(self.inline), self.extra, self.flag)

    def value(self):
        """The growing value: inline codes counted with a 254-value last byte."""
        if self.kind in (KINDS["U"], KINDS["P"]):
            return self.byte
        if self.kind == KINDS["X"]:
            return 0
        if self.inline[-1] < TRAIL_FIRST:
            return None  # not countable: only in a run of its own
        prefix = int.from_bytes(self.inline[:-1], "big") if len(self.inline) > 1 else 0
        return prefix * TRAIL_VALUES + (self.inline[-1] - TRAIL_FIRST)


def inline_from_value(value, length):
    last = TRAIL_FIRST + value % TRAIL_VALUES
    prefix = value // TRAIL_VALUES
    if length == 1:
        if prefix:
            return None
        return bytes([last])
    if prefix >= 1 << (8 * (length - 1)):
        return None
    return prefix.to_bytes(length - 1, "big") + bytes([last])


def read_codes(ref_dir):
    codes = {}
    latin = os.path.join(ref_dir, "index_codes_genleg.txt")
    ext = os.path.join(ref_dir, "index_codes_ext_genleg.txt")
    with open(latin, encoding="ascii") as f:
        lines = f.read().splitlines()
    if len(lines) != 0x100:
        raise SystemExit("%s: %d lines, 256 expected" % (latin, len(lines)))
    for c, line in enumerate(lines):
        codes[c] = Code(line, "%s line %d" % (latin, c + 1))
    with open(ext, encoding="ascii") as f:
        lines = f.read().splitlines()
    chars = [c for c in range(0x100, 0x10000) if c not in SURROGATES]
    if len(lines) != len(chars):
        raise SystemExit("%s: %d lines, %d expected" % (ext, len(lines), len(chars)))
    for n, (c, line) in enumerate(zip(chars, lines)):
        codes[c] = Code(line, "%s line %d" % (ext, n + 1))
    return codes


def run_length(codes, start, end, step, period):
    """How many characters from `start` follow the rule of the code at start."""
    first = codes[start]
    base = first.value()
    n = 1
    while start + n < end:
        code = codes[start + n]
        if code.shared() != first.shared():
            break
        v = code.value()
        if v is None or base is None or v != base + (n // period) * step:
            break
        n += 1
    return n


def build_runs(codes, start, end):
    """Greedy runs over [start, end): at each character the longest of the
    rules its next characters allow."""
    runs = []
    c = start
    while c < end:
        best = (1, 0, 1)
        base = codes[c].value()
        for period in range(1, MAX_PERIOD + 1):
            nxt = c + period
            if nxt >= end or base is None:
                continue
            v = codes[nxt].value()
            if v is None or codes[nxt].shared() != codes[c].shared():
                continue
            step = v - base
            if not 0 <= step <= MAX_STEP:
                continue
            n = run_length(codes, c, end, step, period)
            if n > best[0]:
                best = (n, step, period)
        n, step, period = best
        runs.append((c, step, period))
        c += n
    return runs


def decode(codes, run, c):
    first, step, period = run
    code = codes[first]
    k = (c - first) // period
    if code.kind in (KINDS["U"], KINDS["P"]):
        return (code.kind, b"", code.extra, code.flag, code.byte + k * step)
    if code.kind == KINDS["X"]:
        return (code.kind, b"", b"", 0, 0)
    if k == 0:
        return (code.kind, code.inline, code.extra, code.flag, 0)
    inline = inline_from_value(code.value() + k * step, len(code.inline))
    return (code.kind, inline, code.extra, code.flag, 0)


def expected(code):
    return (code.kind, code.inline, code.extra, code.flag,
            code.byte if code.kind in (KINDS["U"], KINDS["P"]) else 0)


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    ref_dir = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "jet", "value", "sort_general_table.cc")
    codes = read_codes(ref_dir)

    # Runs never cross a 256-character page nor the surrogates, so the page
    # index below finds a character's run within its own page.
    runs = []
    page_first_run = []
    for page in range(0x100):
        page_first_run.append(len(runs))
        lo, hi = page << 8, (page + 1) << 8
        if lo in SURROGATES:
            continue
        runs.extend(build_runs(codes, lo, hi))
    page_first_run.append(len(runs))

    # Check: every character decodes back to its reference code.
    for page in range(0x100):
        page_runs = runs[page_first_run[page]:page_first_run[page + 1]]
        for i, run in enumerate(page_runs):
            stop = page_runs[i + 1][0] if i + 1 < len(page_runs) else (page + 1) << 8
            for c in range(run[0], stop):
                if decode(codes, run, c) != expected(codes[c]):
                    raise SystemExit("U+%04X does not decode from its run" % c)

    if len(runs) >= 1 << 16:
        raise SystemExit("too many runs for 16-bit page offsets")

    lines = []
    w = lines.append
    w("// Generated by tools/gen_sort_general_table.py: do not edit by hand.")
    w("//")
    w("// The Jet 4 General sort order code of every UTF-16 code unit U+0000-U+FFFF")
    w("// except the surrogates. The codes were measured from indexes written by")
    w("// Microsoft Access and published with the Jackcess project under the Apache")
    w("// License 2.0 (files index_codes_genleg.txt and index_codes_ext_genleg.txt);")
    w("// this file holds the same facts in a form of our own. To regenerate:")
    w("//")
    w("//   python3 tools/gen_sort_general_table.py DIR_WITH_THOSE_FILES")
    w("//")
    w("// %d runs for %d characters; sort_general_table.h describes a run." %
      (len(runs), len(codes)))
    w('#include "jet/value/sort_general_table.h"')
    w("")
    w("namespace jet::general_sort {")
    w("")
    def emit_run(first, step, period):
        code = codes[first]
        inline = code.inline + bytes(4 - len(code.inline))
        extra = code.extra + bytes(2 - len(code.extra))
        w("    {0x%04X, %s, %d, %d, %d, %d, {0x%02X, 0x%02X, 0x%02X, 0x%02X}, {0x%02X, 0x%02X}, %d, 0x%02X}," % (
            first, KIND_NAMES[code.kind], len(code.inline), len(code.extra), period, step,
            inline[0], inline[1], inline[2], inline[3], extra[0], extra[1], code.flag, code.byte))

    w("const CodeRun kCodeRuns[] = {")
    for first, step, period in runs:
        emit_run(first, step, period)
    w("};")
    w("")
    w("const std::uint16_t kPageFirstRun[kPages + 1] = {")
    for i in range(0, len(page_first_run), 12):
        w("    " + " ".join("%d," % n for n in page_first_run[i:i + 12]))
    w("};")
    w("")
    w("}  // namespace jet::general_sort")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print("%s: %d runs" % (os.path.normpath(out), len(runs)))


if __name__ == "__main__":
    main()
