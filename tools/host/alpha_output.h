// Writers of a transparent title: frames of straight RGBA (the title matte)
// to numbered PNG files with alpha, or through the ffmpeg program to
// QuickTime (.mov: ProRes 4444, or QuickTime Animation) or WebM (.webm: VP9
// with alpha). Files appear only when complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/host/video_io.h"

namespace zask {

enum class AlphaCodec { prores4444, qtrle };

class AlphaSink {
public:
    virtual ~AlphaSink() = default;
    // width * height * 4 bytes of straight RGBA.
    virtual bool write(size_t frameNumber, const std::vector<uint8_t>& rgba, std::string& error) = 0;
    // Completes the output; without it nothing is left behind.
    virtual bool finish(std::string& error) = 0;
    virtual std::string describe() const = 0;
};

// Whether a file name is one of the kinds that carry alpha (.png, .mov, .webm).
bool carriesAlpha(const std::string& path);

// By the extension; the codec applies to .mov. Interlaced formats go to
// ffmpeg field by field at twice the frame rate, as opaque renders do.
std::unique_ptr<AlphaSink> openAlphaOutput(const std::string& path, const VideoFormat& format, AlphaCodec codec,
                                           std::string& error);

}  // namespace zask
