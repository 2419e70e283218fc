#!/usr/bin/env python3
"""Packs a boot-service driver into a firmware volume that a DXE dispatcher can take.

The volume uses the second firmware file system, with an erase polarity of 1 and one driver file:
a dependency expression that is always true, the PE32 image, and one freeform section for each
--freeform GUID=FILE. The driver finds its own sections again through the file name. Each
--raw GUID=FILE adds a raw file of that name after the driver, whose contents are the file's bytes
as they stand: keys and policies that the driver reads whole.
"""

import argparse
import struct
import sys
import uuid
from pathlib import Path

FFS2_GUID = uuid.UUID("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
FV_SIGNATURE = b"_FVH"
FV_REVISION = 2
BLOCK_SIZE = 0x1000
# Read, write and lock capabilities and states, memory-mapped, erase polarity 1, 16-byte alignment.
FV_ATTRIBUTES = 0x0004FEFF
FV_HEADER_SIZE = 0x48  # the fixed header and a block map of one entry and its terminator

FILE_TYPE_RAW = 0x01
FILE_TYPE_DRIVER = 0x07
FILE_STATE_VALID = 0xF8  # header construction, header valid and data valid, inverted by the polarity
FILE_FIXED_CHECKSUM = 0xAA
FILE_HEADER_SIZE = 24
MAX_FILE_SIZE = 0xFFFFFF

SECTION_PE32 = 0x10
SECTION_DXE_DEPEX = 0x13
SECTION_FREEFORM_SUBTYPE_GUID = 0x18
DEPEX_TRUE = 0x06
DEPEX_END = 0x08


def guid_bytes(text: str) -> bytes:
    return uuid.UUID(text).bytes_le


def align(data: bytes, boundary: int, fill: bytes) -> bytes:
    return data + fill * (-len(data) % boundary)


def section(kind: int, body: bytes) -> bytes:
    size = 4 + len(body)
    if size > MAX_FILE_SIZE:
        raise ValueError(f"a section of {size} bytes needs the extended header, which is not supported")
    return size.to_bytes(3, "little") + bytes([kind]) + body


def checksum8(data: bytes) -> int:
    return -sum(data) & 0xFF


def checksum16(data: bytes) -> int:
    return -sum(struct.unpack(f"<{len(data) // 2}H", data)) & 0xFFFF


def ffs_file(name: str, kind: int, body: bytes) -> bytes:
    size = FILE_HEADER_SIZE + len(body)
    if size > MAX_FILE_SIZE:
        raise ValueError(f"the file {name} of {size} bytes is too large for a plain file header")
    header = bytearray(guid_bytes(name) + bytes([0, 0, kind, 0]) + size.to_bytes(3, "little") + bytes([0]))
    # The header checksum leaves out the state and the file checksum, which count as zero.
    header[16] = checksum8(header)
    header[17] = FILE_FIXED_CHECKSUM
    header[23] = FILE_STATE_VALID
    return bytes(header) + body


def driver_file(name: str, image: bytes, freeform: list[tuple[str, bytes]]) -> bytes:
    sections = [
        section(SECTION_DXE_DEPEX, bytes([DEPEX_TRUE, DEPEX_END])),
        section(SECTION_PE32, image),
        *(section(SECTION_FREEFORM_SUBTYPE_GUID, guid_bytes(kind) + data) for kind, data in freeform),
    ]
    # Each section starts on a 4-byte boundary of the file; the last one is not padded.
    body = b"".join(align(s, 4, b"\0") for s in sections[:-1]) + sections[-1]
    return ffs_file(name, FILE_TYPE_DRIVER, body)


def raw_file(name: str, data: bytes) -> bytes:
    return ffs_file(name, FILE_TYPE_RAW, data)


def volume(files: list[bytes]) -> bytes:
    content = b"".join(align(f, 8, b"\xff") for f in files)
    length = FV_HEADER_SIZE + len(content)
    length += -length % BLOCK_SIZE
    header = bytearray(
        bytes(16)
        + FFS2_GUID.bytes_le
        + struct.pack("<Q4sIHHHBB", length, FV_SIGNATURE, FV_ATTRIBUTES, FV_HEADER_SIZE, 0, 0, 0, FV_REVISION)
        + struct.pack("<IIII", length // BLOCK_SIZE, BLOCK_SIZE, 0, 0)
    )
    assert len(header) == FV_HEADER_SIZE
    struct.pack_into("<H", header, 0x32, checksum16(header))
    return align(bytes(header) + content, BLOCK_SIZE, b"\xff")


def guid_file_argument(text: str) -> tuple[str, Path]:
    kind, separator, path = text.partition("=")
    if not separator:
        raise argparse.ArgumentTypeError(f"expected GUID=FILE, not '{text}'")
    try:
        uuid.UUID(kind)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{kind}' is not a GUID") from None
    return kind, Path(path)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", type=Path, required=True, help="the driver's PE32 image")
    parser.add_argument("--name", required=True, help="the GUID that names the driver's file")
    parser.add_argument(
        "--freeform", type=guid_file_argument, action="append", default=[], metavar="GUID=FILE",
        help="a freeform section: the sub-type GUID and the file that holds its data (repeatable)",
    )
    parser.add_argument(
        "--raw", type=guid_file_argument, action="append", default=[], metavar="GUID=FILE",
        help="a raw file of the volume: its name and the file that holds its contents (repeatable)",
    )
    parser.add_argument("--output", type=Path, required=True)
    arguments = parser.parse_args()
    try:
        image = arguments.driver.read_bytes()
        freeform = [(kind, path.read_bytes()) for kind, path in arguments.freeform]
        raw = [raw_file(name, path.read_bytes()) for name, path in arguments.raw]
        data = volume([driver_file(arguments.name, image, freeform), *raw])
    except (OSError, ValueError) as error:
        print(f"pack_fv: {error}", file=sys.stderr)
        return 1
    arguments.output.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
