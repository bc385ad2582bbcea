#include "tools/host/render_job.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/host/commands.h"
#include "tools/host/interrupt.h"
#include "tools/host/parallel_render.h"
#include "tools/host/plugin_loader.h"
#include "tools/host/progress.h"
#include "tools/host/title_matte.h"
#include "tools/host/transparent_render.h"

namespace zask {

std::vector<uint8_t> padForBottomFirst(const std::vector<uint8_t>& planes, int width, int height) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<uint8_t> out(3 * w * (h + 2));
    for (size_t c = 0; c < 3; ++c) {
        const uint8_t* in = planes.data() + c * w * h;
        uint8_t* o = out.data() + c * w * (h + 2);
        std::memcpy(o, in + w * (h > 1 ? 1 : 0), w);
        std::memcpy(o + w, in, w * h);
        std::memcpy(o + w * (h + 1), in + w * (h >= 2 ? h - 2 : 0), w);
    }
    return out;
}

std::vector<uint8_t> unpadBottomFirst(const std::vector<uint8_t>& padded, int width, int height) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<uint8_t> out(3 * w * h);
    for (size_t c = 0; c < 3; ++c) std::memcpy(out.data() + c * w * h, padded.data() + c * w * (h + 2) + w, w * h);
    return out;
}

namespace {

// The fields in [firstField, endField) at which a render whose first field is
// firstField enters a page. `step` is 1 when it renders every field, 2 when
// it renders only the even ones (progressive).
std::vector<uint32_t> pageEntries(uint32_t pageCount, uint32_t clipLength, uint64_t firstField, uint64_t endField,
                                  uint64_t step) {
    std::vector<uint32_t> fields;
    if (endField <= firstField || pageCount == 0 || clipLength / pageCount == 0) return fields;
    const uint64_t pageLength = clipLength / pageCount;
    for (uint64_t page = firstField / pageLength; page <= (endField - 1) / pageLength; ++page) {
        uint64_t field = std::max(firstField, page * pageLength);
        field += (field - firstField) % step == 0 ? 0 : step - (field - firstField) % step;
        if (field < endField && field / pageLength == page) fields.push_back(static_cast<uint32_t>(field));
    }
    return fields;
}

// Even lines and odd lines trade places: the odd lines of a frame handed over
// as a field at an even position.
std::vector<uint8_t> swapLinePairs(const std::vector<uint8_t>& planes, int width, int height) {
    const size_t w = static_cast<size_t>(width);
    std::vector<uint8_t> out(planes.size());
    for (size_t row = 0; row < 3 * static_cast<size_t>(height); row += 2) {
        std::memcpy(out.data() + row * w, planes.data() + (row + 1) * w, w);
        std::memcpy(out.data() + (row + 1) * w, planes.data() + row * w, w);
    }
    return out;
}

}  // namespace

std::vector<uint32_t> pageStartFields(uint32_t pageCount, uint32_t clipLength, long long first, long long start) {
    if (start <= first) return {};
    return pageEntries(pageCount, clipLength, static_cast<uint64_t>(2 * first), static_cast<uint64_t>(2 * start), 1);
}

void warnAboutImages(const standin::ImageCounts& images) {
    if (images.outstanding != 0 || images.badReleases != 0)
        std::fprintf(stderr,
                     "zask render: warning: the plug-in left %" PRIu64 " of %" PRIu64
                     " host images unreleased and made %" PRIu64 " wrong releases\n",
                     images.outstanding, images.handedOut, images.badReleases);
}

bool FrameRenderer::begin(std::string& error) {
    standin::resetImages();
    nextField = static_cast<uint64_t>(2 * renderFrom);
    if (act(actionInitialise, 0, 0) == -1) {
        error = pluginPath + ": initialisation (action 1) failed";
        return false;
    }
    return true;
}

standin::ImageCounts FrameRenderer::end() {
    act(actionRelease, 0, 0);
    return standin::imageCounts();
}

bool FrameRenderer::render(long long k, const std::vector<uint8_t>& planes, std::vector<uint8_t>& out,
                           std::string& error) {
    const bool bottomFirst = walk == FieldWalk::bottomFirst, progressive = walk == FieldWalk::progressive;
    const int presentedHeight = bottomFirst ? height + 2 : height;
    std::vector<uint8_t> padded;
    if (bottomFirst) padded = padForBottomFirst(planes, width, height);
    const std::vector<uint8_t>& presented = bottomFirst ? padded : planes;
    const uint64_t frameField = static_cast<uint64_t>(2 * k);

    // The page starts since the last frame this copy rendered, with the log
    // muted and the output thrown away; the picture they are given is this
    // frame's, as no state of the plug-in outlives a field but the page's.
    const std::vector<uint32_t> entries =
        pageEntries(pageCount, clipLength, static_cast<uint64_t>(2 * renderFrom), frameField, progressive ? 2 : 1);
    std::vector<uint8_t> scratch;
    bool replayed = true;
    standin::setLogMuted(true);
    for (uint32_t field : entries) {
        if (field < nextField) continue;
        scratch = presented;
        standin::lendInputFrame(width, presentedHeight, field / 2, presented.data());
        standin::setOutputFrame(scratch.data());
        replayed = act(actionRender, field, !progressive && (field & 1) != 0 ? requestFlagSecondField : 0) == 0;
        standin::setOutputFrame(nullptr);
        standin::clearInputClip();
        if (!replayed) break;
    }
    standin::setLogMuted(false);
    if (!replayed) {
        error = pluginPath + ": a page start before frame " + std::to_string(k) + " failed to render";
        return false;
    }

    // One field: position, flags, the frame it is taken from and the frame it is put into.
    auto renderField = [&](uint32_t position, uint8_t flags, const std::vector<uint8_t>& from,
                           std::vector<uint8_t>& into) {
        // Only the frame being rendered is held, lent for this field; the
        // plug-in asks for no other.
        standin::lendInputFrame(width, presentedHeight, static_cast<size_t>(k), from.data());
        standin::setOutputFrame(into.data());
        const size_t putBefore = standin::fieldsPut();
        const int32_t result = act(actionRender, position, flags);
        standin::setOutputFrame(nullptr);
        standin::clearInputClip();
        if (result != 0) {
            error = pluginPath + ": field " + std::to_string(position) + " (frame " + std::to_string(k) +
                    ") failed with " + std::to_string(result);
            return false;
        }
        if (standin::fieldsPut() == putBefore)
            std::fprintf(stderr, "zask render: warning: field %" PRIu32 " reported success but was not handed back\n",
                         position);
        return true;
    };

    // For a matte the same field again, over the second background.
    const bool matte = secondBackground != nullptr;
    std::vector<uint8_t> paddedB;
    if (matte && bottomFirst) paddedB = padForBottomFirst(*secondBackground, width, height);
    const std::vector<uint8_t>& presentedB = !matte || bottomFirst ? paddedB : *secondBackground;
    std::vector<uint8_t> outB = presentedB;
    auto renderFieldOverBoth = [&](uint32_t position, uint8_t flags, const std::vector<uint8_t>& from,
                                   std::vector<uint8_t>& into, const std::vector<uint8_t>& fromB,
                                   std::vector<uint8_t>& intoB) {
        return renderField(position, flags, from, into) && (!matte || renderField(position, flags, fromB, intoB));
    };

    out = presented;
    const uint32_t position = static_cast<uint32_t>(frameField);
    if (!renderFieldOverBoth(position, 0, presented, out, presentedB, outB)) return false;
    if (progressive) {
        // The odd lines at the same position: handed over as the even lines
        // of a frame with its line pairs swapped, and taken back from there.
        const std::vector<uint8_t> swapped = swapLinePairs(presented, width, height);
        const std::vector<uint8_t> swappedB = matte ? swapLinePairs(presentedB, width, height) : std::vector<uint8_t>();
        scratch = swapped;
        std::vector<uint8_t> scratchB = swappedB;
        if (!renderFieldOverBoth(position, requestFlagSecondField, swapped, scratch, swappedB, scratchB)) return false;
        const size_t w = static_cast<size_t>(width);
        for (size_t row = 0; row < 3 * static_cast<size_t>(height); row += 2) {
            std::memcpy(out.data() + (row + 1) * w, scratch.data() + row * w, w);
            if (matte) std::memcpy(outB.data() + (row + 1) * w, scratchB.data() + row * w, w);
        }
    } else if (!renderFieldOverBoth(position + 1, requestFlagSecondField, presented, out, presentedB, outB)) {
        return false;
    }
    if (bottomFirst) {
        out = unpadBottomFirst(out, width, height);
        if (matte) outB = unpadBottomFirst(outB, width, height);
    }
    if (matte) out.insert(out.end(), outB.begin(), outB.end());
    nextField = frameField + 2;
    return true;
}

LoopResult renderFrames(FrameRenderer& renderer, VideoSource& source, VideoSink& sink, long long first, long long last,
                        const FrameObserver& observe) {
    LoopResult result;
    if (!renderer.begin(result.error)) result.failed = true;
    std::vector<uint8_t> planes, out;
    for (long long k = first; !result.failed && k < last; ++k) {
        if (interrupted()) {
            result.interrupted = true;
            break;
        }
        std::string why;
        if (!source.frame444(static_cast<size_t>(k), planes, why)) {
            // The end of a stream ends the render; a broken one ends it early.
            if (!why.empty()) {
                result.error = why;
                result.sourceFailed = true;
            }
            break;
        }
        if (!renderer.render(k, planes, out, result.error)) {
            result.failed = true;
            break;
        }
        if (!sink.write(static_cast<size_t>(k), out, result.error)) {
            result.sinkFailed = true;
            break;
        }
        ++result.completed;
        if (observe) observe(k, out);
    }
    result.images = renderer.end();
    return result;
}

namespace {

struct JobSession {
    ~JobSession() {
        standin::setOutputFrame(nullptr);
        standin::clearInputClip();
        standin::resetImages();
        standin::closeLogFile();
    }
};

}  // namespace

namespace {

// The frames of a title matte: the source's length and format, every frame black.
class MatteBlackSource : public VideoSource {
public:
    explicit MatteBlackSource(const VideoSource& of)
        : black_(flatPlanes(of.format.width, of.format.height, matteBlack)) {
        format = of.format;
        frameCount = of.frameCount;
        lengthKnown = of.lengthKnown;
    }
    bool frame444(size_t index, std::vector<uint8_t>& planes, std::string&) override {
        if (index >= frameCount) return false;
        planes = black_;
        return true;
    }

private:
    std::vector<uint8_t> black_;
};

// Takes a frame rendered over black and over white (six planes) and writes its matte.
class MatteSink : public VideoSink {
public:
    MatteSink(std::unique_ptr<AlphaSink> to, int width, int height)
        : to_(std::move(to)), width_(width), height_(height) {}
    bool write(size_t frameNumber, const std::vector<uint8_t>& planes, std::string& error) override {
        const size_t half = planes.size() / 2;
        const std::vector<uint8_t> overBlack(planes.begin(), planes.begin() + static_cast<std::ptrdiff_t>(half));
        const std::vector<uint8_t> overWhite(planes.begin() + static_cast<std::ptrdiff_t>(half), planes.end());
        return to_->write(frameNumber, matteToRgba(overBlack, overWhite, width_, height_), error);
    }
    bool finish(std::string& error) override { return to_->finish(error); }
    std::string describe() const override { return to_->describe(); }

private:
    std::unique_ptr<AlphaSink> to_;
    int width_, height_;
};

}  // namespace

int runRenderJob(RenderJob& job, std::string& error) {
    // A dead ffmpeg must show as a write error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    JobSession session;
    // With several processes the log lines come back with their frames and
    // are written here in order.
    std::unique_ptr<FILE, int (*)(FILE*)> dealtLog(nullptr, std::fclose);
    if (!job.logPath.empty() && job.jobs > 1) {
        dealtLog.reset(std::fopen(job.logPath.c_str(), "w"));
        if (!dealtLog) {
            error = job.logPath + ": cannot create the log: " + std::strerror(errno);
            return exitUsage;
        }
    } else if (!job.logPath.empty() && !standin::openLogFile(job.logPath, error)) {
        error = job.logPath + ": cannot create the log: " + error;
        return exitUsage;
    }
    auto plugin = Plugin::load(job.pluginPath, error);
    if (!plugin) return exitUsage;
    std::vector<OperatorTag> tags;
    if (!readDescriptor(plugin->getOperatorInfo(), tags, error)) {
        error = job.pluginPath + ": " + error;
        return exitUsage;
    }
    uint8_t* block = settingsBlock(tags, error);
    if (block == nullptr) {
        error = job.pluginPath + ": " + error;
        return exitUsage;
    }
    if (job.configure && !job.configure(block, error)) return exitUsage;
    const VideoFormat& format = job.source->format;
    std::unique_ptr<VideoSink> sink;
    std::unique_ptr<VideoSource> matteSource;
    std::vector<uint8_t> white;
    VideoSource* source = job.source;
    if (job.openAlphaSink) {
        std::unique_ptr<AlphaSink> alphaSink = job.openAlphaSink(error);
        if (!alphaSink) return exitUsage;
        sink = std::make_unique<MatteSink>(std::move(alphaSink), format.width, format.height);
        matteSource = std::make_unique<MatteBlackSource>(*job.source);
        source = matteSource.get();
        white = flatPlanes(format.width, format.height, matteWhite);
    } else if (!(sink = job.openSink(error))) {
        return exitUsage;
    }

    setenv("KTHOME", job.kthome.c_str(), 1);
    standin::resetImages();
    standin::resetCounters();

    ActionRequest request{};
    request.flags = job.draft ? requestFlagDraft : 0;
    request.clipLength = job.clipLength;
    request.aspectNum = job.aspectNum;
    request.aspectDen = job.aspectDen;
    request.title = job.title;
    FrameRenderer renderer;
    renderer.act = [&](uint16_t action, uint32_t position, uint8_t flags) {
        ActionRequest r = request;
        r.action = action;
        r.position = position;
        r.flags = static_cast<uint8_t>(request.flags | flags);
        return plugin->operatorAction(&r);
    };
    renderer.pluginPath = job.pluginPath;
    renderer.pageCount = job.title != nullptr ? job.title->pageCount : 0;
    renderer.clipLength = job.clipLength;
    renderer.renderFrom = job.renderFrom;
    renderer.width = format.width;
    renderer.height = format.height;
    renderer.walk = job.progressive                              ? FieldWalk::progressive
                    : format.interlace == Interlace::bottomFirst ? FieldWalk::bottomFirst
                                                                 : FieldWalk::interlaced;
    if (!white.empty()) renderer.secondBackground = &white;

    Progress progress(job.progressLabel, job.source->lengthKnown ? job.last - job.first : 0, job.quiet);
    size_t nextSample = 0;
    auto observe = [&](long long k, const std::vector<uint8_t>& output) {
        if (job.samples != nullptr && nextSample < job.sampleAt.size() && job.sampleAt[nextSample] == k) {
            std::vector<uint8_t> still = output;
            if (!job.progressive) {
                // The first field alone, line-doubled: a still without combing.
                const int width = format.width, height = format.height;
                const size_t w = static_cast<size_t>(width);
                const int firstLine = format.interlace == Interlace::bottomFirst ? 1 : 0;  // the clip's first field
                for (int c = 0; c < 3; ++c)
                    for (int y = 0; y < height; ++y) {
                        int from = std::min(height - 1, (y & ~1) + firstLine);
                        std::memcpy(still.data() + (c * static_cast<size_t>(height) + y) * w,
                                    output.data() + (c * static_cast<size_t>(height) + from) * w, w);
                    }
            }
            job.samples->push_back({k, planarToRgb(still, format.width, format.height)});
            ++nextSample;
        }
        progress.update(k + 1 - job.first);
    };
    LoopResult result =
        job.jobs > 1 ? renderDealt(renderer, *source, *sink, job.first, job.last, job.jobs, dealtLog.get(), observe)
                     : renderFrames(renderer, *source, *sink, job.first, job.last, observe);
    if (result.interrupted) {
        error = interruptDescription();
        return exitInterrupted;  // the sink, unfinished, removes what it wrote
    }
    if (result.sinkFailed) {
        error = result.error;
        return exitUsage;
    }
    warnAboutImages(result.images);
    std::string finishError;
    if (!sink->finish(finishError)) {
        error = finishError;
        return exitUsage;
    }
    if (job.outputDescription != nullptr) *job.outputDescription = sink->describe();
    error = result.error;
    // A broken input keeps the frames rendered before it.
    if (result.sourceFailed) return exitUsage;
    return result.failed ? exitFailure : exitSuccess;
}

}  // namespace zask
