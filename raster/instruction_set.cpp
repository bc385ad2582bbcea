#include "raster/instruction_set.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <initializer_list>

bool processorHasAvx2()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool processorHasAvx512()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

bool processorHas(InstructionSet set)
{
    switch (set) {
    case InstructionSet::base:
        return true;
    case InstructionSet::avx2:
        return processorHasAvx2();
    case InstructionSet::avx512:
        return processorHasAvx512();
    }
    return false;
}

const char* instructionSetName(InstructionSet set)
{
    switch (set) {
    case InstructionSet::base:
        return "base";
    case InstructionSet::avx2:
        return "avx2";
    case InstructionSet::avx512:
        return "avx512";
    }
    return "base";
}

InstructionSet chooseInstructionSet(const char* instructions, bool baseInstructions, bool hasAvx2, bool hasAvx512)
{
    InstructionSet requested = InstructionSet::avx512;
    if (baseInstructions) {
        requested = InstructionSet::base;
    } else if (instructions != nullptr) {
        for (InstructionSet set : {InstructionSet::base, InstructionSet::avx2})
            if (strcasecmp(instructions, instructionSetName(set)) == 0)
                requested = set;
    }
    if (requested == InstructionSet::avx512 && hasAvx512)
        return InstructionSet::avx512;
    if (requested != InstructionSet::base && hasAvx2)
        return InstructionSet::avx2;
    return InstructionSet::base;
}

InstructionSet chosenInstructionSet()
{
    static const InstructionSet chosen =
        chooseInstructionSet(std::getenv("ZASK_INSTRUCTIONS"), std::getenv("ZASK_BASE_INSTRUCTIONS") != nullptr,
                             processorHasAvx2(), processorHasAvx512());
    return chosen;
}
