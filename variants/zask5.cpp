// zask5: identity and scene choice.
#include <iterator>

#include "variants/variant.h"

static const int sceneTable[] = {7, 27, 29, 30, 33, 40, 44, 45, 46, 49};

const VariantDefinition variant = {
    .number = 5,
    .name = "Zask5",
    .version = "1.1",
    .versionText = "$Id: Zask5 1.1 2015/11/10 00:00:00 Zask Titles $",
    .logSource = "src\\Zask5",
    .moduleId = 0xBE00000,
    .dataDirectory = "/programs/zask/zask5",
    .allocationLineOffset = 0,
    .sceneLineOffset = 0,
    .letterLineOffset = 1,
    .sceneTable = sceneTable,
    .sceneTableLength = std::size(sceneTable),
    .randomScenes = false,
};
