#include "frei0r/private_copies.h"

#include <dlfcn.h>

namespace zask::frei0r {

PrivateCopy* takeCopy(CopyPool& pool, int variant, const std::string& filterDirectory, const std::string& startupKthome,
                      std::string& why) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (PrivateCopy* copy : pool.copies)
        if (!copy->inUse) {
            copy->inUse = true;
            return copy;
        }
    if (!pool.disabled.empty()) {
        why = pool.disabled;
        return nullptr;
    }
    if (static_cast<int>(pool.copies.size()) >= pool.limit) {
        why = "all " + std::to_string(pool.limit) + " private copies are in use";
        return nullptr;
    }
    void* handle = dlmopen(LM_ID_NEWLM, pool.libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        why = std::string("a private copy cannot be loaded: ") + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    using Entry = const InstanceApi* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "zask_frei0r_instance_api"));
    const InstanceApi* api = entry != nullptr ? entry() : nullptr;
    if (api == nullptr || api->version != instanceApiVersion) {
        dlclose(handle);
        why = "the private copy of " + pool.libraryPath + " does not answer";
        return nullptr;
    }
    api->init(variant, filterDirectory.c_str(), startupKthome.c_str());
    auto* copy = new PrivateCopy{handle, api, true};
    pool.copies.push_back(copy);
    return copy;
}

void returnCopy(CopyPool& pool, PrivateCopy* copy) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    copy->inUse = false;
}

void unloadCopies(CopyPool& pool) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (PrivateCopy* copy : pool.copies) {
        copy->api->deinit();
        dlclose(copy->handle);
        delete copy;
    }
    pool.copies.clear();
}

}  // namespace zask::frei0r
