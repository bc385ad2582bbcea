#include "tools/host/install_layout.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zask {

namespace {

bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat x, y;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string runningProgramFolder() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return ".";
    return folderOf(std::string(buffer.data(), static_cast<size_t>(n)));
}

std::string folderHolding(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') return ".";
    return folderOf(info.dli_fname);
}

std::string operatorFile(const std::string& from, const std::string& file) {
    if (const char* dir = std::getenv("ZASK_OPERATOR_DIR"); dir != nullptr && *dir != '\0')
        return std::string(dir) + "/" + file;
    // A filter is named like its plug-in: one in a folder called lib
    // (~/.frei0r-1/lib) must not take itself for the plug-in.
    const char* const places[] = {"/../lib/", "/../lib/zask/", "/../zask/"};
    for (const char* relative : places) {
        const std::string candidate = from + relative + file;
        if (isFile(candidate) && !sameFile(candidate, from + "/" + file)) return candidate;
    }
    // None: the first place that is not the caller itself, for the error.
    for (const char* relative : places)
        if (!sameFile(from + relative + file, from + "/" + file)) return from + relative + file;
    return from + "/../lib/zask/" + file;
}

std::string dataTreeBeside(const std::string& from) {
    for (const char* relative : {"/../kthome", "/../share/zask", "/../../share/zask"})
        if (isDirectory(from + relative + "/programs/zask")) return from + relative;
    return {};
}

}  // namespace zask
