#!/usr/bin/env python3
r"""Compiles string files into an HII package list and a C++ header of string ids.

An image carries the list deflated (RFC 1951), in a package list of one GUID package, which holds the
inflated length and the stream. The driver inflates it before it hands it to the HII database.

A file is named after its language. en-US.txt defines the strings and their ids; the others translate:

    21 STR_INVALID_PASSWORD "Invalid Password"          en-US.txt
    STR_INVALID_PASSWORD "Mot de passe non valide"      fr-FR.txt

A text may hold \r, \n, \", \\, \uXXXX and {NAME}, a text of the board maker's. A line that holds only a
quoted text continues the one above. String 1 is the language's name for itself. A string that a language
does not translate takes the English text.
"""
import argparse
import re
import struct
import sys
import uuid
import zlib
from dataclasses import dataclass
from pathlib import Path

BASE_LANGUAGE = "en-US"
LANGUAGE_NAME_ID = 1
LAST_STRING_ID = 0xFFFE

PACKAGE_GUID, PACKAGE_STRINGS, PACKAGE_END = 0x01, 0x04, 0xDF
DEFLATED_LIST_GUID = uuid.UUID("0DD01A84-FD21-4EB2-B202-0BC147E62F99")
MAX_PACKAGE_LENGTH = 0xFFFFFF
BLOCK_END, BLOCK_STRING_UCS2, BLOCK_SKIP2 = 0x00, 0x14, 0x21

LINE = re.compile(r'(?:(?:(\d+)\s+)?([A-Z]\w*)\s+)?"((?:[^"\\]|\\.)*)"')
ESCAPE = re.compile(r"\\(u[0-9A-Fa-f]{4}|.)|\{([A-Z_]+)\}")
CONVERSION = re.compile(r"%0?(?:\*|\d*)l?[sSacgGrdixX]|%%")
ESCAPED = {"r": "\r", "n": "\n", '"': '"', "\\": "\\"}


class SourceError(Exception):
    def __init__(self, place, message):
        super().__init__(f"{place}: error: {message}")


@dataclass
class String:
    place: str
    id: int | None
    text: str


def unescape(quoted, place, maker_texts):
    def replace(match):
        escape, name = match.groups()
        if name:
            if name not in maker_texts:
                raise SourceError(place, f"unknown text {{{name}}}")
            return maker_texts[name].text
        if len(escape) > 1:
            return chr(int(escape[1:], 16))
        if escape not in ESCAPED:
            raise SourceError(place, f"unknown escape \\{escape}")
        return ESCAPED[escape]

    text = ESCAPE.sub(replace, quoted)
    if any(not 0 < ord(character) <= 0xFFFF for character in text):
        raise SourceError(place, "a character is outside UCS-2")
    return text


def parse(path, maker_texts):
    """Returns the file's strings by name."""
    strings, current = {}, None
    for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), 1):
        line, place = line.strip(), f"{path}:{number}"
        if not line or line.startswith("#"):
            continue
        match = LINE.fullmatch(line)
        if not match or not (match[2] or current):
            raise SourceError(place, 'expected [id] NAME "text"')
        if name := match[2]:
            if name in strings:
                raise SourceError(place, f"{name} is already defined at {strings[name].place}")
            current = strings[name] = String(place, int(match[1]) if match[1] else None, "")
        current.text += unescape(match[3], place, maker_texts)
    return strings


def check_ids(base):
    owners = {}
    for name, string in base.items():
        if string.id is None or not 1 <= string.id <= LAST_STRING_ID:
            raise SourceError(string.place, f"{name} needs an id from 1 to {LAST_STRING_ID}")
        if owners.setdefault(string.id, name) != name:
            raise SourceError(string.place, f"id {string.id} already belongs to {owners[string.id]}")


def check_translation(translation, base):
    for name, string in translation.items():
        if name not in base:
            raise SourceError(string.place, f"unknown name {name}")
        if string.id is not None:
            raise SourceError(string.place, f"only {BASE_LANGUAGE} gives ids")
        if CONVERSION.findall(string.text) != CONVERSION.findall(base[name].text):
            raise SourceError(string.place, f"the % conversions of {name} differ from the English")


def string_blocks(texts_by_id):
    blocks, next_id = bytearray(), 1
    for string_id, text in sorted(texts_by_id.items()):
        if string_id > next_id:
            blocks += struct.pack("<BH", BLOCK_SKIP2, string_id - next_id)
        blocks += bytes([BLOCK_STRING_UCS2]) + (text + "\0").encode("utf-16-le")
        next_id = string_id + 1
    return blocks + bytes([BLOCK_END])


def package(kind, body):
    if 4 + len(body) > MAX_PACKAGE_LENGTH:
        raise SourceError("package list", "a package is too long for its 24-bit length")
    return struct.pack("<I", kind << 24 | 4 + len(body)) + body


def with_header(guid, packages):
    return guid.bytes_le + struct.pack("<I", 20 + len(packages)) + packages


def string_package(language, texts_by_id):
    tag = language.encode("ascii") + b"\0"
    header_size = 46 + len(tag)
    header = struct.pack("<II32xH", header_size, header_size, LANGUAGE_NAME_ID) + tag
    return package(PACKAGE_STRINGS, header + string_blocks(texts_by_id))


def package_list(guid, base, languages):
    body = b"".join(
        string_package(language, {string.id: own.get(name, string).text for name, string in base.items()})
        for language, own in languages.items()
    ) + package(PACKAGE_END, b"")
    return with_header(guid, body)


def deflated_package_list(guid, plain):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    stream = compressor.compress(plain) + compressor.flush()
    body = DEFLATED_LIST_GUID.bytes_le + struct.pack("<I", len(plain)) + stream
    return with_header(guid, package(PACKAGE_GUID, body) + package(PACKAGE_END, b""))


def header(base, namespace):
    ids = sorted((string.id, name) for name, string in base.items())
    body = "".join(f"inline constexpr EFI_STRING_ID {name} = {string_id};\n" for string_id, name in ids)
    if namespace:
        body = f"namespace {namespace} {{\n{body}}}\n"
    return f'// Generated by compile_strings.py.\n#pragma once\n\n#include "uefi/base.h"\n\n{body}'


def load(files, texts_file):
    """Returns the checked strings of every language, English first."""
    maker_texts = parse(texts_file, {}) if texts_file else {}
    files = sorted(files, key=lambda path: (path.stem != BASE_LANGUAGE, path.stem))
    if files[0].stem != BASE_LANGUAGE:
        raise SourceError(files[0].parent, f"there is no {BASE_LANGUAGE}.txt")
    languages = {path.stem: parse(path, maker_texts) for path in files}
    base, *translations = languages.values()
    check_ids(base)
    for translation in translations:
        check_translation(translation, base)
    return languages


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--guid", type=uuid.UUID, required=True, help="GUID of the package list")
    parser.add_argument("--texts", type=Path, help="the board maker's texts")
    parser.add_argument("--package", type=Path, required=True, help="package list to write")
    parser.add_argument("--deflated", type=Path, help="the package list to write deflated, as an image carries it")
    parser.add_argument("--header", type=Path, required=True, help="header to write")
    parser.add_argument("--namespace", help="C++ namespace of the ids")
    parser.add_argument("files", type=Path, nargs="+")
    arguments = parser.parse_args()

    try:
        languages = load(arguments.files, arguments.texts)
        base = languages[BASE_LANGUAGE]
        plain = package_list(arguments.guid, base, languages)
        deflated = deflated_package_list(arguments.guid, plain)
    except SourceError as error:
        sys.exit(str(error))

    arguments.package.parent.mkdir(parents=True, exist_ok=True)
    arguments.package.write_bytes(plain)
    if arguments.deflated:
        arguments.deflated.write_bytes(deflated)
    # A header that keeps its date saves recompiling the driver after a change of wording.
    ids = header(base, arguments.namespace)
    if not arguments.header.exists() or arguments.header.read_text() != ids:
        arguments.header.write_text(ids)


if __name__ == "__main__":
    main()
