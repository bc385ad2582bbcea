// How the editors show each filter parameter: title, control, range and unit,
// the values of a list. The MLT metadata, the Kdenlive effect descriptions and
// the Shotcut panels are written from this table and from what the built
// filter itself reports (name, kind, explanation, default), so they cannot
// drift from the filter.
#pragma once

#include <string>
#include <vector>

namespace zask::frei0r {

enum class Control {
    textArea,  // the title: several lines
    number,    // a number with a range and a unit
    list,      // one of `values`, shown as `labels`
    scenes,    // the variant's scene list (zask1..5)
    colour,
    fontFile,
    presetFile,
    checkbox,
    advanced,  // in the MLT metadata only, not on the editors' panels
};

enum Shown { anyVariant, sceneVariants, randomVariant };

struct ParamPresentation {
    const char* name;  // the filter's parameter name
    const char* title;
    Control control;
    double minimum = 0, maximum = 0;
    int decimals = 0;
    const char* unit = "";    // for numbers: "s", "px", "%", "°", "frames", "fps"
    const char* values = "";  // for lists: "left;centre;right"
    const char* labels = "";  // for lists: "Left;Centre;Right"
    Shown shown = anyVariant;
};

// The entry for a parameter name; null when the table has none.
const ParamPresentation* presentationOf(const std::string& name);
// Every entry, in no particular order.
const std::vector<ParamPresentation>& presentationTable();

}  // namespace zask::frei0r
