// The calls a filter library makes of one loaded copy of itself: its own
// frei0r instance functions, with the time already in seconds. A copy loaded
// privately for an instance exports them as zask_frei0r_instance_api.
#pragma once

#include <cstdint>

namespace zask::frei0r {

struct InstanceApi {
    int version;  // instanceApiVersion: a copy of the same file answers alike
    void (*init)(int variant, const char* filterDirectory, const char* startupKthome);
    void (*deinit)();
    void* (*construct)(int width, int height);
    void (*destruct)(void* instance);
    void (*setParam)(void* instance, const void* value, int index);
    void (*getParam)(void* instance, void* value, int index);
    void (*update)(void* instance, double seconds, const uint8_t* in, uint8_t* out);
};

constexpr int instanceApiVersion = 1;

}  // namespace zask::frei0r
