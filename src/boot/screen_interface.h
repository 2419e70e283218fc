// The screen services that the boot manager uses.
#pragma once

#include "screen/console.h"
#include "screen/draw.h"
#include "screen/graphics.h"
#include "screen/post_area.h"
#include "screen/text_screen.h"
