// A frame rendered over two backgrounds at once, for the title matte: the
// host program renders over matteBlack and matteWhite, the frei0r filter over
// its input with the transparent pixels made black and white.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zask {

// Renders each of `positions` (the fields of frame `frameNumber`, in order)
// over `backgroundA` into `outputA`, then over `backgroundB` into `outputB`,
// before the next field: a field rendered twice in a row is the same field
// (the plug-in changes page, and zask6 draws its random scenes, only where
// the page changes). The frames are planar 4:4:4 of width x clipHeight, the
// outputs start as copies of their backgrounds. `renderField` runs the
// plug-in's render action at a position; false stops the render.
bool renderOverTwoBackgrounds(int width, int clipHeight, size_t frameNumber, const std::vector<uint32_t>& positions,
                              const std::vector<uint8_t>& backgroundA, const std::vector<uint8_t>& backgroundB,
                              std::vector<uint8_t>& outputA, std::vector<uint8_t>& outputB,
                              const std::function<bool(uint32_t position)>& renderField);

}  // namespace zask
