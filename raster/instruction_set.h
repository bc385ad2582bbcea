// Code built twice, for the base x86-64 instruction set and for AVX2 (the
// same operations, so the same bytes), runs the AVX2 build where the
// processor has it. Setting ZASK_BASE_INSTRUCTIONS in the environment keeps
// every such choice on the base build, so that tests can run both.
#pragma once

#if defined(__x86_64__)
#define ZASK_AVX2 __attribute__((target("avx2")))
#else
#define ZASK_AVX2
#endif

bool processorHasAvx2();
bool useAvx2();
