/*
 * Checks the logging layer. formatLogLine turns a severity, line, source, module and message into
 * one key=value text line. loggerMessage writes that line to the file opened by openLogFile,
 * echoes it to stderr while echo is on, keeps a bounded list of recent lines in memory and counts
 * every message. The logger state is global, so each test sets echo and clears the kept lines
 * itself instead of relying on earlier tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "standin/standin_control.h"

namespace {

// The arguments of formatLogLine, followed by the exact line it must return.
struct LogLineCase {
    int32_t severity;
    int32_t line;
    const char* source;
    uint32_t module;
    const char* message;
    const char* expected;
};

void PrintTo(const LogLineCase& c, std::ostream* os) { *os << c.expected; }

class LogLineTest : public testing::TestWithParam<LogLineCase> {};

TEST_P(LogLineTest, Formats) {
    const LogLineCase& c = GetParam();
    EXPECT_EQ(standin::formatLogLine(c.severity, c.line, c.source, c.module, c.message), c.expected);
}

// The module is always printed as 0x followed by eight upper-case hex digits, so 0xBDF0000 becomes
// 0x0BDF0000. Quotes inside the message are not escaped. A null source or message prints as empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, LogLineTest,
    testing::Values(LogLineCase{4, 1187, "src\\Zask4", 0xBDF0000, " ",
                                "severity=4 line=1187 source=src\\Zask4 module=0x0BDF0000 message=\" \""},
                    LogLineCase{4, 2158, "src\\Zask6", 0xBE10000, " ",
                                "severity=4 line=2158 source=src\\Zask6 module=0x0BE10000 message=\" \""},
                    LogLineCase{-1, 0, "", 0xDEADBEEF, "a \"b\"",
                                "severity=-1 line=0 source= module=0xDEADBEEF message=\"a \"b\"\""},
                    LogLineCase{4, 7, nullptr, 0, nullptr,
                                "severity=4 line=7 source= module=0x00000000 message=\"\""}));

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LoggerTest, FileIsCreatedEmptyThenGetsOneLinePerMessage) {
    // The process id in the name keeps parallel test runs from writing to the same file.
    std::string path = testing::TempDir() + "standin_logger_test." + std::to_string(getpid()) + ".log";
    // The file is seeded with a stale line so the check below proves that openLogFile truncates
    // the file rather than appending to it.
    std::ofstream(path) << "stale\n";
    std::string error;
    ASSERT_TRUE(standin::openLogFile(path, error)) << error;
    standin::setLogEcho(true);
    EXPECT_EQ(readFile(path), "");
    testing::internal::CaptureStderr();
    loggerMessage(4, 310, "src\\Zask1", 0xBDC0000, " ");
    loggerMessage(4, 316, "src\\Zask1", 0xBDC0000, " ");
    std::string echoed = testing::internal::GetCapturedStderr();
    std::string expected =
        "severity=4 line=310 source=src\\Zask1 module=0x0BDC0000 message=\" \"\n"
        "severity=4 line=316 source=src\\Zask1 module=0x0BDC0000 message=\" \"\n";
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(echoed, expected);
    standin::closeLogFile();
    // With echo still on, this message reaches stderr only. The file keeps exactly the two lines
    // written before closeLogFile.
    loggerMessage(4, 1, "x", 0, " ");  // no file any more: only echoed
    EXPECT_EQ(readFile(path), expected);
    std::remove(path.c_str());
}

// A long render that logs now and then keeps the latest lines in memory,
// never all of them; the count and the file see every message.
TEST(LoggerTest, KeptLinesAreBoundedAndTheLatestSurvive) {
    // Echo is turned off so 25000 lines do not flood stderr, and the kept lines are cleared so
    // earlier tests do not count towards the bound.
    standin::setLogEcho(false);
    standin::clearLoggedLines();
    // The message count is never reset by clearLoggedLines, so only the difference from this
    // starting value is compared.
    const uint64_t before = standin::logMessageCount();
    for (int i = 0; i < 25000; ++i) loggerMessage(4, i, "s", 0, " ");
    const std::vector<std::string> lines = standin::loggedLines();
    // Any kept count from 5000 to 10000 passes, as long as it stays bounded and the newest line is
    // last.
    EXPECT_LE(lines.size(), 10000u);
    EXPECT_GE(lines.size(), 5000u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), standin::formatLogLine(4, 24999, "s", 0, " "));
    EXPECT_EQ(standin::logMessageCount() - before, 25000u);
    standin::clearLoggedLines();
    standin::setLogEcho(true);
}

TEST(LoggerTest, UncreatableFileIsAnError) {
    std::string error;
    // The error holds only the system's text for the failed open, with no path in front of it.
    EXPECT_FALSE(standin::openLogFile("/nonexistent-directory/zask.log", error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
