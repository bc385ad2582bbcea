// Video in and out for the render command's everyday mode: YUV4MPEG2 in
// 4:2:0, 4:2:2, 4:4:4 and mono, anything else through the ffmpeg program, a
// still PNG, or a built-in background; out to YUV4MPEG2, numbered PNG frames
// or through ffmpeg. Inside, every frame is planar 4:4:4 (Y, Cb, Cr planes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/picture.h"
#include "tools/host/y4m.h"

namespace zask {

// Chroma conversions, the filters documented in README.md: up, a linear
// interpolation at the chroma siting of the format; down, the matching
// average ([1 1]/2 for centred siting, [1 2 1]/4 for co-sited). 4:2:0 of
// interlaced clips is filtered within each field.
std::vector<uint8_t> toPlanar444(const uint8_t* native, const VideoFormat& format);
std::vector<uint8_t> fromPlanar444(const std::vector<uint8_t>& planes, const VideoFormat& format);

class VideoSource {
public:
    virtual ~VideoSource() = default;
    VideoFormat format;
    size_t frameCount = 0;
    // False for a stream read as it comes: its frames are asked for in
    // rising order, and it ends where its input ends.
    bool lengthKnown = true;
    // Frame `index` as planar 4:4:4. False at the end of a stream (error
    // empty) or on a fault (error set).
    virtual bool frame444(size_t index, std::vector<uint8_t>& planes, std::string& error) = 0;
};

// A YUV4MPEG2 file ("-" is standard input), read whole; with `stream`, read
// frame by frame as the render goes.
std::unique_ptr<VideoSource> openY4m(const std::string& path, std::string& error, bool stream = false);
// A Y4M file whose header `reader` has read and checked; the source takes
// the file. A regular file's frames are found once and read as the render
// asks for them; any other file is read whole.
std::unique_ptr<VideoSource> y4mFileSource(Y4mReader reader, std::string& error);
// Frames already read, in the format's native layout.
std::unique_ptr<VideoSource> storedSource(const VideoFormat& format, std::vector<std::vector<uint8_t>> frames);
// Any video ffmpeg reads, decoded to 4:4:4.
std::unique_ptr<VideoSource> openWithFfmpeg(const std::string& path, std::string& error);
// A PNG picture shown for frameCount frames (an odd height gets its last row repeated).
std::unique_ptr<VideoSource> openStill(const std::string& path, size_t frameCount, int rateNum, int rateDen,
                                       std::string& error);
// "bars", "gradient" (drifting slowly) or "black".
std::unique_ptr<VideoSource> makeBackground(const std::string& kind, int width, int height, size_t frameCount,
                                            int rateNum, int rateDen, std::string& error);
// By the file name: .y4m, .png (still), anything else through ffmpeg.
// Standard input ("-") is read as it comes when `streamStdin` is set.
std::unique_ptr<VideoSource> openInput(const std::string& path, size_t stillFrames, int rateNum, int rateDen,
                                       std::string& error, bool streamStdin = false);

class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual bool write(size_t frameNumber, const std::vector<uint8_t>& planes, std::string& error) = 0;
    // Completes the output (renames it into place); without it nothing is left behind.
    virtual bool finish(std::string& error) = 0;
    // Where the result is, for the closing message.
    virtual std::string describe() const = 0;
};

// ".y4m" or "-" (standard output): the format's own chroma; ".png": numbered frames (a name holding a
// %d-style number, or NAME-%04d.png); anything else through ffmpeg.
std::unique_ptr<VideoSink> openOutput(const std::string& path, const VideoFormat& format, std::string& error);
// A YUV4MPEG2 file ("-" is standard output) beginning with this header line,
// as given, and frames in the format's layout.
std::unique_ptr<VideoSink> openY4mOutput(const std::string& path, const VideoFormat& format,
                                         const std::string& headerLine, std::string& error);
// Whether a render into this output shows whole frames, never fields one
// after the other (numbered PNG pictures).
bool outputIsProgressive(const std::string& path);
// A numbered-frame name: a %d, %Nd or %0Nd once, and no other conversion.
bool validFramePattern(const std::string& pattern);
// Creates an empty "NAME.partial-XXXXXX.EXT" beside `path` (EXT = `extension`,
// which `path` ends in) for a result that is renamed into place when complete;
// its name, or "" with error set.
std::string reservePartialFile(const std::string& path, const std::string& extension, std::string& error);

// The ffmpeg program on PATH, or "" when it is not installed.
std::string findFfmpeg();

// Whether a path names a numbered PNG sequence or a still, by its extension.
bool hasExtension(const std::string& path, const std::string& extension);

}  // namespace zask
