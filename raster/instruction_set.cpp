#include "raster/instruction_set.h"

#include <cstdlib>

bool processorHasAvx2()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool useAvx2()
{
    static const bool use = processorHasAvx2() && std::getenv("ZASK_BASE_INSTRUCTIONS") == nullptr;
    return use;
}
