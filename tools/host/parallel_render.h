// `zask render --jobs N`: frames rendered by N child processes, each with its
// own copy of the plug-in (forked after it was loaded and configured), and
// written in order, to the same bytes as one process.
#pragma once

#include <string>

#include "tools/host/render_job.h"

namespace zask {

// The exact mode: frames first .. last - 1 split into `jobs` ranges, each
// rendered into a part file under TMPDIR (else /tmp); the parts' frames and
// log lines are then joined in order up to the first failing range, which is
// where one process stops. `logPath` is the log file the standin logger was
// writing; the parts' lines are appended to it. On a fault of the processes
// themselves error is set.
LoopResult renderInRanges(FrameRenderer& renderer, VideoSource& source, VideoSink& sink, long long first,
                          long long last, int jobs, const std::string& logPath, std::string& error);

// The everyday mode: frames read from the source one at a time (a stream as
// it comes) and dealt round-robin to `jobs` processes, each holding at most
// one frame, and handed to the sink in order as they come back. The log
// lines of each frame go to `log` (when not null) in the same order.
LoopResult renderDealt(FrameRenderer& renderer, VideoSource& source, VideoSink& sink, long long first,
                       long long last, int jobs, FILE* log, const FrameObserver& observe = nullptr);

}  // namespace zask
