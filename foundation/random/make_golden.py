#!/usr/bin/env python3
"""Writes x_random_golden.inc: expected draws of the 48-bit linear congruential generator.

Independent of the C++ code: plain Python integers, every step masked by hand. Gaussians use
the platform's double log and sqrt, so the C++ test allows them a few ulp.

    python3 foundation/random/make_golden.py > foundation/random/x_random_golden.inc
"""
import math
import struct

MULT = 0x5DEECE66D
ADD = 0xB
MASK = (1 << 48) - 1


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def s64(v):
    v &= (1 << 64) - 1
    return v - (1 << 64) if v & (1 << 63) else v


class Gen:
    def __init__(self, seed):
        self.state = (seed ^ MULT) & MASK
        self.have = False
        self.spare = 0.0

    def next(self, bits):
        self.state = (self.state * MULT + ADD) & MASK
        return s32(self.state >> (48 - bits))

    def int_(self):
        return self.next(32)

    def bound(self, n):
        r = self.next(31)
        m = n - 1
        if n & m == 0:
            return (n * r) >> 31
        u = r
        while True:
            r = u % n
            if s32(u - r + m) >= 0:
                return r
            u = self.next(31)

    def range_(self, lo, hi):
        if lo >= hi:
            return lo
        r = self.next(32)
        return lo + abs(r) % (hi - lo)

    def long(self):
        hi = self.next(32)
        lo = self.next(32)
        return s64((hi << 32) + lo)

    def bool_(self):
        return 1 if self.next(1) != 0 else 0

    def float_bits(self):
        v = self.next(24) / float(1 << 24)
        return struct.unpack("<I", struct.pack("<f", v))[0]

    def double_value(self):
        return ((self.next(26) << 27) + self.next(27)) / float(1 << 53)

    def double_bits(self):
        return struct.unpack("<Q", struct.pack("<d", self.double_value()))[0]

    def bytes_(self, n):
        out = []
        i = 0
        while i < n:
            r = self.int_()
            for _ in range(min(n - i, 4)):
                out.append(r & 0xFF)
                r >>= 8
                i += 1
        return sum(b << (8 * k) for k, b in enumerate(out))

    def gauss_bits(self):
        if self.have:
            self.have = False
            v = self.spare
        else:
            while True:
                x = 2 * self.double_value() - 1
                y = 2 * self.double_value() - 1
                s = x * x + y * y
                if 0 < s < 1:
                    break
            f = math.sqrt(-2 * math.log(s) / s)
            self.spare = y * f
            self.have = True
            v = x * f
        return struct.unpack("<Q", struct.pack("<d", v))[0]


SEEDS = [0, 1, 42, -1, -(1 << 63), (1 << 63) - 1, 0x5DEECE66D, 123456789012345]
# (kind, a, b): the draw script run on every seed, in order.
SCRIPT = [
    ("Int", 0, 0), ("Int", 0, 0), ("Bound", 16, 0), ("Bound", 10, 0), ("Bound", 1, 0),
    ("Bound", 0x7FFFFFFF, 0), ("Bound", 1 << 30, 0), ("Bound", (1 << 30) + 1, 0), ("Range", -5, 7),
    ("Range", -(1 << 31), (1 << 31) - 1), ("Range", 5, 5), ("Long", 0, 0), ("Bool", 0, 0), ("Float", 0, 0),
    ("Double", 0, 0), ("Bytes", 7, 0), ("Bytes", 4, 0), ("Gauss", 0, 0), ("Gauss", 0, 0), ("Gauss", 0, 0),
    ("Int", 0, 0),
]


def main():
    print("// Written by make_golden.py; do not edit.")
    print("// {seed, kind, a, b, expected}: floats and doubles as their bits, bytes little-endian.")
    for seed in SEEDS:
        g = Gen(seed)
        for kind, a, b in SCRIPT:
            if kind == "Int":
                v = g.int_()
            elif kind == "Bound":
                v = g.bound(a)
            elif kind == "Range":
                v = g.range_(a, b)
            elif kind == "Long":
                v = g.long()
            elif kind == "Bool":
                v = g.bool_()
            elif kind == "Float":
                v = g.float_bits()
            elif kind == "Double":
                v = g.double_bits()
            elif kind == "Bytes":
                v = g.bytes_(a)
            else:
                v = g.gauss_bits()
            seed_text = "INT64_MIN" if seed == -(1 << 63) else "INT64_C(%d)" % seed
            print("{%s, Draw::%s, INT64_C(%d), INT64_C(%d), UINT64_C(0x%016x)}," % (seed_text, kind, a, b, v & ((1 << 64) - 1)))


if __name__ == "__main__":
    main()
