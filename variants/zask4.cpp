// zask4: identity and scene choice.
#include <iterator>

#include "variants/variant.h"

static const int sceneTable[] = {21, 23, 28, 36, 37, 38, 41, 42, 48};

const VariantDefinition variant = {
    .number = 4,
    .name = "Zask4",
    .version = "1.1",
    .versionText = "$Id: Zask4 1.1 2015/11/10 00:00:00 Zask Titles $",
    .logSource = "src\\Zask4",
    .moduleId = 0xBDF0000,
    .dataDirectory = "/programs/zask/zask4",
    .allocationLineOffset = 0,
    .sceneLineOffset = 0,
    .letterLineOffset = 0,
    .sceneTable = sceneTable,
    .sceneTableLength = std::size(sceneTable),
    .randomScenes = false,
};
