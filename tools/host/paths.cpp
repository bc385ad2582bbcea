#include "tools/host/paths.h"

#include <cstdlib>

#include "tools/host/install_layout.h"

namespace zask {

std::string programDirectory() { return runningProgramFolder(); }

std::string variantPath(const std::string& variant) { return operatorFile(programDirectory(), variant + ".so"); }

std::string defaultKthome() {
    if (const char* home = std::getenv("KTHOME"); home != nullptr && *home != '\0') return home;
    std::string beside = dataTreeBeside(programDirectory());
    return beside.empty() ? std::string(ZASK_FIXTURE_KTHOME) : beside;
}

}  // namespace zask
