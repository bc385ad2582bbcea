// The frei0r entry points of one variant's filter (ZASK_FREI0R_VARIANT is N
// of zaskN): frei0r allows one effect per library, so the build makes six.
// Each instance normally runs in a private copy of this library (see
// private_copies.h); the library's own copy serves instances that cannot have
// one, and they take turns.
#include <dlfcn.h>
// frei0r.h declares its functions without C linkage of its own.
extern "C" {
#include <frei0r.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "frei0r/filter_params.h"
#include "frei0r/frame_time.h"
#include "frei0r/instance_api.h"
#include "frei0r/private_copies.h"
#include "frei0r/strip_guard.h"
#include "frei0r/variant_session.h"
#include "standin/standin_control.h"

#ifndef ZASK_FREI0R_VARIANT
#error "ZASK_FREI0R_VARIANT must name the variant, 1 to 6"
#endif

namespace {

using namespace zask::frei0r;

#define ZASK_STRINGIFY2(x) #x
#define ZASK_STRINGIFY(x) ZASK_STRINGIFY2(x)
constexpr const char* filterName = "zask" ZASK_STRINGIFY(ZASK_FREI0R_VARIANT);

// ---------------------------------------------------------------- one copy's instances

VariantModule module;

// A thread starts with the C library's character tables set up in its own
// copy of the C library only; a private copy's C library (its printf, its
// ctype) would find them unset on a host's worker thread. Every call into a
// copy sets them up first for the calling thread (cheap, and harmless where
// they are set).
using CtypeInit = void (*)();
CtypeInit ctypeInit = nullptr;

void enterCopy() {
    if (ctypeInit != nullptr) ctypeInit();
}

void localInit(int variant, const char* filterDirectory, const char* startupKthome) {
    ctypeInit = reinterpret_cast<CtypeInit>(dlsym(RTLD_DEFAULT, "__ctype_init"));
    module.number = variant;
    module.filterDirectory = filterDirectory;
    module.startupKthome = startupKthome;
}

void localDeinit() {
    enterCopy();
    unloadVariant(module);
}

void* localConstruct(int width, int height) {
    enterCopy();
    auto* instance = new (std::nothrow) FilterInstance;
    if (instance != nullptr) initInstance(module, *instance, width, height);
    return instance;
}

void localDestruct(void* instance) {
    enterCopy();
    auto* filter = static_cast<FilterInstance*>(instance);
    destroyInstance(module, *filter);
    delete filter;
}

void localSetParam(void* instance, const void* value, int index) {
    enterCopy();
    auto* filter = static_cast<FilterInstance*>(instance);
    std::lock_guard<std::mutex> lock(standin::sessionMutex());
    if (setParam(filter->values, index, value)) filter->changed = true;
}

void localGetParam(void* instance, void* value, int index) {
    enterCopy();
    auto* filter = static_cast<FilterInstance*>(instance);
    std::lock_guard<std::mutex> lock(standin::sessionMutex());
    getParam(filter->values, index, value);
}

void localUpdate(void* instance, double seconds, const uint8_t* in, uint8_t* out) {
    enterCopy();
    updateInstance(module, *static_cast<FilterInstance*>(instance), seconds, in, out);
}

const InstanceApi localApi = {instanceApiVersion, localInit,     localDeinit,   localConstruct,
                              localDestruct,      localSetParam, localGetParam, localUpdate};

// ---------------------------------------------------------------- the host's instances

struct HostInstance {
    int width = 0;
    int height = 0;
    PrivateCopy* copy = nullptr;  // null: the library's own copy
    const InstanceApi* api = nullptr;
    void* inner = nullptr;
    StripGuard strips;
};

CopyPool pool;
TimeUnit timeUnit = TimeUnit::seconds;
std::string filterDirectory;
std::string startupKthome;
std::once_flag sharingReported, stripsReported;

std::string ownPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownPath), &info) == 0 || info.dli_fname == nullptr) return std::string();
    return info.dli_fname;
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// Built with hidden visibility: only these are exported.
#define ZASK_F0R_EXPORT __attribute__((visibility("default")))

extern "C" {

// A private copy's instance functions, for the copy that loaded it.
ZASK_F0R_EXPORT const InstanceApi* zask_frei0r_instance_api(void) { return &localApi; }

ZASK_F0R_EXPORT int f0r_init(void) {
    const std::string path = ownPath();
    filterDirectory = directoryOf(path);
    const char* kthome = std::getenv("KTHOME");
    startupKthome = kthome != nullptr ? kthome : "";
    localInit(ZASK_FREI0R_VARIANT, filterDirectory.c_str(), startupKthome.c_str());
    timeUnit = hostTimeUnit();
    pool.libraryPath = path;
    // More copies than cores render no faster, and each takes a namespace and
    // static TLS room that the rest of the process may need.
    pool.limit = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
#if defined(__SANITIZE_ADDRESS__)
    pool.disabled = "AddressSanitizer cannot load a library twice";
#else
    if (const char* shared = std::getenv("ZASK_FREI0R_SHARED"); shared != nullptr && std::strcmp(shared, "1") == 0)
        pool.disabled = "ZASK_FREI0R_SHARED=1";
    else if (path.empty())
        pool.disabled = "the filter cannot find its own file";
#endif
    return 1;
}

ZASK_F0R_EXPORT void f0r_deinit(void) {
    unloadCopies(pool);
    localDeinit();
}

ZASK_F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = filterName;
    info->author = "Zask";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = paramCount;
    info->explanation = "Animated 3D letters: the title flies in letter by letter, stands, and flies out";
}

ZASK_F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (param_index < 0 || param_index >= paramCount) return;
    const ParamInfo& p = paramInfo(param_index);
    info->name = p.name;
    info->type = p.kind;
    info->explanation = p.explanation;
}

ZASK_F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return nullptr;
    auto* instance = new (std::nothrow) HostInstance;
    if (instance == nullptr) return nullptr;
    instance->width = static_cast<int>(width);
    instance->height = static_cast<int>(height);
    std::string why;
    instance->copy = takeCopy(pool, ZASK_FREI0R_VARIANT, filterDirectory, startupKthome, why);
    if (instance->copy == nullptr)
        std::call_once(sharingReported, [&] {
            std::fprintf(stderr, "zask%d (frei0r): instances share one plug-in and take turns (%s)\n",
                         ZASK_FREI0R_VARIANT, why.c_str());
        });
    instance->api = instance->copy != nullptr ? instance->copy->api : &localApi;
    instance->inner = instance->api->construct(instance->width, instance->height);
    if (instance->inner == nullptr) {
        if (instance->copy != nullptr) returnCopy(pool, instance->copy);
        delete instance;
        return nullptr;
    }
    return instance;
}

ZASK_F0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
    auto* filter = static_cast<HostInstance*>(instance);
    if (filter == nullptr) return;
    filter->api->destruct(filter->inner);
    if (filter->copy != nullptr) returnCopy(pool, filter->copy);
    delete filter;
}

ZASK_F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    auto* filter = static_cast<HostInstance*>(instance);
    if (filter == nullptr || param == nullptr) return;
    filter->api->setParam(filter->inner, param, param_index);
}

ZASK_F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    auto* filter = static_cast<HostInstance*>(instance);
    if (filter == nullptr || param == nullptr) return;
    filter->api->getParam(filter->inner, param, param_index);
}

ZASK_F0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe) {
    auto* filter = static_cast<HostInstance*>(instance);
    if (filter == nullptr || inframe == nullptr || outframe == nullptr) return;
    const auto* in = reinterpret_cast<const uint8_t*>(inframe);
    auto* out = reinterpret_cast<uint8_t*>(outframe);
    const size_t bytes = static_cast<size_t>(filter->width) * filter->height * 4;
    auto passThrough = [&] {
        std::call_once(stripsReported, [] {
            std::fprintf(stderr,
                         "zask%d (frei0r): the frames come cut into strips (MLT's threads property), in which a "
                         "title cannot be drawn: they pass through; do not set threads on this filter\n",
                         ZASK_FREI0R_VARIANT);
        });
        if (in != out) std::memmove(out, in, bytes);
    };
    if (enterUpdate(filter->strips, time, in, out, bytes)) {
        leaveUpdate(filter->strips);
        return passThrough();
    }
    filter->api->update(filter->inner, hostTimeToSeconds(time, timeUnit), in, out);
    if (leaveUpdate(filter->strips)) passThrough();
}

ZASK_F0R_EXPORT void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1, const uint32_t*,
                                 const uint32_t*, uint32_t* outframe) {
    f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
