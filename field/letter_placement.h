// Where a letter stands in the frame and how it is turned: its camera
// position from its pen position, its base rotations and scales, by mirror mode.
#pragma once

#include <cstdint>

#include "field/letter_layout.h"
#include "host/operator_interface.h"

struct MirrorRow {
    double kx;
    double ky;
    int signRotX;
    int signRotY;
    int signRotZ;
    int32_t drawMirrorX;
    int32_t drawMirrorY;
};

// One row per mirror mode 0 .. 3.
extern const MirrorRow mirrorTable[4];

void placeLetter(const LetterEntry& entry, int mirrorMode, int32_t frameWidth, int32_t frameHeight,
                 const ActionRequest* request);
