// Row and pixel fill of one triangle half: texturing, edge marks and light.
#pragma once

#include <cstdint>

// With coverage marking on, the fill widens renderCaches.fillRegion
// (operator/render_caches.h) by every span it processes.
void fillRows(double startY, int32_t endRow);
// Its base and AVX2 builds (fillRows takes the one chosenInstructionSet()
// names; the AVX2 one runs only where the processor has it).
void fillRowsBase(double startY, int32_t endRow);
void fillRowsAvx2(double startY, int32_t endRow);
void sampleBilinear(uint8_t* pixel, double u, double v);
void shadePixel(uint8_t* pixel, double x, double y, double z);
