#include "tools/host/parallel_render.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "standin/standin_control.h"
#include "tools/host/commands.h"
#include "tools/host/interrupt.h"

namespace zask {

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A range's frames, one after the other, in a part file.
class PartSink : public VideoSink {
public:
    explicit PartSink(const std::string& path) : out(path, std::ios::binary) {}
    std::ofstream out;
    bool write(size_t, const std::vector<uint8_t>& planes, std::string& error) override {
        out.write(reinterpret_cast<const char*>(planes.data()), static_cast<std::streamsize>(planes.size()));
        if (!out) error = "cannot write a part of the render";
        return static_cast<bool>(out);
    }
    bool finish(std::string&) override { return true; }
    std::string describe() const override { return ""; }
};

// 64 + the reason, for the parent's message: a part that cannot be written (a full disk).
[[noreturn]] void exitWithWriteFault() { _exit(64 + (errno > 0 && errno < 64 ? errno : EIO)); }

}  // namespace

LoopResult renderInRanges(FrameRenderer& renderer, VideoSource& source, VideoSink& sink, long long first,
                          long long last, int jobs, const std::string& logPath, std::string& error) {
    const long long frames = last - first;
    jobs = static_cast<int>(std::min<long long>(jobs, frames));
    // The parts are written under TMPDIR when it is set, else /tmp.
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                          "/zask-render-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a folder for the render processes in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                std::strerror(errno);
        return {};
    }
    const std::string folder = pattern;
    auto workerFile = [&](int w, const char* kind) { return folder + "/" + std::to_string(w) + "." + kind; };
    const size_t frameBytes = static_cast<size_t>(renderer.width) * static_cast<size_t>(renderer.height) * 3;

    // Nothing buffered may be written twice by the children.
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int w = 0; w < jobs; ++w) {
        const long long start = first + frames * w / jobs, end = first + frames * (w + 1) / jobs;
        const pid_t pid = fork();
        if (pid < 0) {
            error = std::string("cannot start a render process: ") + std::strerror(errno);
            break;
        }
        if (pid == 0) {
            std::string ignored;
            standin::closeLogFile();
            standin::openLogFile(workerFile(w, "log"), ignored);
            PartSink part(workerFile(w, "frames"));
            const LoopResult r = renderFrames(renderer, source, part, start, end);
            if (r.failed) std::fprintf(stderr, "zask render: %s\n", r.error.c_str());
            if (r.sinkFailed || !part.out) exitWithWriteFault();
            part.out.close();
            if (!part.out) exitWithWriteFault();
            standin::closeLogFile();
            if (r.interrupted) _exit(exitInterrupted);
            std::ofstream summary(workerFile(w, "result"));
            summary << (r.failed ? 1 : 0) << ' ' << 0 << ' ' << r.completed << ' ' << r.images.handedOut << ' '
                    << r.images.takenBack << ' ' << r.images.outstanding << ' ' << r.images.badReleases << '\n';
            summary.close();
            std::fflush(stderr);
            if (!summary) exitWithWriteFault();
            _exit(0);
        }
        children.push_back(pid);
    }
    bool allExited = error.empty();
    bool stopped = false;
    for (pid_t pid : children) {
        int status = 0;
        pid_t waited;
        while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            if (interrupted() && !stopped) {
                // Each process stops at its next frame.
                for (pid_t child : children) kill(child, SIGTERM);
                stopped = true;
            }
        }
        if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) allExited = false;
        if (waited == pid && WIFEXITED(status) && WEXITSTATUS(status) >= 64 && WEXITSTATUS(status) < 128 &&
            error.empty())
            error = "a render process cannot write its part of the render in " + folder + ": " +
                    std::strerror(WEXITSTATUS(status) - 64);
    }
    auto removeParts = [&] {
        for (int w = 0; w < jobs; ++w)
            for (const char* kind : {"log", "frames", "result"}) std::remove(workerFile(w, kind).c_str());
        rmdir(folder.c_str());
    };
    if (!error.empty()) {
        removeParts();
        return {};
    }
    if (interrupted()) {
        removeParts();
        LoopResult stoppedResult;
        stoppedResult.interrupted = true;
        return stoppedResult;
    }

    LoopResult joined;
    if (allExited) {
        standin::closeLogFile();
        std::ofstream log(logPath, std::ios::binary | std::ios::app);
        for (int w = 0; w < jobs && error.empty(); ++w) {
            const long long start = first + frames * w / jobs;
            std::istringstream summary(readWhole(workerFile(w, "result")));
            int failed = 0, writeFailed = 0;
            long long completed = 0;
            standin::ImageCounts images;
            summary >> failed >> writeFailed >> completed >> images.handedOut >> images.takenBack >> images.outstanding >>
                images.badReleases;
            if (!summary || writeFailed) {
                error = "render process " + std::to_string(w + 1) + " could not write its part in " + folder;
                break;
            }
            log << readWhole(workerFile(w, "log"));
            const std::string bytes = readWhole(workerFile(w, "frames"));
            if (bytes.size() < static_cast<size_t>(completed) * frameBytes) {
                error = "render process " + std::to_string(w + 1) + " left its part short in " + folder;
                break;
            }
            for (long long f = 0; f < completed; ++f) {
                const std::vector<uint8_t> frame(bytes.begin() + static_cast<std::ptrdiff_t>(f * frameBytes),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>((f + 1) * frameBytes));
                if (!sink.write(static_cast<size_t>(start + f), frame, joined.error)) {
                    joined.sinkFailed = true;
                    break;
                }
            }
            if (joined.sinkFailed) break;
            joined.completed += completed;
            joined.images.handedOut += images.handedOut;
            joined.images.takenBack += images.takenBack;
            joined.images.outstanding += images.outstanding;
            joined.images.badReleases += images.badReleases;
            if (failed) {
                joined.failed = true;
                break;
            }
        }
        if (!log) error = logPath + ": cannot write the log";
    } else if (error.empty()) {
        error = "a render process ended abnormally (its part is in " + folder + ")";
    }
    if (error.empty()) removeParts();
    return joined;
}

}  // namespace zask
