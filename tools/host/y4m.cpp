/*
 * Reads and writes YUV4MPEG2 streams. Y4mReader::readHeader parses the header line's tagged
 * parameters into a VideoFormat and must run first. readFrame or skipFrame then each consume one
 * FRAME line plus nativeFrameBytes of picture data, sharing the reader's FILE, format and
 * framesRead count. readY4m reads a whole clip that must be C444 with an even height, while
 * y4mHeader and writeY4mFrame produce the matching output.
 */
#include "tools/host/y4m.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "tools/host/options.h"

namespace zask {

namespace {

// Longest header or frame line accepted; real ones are a few dozen bytes.
constexpr size_t maximumLine = 4096;
// The host image keeps its sizes in 16 bits.
constexpr long long maximumSize = 32767;

// One table serves both directions, parsing a C tag and writing one, so chromaTag returns the
// first tag listed for a chroma.
const struct {
    Chroma chroma;
    const char* tag;
} chromaTags[] = {
    {Chroma::c444, "444"},         {Chroma::c422, "422"},           {Chroma::c420, "420"},
    {Chroma::c420jpeg, "420jpeg"}, {Chroma::c420mpeg2, "420mpeg2"}, {Chroma::c420paldv, "420paldv"},
    {Chroma::mono, "mono"},
};

// A line up to its newline. complete is false when the stream ended (or the
// line grew too long) before a newline.
bool readLine(FILE* in, std::string& line, bool& complete) {
    line.clear();
    complete = false;
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n') {
            complete = true;
            return true;
        }
        // A line that reaches maximumLine bytes returns with complete false; the character just
        // read is dropped, not pushed back, so the caller must treat the stream as unusable.
        if (line.size() >= maximumLine) return true;
        line += static_cast<char>(c);
    }
    // False only when end of input comes before any byte, which is how callers tell a clean end
    // from a cut-off line.
    return !line.empty();
}

bool parseRate(const std::string& text, int& num, int& den) {
    long long a, b;
    // Both parts are checked against 1 to 1000000, so a zero denominator is refused here and never
    // reaches a division.
    if (!parsePair(text, 1, 1000000, a, b)) return false;
    num = static_cast<int>(a);
    den = static_cast<int>(b);
    return true;
}

}  // namespace

const char* chromaTag(Chroma chroma) {
    for (const auto& c : chromaTags)
        if (c.chroma == chroma) return c.tag;
    // Reached only for a chroma missing from the table.
    return "444";
}

std::string y4mHeader(const VideoFormat& f) {
    const char* interlace = f.interlace == Interlace::topFirst      ? "t"
                            : f.interlace == Interlace::bottomFirst ? "b"
                                                                    : "p";
    return "YUV4MPEG2 W" + std::to_string(f.width) + " H" + std::to_string(f.height) + " F" +
           std::to_string(f.rateNum) + ":" + std::to_string(f.rateDen) + " I" + interlace + " A" + f.aspect + " C" +
           chromaTag(f.chroma);
}

// Odd sizes round the chroma planes up. For 4:2:0 at 5x3, luma is 15, cw = (5+1)>>1 = 3, ch =
// (3+1)>>1 = 2, so the total is 15 + 2*3*2 = 27. 4:2:2 halves only the width, and every 4:2:0
// siting halves both.
size_t nativeFrameBytes(const VideoFormat& f) {
    const size_t luma = static_cast<size_t>(f.width) * f.height;
    if (f.chroma == Chroma::mono) return luma;
    const int shiftX = f.chroma == Chroma::c444 ? 0 : 1;
    const int shiftY = f.chroma == Chroma::c444 || f.chroma == Chroma::c422 ? 0 : 1;
    const size_t cw = static_cast<size_t>((f.width + (1 << shiftX) - 1) >> shiftX);
    const size_t ch = static_cast<size_t>((f.height + (1 << shiftY) - 1) >> shiftY);
    return luma + 2 * cw * ch;
}

bool Y4mReader::readHeader(std::string& error) {
    std::string line;
    bool complete;
    if (!readLine(in, line, complete) || !complete) {
        error = name + ": not a YUV4MPEG2 stream (no header line)";
        return false;
    }
    std::istringstream tokens(line);
    std::string token;
    tokens >> token;
    if (token != "YUV4MPEG2") {
        error = name + ": not a YUV4MPEG2 stream";
        return false;
    }
    format = VideoFormat{};
    format.chroma = Chroma::c420jpeg;  // the format's default
    colourTag.clear();
    // Stays true when the header has no C parameter, since the default chroma then applies.
    chromaKnown = true;
    long long width = -1, height = -1;
    while (tokens >> token) {
        const char key = token[0];
        const std::string value = token.substr(1);
        if (key == 'W' || key == 'H') {
            auto n = parseInteger(value, 1, maximumSize);
            if (!n) {
                error = name + ": invalid frame " + (key == 'W' ? "width" : "height") + " '" + value + "' (1 to 32767)";
                return false;
            }
            (key == 'W' ? width : height) = *n;
        } else if (key == 'F') {
            if (!parseRate(value, format.rateNum, format.rateDen)) {
                error = name + ": invalid frame rate '" + value + "'";
                return false;
            }
        } else if (key == 'A') {
            // "0:0" marks an unknown aspect, so the default aspect is kept.
            if (value != "0:0") format.aspect = value;
        } else if (key == 'I') {
            // Any value other than b or p, including m or ?, is taken as top field first.
            format.interlace = value == "b"   ? Interlace::bottomFirst
                               : value == "p" ? Interlace::progressive
                                              : Interlace::topFirst;
        } else if (key == 'C') {
            colourTag = value;
            chromaKnown = false;
            // An unrecognised tag leaves the chroma as it was (c420jpeg unless set before) but
            // clears chromaKnown, so callers can refuse it.
            for (const auto& c : chromaTags)
                if (value == c.tag) {
                    format.chroma = c.chroma;
                    chromaKnown = true;
                }
        }
    }
    // W and H are both required; a repeated W or H simply overwrites the earlier one.
    if (width < 0 || height < 0) {
        error = name + ": the header gives no frame " + (width < 0 ? "width (W)" : "height (H)");
        return false;
    }
    format.width = static_cast<int>(width);
    format.height = static_cast<int>(height);
    headerLine = line;
    framesRead = 0;
    return true;
}

bool Y4mReader::readFrameLine(std::string& error) {
    // Clearing first lets a clean end of stream return false with error empty, which readY4m uses
    // to tell the end from a fault.
    error.clear();
    std::string line;
    bool complete;
    if (!readLine(in, line, complete)) {
        if (std::ferror(in)) error = name + ": cannot read: " + std::strerror(errno);
        return false;
    }
    // Accepts exactly "FRAME" or "FRAME " followed by parameters, ended by a newline.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ') || !complete) {
        error = name + ": frame " + std::to_string(framesRead) + " does not start with a FRAME line";
        return false;
    }
    return true;
}

namespace {

std::string truncatedFrame(const std::string& name, size_t frame, size_t got, size_t bytes) {
    return name + ": frame " + std::to_string(frame) + " is truncated (" + std::to_string(got) + " of " +
           std::to_string(bytes) + " bytes)";
}

}  // namespace

bool Y4mReader::readFrame(std::vector<uint8_t>& native, std::string& error) {
    if (!readFrameLine(error)) return false;
    const size_t bytes = nativeFrameBytes(format);
    native.resize(bytes);
    const size_t got = std::fread(native.data(), 1, bytes, in);
    if (got != bytes) {
        error = truncatedFrame(name, framesRead, got, bytes);
        return false;
    }
    ++framesRead;
    return true;
}

bool Y4mReader::skipFrame(long long fileSize, long long& bytesAt, std::string& error) {
    if (!readFrameLine(error)) return false;
    const long long bytes = static_cast<long long>(nativeFrameBytes(format));
    bytesAt = ftello(in);
    // The remaining size is checked before seeking because fseeko past the end would succeed. The
    // error then names truncation when that check failed, otherwise the system error. bytesAt is
    // left at the frame's data for later reads.
    if (bytesAt < 0 || fileSize - bytesAt < bytes || fseeko(in, bytes, SEEK_CUR) != 0) {
        error =
            bytesAt < 0 || fileSize - bytesAt >= bytes
                ? name + ": cannot read: " + std::strerror(errno)
                : truncatedFrame(name, framesRead, static_cast<size_t>(fileSize - bytesAt), static_cast<size_t>(bytes));
        return false;
    }
    ++framesRead;
    return true;
}

bool checkExactHeader(const Y4mReader& reader, std::string& error) {
    if (reader.colourTag != "444") {
        error = reader.name + ": colour space " +
                (reader.colourTag.empty() ? "4:2:0 (no C parameter)" : "C" + reader.colourTag) +
                ", only C444 is supported";
        return false;
    }
    if (reader.format.height % 2 != 0) {
        error = reader.name + ": frame height " + std::to_string(reader.format.height) +
                " is odd, a frame must hold two fields";
        return false;
    }
    return true;
}

bool readY4m(const std::string& path, Y4mClip& clip, std::string& error) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    Y4mReader reader{in, path};
    // A failed header skips the frame loop but still reaches fclose below.
    const bool ok = reader.readHeader(error) && checkExactHeader(reader, error);
    clip.frames.clear();
    std::vector<uint8_t> frame;
    while (ok && reader.readFrame(frame, error)) clip.frames.push_back(frame);
    std::fclose(in);
    // A set error means a fault during the frames; an empty one means the stream ended cleanly.
    if (!ok || !error.empty()) return false;
    if (clip.frames.empty()) {
        error = path + ": the clip holds no frames";
        return false;
    }
    clip.header = reader.headerLine;
    clip.width = reader.format.width;
    clip.height = reader.format.height;
    return true;
}

bool writeY4mFrame(FILE* out, const uint8_t* bytes, size_t size) {
    // Writes a bare FRAME line with no parameters, followed by the frame's bytes.
    return std::fputs("FRAME\n", out) != EOF && std::fwrite(bytes, 1, size, out) == size;
}

}  // namespace zask
