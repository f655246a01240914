#!/usr/bin/env python3
"""Writes jet/jet_index_codes.inc: the index codes of the General sort orders.

Reads the facts in scripts/index-codes/*.txt (their first comment says what a line
holds) and writes, per sort order, the characters with known codes as sorted runs, and
for the Jet 3 order the characters keyed as another one. Runs offline; the output is
committed with the facts. With --check it writes nothing and fails when the committed
output is not what the facts give.
"""
import os
import sys

ORDERS = [("general_97", "general-97.txt"),
          ("general_legacy", "general-legacy.txt"),
          ("general_2010", "general-2010.txt")]
KINDS = "SGIKUXZ"


def step(code, k):
    """The code k characters further on: one-byte codes count on; longer ones count in
    their last byte and skip the low bytes 00 and 01, carrying into the byte before."""
    code = list(code)
    if len(code) == 1:
        code[0] += k
        if code[0] > 0xFF:
            raise ValueError("one-byte code run past FF")
        return tuple(code)
    idx = code[-1] - 2 + k
    code[-1] = 2 + idx % 254
    code[-2] += idx // 254
    if code[-2] > 0xFF:
        raise ValueError("code run past FFFF")
    return tuple(code)


def parse_code(tok):
    if len(tok) % 2:
        raise ValueError("odd hex code " + tok)
    return tuple(int(tok[i:i + 2], 16) for i in range(0, len(tok), 2))


def expand_code_ranges(toks):
    """A list of code ranges ("B802-B8A3 B8A6-B9A9") for a run of characters whose codes
    count on with a few codes skipped: each range gives the codes from its first to its
    last, counted as step() counts. A lone code stands for itself."""
    out = []
    for t in toks:
        first, _, last = t.partition("-")
        a = parse_code(first)
        b = parse_code(last) if last else a
        if len(a) != len(b):
            raise ValueError("code range of two lengths " + t)
        k = 0
        while True:
            c = step(a, k)
            out.append("".join("%02X" % x for x in c))
            if c == b:
                break
            if c > b:
                raise ValueError("code range that does not reach its end " + t)
            k += 1
    return out


def load(path):
    chars = {}
    maps = {}
    for no, raw in enumerate(open(path, encoding="ascii"), 1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        try:
            if line[0] == "map":
                maps[int(line[1], 16)] = int(line[2], 16)
                continue
            span, kind, toks = line[0], line[1], line[2:]
            first, _, last = span.partition("-")
            first = int(first, 16)
            last = int(last, 16) if last else first
            if kind not in KINDS or last < first:
                raise ValueError("bad kind or range")
            n = last - first + 1
            if kind == "X":
                toks = ["-"] * n if not toks else toks
            if any(len(t) > 1 and "-" in t for t in toks):
                toks = expand_code_ranges(toks)
            elif len(toks) == 1 and n > 1:
                t = toks[0]
                grow = t.endswith("+") or ("+," in t)
                t = t.replace("+", "")
                toks = []
                for k in range(n):
                    inline, _, accent = t.partition(",")
                    c = step(parse_code(inline), k) if grow else parse_code(inline)
                    toks.append("".join("%02X" % b for b in c) + ("," + accent if accent else ""))
            if len(toks) != n:
                raise ValueError("%d codes for %d characters" % (len(toks), n))
            for k, t in enumerate(toks):
                if t == "-":
                    if kind == "X":
                        chars[first + k] = ("X", (), ())
                    continue
                inline, _, accent = t.partition(",")
                chars[first + k] = (kind, parse_code(inline), parse_code(accent) if accent else ())
        except (ValueError, IndexError) as e:
            sys.exit("%s:%d: %s" % (path, no, e))
    return chars, maps


def runs(chars):
    out = []
    for cp in sorted(chars):
        kind, code, accent = chars[cp]
        if out:
            r = out[-1]
            if r["last"] + 1 == cp and r["kind"] == kind and r["accent"] == accent:
                n = cp - r["first"]
                if r["step"] in (None, 0) and code == r["code"] and len(code) == len(r["code"]):
                    r["last"], r["step"] = cp, 0
                    continue
                # A code ending in 00 or 01 is not on the counting scale: its run
                # cannot count on from it.
                if (r["step"] in (None, 1) and code and len(code) == len(r["code"])
                        and (len(code) == 1 or r["code"][-1] >= 2)):
                    try:
                        if step(r["code"], n) == code:
                            r["last"], r["step"] = cp, 1
                            continue
                    except ValueError:
                        pass
        out.append({"first": cp, "last": cp, "kind": kind, "code": code, "accent": accent, "step": None})
    return out


def main():
    root = os.path.dirname(os.path.abspath(__file__))
    out = [
        "// Generated by scripts/gen-index-codes.py from scripts/index-codes/*.txt; edit those.",
        "// Per sort order: runs of characters with known index codes (kind, in-place code, accent",
        "// code); a run with step 1 counts its code on per character.",
        "",
    ]
    for name, fname in ORDERS:
        chars, maps = load(os.path.join(root, "index-codes", fname))
        rs = runs(chars)
        out.append("inline constexpr char_code_run %s[] = {" % name)
        for r in rs:
            if len(r["code"]) > 6 or len(r["accent"]) > 2:
                sys.exit("%s: code too long at U+%04X" % (fname, r["first"]))
            code = list(r["code"]) + [0] * (6 - len(r["code"]))
            acc = list(r["accent"]) + [0] * (2 - len(r["accent"]))
            out.append("    {0x%04X, 0x%04X, '%s', %d, %d, {%s}, %d, {%s}}," % (
                r["first"], r["last"], r["kind"], 1 if r["step"] == 1 else 0, len(r["code"]),
                ", ".join("0x%02X" % b for b in code), len(r["accent"]),
                ", ".join("0x%02X" % b for b in acc)))
        out.append("};")
        if maps:
            out.append("inline constexpr char16_t %s_map[][2] = {" % name)
            for k in sorted(maps):
                out.append("    {0x%04X, 0x%04X}," % (k, maps[k]))
            out.append("};")
        out.append("")
    target = os.path.join(root, "..", "jet", "jet_index_codes.inc")
    text = "\n".join(out)
    if "--check" in sys.argv[1:]:
        with open(target, encoding="ascii") as f:
            if f.read() != text:
                sys.exit("jet/jet_index_codes.inc is not what scripts/index-codes gives: run scripts/gen-index-codes.py")
        return
    with open(target, "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()
