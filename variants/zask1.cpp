// zask1: identity and scene choice.
#include <iterator>

#include "variants/variant.h"

static const int sceneTable[] = {1, 9, 14, 15, 20, 25, 26, 34, 35};

const VariantDefinition variant = {
    .number = 1,
    .name = "Zask1",
    .version = "1.1",
    .versionText = "$Id: Zask1 1.1 2015/11/10 00:00:00 Zask Titles $",
    .logSource = "src\\Zask1",
    .moduleId = 0xBDC0000,
    .dataDirectory = "/programs/zask/zask1",
    .allocationLineOffset = 6,
    .sceneLineOffset = 6,
    .letterLineOffset = 6,
    .sceneTable = sceneTable,
    .sceneTableLength = std::size(sceneTable),
    .randomScenes = false,
};
