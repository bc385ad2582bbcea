// zask2: identity and scene choice.
#include <iterator>

#include "variants/variant.h"

static const int sceneTable[] = {2, 3, 4, 8, 10, 11, 12, 13, 18, 43, 50};

const VariantDefinition variant = {
    .number = 2,
    .name = "Zask2",
    .version = "2.0",
    .versionText = "$Id: Zask2 2.0 2015/11/10 00:00:00 Zask Titles $",
    .logSource = "src\\Zask2",
    .moduleId = 0xBDD0000,
    .dataDirectory = "/programs/zask/zask2",
    .allocationLineOffset = -4,
    .sceneLineOffset = -4,
    .letterLineOffset = -1,
    .sceneTable = sceneTable,
    .sceneTableLength = std::size(sceneTable),
    .randomScenes = false,
};
