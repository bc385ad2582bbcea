// Where programs and filters find the plug-ins and the data tree: the build
// tree, an installed tree for the program and for a filter, a filter copied
// into a folder called lib, and the variables that override.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "standin/standin_control.h"
#include "tools/host/install_layout.h"

namespace {

std::string scratchRoot() { return std::string(ZASK_TEST_OUTPUT_DIR) + "/install-layout-" + std::to_string(getpid()); }

void makeTree(const std::string& root, const std::vector<std::string>& folders, const std::vector<std::string>& files) {
    std::system(("rm -rf '" + root + "'").c_str());
    for (const auto& folder : folders) std::system(("mkdir -p '" + root + "/" + folder + "'").c_str());
    for (const auto& file : files) std::ofstream(root + "/" + file) << "x";
}

struct LayoutCase {
    const char* what;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    const char* from;      // the caller's folder
    const char* plugin;    // where zask4.so is expected
    const char* dataTree;  // "" for none
};

TEST(InstallLayout, FindsPluginAndDataTreeFromTheCallersPlace) {
    unsetenv("ZASK_OPERATOR_DIR");
    const std::vector<LayoutCase> cases = {
        {"build tree, program",
         {"bin", "lib", "frei0r", "kthome/programs/zask"},
         {"lib/zask4.so", "frei0r/zask4.so"},
         "bin",
         "bin/../lib/zask4.so",
         "bin/../kthome"},
        {"build tree, filter",
         {"bin", "lib", "frei0r", "kthome/programs/zask"},
         {"lib/zask4.so", "frei0r/zask4.so"},
         "frei0r",
         "frei0r/../lib/zask4.so",
         "frei0r/../kthome"},
        {"installed program",
         {"bin", "lib/zask", "lib/frei0r-1", "share/zask/programs/zask"},
         {"lib/zask/zask4.so", "lib/frei0r-1/zask4.so"},
         "bin",
         "bin/../lib/zask/zask4.so",
         "bin/../share/zask"},
        {"installed filter",
         {"bin", "lib/zask", "lib/frei0r-1", "share/zask/programs/zask"},
         {"lib/zask/zask4.so", "lib/frei0r-1/zask4.so"},
         "lib/frei0r-1",
         "lib/frei0r-1/../zask/zask4.so",
         "lib/frei0r-1/../../share/zask"},
        // A filter alone in ~/.frei0r-1/lib: ../lib is its own folder, and
        // the filter must not be taken for the plug-in.
        {"filter in a folder called lib",
         {".frei0r-1/lib"},
         {".frei0r-1/lib/zask4.so"},
         ".frei0r-1/lib",
         ".frei0r-1/lib/../lib/zask/zask4.so",
         ""},
    };
    const std::string root = scratchRoot();
    for (const LayoutCase& c : cases) {
        makeTree(root, c.folders, c.files);
        const std::string from = root + "/" + c.from;
        EXPECT_EQ(zask::operatorFile(from, "zask4.so"), root + "/" + c.plugin) << c.what;
        EXPECT_EQ(zask::dataTreeBeside(from), *c.dataTree ? root + "/" + c.dataTree : std::string()) << c.what;
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST(InstallLayout, OperatorDirOverrides) {
    const std::string root = scratchRoot();
    makeTree(root, {"bin", "lib"}, {"lib/zask4.so"});
    setenv("ZASK_OPERATOR_DIR", "/elsewhere", 1);
    EXPECT_EQ(zask::operatorFile(root + "/bin", "zask4.so"), "/elsewhere/zask4.so");
    setenv("ZASK_OPERATOR_DIR", "", 1);  // empty: not set
    EXPECT_EQ(zask::operatorFile(root + "/bin", "zask4.so"), root + "/bin/../lib/zask4.so");
    unsetenv("ZASK_OPERATOR_DIR");
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST(InstallLayout, FolderOfTheRunningProgramAndOfALibrary) {
    const std::string program = zask::runningProgramFolder();
    EXPECT_EQ(access((program + "/zask_unit_tests").c_str(), X_OK), 0) << program;
    // A function of the stand-in library: its folder, the build's lib.
    char* expected = realpath(ZASK_PLUGIN_DIR, nullptr);
    char* found = realpath(zask::folderHolding(reinterpret_cast<const void*>(&standin::setLogMuted)).c_str(), nullptr);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, expected);
    std::free(expected);
    std::free(found);
}

}  // namespace
