// A program we start with one end of a pipe as its standard input or output:
// ffmpeg reading or writing the frames of a video.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zask {

struct Child {
    pid_t pid = -1;
    FILE* stream = nullptr;
    // When set before start, the child's standard error goes to a scratch
    // file instead of ours, for takeMessages.
    bool captureMessages = false;
    FILE* messages = nullptr;

    // args[0] is the program's path; weWrite: we write its standard input,
    // else we read its standard output.
    bool start(const std::vector<std::string>& args, bool weWrite, std::string& error);
    // Closes our end and waits; true when the child exited with status 0.
    bool finish();
    // What the child wrote on its standard error (captured), once it ended.
    std::string takeMessages();
    // A child still running is stopped.
    ~Child();
};

// ffmpeg writing a file under a temporary name beside it (`temporary`), which
// is renamed into place when ffmpeg ends well, and removed, with ffmpeg
// stopped, when the file is given up.
struct FfmpegFile {
    Child child;
    std::string path, temporary;
    ~FfmpegFile();
    // After a failed write: ffmpeg is waited for, and the error says why.
    std::string stoppedTaking();
    // ffmpeg runs with "-v error": anything it says is an error, even when it
    // exits with 0 (it does so when it cannot write the file's trailer).
    bool finish(std::string& error);
    // ": " and ffmpeg's last message line, naming the file as the user did.
    std::string reason();
};

}  // namespace zask
