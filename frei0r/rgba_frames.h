// frei0r frames (RGBA8888: bytes R, G, B, A) to and from the planar Y/Cb/Cr
// frames the stand-in host hands to the plug-ins, with the full-range BT.601
// matrix the plug-ins and the host program use.
#pragma once

#include <cstdint>
#include <vector>

namespace zask::frei0r {

// Y, Cb and Cr planes of width * height bytes each; alpha is dropped.
std::vector<uint8_t> rgbaToPlanar(const uint8_t* rgba, int width, int height);

// The planes back into RGBA; alpha is taken from alphaSource (the frame the
// filter was given), so the title is composited into the picture, not into
// its transparency.
void planarToRgba(const std::vector<uint8_t>& planes, const uint8_t* alphaSource, uint8_t* rgba, int width, int height);

// The rendered planes back into RGBA as planarToRgba does, except that a pixel
// the render left as the plug-ins leave every pixel no letter reaches (their
// own conversion of `handedIn`, the planes of `input`) is the input's RGBA
// pixel, bit for bit: the round trips through Y/Cb/Cr would move it by a few
// levels, and the picture would step where the effect starts and ends.
void renderedToRgba(const std::vector<uint8_t>& rendered, const std::vector<uint8_t>& handedIn, const uint8_t* input,
                    uint8_t* rgba, int width, int height);

// Whether any pixel of the frame is not opaque.
bool hasTransparency(const uint8_t* rgba, int width, int height);

// The planes with every pixel that is not opaque in rgba set to one colour:
// the frame to render over for the title matte.
std::vector<uint8_t> withClearPixelsAs(const std::vector<uint8_t>& planes, const uint8_t* rgba, int width, int height,
                                       uint8_t y, uint8_t cb, uint8_t cr);

// The frame rendered with its clear pixels black (overBlack) and white
// (overWhite) back into RGBA: opaque input pixels as renderedToRgba gives them
// (handedIn holds the planes of input), the others get the letters' matte over
// them (a clear pixel takes the matte itself, and stays as it came where no
// letter is).
void planarToRgbaWithMatte(const std::vector<uint8_t>& overBlack, const std::vector<uint8_t>& overWhite,
                           const std::vector<uint8_t>& handedIn, const uint8_t* input, uint8_t* rgba, int width,
                           int height);

}  // namespace zask::frei0r
