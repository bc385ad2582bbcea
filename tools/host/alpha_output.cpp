/*
 * Opens the output for a transparent title, choosing the writer by file extension. PNG output
 * writes one image per frame through writePngRgba. .mov and .webm output start an ffmpeg child
 * that reads raw RGBA frames on its standard input and encodes them into a reserved temporary
 * file. The caller feeds frames through write, then calls finish, and describe names the result. A
 * PNG sink destroyed before finish deletes every frame it wrote.
 */
#include "tools/host/alpha_output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/host/child_process.h"
#include "tools/host/picture.h"

namespace zask {

namespace {

class AlphaPngSink : public AlphaSink {
public:
    std::string pattern;
    VideoFormat format;
    std::vector<std::string> written;
    std::string first, last;
    ~AlphaPngSink() override {
        // An unfinished sequence is removed as a whole.
        for (const auto& name : written) unlink(name.c_str());
    }
    bool write(size_t frameNumber, const std::vector<uint8_t>& rgba, std::string& error) override {
        char name[4096];
        // The pattern holds one frame number conversion, checked when the sink was opened.
        std::snprintf(name, sizeof name, pattern.c_str(), static_cast<int>(frameNumber));
        if (!writePngRgba(name, format.width, format.height, rgba, error)) return false;
        // Each file is remembered only after it is fully written, so the destructor can remove it.
        written.push_back(name);
        return true;
    }
    // Clearing the list keeps the destructor from deleting the finished sequence. The first and
    // last names are kept for describe.
    bool finish(std::string&) override {
        first = written.empty() ? "" : written.front();
        last = written.empty() ? "" : written.back();
        written.clear();
        return true;
    }
    // A single-frame sequence, or an empty one, shows just one name.
    std::string describe() const override { return first == last ? first : first + " .. " + last; }
};

// ffmpeg reading raw RGBA frames from a pipe, its messages kept for the
// error report.
class AlphaFfmpegSink : public AlphaSink {
public:
    FfmpegFile file;
    bool write(size_t, const std::vector<uint8_t>& rgba, std::string& error) override {
        // A short write means ffmpeg stopped reading the pipe, and stoppedTaking supplies the
        // reason.
        if (std::fwrite(rgba.data(), 1, rgba.size(), file.child.stream) != rgba.size()) {
            error = file.stoppedTaking();
            return false;
        }
        return true;
    }
    bool finish(std::string& error) override { return file.finish(error); }
    std::string describe() const override { return file.path; }
};

}  // namespace

bool carriesAlpha(const std::string& path) {
    return hasExtension(path, ".png") || hasExtension(path, ".mov") || hasExtension(path, ".webm");
}

std::unique_ptr<AlphaSink> openAlphaOutput(const std::string& path, const VideoFormat& format, AlphaCodec codec,
                                           std::string& error) {
    if (!carriesAlpha(path)) {
        error = path +
                ": a transparent title is written as .png frames, .mov (ProRes 4444 or QuickTime Animation) "
                "or .webm (VP9 with alpha)";
        return nullptr;
    }
    if (hasExtension(path, ".png")) {
        auto sink = std::make_unique<AlphaPngSink>();
        sink->format = format;
        // Without a %, the frame number is appended before the extension. For example, title.png
        // becomes title-%04d.png, and frame 7 is written as title-0007.png.
        sink->pattern = path.find('%') == std::string::npos ? path.substr(0, path.size() - 4) + "-%04d.png" : path;
        if (!validFramePattern(sink->pattern)) {
            error = path + ": a PNG frame name holds one frame number as %d or %04d (and %% for a percent sign)";
            return nullptr;
        }
        return sink;
    }
    const std::string ffmpeg = findFfmpeg();
    if (ffmpeg.empty()) {
        error = path +
                ": writing this kind of file needs the ffmpeg program, which is not installed "
                "(write .png frames instead)";
        return nullptr;
    }
    auto sink = std::make_unique<AlphaFfmpegSink>();
    sink->file.path = path;
    // carriesAlpha has already confirmed one of the extensions, so a dot is always found here.
    const size_t dot = path.find_last_of('.');
    const std::string extension = path.substr(dot);
    // ffmpeg writes into this reserved temporary file rather than into the path itself.
    sink->file.temporary = reservePartialFile(path, extension, error);
    if (sink->file.temporary.empty()) return nullptr;
    // The frame size and rate given here must match the frames written, since raw video carries
    // neither. The input - makes ffmpeg read frames from its standard input.
    std::vector<std::string> args = {ffmpeg,
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "rgba",
                                     "-s",
                                     std::to_string(format.width) + "x" + std::to_string(format.height),
                                     "-framerate",
                                     std::to_string(format.rateNum) + "/" + std::to_string(format.rateDen),
                                     "-i",
                                     "-"};
    // Each field was rendered at its own moment: shown one after the other.
    if (format.interlace != Interlace::progressive)
        args.insert(args.end(), {"-vf", "yadif=mode=send_field:parity=" +
                                            std::string(format.interlace == Interlace::topFirst ? "tff" : "bff")});
    // A .webm file always gets VP9 whatever the codec argument says. The codec argument only
    // chooses between QuickTime Animation and ProRes for .mov.
    if (hasExtension(path, ".webm"))
        args.insert(args.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-crf", "18", "-b:v", "0"});
    else if (codec == AlphaCodec::qtrle)
        args.insert(args.end(), {"-c:v", "qtrle", "-pix_fmt", "argb"});
    else
        args.insert(args.end(),
                    {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-alpha_bits", "16"});
    // ffmpeg takes its output file as the last argument, after all the codec options.
    args.push_back(sink->file.temporary);
    // ffmpeg's messages are kept so that a failed write or finish can report them.
    sink->file.child.captureMessages = true;
    if (!sink->file.child.start(args, true, error)) return nullptr;
    return sink;
}

}  // namespace zask
