// The editors' descriptions of one filter: MLT's metadata (YAML), Kdenlive's
// effect description (XML) and Shotcut's filter panel (QML), written from
// what the built filter reports, the presentation table and the variant's
// scenes.
#pragma once

#include <string>
#include <vector>

#include "frei0r/variant_scenes.h"

namespace zask::frei0r {

// One parameter as the filter reports it through frei0r.
struct ReportedParam {
    int index = 0;
    std::string name;
    int kind = 0;  // F0R_PARAM_*
    std::string explanation;
    double number = 0;          // bool and double
    float r = 0, g = 0, b = 0;  // colour
    std::string text;           // string
};

struct ReportedFilter {
    std::string name;  // zaskN
    std::string explanation;
    int major = 0, minor = 0;
    std::vector<ReportedParam> params;
};

// Fails (with the names in `error`) when a parameter has no presentation or
// the presentation names a parameter the filter does not have.
bool checkPresentation(const ReportedFilter& filter, std::string& error);

std::string mltYaml(const ReportedFilter& filter, const VariantScenes& scenes);
std::string kdenliveXml(const ReportedFilter& filter, const VariantScenes& scenes);
std::string shotcutMeta(const ReportedFilter& filter, const VariantScenes& scenes);
std::string shotcutUi(const ReportedFilter& filter, const VariantScenes& scenes);

// "Zask 4": the name the editors list.
std::string displayName(const VariantScenes& scenes);

}  // namespace zask::frei0r
