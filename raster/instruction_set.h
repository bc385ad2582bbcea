// Code built three times, for the base x86-64 instruction set, for AVX2 and
// for AVX-512 (the same operations in the same order, so the same bytes),
// runs the newest build the processor has. ZASK_INSTRUCTIONS=base, avx2 or
// avx512 in the environment keeps every such choice on that build (or on the
// newest one below it that the processor has), so that tests can run each;
// ZASK_BASE_INSTRUCTIONS (any value) is the older spelling of base.
#pragma once

#if defined(__x86_64__)
#define ZASK_AVX2 __attribute__((target("avx2")))
#define ZASK_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#else
#define ZASK_AVX2
#define ZASK_AVX512
#endif

enum class InstructionSet { base, avx2, avx512 };

bool processorHasAvx2();
// AVX-512 F, BW, DQ and VL, all that its build may use.
bool processorHasAvx512();
bool processorHas(InstructionSet set);
// The build to run: the one asked for (by its name, or base when
// baseInstructions is set; an unknown or missing name asks for the newest) if
// the processor has it, else the newest below it that the processor has.
// Names are taken in any case.
InstructionSet chooseInstructionSet(const char* instructions, bool baseInstructions, bool hasAvx2, bool hasAvx512);
// That choice for this process's environment (ZASK_INSTRUCTIONS,
// ZASK_BASE_INSTRUCTIONS) and processor, made once.
InstructionSet chosenInstructionSet();
// The lower-case name the environment setting uses.
const char* instructionSetName(InstructionSet set);
