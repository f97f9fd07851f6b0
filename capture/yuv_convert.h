// The YUV 4:2:2 to 5-5-5 frame conversion: the reference kernel, its fast
// variants and the one dispatcher that picks among them.
#pragma once

#include <platform.h>

// Every variant takes a frame of width x height pixels, source rows of
// width x 2 bytes without padding, and writes top-down 16-bit 5-5-5 rows
// padded to a multiple of 4 bytes. Width and height are at least 1.

// The formula as stated, one pixel at a time: the oracle for every other path.
void ConvertYuvToRgb555_Reference(const BYTE* source, BYTE* destination, int width, int height);

// The variant chosen once for this CPU.
void ConvertYuvToRgb555(const BYTE* source, BYTE* destination, int width, int height);
