#include "tools/host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace zask {

bool Child::start(const std::vector<std::string>& args, bool weWrite, std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, weWrite ? fds[0] : fds[1], weWrite ? 0 : 1);
    if (captureMessages && messages == nullptr) messages = std::tmpfile();
    if (messages != nullptr) posix_spawn_file_actions_adddup2(&actions, fileno(messages), 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(weWrite ? fds[0] : fds[1]);
    if (rc != 0) {
        close(weWrite ? fds[1] : fds[0]);
        pid = -1;
        error = args[0] + ": cannot start: " + std::strerror(rc);
        return false;
    }
    stream = fdopen(weWrite ? fds[1] : fds[0], weWrite ? "wb" : "rb");
    return stream != nullptr;
}

bool Child::finish() {
    if (stream != nullptr) std::fclose(stream);
    stream = nullptr;
    if (pid < 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Child::takeMessages() {
    std::string text;
    if (messages == nullptr) return text;
    std::rewind(messages);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, messages)) > 0 && text.size() < 65536) text.append(buffer, n);
    std::fclose(messages);
    messages = nullptr;
    return text;
}

Child::~Child() {
    if (pid > 0) kill(pid, SIGTERM);
    finish();
    if (messages != nullptr) std::fclose(messages);
}

FfmpegFile::~FfmpegFile() {
    if (!temporary.empty()) {
        if (child.pid > 0) kill(child.pid, SIGTERM);
        child.finish();
        unlink(temporary.c_str());
    }
}

std::string FfmpegFile::stoppedTaking() {
    child.finish();
    return path + ": ffmpeg stopped taking frames" + reason();
}

bool FfmpegFile::finish(std::string& error) {
    const bool exited = child.finish();
    const std::string why = reason();
    if (!exited || !why.empty()) {
        error = path + ": ffmpeg could not write it" + why;
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": cannot rename the finished file into place: " + std::strerror(errno);
        return false;
    }
    temporary.clear();
    return true;
}

std::string FfmpegFile::reason() {
    std::string text = child.takeMessages();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return "";
    const size_t lineStart = text.rfind('\n');
    std::string line = lineStart == std::string::npos ? text : text.substr(lineStart + 1);
    for (size_t at; !temporary.empty() && (at = line.find(temporary)) != std::string::npos;)
        line.replace(at, temporary.size(), path);
    return ": " + line;
}

}  // namespace zask
