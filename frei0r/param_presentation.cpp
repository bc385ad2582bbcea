#include "frei0r/param_presentation.h"

namespace zask::frei0r {

namespace {

constexpr const char* mirrorValues = "0;1;2;3";
constexpr const char* mirrorLabels = "None;Left-right;Top-bottom;Both";

}  // namespace

const std::vector<ParamPresentation>& presentationTable() {
    using C = Control;
    static const std::vector<ParamPresentation> table = {
        {"text", "Title text", C::textArea},
        {"length", "Length", C::number, 0, 3600, 2, "s"},
        {"start", "Start", C::number, 0, 36000, 2, "s"},
        {"settings", "Settings (NAME=VALUE)", C::advanced},
        {"size", "Text height (0: frame height / 8)", C::number, 0, 2000, 0, "px"},
        {"colour", "Text colour", C::colour},
        {"font", "Font file", C::fontFile},
        {"align", "Alignment", C::list, 0, 0, 0, "", "left;centre;right", "Left;Centre;Right"},
        {"position", "Position", C::list, 0, 0, 0, "", "top;middle;bottom", "Top;Middle;Bottom"},
        {"rate", "Frame rate", C::number, 1, 240, 3, "fps"},
        {"fieldOrder", "Field order", C::list, 0, 0, 0, "", "progressive;top;bottom",
         "Progressive;Top field first;Bottom field first"},
        {"preset", "Preset file", C::presetFile},
        {"kthome", "Data tree", C::advanced},
        {"draft", "Draft (no edge antialiasing)", C::checkbox},
        {"shadingMode", "Shading", C::list, 0, 0, 0, "", "0;1;2", "None;Flat;Per pixel"},
        {"lightIntensity", "Light intensity", C::number, 0, 100, 0, "%"},
        {"lightPosition", "Light position", C::list, 0, 0, 0, "", "0;1;2;3;4;5;6;7;8",
         "Centre;Top;Top right;Right;Bottom right;Bottom;Bottom left;Left;Top left"},
        {"lightColour", "Light colour", C::colour},
        {"thickness", "Thickness", C::list, 0, 0, 0, "", "0;1;2;3", "Thin (cut out);Thin;Normal;Thick"},
        {"antialiasing", "Antialiasing", C::list, 0, 0, 0, "", "0;1;2", "Off;4 x 4;8 x 8"},
        {"rotationX", "Rotation X", C::number, -180, 180, 0, "°"},
        {"rotationY", "Rotation Y", C::number, -180, 180, 0, "°"},
        {"rotationZ", "Rotation Z", C::number, -180, 180, 0, "°"},
        {"inScene", "In animation", C::scenes, 0, 0, 0, "", "", "", sceneVariants},
        {"outScene", "Out animation", C::scenes, 0, 0, 0, "", "", "", sceneVariants},
        {"inMirror", "In mirror", C::list, 0, 0, 0, "", mirrorValues, mirrorLabels, sceneVariants},
        {"outMirror", "Out mirror", C::list, 0, 0, 0, "", mirrorValues, mirrorLabels, sceneVariants},
        {"randomSeed", "Random seed", C::number, 0, 1000, 0, "", "", "", randomVariant},
        {"inDuration", "In duration", C::number, 0, 300, 0, "frames"},
        {"outDuration", "Out duration", C::number, 0, 300, 0, "frames"},
    };
    return table;
}

const ParamPresentation* presentationOf(const std::string& name) {
    for (const ParamPresentation& p : presentationTable())
        if (name == p.name) return &p;
    return nullptr;
}

}  // namespace zask::frei0r
