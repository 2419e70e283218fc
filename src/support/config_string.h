// The pieces of HII configuration strings: GUID=...&NAME=...&PATH=...&OFFSET=0&WIDTH=2&VALUE=1234
//
// Encoders append to a string. Decoders take the leading hexadecimal digits of a text.
#pragma once

#include "support/variable.h"

// Stands in front of results that carry no routing of their own, so that the routing protocol takes them.
inline constexpr StringView EMPTY_CONFIG_HEADER = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&";

// A number, whose last two digits are byte 0.
EFI_STATUS HexToBytes(StringView text, PoolBuffer& bytes);
EFI_STATUS BytesToHexString(PoolString& out, ByteView bytes);

// A text, four digits to a character.
EFI_STATUS HexToCharString(StringView text, PoolBuffer& characters);
EFI_STATUS StringToConfigHex(PoolString& out, StringView text);

// Bytes in memory order, as GUID= and PATH= take them.
EFI_STATUS BufferToConfigHex(PoolString& out, ByteView bytes);

// The value of a name/value question: a number up to eight bytes, else a text.
EFI_STATUS ValueToConfigHex(PoolString& out, ByteView value);

// Turns a response into the request that it answers.
void RemoveConfigValues(PoolString& config);

// The browser's copy of a storage. They work only while the browser accepts BrowserCallback.
EFI_STATUS PullSetupBrowserStorage(MutableBytes setup);
EFI_STATUS PushBrowserStorage(const VARIABLE_ID& storage, ByteView value);
