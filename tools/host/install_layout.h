// Where the programs and the frei0r filters find the plug-ins and the data
// tree, relative to their own file, in the build tree and when installed:
//
//   build tree: bin/zask, frei0r/zaskN.so, lib/zaskN.so, kthome/
//   installed:  PREFIX/bin/zask, PREFIX/lib/frei0r-1/zaskN.so,
//               PREFIX/lib/zask/zaskN.so, PREFIX/share/zask/
//
// $ZASK_OPERATOR_DIR replaces the plug-ins' folder; $KTHOME is read by the
// callers, which decide when it overrides.
#pragma once

#include <string>

namespace zask {

// The folder holding the running program (from /proc/self/exe).
std::string runningProgramFolder();
// The folder of the shared library (or program) that holds `address`.
std::string folderHolding(const void* address);

// FILE (e.g. "zask4.so") in $ZASK_OPERATOR_DIR when set; else in the first of
// FROM/../lib, FROM/../lib/zask, FROM/../zask that holds it (FROM/FILE
// itself excepted); else the first of those paths that is not FROM/FILE, so
// that the error names a missing plug-in, not the caller.
std::string operatorFile(const std::string& from, const std::string& file);
// The data tree beside FROM: FROM/../kthome, FROM/../share/zask or
// FROM/../../share/zask, the first that holds programs/zask; empty if none.
std::string dataTreeBeside(const std::string& from);

}  // namespace zask
