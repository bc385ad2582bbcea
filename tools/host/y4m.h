// YUV4MPEG2: the formats the render command reads and writes, and the one
// reader of such streams, frame by frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zask {

enum class Chroma { c444, c422, c420, c420jpeg, c420mpeg2, c420paldv, mono };
// Which field comes first in time. Unknown and mixed clips count as top first.
enum class Interlace { topFirst, bottomFirst, progressive };

struct VideoFormat {
    int width = 0;
    int height = 0;
    int rateNum = 25;
    int rateDen = 1;
    std::string aspect = "1:1";
    Interlace interlace = Interlace::topFirst;
    Chroma chroma = Chroma::c444;
};

std::string y4mHeader(const VideoFormat& format);
size_t nativeFrameBytes(const VideoFormat& format);
// The C parameter's value for a chroma layout ("444", "420jpeg", ...).
const char* chromaTag(Chroma chroma);

// A stream read one frame at a time.
struct Y4mReader {
    Y4mReader() = default;
    Y4mReader(FILE* stream, std::string streamName) : in(stream), name(std::move(streamName)) {}
    FILE* in = nullptr;
    std::string name;         // for messages: the path, or "standard input"
    std::string headerLine;   // as read, without its newline
    std::string colourTag;    // the C parameter's value; empty when there is none
    bool chromaKnown = true;  // the C parameter names a layout this reader converts
    VideoFormat format;
    size_t framesRead = 0;

    // Reads and checks the header line. On failure sets error to "NAME: what".
    bool readHeader(std::string& error);
    // The next frame in its native layout (nativeFrameBytes). False at the
    // end of the stream (error empty) or on a fault (error set).
    bool readFrame(std::vector<uint8_t>& native, std::string& error);
    // The same for a file of `fileSize` bytes, without reading the frame:
    // where its bytes begin, for reading them later.
    bool skipFrame(long long fileSize, long long& bytesAt, std::string& error);

private:
    bool readFrameLine(std::string& error);
};

// The exact mode's header checks: 4:4:4 and an even height.
bool checkExactHeader(const Y4mReader& reader, std::string& error);

// The exact mode's clip: all of a C444 file, its header kept as it was.
struct Y4mClip {
    std::string header;  // the first line without its newline, copied to the output
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;  // Y, Cb, Cr planes of width * height bytes each
};

// Reads a whole C444 clip. On failure sets error to "PATH: what".
bool readY4m(const std::string& path, Y4mClip& clip, std::string& error);

// One frame after a plain FRAME line.
bool writeY4mFrame(FILE* out, const uint8_t* bytes, size_t size);

}  // namespace zask
