#!/usr/bin/env python3
"""Writes the C++ header that carries the public modulus of an RSA key, from its PEM file.

With --binary it writes the modulus bytes alone, big-endian, as the firmware volume carries the update
key. The private key stays in the build folder; only the modulus goes into the firmware.
"""
import argparse
import subprocess
from pathlib import Path


def modulus(key: Path) -> bytes:
    output = subprocess.run(["openssl", "rsa", "-in", str(key), "-noout", "-modulus"], check=True,
                            capture_output=True, text=True).stdout.strip()
    _, _, digits = output.partition("=")
    return bytes.fromhex(digits)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--key", type=Path, required=True, help="the RSA key, PEM")
    parser.add_argument("--name", help="C++ name of the array")
    parser.add_argument("--binary", action="store_true", help="write the modulus bytes, not a header")
    parser.add_argument("--output", type=Path, required=True, help="file to write")
    arguments = parser.parse_args()
    if not arguments.binary and not arguments.name:
        parser.error("a header needs --name")
    data = modulus(arguments.key)
    arguments.output.parent.mkdir(parents=True, exist_ok=True)
    if arguments.binary:
        arguments.output.write_bytes(data)
        return
    rows = [", ".join(f"0x{byte:02X}" for byte in data[i:i + 12]) for i in range(0, len(data), 12)]
    body = ",\n    ".join(rows)
    arguments.output.write_text("// Generated from the build's signing key: its public modulus, big-endian.\n"
                                "#pragma once\n\n#include \"uefi/base.h\"\n\n"
                                f"inline constexpr UINT8 {arguments.name}[] = {{\n    {body},\n}};\n")


if __name__ == "__main__":
    main()
