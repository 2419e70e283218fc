// Inflates DEFLATE streams (RFC 1951): stored blocks, and blocks in the fixed or a dynamic Huffman code.
#pragma once

#include <span>

#include "support/bytes.h"
#include "uefi/base.h"

// Inflates a whole raw stream (no zlib or gzip wrapper) into a buffer that it must fill exactly.
// EFI_SUCCESS when the last block ends with the buffer full and the input used up; EFI_BUFFER_TOO_SMALL
// when the stream holds more than the buffer; EFI_VOLUME_CORRUPTED for any malformed, short or overlong
// stream. Nothing outside the two is read or written, whatever the stream says.
EFI_STATUS Inflate(ByteView deflated, std::span<UINT8> inflated);
