// Which frame of the stream an update is: the frame its time names. Hosts
// give the time in their own unit (MLT seconds counted from the filter's
// in-point, ffmpeg milliseconds), so a filter tells them apart by the host
// library loaded in the process; the frame then follows from the time and the
// rate alone, never from the order of the requests, so that an editor may ask
// for any frame in any order, from any number of instances.
#pragma once

namespace zask::frei0r {

enum class TimeUnit { seconds, milliseconds };

// Milliseconds when ffmpeg's filter library (libavfilter) is loaded and MLT's
// (libmlt) is not; seconds otherwise (MLT, and frei0r's own rule for other
// hosts). Looked up in the loaded objects, so the same process always gets
// the same answer.
TimeUnit hostTimeUnit();
// Seconds from a host time in `unit` (not-a-number and negative times pass
// through: they have no frame).
double hostTimeToSeconds(double time, TimeUnit unit);

struct FrameTimer {
    bool hasFrame = false;  // an update came before
    long long frame = 0;    // the frame of the previous update
    bool hasTime = false;   // the previous timed update's time is in `last`
    double last = 0.0;
    double smallestStep = 0.0;  // smallest rise or fall between two timed updates, 0 until seen
};

// The frame rate the times show: `rate` (the parameter) while every step seen
// is a whole number of its frames, else one frame per smallest step seen (a
// video of another rate than the parameter says).
double observedRate(const FrameTimer& timer, double rate);

// The frame of an update at `seconds`: round(seconds x the observed rate). An
// update without a usable time (not finite or negative: ffmpeg gives frames
// without a timestamp a huge negative time) is the frame after the previous
// one, 0 at first.
long long frameAt(FrameTimer& timer, double seconds, double rate);

}  // namespace zask::frei0r
