// zask3: identity and scene choice.
#include <iterator>

#include "variants/variant.h"

static const int sceneTable[] = {5, 6, 16, 17, 19, 22, 24, 31, 32, 39, 47};

const VariantDefinition variant = {
    .number = 3,
    .name = "Zask3",
    .version = "2.0",
    .versionText = "$Id: Zask3 2.0 2015/11/10 00:00:00 Zask Titles $",
    .logSource = "src\\Zask3",
    .moduleId = 0xBDE0000,
    .dataDirectory = "/programs/zask/zask3",
    .allocationLineOffset = -4,
    .sceneLineOffset = -4,
    .letterLineOffset = -1,
    .sceneTable = sceneTable,
    .sceneTableLength = std::size(sceneTable),
    .randomScenes = false,
};
