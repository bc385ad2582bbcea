// Private copies of a filter library, one per filter instance. A plug-in
// keeps its settings and its render bracket in process-wide variables, and so
// does the stand-in host; a copy of the filter loaded with dlmopen into a
// link-map namespace of its own brings its own plug-in, stand-in and C++
// runtime, so instances never take turns and MLT's worker threads render at
// once. glibc has 16 namespaces per process and a small static TLS reserve
// for them, and AddressSanitizer cannot load a library twice: when no copy
// can be had, the caller shares the library's own copy (instances take turns)
// and says so once.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "frei0r/instance_api.h"

namespace zask::frei0r {

struct PrivateCopy {
    void* handle = nullptr;
    const InstanceApi* api = nullptr;
    bool inUse = false;
};

struct CopyPool {
    std::mutex mutex;
    std::string libraryPath;  // this filter library, loaded again for each copy
    std::string disabled;     // why no copies are made, when none are
    std::vector<PrivateCopy*> copies;
    int limit = 2;  // copies at most, of this library
    bool failureReported = false;
};

// A copy not in use, loading a new one (initialised with `init`'s arguments)
// when all are taken. Null when none can be had; `why` then says why.
PrivateCopy* takeCopy(CopyPool& pool, int variant, const std::string& filterDirectory, const std::string& startupKthome,
                      std::string& why);
// The copy is free for the next instance (it stays loaded: loading costs a
// namespace, and an editor makes and drops instances often).
void returnCopy(CopyPool& pool, PrivateCopy* copy);
// Deinitialises and unloads every copy.
void unloadCopies(CopyPool& pool);

}  // namespace zask::frei0r
