// zask6: identity and scene choice.
#include "variants/variant.h"

const VariantDefinition variant = {
    .number = 6,
    .name = "Zask6",
    .version = "2.0",
    .versionText = "$Id: Zask6 2.0 2015/11/10 00:00:00 Zask Titles $",
    .logSource = "src\\Zask6",
    .moduleId = 0xBE10000,
    .dataDirectory = "/programs/zask/zask6",
    .allocationLineOffset = -4,
    .sceneLineOffset = -6,
    .letterLineOffset = -55,
    .sceneTable = nullptr,
    .sceneTableLength = 0,
    .randomScenes = true,
};
