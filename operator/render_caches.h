// What the render's shortcuts remember from one call to the next, in one
// record beside the render context. Each entry only saves work or says what
// is in place; resetRenderCaches empties all of them, and is called where the
// render buffers are made and released (the initialise and release actions,
// the preview's resources).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

struct SupersampledScene;  // the edge pass's memory (animation/edge_antialiasing.cpp)

// Bytes [begin, end) of a buffer; empty when begin >= end.
struct ByteRange {
    size_t begin, end;
};

// Rows and columns [min, max] of a buffer; empty when minRow > maxRow.
struct FillRegion {
    int32_t minRow, maxRow, minColumn, maxColumn;
};
constexpr FillRegion emptyFillRegion = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
inline bool fillRegionEmpty(const FillRegion& region) { return region.minRow > region.maxRow; }

// A frame has at most twice the 32767 lines a host field can have.
constexpr int32_t maxFrameRows = 2 * 32768;

struct RenderCaches {
    // Coverage bytes outside this range are zero, so clearing the coverage
    // buffer only has to clear the range; a new buffer may hold anything.
    ByteRange coverageDirty;
    // The spans the fill has processed with coverage marking on since this
    // was last emptied (before each letter): everything a letter changed in
    // the colour and coverage buffers lies inside it.
    FillRegion fillRegion;
    // Which rows of the field's background hold their pixels yet: a row is
    // converted the first time a letter reaches it (emptied for every field).
    uint8_t backgroundRowFilled[maxFrameRows];
    // Made with the render buffers when antialiasing is on, so that a render
    // never allocates; null otherwise. One block, freed by the reset.
    SupersampledScene* supersampledScene;
    // Whether the preview's buffers are in place: a reload that failed inside
    // a dialog leaves nothing to draw into until a later reload succeeds.
    bool previewReady;
};

extern RenderCaches renderCaches;

// Frees the edge pass's memory and empties every entry (the coverage range
// becomes the whole buffer: its contents are unknown).
void resetRenderCaches();
