// Everything done for one video field, in order.
#pragma once

#include <cstdint>

#include "host/operator_interface.h"
#include "operator/effect_settings.h"

extern int32_t scenesLoaded;
extern uint32_t currentPage;
extern double fieldLight[3];
extern uint8_t blankTexture[4096];

int32_t renderField(const ActionRequest* request);

// Light position x and y (world units) of the nine positions.
extern const double lightPositions[9][2];
// Light colour word to blue, green, red levels on a 0 .. 100 scale.
void setLightLevelsFromColour(int32_t lightColour);
// Transparency, light gain, the shading switches (a mode outside 0 .. 2 keeps
// them as they were) and the light levels, from the settings.
void setShading(const EffectSettings& settings);
