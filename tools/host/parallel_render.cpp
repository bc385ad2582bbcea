#include "tools/host/parallel_render.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "standin/standin_control.h"
#include "tools/host/commands.h"
#include "tools/host/interrupt.h"

namespace zask {

namespace {

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// False at the end of the pipe or on a fault.
bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int largestPipe() {
    int bytes = 1 << 20;
    if (FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
        if (std::fscanf(limit, "%d", &bytes) != 1) bytes = 1 << 20;
        std::fclose(limit);
    }
    return bytes;
}

// What a worker sends back for each frame, and once at the end.
struct Reply {
    enum Kind : int32_t { frame, failed, done };
    int64_t k = 0;
    int32_t kind = frame;
    uint32_t logBytes = 0;        // the log lines of this frame follow first,
    uint32_t errorBytes = 0;      // then the reason of a failure,
    standin::ImageCounts images;  // (done only)
    // then, for a frame, the rendered frame.
};

struct Worker {
    pid_t pid = -1;
    int toWorker = -1;    // our end of the frames going out
    int fromWorker = -1;  // our end of the replies coming back
};

// In the child: frames in, replies out, until the parent closes the frames.
[[noreturn]] void workerLoop(FrameRenderer& renderer, int in, int out, size_t frameBytes) {
    standin::closeLogFile();
    standin::clearLoggedLines();
    std::string failure;
    bool failed = !renderer.begin(failure);
    std::vector<uint8_t> planes(frameBytes), rendered;
    int64_t k;
    auto send = [&](Reply reply, const std::string& error, const std::vector<uint8_t>* frame) {
        std::string log;
        for (const std::string& line : standin::loggedLines()) log += line + "\n";
        standin::clearLoggedLines();
        reply.logBytes = static_cast<uint32_t>(log.size());
        reply.errorBytes = static_cast<uint32_t>(error.size());
        return writeAll(out, &reply, sizeof reply) && writeAll(out, log.data(), log.size()) &&
               writeAll(out, error.data(), error.size()) &&
               (frame == nullptr || writeAll(out, frame->data(), frame->size()));
    };
    while (readAll(in, &k, sizeof k) && readAll(in, planes.data(), frameBytes)) {
        Reply reply;
        reply.k = k;
        // After a failure the frames still dealt are answered, not rendered:
        // one process would have stopped there.
        if (!failed && !renderer.render(k, planes, rendered, failure)) failed = true;
        reply.kind = failed ? Reply::failed : Reply::frame;
        if (!send(reply, failure, failed ? nullptr : &rendered)) _exit(exitFailure);
    }
    Reply done;
    done.kind = Reply::done;
    done.images = renderer.end();
    std::fflush(stderr);
    _exit(send(done, "", nullptr) ? exitSuccess : exitFailure);
}

// The next reply of a worker with what follows it; false when the worker is gone.
bool readReply(int fd, Reply& reply, std::string& log, std::string& error, std::vector<uint8_t>& frame,
               size_t renderedBytes) {
    if (!readAll(fd, &reply, sizeof reply)) return false;
    log.assign(reply.logBytes, '\0');
    error.assign(reply.errorBytes, '\0');
    if (!readAll(fd, log.data(), log.size()) || !readAll(fd, error.data(), error.size())) return false;
    if (reply.kind != Reply::frame) return true;
    frame.resize(renderedBytes);
    return readAll(fd, frame.data(), renderedBytes);
}

}  // namespace

LoopResult renderDealt(FrameRenderer& renderer, VideoSource& source, VideoSink& sink, long long first, long long last,
                       int jobs, FILE* log, const FrameObserver& observe) {
    LoopResult result;
    const size_t frameBytes = static_cast<size_t>(renderer.width) * static_cast<size_t>(renderer.height) * 3;
    // A matte's frames are two renders side by side.
    const size_t renderedBytes = frameBytes * (renderer.secondBackground != nullptr ? 2 : 1);
    if (source.lengthKnown) jobs = static_cast<int>(std::max<long long>(1, std::min<long long>(jobs, last - first)));
    std::vector<Worker> workers;
    // Nothing buffered may be written twice by the children.
    std::fflush(nullptr);
    for (int w = 0; w < jobs; ++w) {
        int frames[2], replies[2];
        if (pipe(frames) != 0) {
            result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
            break;
        }
        if (pipe(replies) != 0) {
            close(frames[0]);
            close(frames[1]);
            result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
            break;
        }
        // A frame is megabytes: with the largest pipes the system allows it
        // passes in a few writes instead of hundreds (kept as they are where
        // that is refused).
        for (int fd : {frames[1], replies[1]}) fcntl(fd, F_SETPIPE_SZ, largestPipe());
        const pid_t pid = fork();
        if (pid < 0) {
            for (int fd : {frames[0], frames[1], replies[0], replies[1]}) close(fd);
            result.error = std::string("cannot start a render process: ") + std::strerror(errno);
            break;
        }
        if (pid == 0) {
            // The other workers' pipes stay open only in the parent, so that
            // each worker sees the end of its own frames.
            for (const Worker& other : workers) {
                close(other.toWorker);
                close(other.fromWorker);
            }
            close(frames[1]);
            close(replies[0]);
            workerLoop(renderer, frames[0], replies[1], frameBytes);
        }
        close(frames[0]);
        close(replies[1]);
        workers.push_back({pid, frames[1], replies[0]});
    }
    auto stopWorkers = [&] {
        for (Worker& worker : workers) {
            close(worker.toWorker);
            close(worker.fromWorker);
            kill(worker.pid, SIGTERM);
            while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        workers.clear();
    };
    if (!result.error.empty()) {
        stopWorkers();
        result.sinkFailed = true;
        return result;
    }
    auto workerOf = [&](long long k) -> Worker& { return workers[static_cast<size_t>((k - first) % jobs)]; };

    std::vector<uint8_t> planes, rendered;
    std::string lines, why;
    long long sent = first;     // the next frame to deal
    long long written = first;  // the next frame to hand to the sink
    bool sourceEnded = false;
    // Takes frame `written` back from its worker and hands it to the sink.
    auto collect = [&]() {
        Reply reply;
        if (!readReply(workerOf(written).fromWorker, reply, lines, why, rendered, renderedBytes) ||
            reply.k != written || reply.kind == Reply::done) {
            result.error = "render process " + std::to_string((written - first) % jobs + 1) + " ended abnormally";
            result.sinkFailed = true;
            return false;
        }
        if (log != nullptr) std::fputs(lines.c_str(), log);
        if (reply.kind == Reply::failed) {
            result.error = why;
            result.failed = true;
            return false;
        }
        if (!sink.write(static_cast<size_t>(written), rendered, result.error)) {
            result.sinkFailed = true;
            return false;
        }
        ++result.completed;
        if (observe) observe(written, rendered);
        ++written;
        return true;
    };
    for (;;) {
        if (interrupted()) {
            result.interrupted = true;
            break;
        }
        if (!sourceEnded && sent < last) {
            // Read ahead while the workers render; then the worker of this
            // frame has handed back its last one before it gets this one.
            if (!source.frame444(static_cast<size_t>(sent), planes, why)) {
                sourceEnded = true;
                if (!why.empty()) {
                    result.error = why;
                    result.sourceFailed = true;
                }
            } else {
                if (sent - written == jobs && !collect()) break;
                const int64_t k = sent;
                if (!writeAll(workerOf(sent).toWorker, &k, sizeof k) ||
                    !writeAll(workerOf(sent).toWorker, planes.data(), frameBytes)) {
                    result.error = "render process " + std::to_string((sent - first) % jobs + 1) + " ended abnormally";
                    result.sinkFailed = true;
                    break;
                }
                ++sent;
                continue;
            }
        }
        if (written == sent) break;
        if (!collect()) break;
    }
    if (result.interrupted) {
        stopWorkers();
        return result;
    }
    // The frames still out are answered and dropped; each worker then ends
    // its plug-in and says what became of the host images.
    for (Worker& worker : workers) {
        close(worker.toWorker);
        worker.toWorker = -1;
    }
    std::string tail;
    for (Worker& worker : workers) {
        Reply reply;
        bool ended = false;
        while (readReply(worker.fromWorker, reply, lines, why, rendered, renderedBytes)) {
            if (reply.kind == Reply::done) {
                tail += lines;
                result.images.handedOut += reply.images.handedOut;
                result.images.takenBack += reply.images.takenBack;
                result.images.outstanding += reply.images.outstanding;
                result.images.badReleases += reply.images.badReleases;
                ended = true;
                break;
            }
        }
        close(worker.fromWorker);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if ((!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) && result.error.empty()) {
            result.error = "a render process ended abnormally";
            result.sinkFailed = true;
        }
    }
    workers.clear();
    if (log != nullptr) std::fputs(tail.c_str(), log);
    return result;
}

}  // namespace zask
