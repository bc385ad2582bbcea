// The one render loop of `zask render` (both modes) and `zask demo`: frames
// from a source, through one copy of a plug-in, into a sink that receives
// the finished frames in order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "standin/standin_control.h"
#include "tools/host/alpha_output.h"
#include "tools/host/contact_sheet.h"
#include "tools/host/video_io.h"

namespace zask {

// Runs one plug-in action: (action, field position, request flags beyond the draft flag).
using ActFunction = std::function<int32_t(uint16_t action, uint32_t position, uint8_t flags)>;

// How the frames of a render become fields.
enum class FieldWalk {
    interlaced,   // frame k as field 2k (even lines) then field 2k + 1 (odd lines)
    bottomFirst,  // the same, the frame handed over one line lower (padForBottomFirst)
    progressive,  // both halves of frame k at field 2k: the letters of a frame stand at one time
};

// One copy of a plug-in rendering frames in rising order, each to the bytes
// one render from frame `renderFrom` through every frame would give it: before
// a frame it replays, silently, the page starts such a render went through
// since the last frame this copy rendered (the plug-in loads letters and
// scenes, and zask6 draws its random scenes, where a page starts).
struct FrameRenderer {
    ActFunction act;
    std::string pluginPath;  // for messages
    uint32_t pageCount = 0;
    uint32_t clipLength = 0;  // fields
    long long renderFrom = 0;
    int width = 0, height = 0;  // the clip's frames
    FieldWalk walk = FieldWalk::interlaced;
    // For a title matte: every field is rendered again, right after, over this
    // frame (planar 4:4:4, the clip's size), and a frame's result is the two
    // renders one after the other (six planes). A field rendered twice in a
    // row is the same field: the plug-in changes page only where the page does.
    const std::vector<uint8_t>* secondBackground = nullptr;

    // Action 1. On failure sets error to "PLUGIN: what".
    bool begin(std::string& error);
    // Renders frame k (planar 4:4:4) into `out`. On a failure sets error.
    bool render(long long k, const std::vector<uint8_t>& planes, std::vector<uint8_t>& out, std::string& error);
    // Action 2; what became of the host images since begin.
    standin::ImageCounts end();

    uint64_t nextField = 0;  // the first field after those rendered or replayed
};

// What a run of the loop came to.
struct LoopResult {
    bool failed = false;        // the plug-in failed (action 1, 3 or a replayed page start)
    bool sinkFailed = false;    // the sink could not take a frame
    bool sourceFailed = false;  // the source broke off (a truncated stream)
    bool interrupted = false;   // Ctrl-C and the like
    long long completed = 0;    // frames handed to the sink
    standin::ImageCounts images;
    std::string error;  // why it stopped early, when it did
};

// Called with each finished frame after the sink took it.
using FrameObserver = std::function<void(long long k, const std::vector<uint8_t>& planes)>;

// Action 1, frames first .. last - 1 (or to the end of a stream), action 2.
LoopResult renderFrames(FrameRenderer& renderer, VideoSource& source, VideoSink& sink, long long first, long long last,
                        const FrameObserver& observe = nullptr);

// The warning for host images left unreleased or released wrongly, if any.
void warnAboutImages(const standin::ImageCounts& images);

// A render of a title over a source into a sink: the everyday mode of `zask
// render` and each clip of `zask demo`.
struct RenderJob {
    std::string pluginPath;
    std::string kthome;
    TitleDocument* title = nullptr;
    VideoSource* source = nullptr;
    // Opened once the plug-in and the settings are ready, so that a bad
    // setting leaves no output behind.
    std::function<std::unique_ptr<VideoSink>(std::string& error)> openSink;
    // Set instead for a transparent title: every field is rendered over black
    // and, right after, over white, and the matte of the two is written.
    std::function<std::unique_ptr<AlphaSink>(std::string& error)> openAlphaSink;
    long long first = 0, last = 0;  // frames [first, last); a stream may end before last
    // The frames are part of a render that starts at this frame (<= first):
    // the page starts between it and `first` are replayed silently first.
    long long renderFrom = 0;
    uint32_t clipLength = 0;   // fields
    bool progressive = false;  // both halves of a frame at one time
    int jobs = 1;              // worker processes, each with its own plug-in copy
    bool draft = false;
    int16_t aspectNum = 1, aspectDen = 1;
    std::string logPath;  // empty: no log file
    bool quiet = false;
    std::string progressLabel = "render";
    // Edits the 68-byte settings block after the plug-in wrote its defaults.
    std::function<bool(uint8_t* block, std::string& error)> configure;
    // Frames to keep for a contact sheet, as RGB.
    std::vector<long long> sampleAt;
    std::vector<SheetCell>* samples = nullptr;
    std::string* outputDescription = nullptr;  // where the result went
};

// Returns the exit status (0, 1 plug-in failure, 2 bad input or output); on 1
// and 2 error holds the one-line reason. The frames completed before a
// plug-in failure are kept.
int runRenderJob(RenderJob& job, std::string& error);

// A render from frame `first` changes page (and so loads letters and scenes,
// and in zask6 draws its random scenes) at its first field and wherever the
// page number grows. These are the fields at which it did so before field
// 2 * start: a render that starts at frame `start` instead renders them first,
// silently, so that the plug-in's state, its random generator included, is the
// serial render's at that field. Empty when start <= first.
std::vector<uint32_t> pageStartFields(uint32_t pageCount, uint32_t clipLength, long long first, long long start);

// Bottom-first clips are handed to the plug-in one line lower, in a frame
// two lines taller (a copy of line 1 above, of line H-2 below), so that the
// field it renders first (the even lines) is the clip's first field, the odd
// lines.
std::vector<uint8_t> padForBottomFirst(const std::vector<uint8_t>& planes, int width, int height);
// The clip's lines back out of such a frame.
std::vector<uint8_t> unpadBottomFirst(const std::vector<uint8_t>& padded, int width, int height);

}  // namespace zask
