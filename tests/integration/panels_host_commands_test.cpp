// The host program's dialog commands: preview, panel and presets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin/gui_control.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Returns the file's bytes unchanged, or an empty string when the file cannot be opened, so a log
// that was never written compares equal to an empty one.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the next run starts; any earlier content is truncated.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class HostDialogCommandTest : public ::testing::Test {
protected:
    // The process id keeps concurrent test processes out of each other's folders. The folder is
    // wiped first so files left by an interrupted run cannot satisfy the existence checks below.
    void SetUp() override {
        scratch = fs::path(ZASK_TEST_OUTPUT_DIR) / ("dialog-commands-" + std::to_string(getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    void TearDown() override { fs::remove_all(scratch); }

    // Forks, points the child's stdout and stderr at files in scratch, and execs the host program
    // with args after its own path. The parent waits and reads both files back. Each call
    // truncates the same two files, so a result must be read before the next run.
    RunResult run(const std::vector<std::string>& args) {
        const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            // execv wants non-const char pointers; the strings are only read, and they stay alive
            // in args until execv replaces the process.
            std::vector<char*> argv{const_cast<char*>(ZASK_HOST_PROGRAM)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ZASK_HOST_PROGRAM, argv.data());
            // Reached only when execv fails. _exit skips the parent's atexit handlers and buffered
            // stdio, which the forked child shares.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal is reported as 128 plus the signal number, as shells do: for
        // example, SIGSEGV (11) gives 139.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(outPath), readFile(errPath)};
    }
    // Every preview command differs only in the letter file. Output and log always go to the same
    // two scratch paths, so tests can check them after the run.
    std::vector<std::string> previewArgs(const std::string& letter) {
        const std::string cases = ZASK_SHARED_DIR "/conformance/preview-cases";
        return {"preview",
                "--operator",
                std::string(ZASK_PLUGIN_DIR) + "/zask4.so",
                "--kthome",
                ZASK_SHARED_DIR "/conformance/kthome-a",
                "--settings",
                cases + "/zask4-pixel-light-default/settings.bin",
                "--image998",
                letter,
                "--output",
                (scratch / "out.y4m").string(),
                "--log",
                (scratch / "log.txt").string()};
    }
    fs::path scratch;
};

TEST_F(HostDialogCommandTest, PreviewWritesTheReferencePicture) {
    const std::string cases = ZASK_SHARED_DIR "/conformance/preview-cases";
    RunResult r = run(previewArgs(cases + "/letter998.rgba"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The output must match the expected picture byte for byte. The empty log means the preview
    // reported nothing.
    EXPECT_EQ(readFile(scratch / "out.y4m"), readFile(cases + "/zask4-pixel-light-default/expected.y4m"));
    EXPECT_EQ(readFile(scratch / "log.txt"), "");
}

TEST_F(HostDialogCommandTest, PreviewRefusesBadLetterFilesAndWritesNothing) {
    // Packs width then height as little-endian 32-bit values in 8 bytes, byte i taking bits 8i to
    // 8i+7. For example, width -2 becomes FE FF FF FF.
    auto header = [](int32_t w, int32_t h) {
        std::string bytes(8, '\0');
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<char>(static_cast<uint32_t>(w) >> (8 * i));
            bytes[4 + i] = static_cast<char>(static_cast<uint32_t>(h) >> (8 * i));
        }
        return bytes;
    };
    // A 2 x 2 header plus 16 bytes is 24 bytes in all, so 15 or 17 bytes after the header miss or
    // pass that size by one. "tiny" is shorter than the 8-byte header itself.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"negative", header(-2, 2) + std::string(16, 'x'), "negative size"},
        {"short", header(2, 2) + std::string(15, 'x'), "takes 24"},
        {"long", header(2, 2) + std::string(17, 'x'), "takes 24"},
        {"tiny", "abc", "too short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(scratch / c.name, c.bytes);
        RunResult r = run(previewArgs((scratch / c.name).string()));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // No earlier case in this test creates out.y4m, so this fails as soon as any refused
        // letter file leaves even a partial output behind.
        EXPECT_FALSE(fs::exists(scratch / "out.y4m"));
    }
    // A path that was never written checks the open failure, which must also exit with 2.
    RunResult missing = run(previewArgs((scratch / "missing.rgba").string()));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

TEST_F(HostDialogCommandTest, PanelWritesTheSettingsBackOnlyWhenKept) {
    const struct {
        const char* script;
        int status;
        bool written;
    } cases[] = {
        {"set 150 3\nok\n", 0, true},      {"set 150 3\nclose-keep\n", 0, true},
        {"set 150 3\ncancel\n", 0, false}, {"set 150 3\n", 0, false},  // the script ends: the window is closed
        {"set 185 3\nok\n", 1, false},                                 // no such control in the main panel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const fs::path settings = scratch / "settings.bin", scriptFile = scratch / "script.txt";
        // Removed before each case so that a file written by an earlier case cannot make a written
        // == false case pass.
        fs::remove(settings);
        writeFile(scriptFile, c.script);
        RunResult r =
            run({"panel", std::string(ZASK_PLUGIN_DIR) + "/zask4.so", "0", "--ui", "script:" + scriptFile.string(),
                 "--settings", settings.string(), "--trace", (scratch / "trace.txt").string()});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(fs::exists(settings), c.written);
        if (c.written) {
            const std::string bytes = readFile(settings);
            // A kept panel must store exactly 68 bytes, and the value set by the script's "set 150
            // 3" must reach byte 40.
            ASSERT_EQ(bytes.size(), 68u);
            EXPECT_EQ(bytes[40], 3);  // inScene
        }
        // Checked for every case, including the one that exits 1, so the trace must hold this
        // request even when the script later fails.
        EXPECT_NE(readFile(scratch / "trace.txt").find("mreqCreateRequest width=422"), std::string::npos);
    }
}

TEST_F(HostDialogCommandTest, PanelRefusesBadArguments) {
    const std::string plugin = std::string(ZASK_PLUGIN_DIR) + "/zask4.so";
    writeFile(scratch / "bad-script.txt", "wiggle 3\n");
    writeFile(scratch / "gtk-only.txt", "set 17 3\nsnapshot shot.png\nok\n");
    writeFile(scratch / "scripted-only.txt", "message 3 1\n");
    writeFile(scratch / "archive-number.txt", "archive 9\n");
    writeFile(scratch / "short.bin", "12345");
    const char* const noGtk = "this build has no GTK toolkit";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"panel", plugin, "4", "--ui", "script:x"}, "panel number 4"},
        {{"panel", plugin, "0"}, "is needed"},
        {{"panel", plugin, "0", "--ui", "wiggle"}, "expected script:FILE"},
        {{"panel", plugin, "0", "--ui", "gtk:" + (scratch / "nothing.txt").string()},
         standin::gtkToolkitBuilt() ? "cannot open" : noGtk},
        {{"panel", plugin, "0", "--ui", "script:" + (scratch / "bad-script.txt").string()}, "line 1: unknown command"},
        {{"panel", plugin, "0", "--ui", "script:" + (scratch / "nothing.txt").string()}, "cannot open"},
        // Each back end names the commands of the other's scripts that it does not carry out.
        {{"panel", plugin, "0", "--ui", "script:" + (scratch / "gtk-only.txt").string()},
         "line 2: snapshot shot.png: only a GTK script (--ui gtk:FILE) carries this out"},
        {{"panel", plugin, "0", "--ui", "gtk:" + (scratch / "scripted-only.txt").string()},
         standin::gtkToolkitBuilt() ? "line 1: message 3 1: only a scripted dialog (--ui script:FILE) carries this out"
                                    : noGtk},
        {{"panel", plugin, "0", "--ui", "gtk:" + (scratch / "archive-number.txt").string()},
         standin::gtkToolkitBuilt() ? "line 1: the archive requester answers load, save, delete or cancel" : noGtk},
        {{"panel", plugin, "0", "--ui", "script:" + (scratch / "bad-script.txt").string(), "--input", "a.y4m"},
         "--input and --title go together"},
    };
    for (const auto& c : cases) {
        RunResult r = run(c.args);
        // The expected message is streamed on failure so that a wrong status shows which case it
        // came from.
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(HostDialogCommandTest, PresetsSaveListLoadDelete) {
    // A private home under scratch keeps presets out of shared folders. Presets live at
    // home/programs/zask/<variant>/<name>.
    const fs::path home = scratch / "home";
    fs::create_directories(home / "programs/zask");
    std::string settings(68, '\0');
    // The values 1, 4, 7 … 202 are all distinct, so a preset that is shifted, truncated or
    // zero-filled cannot compare equal.
    for (int i = 0; i < 68; ++i) settings[i] = static_cast<char>(i * 3 + 1);
    writeFile(scratch / "in.bin", settings);
    const std::string kthome = "--kthome=" + home.string();
    RunResult save = run({"presets", "zask4", "save", "warm", "--settings", (scratch / "in.bin").string(), kthome});
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(readFile(home / "programs/zask/zask4/warm"), settings);

    RunResult list = run({"presets", "zask4", "list", kthome});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("warm"), std::string::npos);

    fs::create_directories(home / "programs/zask/zask2");
    // A copy placed under zask2 checks that load looks up presets by the variant named on its
    // command line, not by the one that saved the file.
    fs::copy_file(home / "programs/zask/zask4/warm", home / "programs/zask/zask2" / "warm",
                  fs::copy_options::overwrite_existing);
    RunResult load = run({"presets", "zask2", "load", "warm", "--settings", (scratch / "out.bin").string(), kthome});
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(readFile(scratch / "out.bin"), settings);

    // Loading a name that has no file must exit with 2 and name the missing preset.
    RunResult missing = run({"presets", "zask4", "load", "cold", "--settings", (scratch / "x.bin").string(), kthome});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no preset 'cold'"), std::string::npos);

    // Delete runs last because the list and load steps above need "warm" to exist.
    RunResult remove = run({"presets", "zask4", "delete", "warm", kthome});
    EXPECT_EQ(remove.status, 0) << remove.err;
    EXPECT_FALSE(fs::exists(home / "programs/zask/zask4/warm"));
}

}  // namespace
