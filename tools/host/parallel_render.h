// `zask render --jobs N`: frames rendered by N child processes, each with its
// own copy of the plug-in (forked after it was loaded and configured), and
// written in order, to the same bytes as one process.
#pragma once

#include <string>

#include "tools/host/render_job.h"

namespace zask {

// Frames read from the source one at a time (a stream as it comes), dealt
// round-robin to `jobs` processes, each holding at most two frames (the one it
// renders and the next), and handed to the sink in order as they come back. The log lines of each frame go to
// `log` (when not null) in the same order. After a failed frame the frames
// still out are dropped, where one process would have stopped.
LoopResult renderDealt(FrameRenderer& renderer, VideoSource& source, VideoSink& sink, long long first, long long last,
                       int jobs, FILE* log, const FrameObserver& observe = nullptr);

}  // namespace zask
