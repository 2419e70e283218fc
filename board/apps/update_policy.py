#!/usr/bin/env python3
"""Writes the board's update policy: 64 bytes, of which byte 12 holds the flags and the rest is zero.

Flag 0x08 asks that an image handed to the flash hooks carry a valid update signature.
"""
import argparse
from pathlib import Path

POLICY_SIZE = 64
FLAGS_OFFSET = 12


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--flags", type=lambda text: int(text, 0), required=True, help="the flag byte")
    parser.add_argument("--output", type=Path, required=True, help="file to write")
    arguments = parser.parse_args()
    if not 0 <= arguments.flags <= 0xFF:
        parser.error("the flags are one byte")
    policy = bytearray(POLICY_SIZE)
    policy[FLAGS_OFFSET] = arguments.flags
    arguments.output.parent.mkdir(parents=True, exist_ok=True)
    arguments.output.write_bytes(bytes(policy))


if __name__ == "__main__":
    main()
