// Arbitrary bytes as a YUV4MPEG2 file, through the host program's reader as
// both modes use it: the exact mode's whole C444 clip and the everyday mode's
// sources (read whole, and frame by frame) with their chroma conversions.
#include <cstdint>
#include <string>

#include "fuzz/scratch_file.h"
#include "tools/host/video_io.h"
#include "tools/host/y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzhost::writeScratchFile("clip.y4m", data, size);
    std::string error;
    zask::Y4mClip clip;
    zask::readY4m(path, clip, error);
    std::vector<uint8_t> planes;
    for (bool stream : {false, true}) {
        auto source = zask::openY4m(path, error, stream);
        for (size_t k = 0; source && k < 3 && source->frame444(k, planes, error); ++k) {
        }
    }
    return 0;
}
