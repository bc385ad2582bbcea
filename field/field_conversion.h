// Host fields in, frames out: Y/Cb/Cr to blue/green/red with doubled lines,
// and this field's lines back.
#pragma once

#include <cstdint>

#include "host/host_services.h"

// {alpha, Cr, Cb, Y} to blue, green, red (each truncated and clamped).
void hostPixelToColour(const uint8_t* hostPixel, uint8_t* blue, uint8_t* green, uint8_t* red);
// blue, green, red to {0, Cr, Cb, Y}.
void colourToHostPixel(const uint8_t* colour, uint8_t* hostPixel);

// The same for a row of `count` pixels (the colour pixels' fourth byte set to
// 0), with AVX2 where the processor has it.
void convertHostRowToColour(const uint8_t* host, uint8_t* colour, int32_t count);
void convertColourRowToHost(const uint8_t* colour, uint8_t* host, int32_t count);
// Each built for one instruction set; the AVX2 ones run only where
// processorHasAvx2() (raster/instruction_set.h) says so.
void convertHostRowToColourBase(const uint8_t* host, uint8_t* colour, int32_t count);
void convertColourRowToHostBase(const uint8_t* colour, uint8_t* host, int32_t count);
void convertHostRowToColourAvx2(const uint8_t* host, uint8_t* colour, int32_t count);
void convertColourRowToHostAvx2(const uint8_t* colour, uint8_t* host, int32_t count);

struct FieldInput {
    HostImage* field;
    HostImage* background;
    int32_t width;        // W
    int32_t frameHeight;  // 2h
};

// Fetches field `position`, allocates the background image and fills the
// colour buffer. -1 after logging.
int32_t fetchFieldInput(uint32_t position, FieldInput& input);
// Gives rows firstRow .. lastRow of the background their pixels where no
// letter has yet: the frame's rows as fetched. Rows a letter has changed keep
// what was copied into them.
void fillBackgroundRows(const FieldInput& input, int32_t firstRow, int32_t lastRow);
// Converts this field's lines back, releases the background and hands the
// field to the host; returns the host's result.
int32_t deliverField(FieldInput& input, bool secondField);
