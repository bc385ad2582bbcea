#include "tools/host/parallel_render.h"

#include <sys/mman.h>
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

// The frames travel through memory each worker shares with the parent: two
// slots for the frames going out and two for those coming back, used in turn,
// so that a worker has its next frame while it renders and starts it while
// the parent is still writing its last one. The pipes carry only the frame
// numbers and the replies.
struct FrameSlots {
    uint8_t* memory = nullptr;
    size_t bytes = 0;
    uint8_t* in[2] = {};
    uint8_t* out[2] = {};
};

bool makeFrameSlots(FrameSlots& slots, size_t frameBytes, size_t renderedBytes) {
    const size_t bytes = 2 * frameBytes + 2 * renderedBytes;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    slots.memory = static_cast<uint8_t*>(memory);
    slots.bytes = bytes;
    slots.in[0] = slots.memory;
    slots.in[1] = slots.in[0] + frameBytes;
    slots.out[0] = slots.in[1] + frameBytes;
    slots.out[1] = slots.out[0] + renderedBytes;
    return true;
}

// What a worker sends back for each frame, and once at the end.
struct Reply {
    enum Kind : int32_t { frame, failed, done };
    int64_t k = 0;
    int32_t kind = frame;
    uint32_t logBytes = 0;        // the log lines of this frame follow,
    uint32_t errorBytes = 0;      // then the reason of a failure;
    standin::ImageCounts images;  // (done only)
    // a rendered frame is in the worker's slot for it.
};

struct Worker {
    pid_t pid = -1;
    int toWorker = -1;    // our end of the frame numbers going out
    int fromWorker = -1;  // our end of the replies coming back
    FrameSlots slots;
};

// The slot of frame k: each worker uses its two slots in turn.
int slotOf(long long k, long long first, int jobs) { return static_cast<int>(((k - first) / jobs) % 2); }

// In the child: frame numbers in, replies out, until the parent closes the
// frame numbers.
[[noreturn]] void workerLoop(FrameRenderer& renderer, int in, int out, const FrameSlots& slots, size_t frameBytes,
                             size_t renderedBytes, long long first, int jobs) {
    standin::closeLogFile();
    standin::clearLoggedLines();
    std::string failure;
    bool failed = !renderer.begin(failure);
    std::vector<uint8_t> planes(frameBytes), rendered;
    int64_t k;
    auto send = [&](Reply reply, const std::string& error) {
        std::string log;
        for (const std::string& line : standin::loggedLines()) log += line + "\n";
        standin::clearLoggedLines();
        reply.logBytes = static_cast<uint32_t>(log.size());
        reply.errorBytes = static_cast<uint32_t>(error.size());
        return writeAll(out, &reply, sizeof reply) && writeAll(out, log.data(), log.size()) &&
               writeAll(out, error.data(), error.size());
    };
    while (readAll(in, &k, sizeof k)) {
        Reply reply;
        reply.k = k;
        const int slot = slotOf(k, first, jobs);
        // After a failure the frames still dealt are answered, not rendered:
        // one process would have stopped there.
        if (!failed) {
            std::memcpy(planes.data(), slots.in[slot], frameBytes);
            if (!renderer.render(k, planes, rendered, failure)) {
                failed = true;
            } else if (rendered.size() != renderedBytes) {
                // The slot holds a frame of the size the parent expects, no more.
                failure = "render process: frame " + std::to_string(k) + " came out at " +
                          std::to_string(rendered.size()) + " bytes instead of " + std::to_string(renderedBytes);
                failed = true;
            } else {
                std::memcpy(slots.out[slot], rendered.data(), renderedBytes);
            }
        }
        reply.kind = failed ? Reply::failed : Reply::frame;
        if (!send(reply, failure)) _exit(exitFailure);
    }
    Reply done;
    done.kind = Reply::done;
    done.images = renderer.end();
    std::fflush(stderr);
    _exit(send(done, "") ? exitSuccess : exitFailure);
}

// The next reply of a worker with what follows it; false when the worker is gone.
bool readReply(int fd, Reply& reply, std::string& log, std::string& error) {
    if (!readAll(fd, &reply, sizeof reply)) return false;
    log.assign(reply.logBytes, '\0');
    error.assign(reply.errorBytes, '\0');
    return readAll(fd, log.data(), log.size()) && readAll(fd, error.data(), error.size());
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
    auto startWorker = [&]() {
        Worker worker;
        if (!makeFrameSlots(worker.slots, frameBytes, renderedBytes)) {
            result.error = std::string("cannot share memory with a render process: ") + std::strerror(errno);
            return false;
        }
        int frames[2], replies[2];
        if (pipe(frames) != 0) {
            result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
            munmap(worker.slots.memory, worker.slots.bytes);
            return false;
        }
        if (pipe(replies) != 0) {
            result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
            close(frames[0]);
            close(frames[1]);
            munmap(worker.slots.memory, worker.slots.bytes);
            return false;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            result.error = std::string("cannot start a render process: ") + std::strerror(errno);
            for (int fd : {frames[0], frames[1], replies[0], replies[1]}) close(fd);
            munmap(worker.slots.memory, worker.slots.bytes);
            return false;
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
            workerLoop(renderer, frames[0], replies[1], worker.slots, frameBytes, renderedBytes, first, jobs);
        }
        close(frames[0]);
        close(replies[1]);
        worker.pid = pid;
        worker.toWorker = frames[1];
        worker.fromWorker = replies[0];
        workers.push_back(worker);
        return true;
    };
    auto releaseWorkers = [&]() {
        for (Worker& worker : workers) munmap(worker.slots.memory, worker.slots.bytes);
        workers.clear();
    };
    auto stopWorkers = [&] {
        for (Worker& worker : workers) {
            close(worker.toWorker);
            close(worker.fromWorker);
            kill(worker.pid, SIGTERM);
            while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        releaseWorkers();
    };
    for (int w = 0; w < jobs; ++w)
        if (!startWorker()) {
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
        Worker& worker = workerOf(written);
        if (!readReply(worker.fromWorker, reply, lines, why) || reply.k != written || reply.kind == Reply::done) {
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
        const uint8_t* frame = worker.slots.out[slotOf(written, first, jobs)];
        rendered.assign(frame, frame + renderedBytes);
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
        // A frame is dealt as soon as its slot is free: the worker's frame two
        // turns back was handed to the sink.
        if (!sourceEnded && sent < last && sent - written < 2 * jobs) {
            if (!source.frame444(static_cast<size_t>(sent), planes, why)) {
                sourceEnded = true;
                if (!why.empty()) {
                    result.error = why;
                    result.sourceFailed = true;
                }
            } else {
                Worker& worker = workerOf(sent);
                std::memcpy(worker.slots.in[slotOf(sent, first, jobs)], planes.data(), frameBytes);
                const int64_t k = sent;
                if (!writeAll(worker.toWorker, &k, sizeof k)) {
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
        while (readReply(worker.fromWorker, reply, lines, why)) {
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
    releaseWorkers();
    if (log != nullptr) std::fputs(tail.c_str(), log);
    return result;
}

}  // namespace zask
