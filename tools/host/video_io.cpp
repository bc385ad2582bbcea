#include "tools/host/video_io.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/host/child_process.h"
#include "tools/host/options.h"
#include "tools/host/output_file.h"

extern char** environ;

namespace zask {

// ---------------------------------------------------------------- formats

namespace {

struct ChromaInfo {
    Chroma chroma;
    int shiftX, shiftY;  // log2 of the subsampling
    bool cosited;        // horizontal siting on the luma samples
};

const ChromaInfo chromaTable[] = {
    {Chroma::c444, 0, 0, false},     {Chroma::c422, 1, 0, true},      {Chroma::c420, 1, 1, false},
    {Chroma::c420jpeg, 1, 1, false}, {Chroma::c420mpeg2, 1, 1, true}, {Chroma::c420paldv, 1, 1, true},
    {Chroma::mono, 0, 0, false},
};

const ChromaInfo& infoOf(Chroma chroma) {
    for (const auto& c : chromaTable)
        if (c.chroma == chroma) return c;
    return chromaTable[0];
}

int chromaWidth(const VideoFormat& f) {
    return (f.width + (1 << infoOf(f.chroma).shiftX) - 1) >> infoOf(f.chroma).shiftX;
}
int chromaHeight(const VideoFormat& f) {
    return (f.height + (1 << infoOf(f.chroma).shiftY) - 1) >> infoOf(f.chroma).shiftY;
}

// Doubles a sequence of n samples into m (2n or 2n - 1).
void upsample(const uint8_t* in, size_t inStride, int n, uint8_t* out, size_t outStride, int m, bool cosited) {
    auto at = [&](int i) { return static_cast<int>(in[static_cast<size_t>(std::clamp(i, 0, n - 1)) * inStride]); };
    for (int j = 0; j < m; ++j) {
        int i = j / 2, v;
        if (cosited)
            v = j % 2 == 0 ? at(i) : (at(i) + at(i + 1) + 1) / 2;
        else
            v = j % 2 == 0 ? (at(i - 1) + 3 * at(i) + 2) / 4 : (3 * at(i) + at(i + 1) + 2) / 4;
        out[static_cast<size_t>(j) * outStride] = static_cast<uint8_t>(v);
    }
}

// Halves a sequence of m samples into n = (m + 1) / 2.
void downsample(const uint8_t* in, size_t inStride, int m, uint8_t* out, size_t outStride, int n, bool cosited) {
    auto at = [&](int i) { return static_cast<int>(in[static_cast<size_t>(std::clamp(i, 0, m - 1)) * inStride]); };
    for (int i = 0; i < n; ++i) {
        int v = cosited ? (at(2 * i - 1) + 2 * at(2 * i) + at(2 * i + 1) + 2) / 4 : (at(2 * i) + at(2 * i + 1) + 1) / 2;
        out[static_cast<size_t>(i) * outStride] = static_cast<uint8_t>(v);
    }
}

// Interlaced 4:2:0 keeps each field's chroma apart when the lines split evenly.
bool perField(const VideoFormat& f) {
    return infoOf(f.chroma).shiftY == 1 && f.interlace != Interlace::progressive && f.height % 4 == 0;
}

void upsamplePlane(const uint8_t* in, uint8_t* out, const VideoFormat& f) {
    const ChromaInfo& info = infoOf(f.chroma);
    const int cw = chromaWidth(f), ch = chromaHeight(f), w = f.width, h = f.height;
    std::vector<uint8_t> wide(static_cast<size_t>(w) * ch);
    for (int y = 0; y < ch; ++y) {
        if (info.shiftX == 0)
            std::memcpy(wide.data() + static_cast<size_t>(y) * w, in + static_cast<size_t>(y) * cw,
                        static_cast<size_t>(w));
        else
            upsample(in + static_cast<size_t>(y) * cw, 1, cw, wide.data() + static_cast<size_t>(y) * w, 1, w,
                     info.cosited);
    }
    for (int x = 0; x < w; ++x) {
        if (info.shiftY == 0) {
            for (int y = 0; y < h; ++y) out[static_cast<size_t>(y) * w + x] = wide[static_cast<size_t>(y) * w + x];
        } else if (perField(f)) {
            for (int field = 0; field < 2; ++field)
                upsample(wide.data() + static_cast<size_t>(field) * w + x, 2 * static_cast<size_t>(w), ch / 2,
                         out + static_cast<size_t>(field) * w + x, 2 * static_cast<size_t>(w), h / 2, false);
        } else {
            upsample(wide.data() + x, static_cast<size_t>(w), ch, out + x, static_cast<size_t>(w), h, false);
        }
    }
}

void downsamplePlane(const uint8_t* in, uint8_t* out, const VideoFormat& f) {
    const ChromaInfo& info = infoOf(f.chroma);
    const int cw = chromaWidth(f), ch = chromaHeight(f), w = f.width, h = f.height;
    std::vector<uint8_t> tall(static_cast<size_t>(w) * ch);
    for (int x = 0; x < w; ++x) {
        if (info.shiftY == 0) {
            for (int y = 0; y < h; ++y) tall[static_cast<size_t>(y) * w + x] = in[static_cast<size_t>(y) * w + x];
        } else if (perField(f)) {
            for (int field = 0; field < 2; ++field)
                downsample(in + static_cast<size_t>(field) * w + x, 2 * static_cast<size_t>(w), h / 2,
                           tall.data() + static_cast<size_t>(field) * w + x, 2 * static_cast<size_t>(w), ch / 2, false);
        } else {
            downsample(in + x, static_cast<size_t>(w), h, tall.data() + x, static_cast<size_t>(w), ch, false);
        }
    }
    for (int y = 0; y < ch; ++y) {
        if (info.shiftX == 0)
            std::memcpy(out + static_cast<size_t>(y) * cw, tall.data() + static_cast<size_t>(y) * w,
                        static_cast<size_t>(w));
        else
            downsample(tall.data() + static_cast<size_t>(y) * w, 1, w, out + static_cast<size_t>(y) * cw, 1, cw,
                       info.cosited);
    }
}

}  // namespace

std::vector<uint8_t> toPlanar444(const uint8_t* native, const VideoFormat& f) {
    const size_t luma = static_cast<size_t>(f.width) * f.height;
    if (f.chroma == Chroma::c444) return std::vector<uint8_t>(native, native + 3 * luma);
    std::vector<uint8_t> planes(3 * luma, 128);
    std::memcpy(planes.data(), native, luma);
    if (f.chroma == Chroma::mono) return planes;
    const size_t chroma = static_cast<size_t>(chromaWidth(f)) * chromaHeight(f);
    for (int c = 0; c < 2; ++c) upsamplePlane(native + luma + c * chroma, planes.data() + (c + 1) * luma, f);
    return planes;
}

std::vector<uint8_t> fromPlanar444(const std::vector<uint8_t>& planes, const VideoFormat& f) {
    const size_t luma = static_cast<size_t>(f.width) * f.height;
    if (f.chroma == Chroma::c444) return planes;
    std::vector<uint8_t> native(nativeFrameBytes(f));
    std::memcpy(native.data(), planes.data(), luma);
    if (f.chroma == Chroma::mono) return native;
    const size_t chroma = static_cast<size_t>(chromaWidth(f)) * chromaHeight(f);
    for (int c = 0; c < 2; ++c) downsamplePlane(planes.data() + (c + 1) * luma, native.data() + luma + c * chroma, f);
    return native;
}

bool hasExtension(const std::string& path, const std::string& extension) {
    if (path.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - extension.size() + i])) != extension[i])
            return false;
    return true;
}

std::string findFfmpeg() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/ffmpeg";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// ---------------------------------------------------------------- child processes

namespace {

// ---------------------------------------------------------------- Y4M reading

class StoredSource : public VideoSource {
public:
    std::vector<std::vector<uint8_t>> frames;  // native layout
    bool frame444(size_t index, std::vector<uint8_t>& planes, std::string& error) override {
        if (index >= frames.size()) {
            error = "frame " + std::to_string(index) + " is past the clip's end";
            return false;
        }
        planes = toPlanar444(frames[index].data(), format);
        return true;
    }
};

// The header checks of the everyday mode: every layout the conversions know.
bool readEverydayHeader(Y4mReader& reader, std::string& error) {
    if (!reader.readHeader(error)) return false;
    if (!reader.chromaKnown) {
        error = reader.name + ": colour space C" + reader.colourTag +
                " is not read (8-bit 420jpeg, 420mpeg2, 420paldv, 420, 422, 444 and mono are)";
        return false;
    }
    if (reader.format.height % 2 != 0) {
        error = reader.name + ": frame height " + std::to_string(reader.format.height) +
                " is odd, a frame must hold two fields";
        return false;
    }
    return true;
}

std::unique_ptr<VideoSource> readY4mFrames(Y4mReader& reader, std::string& error) {
    const std::string& name = reader.name;
    auto source = std::make_unique<StoredSource>();
    source->format = reader.format;
    std::vector<uint8_t> frame;
    while (reader.readFrame(frame, error)) source->frames.push_back(frame);
    if (!error.empty()) return nullptr;
    if (source->frames.empty()) {
        error = name + ": the clip holds no frames";
        return nullptr;
    }
    source->frameCount = source->frames.size();
    return source;
}

// A file's frames, found once by their FRAME lines and read as the render
// asks for them: a long clip is not held whole, and the render starts at once.
class IndexedSource : public VideoSource {
public:
    Y4mReader reader;
    std::vector<long long> frameAt;  // where each frame's bytes begin
    ~IndexedSource() override { std::fclose(reader.in); }
    bool frame444(size_t index, std::vector<uint8_t>& planes, std::string& error) override {
        if (index >= frameAt.size()) {
            error = "frame " + std::to_string(index) + " is past the clip's end";
            return false;
        }
        // A 4:4:4 frame is already the planes: read straight into them.
        const bool planar = format.chroma == Chroma::c444;
        std::vector<uint8_t>& native = planar ? planes : native_;
        native.resize(nativeFrameBytes(format));
        if (fseeko(reader.in, frameAt[index], SEEK_SET) != 0 ||
            std::fread(native.data(), 1, native.size(), reader.in) != native.size()) {
            error = reader.name + ": cannot read frame " + std::to_string(index) + ": " +
                    (std::ferror(reader.in) ? std::strerror(errno) : "the file became shorter");
            return false;
        }
        if (!planar) planes = toPlanar444(native_.data(), format);
        return true;
    }

private:
    std::vector<uint8_t> native_;
};

// Frames read as the render asks for them, so that a render of a live feed
// starts at once and holds one frame at a time.
class StreamSource : public VideoSource {
public:
    Y4mReader reader;
    bool ownsFile = false;
    ~StreamSource() override {
        if (ownsFile) std::fclose(reader.in);
    }
    bool frame444(size_t index, std::vector<uint8_t>& planes, std::string& error) override {
        std::vector<uint8_t> native;
        do {
            if (index < reader.framesRead) {
                error = reader.name + ": frame " + std::to_string(index) + " was asked for after a later one";
                return false;
            }
            if (!reader.readFrame(native, error)) return false;
        } while (reader.framesRead <= index);
        planes = toPlanar444(native.data(), format);
        return true;
    }
};

}  // namespace

std::unique_ptr<VideoSource> y4mFileSource(Y4mReader reader, std::string& error) {
    struct stat info;
    if (fstat(fileno(reader.in), &info) != 0 || !S_ISREG(info.st_mode)) {
        // A pipe or a device: read whole.
        auto source = readY4mFrames(reader, error);
        std::fclose(reader.in);
        return source;
    }
    auto source = std::make_unique<IndexedSource>();
    source->reader = reader;
    source->format = reader.format;
    long long at;
    while (source->reader.skipFrame(static_cast<long long>(info.st_size), at, error)) source->frameAt.push_back(at);
    if (!error.empty()) return nullptr;
    if (source->frameAt.empty()) {
        error = reader.name + ": the clip holds no frames";
        return nullptr;
    }
    source->frameCount = source->frameAt.size();
    return source;
}

std::unique_ptr<VideoSource> storedSource(const VideoFormat& format, std::vector<std::vector<uint8_t>> frames) {
    auto source = std::make_unique<StoredSource>();
    source->format = format;
    source->frames = std::move(frames);
    source->frameCount = source->frames.size();
    return source;
}

std::unique_ptr<VideoSource> openY4m(const std::string& path, std::string& error, bool stream) {
    FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = path + ": cannot open: " + std::strerror(errno);
        return nullptr;
    }
    const std::string name = path == "-" ? "standard input" : path;
    if (stream) {
        auto source = std::make_unique<StreamSource>();
        source->reader = Y4mReader{in, name};
        source->ownsFile = in != stdin;
        if (!readEverydayHeader(source->reader, error)) return nullptr;
        source->format = source->reader.format;
        source->lengthKnown = false;
        return source;
    }
    Y4mReader reader{in, name};
    if (!readEverydayHeader(reader, error)) {
        if (in != stdin) std::fclose(in);
        return nullptr;
    }
    if (in == stdin) return readY4mFrames(reader, error);
    return y4mFileSource(reader, error);
}

std::unique_ptr<VideoSource> openWithFfmpeg(const std::string& path, std::string& error) {
    if (access(path.c_str(), R_OK) != 0) {
        error = path + ": cannot open: " + std::strerror(errno);
        return nullptr;
    }
    std::string ffmpeg = findFfmpeg();
    if (ffmpeg.empty()) {
        error = path +
                ": reading this kind of file needs the ffmpeg program, which is not installed "
                "(give a .y4m clip, a .png picture or --background)";
        return nullptr;
    }
    Child child;
    if (!child.start({ffmpeg, "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "yuv4mpegpipe", "-pix_fmt",
                      "yuv444p", "-strict", "-1", "-"},
                     false, error))
        return nullptr;
    std::string reason;
    Y4mReader reader{child.stream, path + " (decoded by ffmpeg)"};
    auto source = readEverydayHeader(reader, reason) ? readY4mFrames(reader, reason) : nullptr;
    bool ok = child.finish();
    if (!ok || source == nullptr) {
        error = source == nullptr ? reason : path + ": ffmpeg could not decode it";
        return nullptr;
    }
    return source;
}

namespace {

class StillSource : public VideoSource {
public:
    std::vector<uint8_t> planes;
    bool frame444(size_t, std::vector<uint8_t>& out, std::string&) override {
        out = planes;
        return true;
    }
};

class BackgroundSource : public VideoSource {
public:
    std::string kind;
    bool frame444(size_t index, std::vector<uint8_t>& planes, std::string&) override {
        const int w = format.width, h = format.height;
        RgbPicture picture(w, h);
        if (kind == "bars") {
            // 75% colour bars over a strip of blue, black and white.
            const Rgb bars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    Rgb c = bars[std::min(6, x * 7 / w)];
                    if (y >= h * 3 / 4)
                        c = x < w / 4 ? Rgb{0, 33, 76} : x < w / 2 ? Rgb{255, 255, 255} : Rgb{16, 16, 16};
                    uint8_t* p = picture.at(x, y);
                    p[0] = c.r;
                    p[1] = c.g;
                    p[2] = c.b;
                }
        } else if (kind == "gradient") {
            // A deep blue-violet sky with a slowly drifting glow.
            const double t = static_cast<double>(index) / std::max(1, format.rateNum / std::max(1, format.rateDen));
            const double cx = 0.5 + 0.3 * std::sin(t * 0.7), cy = 0.35 + 0.1 * std::cos(t * 0.5);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
                    const double d = std::sqrt((u - cx) * (u - cx) + (v - cy) * (v - cy));
                    const double glow = std::max(0.0, 1.0 - d * 1.6);
                    uint8_t* p = picture.at(x, y);
                    p[0] = static_cast<uint8_t>(std::min(255.0, 20 + 60 * v + 120 * glow * glow));
                    p[1] = static_cast<uint8_t>(std::min(255.0, 12 + 30 * v + 70 * glow * glow));
                    p[2] = static_cast<uint8_t>(std::min(255.0, 60 + 70 * (1 - v) + 90 * glow));
                }
        }
        planes = rgbToPlanar(picture);
        return true;
    }
};

}  // namespace

std::unique_ptr<VideoSource> openStill(const std::string& path, size_t frameCount, int rateNum, int rateDen,
                                       std::string& error) {
    RgbPicture picture;
    if (!readPng(path, picture, error)) return nullptr;
    if (picture.height % 2 != 0) {
        picture.pixels.insert(picture.pixels.end(), picture.pixels.end() - picture.width * 3, picture.pixels.end());
        ++picture.height;
    }
    auto source = std::make_unique<StillSource>();
    // The letters move from field to field, so the result is interlaced.
    source->format = {picture.width, picture.height, rateNum, rateDen, "1:1", Interlace::topFirst, Chroma::c444};
    source->frameCount = frameCount;
    source->planes = rgbToPlanar(picture);
    return source;
}

std::unique_ptr<VideoSource> makeBackground(const std::string& kind, int width, int height, size_t frameCount,
                                            int rateNum, int rateDen, std::string& error) {
    if (kind != "bars" && kind != "gradient" && kind != "black") {
        error = "--background " + kind + ": expected bars, gradient or black";
        return nullptr;
    }
    auto source = std::make_unique<BackgroundSource>();
    source->kind = kind;
    source->format = {width, height, rateNum, rateDen, "1:1", Interlace::topFirst, Chroma::c444};
    source->frameCount = frameCount;
    return source;
}

std::unique_ptr<VideoSource> openInput(const std::string& path, size_t stillFrames, int rateNum, int rateDen,
                                       std::string& error, bool streamStdin) {
    if (path == "-" || hasExtension(path, ".y4m")) return openY4m(path, error, path == "-" && streamStdin);
    if (hasExtension(path, ".png")) return openStill(path, stillFrames, rateNum, rateDen, error);
    return openWithFfmpeg(path, error);
}

// ---------------------------------------------------------------- outputs

namespace {

class Y4mSink : public VideoSink {
public:
    OutputFile file;
    VideoFormat format;
    std::string path;
    bool write(size_t, const std::vector<uint8_t>& planes, std::string& error) override {
        // A 4:4:4 frame is written as it is.
        std::vector<uint8_t> converted;
        if (format.chroma != Chroma::c444) converted = fromPlanar444(planes, format);
        const std::vector<uint8_t>& native = format.chroma == Chroma::c444 ? planes : converted;
        if (!writeY4mFrame(file.stream(), native.data(), native.size())) {
            error = path + ": cannot write: " + std::strerror(errno);
            return false;
        }
        return true;
    }
    bool finish(std::string& error) override { return file.commit(error); }
    std::string describe() const override { return path; }
};

class PngSink : public VideoSink {
public:
    std::string pattern;
    VideoFormat format;
    std::vector<std::string> written;
    size_t firstFrame = 0;
    ~PngSink() override {
        // An unfinished sequence is removed as a whole.
        for (const auto& name : written) unlink(name.c_str());
    }
    bool write(size_t frameNumber, const std::vector<uint8_t>& planes, std::string& error) override {
        char name[4096];
        std::snprintf(name, sizeof name, pattern.c_str(), static_cast<int>(frameNumber));
        if (written.empty()) firstFrame = frameNumber;
        if (!writePng(name, planarToRgb(planes, format.width, format.height), error)) return false;
        written.push_back(name);
        return true;
    }
    bool finish(std::string&) override {
        last = written.empty() ? "" : written.back();
        first = written.empty() ? "" : written.front();
        written.clear();
        return true;
    }
    std::string first, last;
    std::string describe() const override { return first == last ? first : first + " .. " + last; }
};

class FfmpegSink : public VideoSink {
public:
    FfmpegFile file;
    VideoFormat format;
    bool write(size_t, const std::vector<uint8_t>& planes, std::string& error) override {
        if (!writeY4mFrame(file.child.stream, planes.data(), planes.size())) {
            error = file.stoppedTaking();
            return false;
        }
        return true;
    }
    bool finish(std::string& error) override { return file.finish(error); }
    std::string describe() const override { return file.path; }
};

}  // namespace

bool validFramePattern(const std::string& pattern) {
    size_t count = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        size_t j = i + 1;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        if (j < pattern.size() && pattern[j] == '%' && j == i + 1) {
            i = j;
            continue;
        }
        if (j >= pattern.size() || pattern[j] != 'd') return false;
        ++count;
        i = j;
    }
    return count == 1;
}

std::string reservePartialFile(const std::string& path, const std::string& extension, std::string& error) {
    std::vector<char> name(path.begin(), path.end() - static_cast<long>(extension.size()));
    const std::string suffix = ".partial-XXXXXX" + extension;
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        error = path + ": cannot create: " + std::strerror(errno);
        return "";
    }
    close(fd);
    return name.data();
}

std::unique_ptr<VideoSink> openY4mOutput(const std::string& path, const VideoFormat& format,
                                         const std::string& headerLine, std::string& error) {
    auto sink = std::make_unique<Y4mSink>();
    sink->format = format;
    sink->path = path == "-" ? "standard output" : path;
    if (!sink->file.open(path, error)) return nullptr;
    const std::string header = headerLine + "\n";
    if (std::fputs(header.c_str(), sink->file.stream()) == EOF) {
        error = path + ": cannot write";
        return nullptr;
    }
    return sink;
}

bool outputIsProgressive(const std::string& path) { return path != "-" && hasExtension(path, ".png"); }

std::unique_ptr<VideoSink> openOutput(const std::string& path, const VideoFormat& format, std::string& error) {
    if (path == "-" || hasExtension(path, ".y4m")) return openY4mOutput(path, format, y4mHeader(format), error);
    if (hasExtension(path, ".png")) {
        auto sink = std::make_unique<PngSink>();
        sink->format = format;
        sink->pattern = path.find('%') == std::string::npos ? path.substr(0, path.size() - 4) + "-%04d.png" : path;
        if (!validFramePattern(sink->pattern)) {
            error = path + ": a PNG frame name holds one frame number as %d or %04d (and %% for a percent sign)";
            return nullptr;
        }
        return sink;
    }
    std::string ffmpeg = findFfmpeg();
    if (ffmpeg.empty()) {
        error = path +
                ": writing this kind of file needs the ffmpeg program, which is not installed "
                "(write .y4m or .png frames instead)";
        return nullptr;
    }
    auto sink = std::make_unique<FfmpegSink>();
    sink->format = format;
    sink->file.path = path;
    // The temporary name keeps the extension: ffmpeg picks the container by it.
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    std::string extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : "";
    if (extension.empty()) {
        error = path + ": no file extension to choose the kind of output by (.y4m, .png, .mp4, .mkv, ...)";
        return nullptr;
    }
    sink->file.temporary = reservePartialFile(path, extension, error);
    if (sink->file.temporary.empty()) return nullptr;
    std::vector<std::string> args = {ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "yuv4mpegpipe", "-i", "-"};
    // Each field was rendered at its own moment: shown one after the other
    // (twice the frame rate) the letters move smoothly on any screen.
    if (format.interlace != Interlace::progressive)
        args.insert(args.end(), {"-vf", "yadif=mode=send_field:parity=" +
                                            std::string(format.interlace == Interlace::topFirst ? "tff" : "bff")});
    for (const char* e : {".mp4", ".mov", ".m4v", ".mkv", ".webm"})
        if (hasExtension(path, e)) {
            // The 4:2:0 every player takes.
            args.insert(args.end(), {"-pix_fmt", "yuv420p"});
            break;
        }
    if (hasExtension(path, ".mp4") || hasExtension(path, ".mov")) args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(sink->file.temporary);
    sink->file.child.captureMessages = true;
    if (!sink->file.child.start(args, true, error)) return nullptr;
    VideoFormat piped = format;
    piped.chroma = Chroma::c444;
    std::string header = y4mHeader(piped) + "\n";
    if (std::fputs(header.c_str(), sink->file.child.stream) == EOF) {
        error = path + ": ffmpeg did not start";
        return nullptr;
    }
    return sink;
}

}  // namespace zask
