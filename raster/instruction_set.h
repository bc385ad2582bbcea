// Code built twice, for the base x86-64 instruction set and for AVX2 (the
// same operations in the same order, so the same bytes), runs the AVX2 build
// where the processor has it. ZASK_INSTRUCTIONS=base or avx2 in the
// environment keeps every such choice on that build (avx2 only where the
// processor has it), so that tests can run each; ZASK_BASE_INSTRUCTIONS (any
// value) is the older spelling of base.
#pragma once

#if defined(__x86_64__)
#define ZASK_AVX2 __attribute__((target("avx2")))
#else
#define ZASK_AVX2
#endif

enum class InstructionSet { base, avx2 };

bool processorHasAvx2();
bool processorHas(InstructionSet set);
// The build to run: the one asked for (by its name, in any case, or base when
// baseInstructions is set; an unknown or missing name asks for the newest) if
// the processor has it, else the newest below it that the processor has.
InstructionSet chooseInstructionSet(const char* instructions, bool baseInstructions, bool hasAvx2);
// That choice for this process's environment (ZASK_INSTRUCTIONS,
// ZASK_BASE_INSTRUCTIONS) and processor, made once.
InstructionSet chosenInstructionSet();
bool useAvx2();
// The name the environment setting uses.
const char* instructionSetName(InstructionSet set);
