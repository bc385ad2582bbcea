#include "frei0r/variant_scenes.h"

// Every header the variant files include, first, so that their includes
// inside the namespaces below find them included already.
#include <iterator>

#include "tools/assets/asset_writer.h"
#include "variants/variant.h"

// The six variant definitions, each in a namespace of its own, so that one
// program reads every scene table from the files the plug-ins are built from.
namespace variant1 {
#include "variants/zask1.cpp"
}
namespace variant2 {
#include "variants/zask2.cpp"
}
namespace variant3 {
#include "variants/zask3.cpp"
}
namespace variant4 {
#include "variants/zask4.cpp"
}
namespace variant5 {
#include "variants/zask5.cpp"
}
namespace variant6 {
#include "variants/zask6.cpp"
}

namespace zask::frei0r {

namespace {

const VariantDefinition* const definitions[6] = {&variant1::variant, &variant2::variant, &variant3::variant,
                                                 &variant4::variant, &variant5::variant, &variant6::variant};

// The motion's first clause (two when the first is very short): short enough
// for a list, and free of the commas that Kdenlive takes for list separators.
std::string shortMotion(const std::string& motion) {
    const std::string sentence = motion.substr(0, motion.find_first_of(":.;"));
    size_t end = sentence.find(',');
    if (end != std::string::npos && end < 20) {
        size_t next = sentence.find(',', end + 1);
        return sentence.substr(0, end) + " -" +
               sentence.substr(end + 1, next == std::string::npos ? next : next - end - 1);
    }
    return sentence.substr(0, end);
}

}  // namespace

VariantScenes variantScenes(int number) {
    VariantScenes result;
    if (number < 1 || number > 6) return result;
    const VariantDefinition& definition = *definitions[number - 1];
    result.number = definition.number;
    result.name = definition.name;
    result.randomScenes = definition.randomScenes;
    const auto& library = assetwriter::sceneLibrary();
    for (int k = 0; k < definition.sceneTableLength; ++k) {
        const int scene = definition.sceneTable[k];
        std::string motion = "scene " + std::to_string(scene);
        for (const auto& s : library)
            if (s.number == scene) motion = shortMotion(s.motion);
        result.sceneLabels.push_back(std::to_string(k + 1) + ": " + motion);
    }
    return result;
}

}  // namespace zask::frei0r
