/*
 * Detects AVX2 with the compiler's processor builtins on x86-64, and reports false on other
 * targets. It then fixes the choice of build once per process from the environment and the
 * processor.
 */
#include "raster/instruction_set.h"

#include <strings.h>

#include <cstdlib>

bool processorHasAvx2() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool processorHas(InstructionSet set) { return set == InstructionSet::base || processorHasAvx2(); }

const char* instructionSetName(InstructionSet set) { return set == InstructionSet::avx2 ? "avx2" : "base"; }

InstructionSet chooseInstructionSet(const char* instructions, bool baseInstructions, bool hasAvx2) {
    // Only a name equal to "base", in any case, or the flag asks for base; "avx2", unknown names
    // and null fall through to AVX2 when the processor has it.
    const bool baseAskedFor = baseInstructions || (instructions != nullptr && strcasecmp(instructions, "base") == 0);
    return !baseAskedFor && hasAvx2 ? InstructionSet::avx2 : InstructionSet::base;
}

InstructionSet chosenInstructionSet() {
    // A function-local static, so the environment is read once and later changes to it have no
    // effect.
    static const InstructionSet chosen = chooseInstructionSet(
        std::getenv("ZASK_INSTRUCTIONS"), std::getenv("ZASK_BASE_INSTRUCTIONS") != nullptr, processorHasAvx2());
    return chosen;
}

bool useAvx2() {
    static const bool use = chosenInstructionSet() == InstructionSet::avx2;
    return use;
}
