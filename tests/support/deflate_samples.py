#!/usr/bin/env python3
"""Writes streams that Python's zlib deflates, beside what they inflate to, for the inflater's tests.

Each sample is: a name (one length byte, then ASCII), the inflated and the deflated sizes (two 32-bit
little-endian numbers), the inflated bytes, then the raw DEFLATE stream.
"""
import random
import struct
import sys
import zlib

WORDS = "the setup boot order device language password save exit default change".split()


def deflate(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY, memory_level=8, flush_every=0):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15, memory_level, strategy)
    if not flush_every:
        return compressor.compress(data) + compressor.flush()
    out, modes = bytearray(), [zlib.Z_SYNC_FLUSH, zlib.Z_FULL_FLUSH]
    for start in range(0, len(data), flush_every):
        out += compressor.compress(data[start : start + flush_every])
        out += compressor.flush(modes[start // flush_every % 2])
    return bytes(out + compressor.flush())


def main():
    rng = random.Random(11)
    text = " ".join(rng.choice(WORDS) for _ in range(20000)).encode()
    noise = rng.randbytes(30000)
    samples = [
        ("empty", b"", deflate(b"")),
        ("a short text, fixed codes", b"Hello, world", deflate(b"Hello, world")),
        ("text, dynamic codes", text, deflate(text)),
        ("text at level 1", text, deflate(text, level=1)),
        ("text in many small blocks", text, deflate(text, memory_level=1)),
        ("text in the fixed code", text, deflate(text, strategy=zlib.Z_FIXED)),
        ("text in literals only", text, deflate(text, strategy=zlib.Z_HUFFMAN_ONLY)),
        ("text in runs", text, deflate(text, strategy=zlib.Z_RLE)),
        ("text flushed every 5,000 bytes", text, deflate(text, flush_every=5000)),
        ("noise, stored", noise * 5, deflate(noise * 5, level=0)),
        ("noise, incompressible", noise, deflate(noise)),
        ("noise repeated from far back", noise + noise, deflate(noise + noise)),
        ("one byte repeated", bytes(100000), deflate(bytes(100000))),
    ]
    with open(sys.argv[1], "wb") as file:
        for name, inflated, deflated in samples:
            file.write(bytes([len(name)]) + name.encode("ascii"))
            file.write(struct.pack("<II", len(inflated), len(deflated)) + inflated + deflated)


if __name__ == "__main__":
    main()
