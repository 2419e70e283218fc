// The hooks through which the platform's flash application rewrites the flash part: the new image and its
// signature, each 4 KB block before it is written, and the result.
#pragma once

#include "support/text.h"

// The family of the firmware images this board takes; the update image names and the version start with it.
inline constexpr AsciiView FIRMWARE_FAMILY_NAME = "KMF";
