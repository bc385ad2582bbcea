// What the editors' panels offer per variant: its name and its scene table,
// each entry named by the motion of its scene.
#pragma once

#include <string>
#include <vector>

namespace zask::frei0r {

struct VariantScenes {
    int number = 0;    // N of zaskN
    std::string name;  // "Zask4"
    bool randomScenes = false;
    std::vector<std::string> sceneLabels;  // index into the scene table -> "Comes in diagonally ..."
};

// Variant 1..6; an empty name for any other number.
VariantScenes variantScenes(int number);

}  // namespace zask::frei0r
