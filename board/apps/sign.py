#!/usr/bin/env python3
"""Signs a file with the build's RSA key through openssl: a detached PKCS #1 v1.5 signature.

The diagnostics take it as openssl writes it, over SHA-256. The update application's signature is
over SHA-1 and stored least significant byte first, as the update tools have always stored it.
"""
import argparse
import subprocess
import sys
from pathlib import Path


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--key", type=Path, required=True, help="the RSA key, PEM")
    parser.add_argument("--digest", choices=["sha256", "sha1"], default="sha256")
    parser.add_argument("--reversed", action="store_true", help="store the signature's bytes reversed")
    parser.add_argument("--output", type=Path, required=True, help="the signature to write")
    parser.add_argument("file", type=Path)
    arguments = parser.parse_args()
    result = subprocess.run(["openssl", "dgst", f"-{arguments.digest}", "-sign", str(arguments.key),
                             str(arguments.file)], capture_output=True)
    if result.returncode != 0:
        print(f"sign: {result.stderr.decode(errors='replace').strip()}", file=sys.stderr)
        return 1
    signature = result.stdout[::-1] if arguments.reversed else result.stdout
    arguments.output.write_bytes(signature)
    return 0


if __name__ == "__main__":
    sys.exit(main())
