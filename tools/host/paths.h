// Where the host program finds what it needs when no path is given.
#pragma once

#include <string>

namespace zask {

// The folder holding the running program (build/<preset>/bin or PREFIX/bin).
std::string programDirectory();
// zaskN.so: $ZASK_OPERATOR_DIR, else build/<preset>/lib or PREFIX/lib/zask
// (install_layout.h).
std::string variantPath(const std::string& variant);
// $KTHOME when set, else the tree beside the program (build/<preset>/kthome
// or PREFIX/share/zask), else the shared conformance fixtures. Never empty.
std::string defaultKthome();

}  // namespace zask
