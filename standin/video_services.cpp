// oplib and oplibcommon: fields of the registered clip, images, abort and
// preview requests.
#include <emmintrin.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "standin/gui_internal.h"
#include "standin/image_registry.h"
#include "standin/standin_control.h"

namespace standin {

namespace {

// Single state record behind both the setter functions in namespace standin and the exported op*
// calls; every function here reaches it through video(), so the clip, output buffer, abort flag
// and counters are shared by all of them.
struct Video {
    int width = 0;
    int height = 0;
    size_t firstFrame = 0;  // frames[0] is this frame of the clip
    // Each PlanarFrame holds the Y, Cb and Cr planes back to back, width * height bytes each,
    // which is how opGetField reads them.
    std::vector<PlanarFrame> frames;
    const uint8_t* lent = nullptr;  // a frame the caller holds, instead of frames
    // Planar buffer, laid out like an input frame, that opPutField writes fields into; null until
    // setOutputFrame, and cleared again by clearInputClip.
    uint8_t* output = nullptr;
    // Counts only fields that opPutField actually wrote, not rejected ones.
    size_t fieldsPut = 0;
    bool abortRequested = false;
    // abortChecks and previewRequests count calls to opChkAbort and opPreview; resetCounters
    // zeroes them together with fieldsPut and the abort flag.
    uint64_t abortChecks = 0;
    uint64_t previewRequests = 0;
};

// Function-local static, created on first use and returned by every call, so setters and host
// calls see the same clip.
Video& video() {
    static Video instance;
    return instance;
}

// One line of planes into host pixels {0, Cr, Cb, Y}, sixteen at a time.
void packRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int width) {
    int x = 0;
    const __m128i zero = _mm_setzero_si128();
    // Each pass takes 16 pixels and writes 64 bytes. Zero bytes interleaved with Cr give {0, Cr}
    // pairs and Cb with Y gives {Cb, Y} pairs; interleaving those 16-bit pairs yields {0, Cr, Cb,
    // Y} per pixel, low halves covering pixels 0 to 7 and high halves 8 to 15.
    for (; x + 16 <= width; x += 16, out += 64) {
        const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i vcb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
        const __m128i vcr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
        const __m128i alphaCrLow = _mm_unpacklo_epi8(zero, vcr), alphaCrHigh = _mm_unpackhi_epi8(zero, vcr);
        const __m128i cbYLow = _mm_unpacklo_epi8(vcb, vy), cbYHigh = _mm_unpackhi_epi8(vcb, vy);
        // Stores go out in pixel order: pixels 0-3, 4-7, 8-11, then 12-15.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(alphaCrLow, cbYLow));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(alphaCrLow, cbYLow));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(alphaCrHigh, cbYHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(alphaCrHigh, cbYHigh));
    }
    // Scalar tail for the width % 16 pixels left over; a width of 20 runs one vector pass and four
    // pixels here.
    for (; x < width; ++x, out += 4) {
        out[0] = 0;
        out[1] = cr[x];
        out[2] = cb[x];
        out[3] = y[x];
    }
}

// Byte `shift / 8` of each of sixteen host pixels (four registers), in order.
__m128i pickByte(__m128i a, __m128i b, __m128i c, __m128i d, int shift) {
    // Each pixel is one 32-bit lane; in this little-endian layout a right shift of 24 brings byte
    // 3 (Y) down, 16 gives Cb and 8 gives Cr, and the mask drops the bytes above.
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i shiftBy = _mm_cvtsi32_si128(shift);
    // Lane values are at most 255, so the signed 32-to-16 and unsigned 16-to-8 saturating packs
    // keep them unchanged; a and b fill pixels 0-7, c and d pixels 8-15.
    const __m128i ab =
        _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(a, shiftBy), mask), _mm_and_si128(_mm_srl_epi32(b, shiftBy), mask));
    const __m128i cd =
        _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(c, shiftBy), mask), _mm_and_si128(_mm_srl_epi32(d, shiftBy), mask));
    return _mm_packus_epi16(ab, cd);
}

// One line of host pixels back into the planes.
void unpackRow(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int width) {
    int x = 0;
    // Same 16-pixel, 64-byte blocks as packRow; byte 0 of each host pixel is never read back.
    for (; x + 16 <= width; x += 16, in += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), pickByte(a, b, c, d, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x), pickByte(a, b, c, d, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x), pickByte(a, b, c, d, 8));
    }
    // Scalar tail for the pixels past the last full block of 16.
    for (; x < width; ++x, in += 4) {
        y[x] = in[3];
        cb[x] = in[2];
        cr[x] = in[1];
    }
}

}  // namespace

// Returns the same mutex on every call; nothing in this file locks it.
std::mutex& sessionMutex() {
    static std::mutex instance;
    return instance;
}

// Takes the whole clip from index 0 and drops any lent frame; the output buffer and counters are
// left as they are.
void setInputClip(int width, int height, std::vector<PlanarFrame> frames) {
    Video& v = video();
    v.width = width;
    v.height = height;
    v.firstFrame = 0;
    v.frames = std::move(frames);
    v.lent = nullptr;
}

// Holds one frame standing at clip position index, so opGetField accepts only positions 2*index
// and 2*index+1.
void setInputFrame(int width, int height, size_t index, PlanarFrame frame) {
    Video& v = video();
    v.width = width;
    v.height = height;
    v.firstFrame = index;
    v.frames.resize(1);
    v.frames[0] = std::move(frame);
    v.lent = nullptr;
}

// Keeps only the pointer, planes laid out like a PlanarFrame, so the caller's buffer must stay
// valid while fields are read from it. frames is emptied so the lent pointer alone counts as the
// one held frame.
void lendInputFrame(int width, int height, size_t index, const uint8_t* planes) {
    Video& v = video();
    v.width = width;
    v.height = height;
    v.firstFrame = index;
    v.frames.clear();
    v.lent = planes;
}

// Unlike the setters this also forgets the output buffer; the counters stay.
void clearInputClip() {
    Video& v = video();
    v.width = v.height = 0;
    v.firstFrame = 0;
    v.frames.clear();
    v.lent = nullptr;
    v.output = nullptr;
}

int inputWidth() { return video().width; }
int inputHeight() { return video().height; }
size_t inputFrameCount() {
    const Video& v = video();
    // One past the last held index, not the number held: a single frame set at index 7 gives 8.
    return v.firstFrame + (v.lent != nullptr ? 1 : v.frames.size());
}
const PlanarFrame& inputFrame(size_t index) {
    const Video& v = video();
    // Indices below firstFrame throw here and indices past the held range throw from frames.at;
    // while a frame is lent, frames is empty, so every index throws.
    if (index < v.firstFrame) throw std::out_of_range("inputFrame: frame not held");
    return v.frames.at(index - v.firstFrame);
}

void setOutputFrame(uint8_t* planes) { video().output = planes; }
size_t fieldsPut() { return video().fieldsPut; }

void setAbortRequested(bool abort) { video().abortRequested = abort; }
uint64_t abortChecks() { return video().abortChecks; }
uint64_t previewRequests() { return video().previewRequests; }

void resetCounters() {
    Video& v = video();
    v.fieldsPut = 0;
    v.abortChecks = 0;
    v.previewRequests = 0;
    v.abortRequested = false;
}

}  // namespace standin

using namespace standin;

extern "C" {

// Returns null when hostCallFails reports this call should fail, then checks the request before
// allocating anything.
HostImage* opGetField(int input, uint32_t position) {
    if (hostCallFails(HostCall::getField)) return nullptr;
    Video& v = video();
    // Two fields per frame: position 5 is frame 2 with parity 1.
    const size_t frameIndex = position / 2;
    const size_t held = v.lent != nullptr ? 1 : v.frames.size();
    // Only input 0 exists; the frame must be held and the clip at least two rows high.
    if (input != 0 || frameIndex < v.firstFrame || frameIndex - v.firstFrame >= held || v.width <= 0 || v.height < 2)
        return nullptr;
    // An odd height drops its last row: height 5 gives 2-row fields, parity 0 reading rows 0 and
    // 2, parity 1 rows 1 and 3.
    const int fieldHeight = v.height / 2;
    // The position is recorded with the image so opPutField can recover the parity.
    HostImage* field = createImage(v.width, fieldHeight, ImageKind::field, position);
    if (field == nullptr) return nullptr;
    const size_t plane = static_cast<size_t>(v.width) * v.height;
    const uint8_t* y = v.lent != nullptr ? v.lent : v.frames[frameIndex - v.firstFrame].data();
    const uint8_t* cb = y + plane;
    const uint8_t* cr = cb + plane;
    const int parity = position & 1;
    for (int k = 0; k < fieldHeight; ++k) {
        // Every second source row, starting at the parity row; field rows are width * 4 bytes
        // apart.
        const size_t source = static_cast<size_t>(2 * k + parity) * v.width;
        packRow(y + source, cb + source, cr + source, field->pixels + static_cast<size_t>(k) * v.width * 4, v.width);
    }
    return field;
}

int32_t opPutField(HostImage* field) {
    Video& v = video();
    // Anything not created as a field is released and refused with -1.
    const ImageRecord* record = findImage(field);
    if (record == nullptr || record->kind != ImageKind::field) {
        releaseImage(field, ImageKind::field, "opPutField");
        return -1;
    }
    // Parity comes from the position stored by opGetField, so a field goes back to the rows it was
    // read from.
    const int parity = record->position & 1;
    // The field must match the clip's field size and an output buffer must be set; otherwise a
    // message goes to stderr and nothing is written.
    bool fits = v.output != nullptr && field->width == v.width && field->height == v.height / 2;
    if (!fits) {
        std::fprintf(
            stderr, "zask stand-in: opPutField: %s\n",
            v.output == nullptr ? "no output frame to write the field into" : "field size differs from the clip's");
    } else {
        const size_t plane = static_cast<size_t>(v.width) * v.height;
        uint8_t* y = v.output;
        uint8_t* cb = y + plane;
        uint8_t* cr = cb + plane;
        for (int k = 0; k < field->height; ++k) {
            const size_t target = static_cast<size_t>(2 * k + parity) * v.width;
            unpackRow(field->pixels + static_cast<size_t>(k) * v.width * 4, y + target, cb + target, cr + target,
                      v.width);
        }
        ++v.fieldsPut;
    }
    // Released on success and failure alike, so the caller must not touch the field after this
    // call.
    releaseImage(field, ImageKind::field, "opPutField");
    return fits ? 0 : -1;
}

int32_t opChkAbort(void) {
    Video& v = video();
    // Counted before the flag is read, so every check is recorded whether or not an abort is
    // pending.
    ++v.abortChecks;
    return v.abortRequested ? 1 : 0;
}

// The argument is not used; the call is counted and runPreviewHandler's result returned as is.
int32_t opPreview(int32_t) {
    ++video().previewRequests;
    return runPreviewHandler();
}

// The last two arguments are ignored, and a hostCallFails failure yields null.
HostImage* opAllocImage(int32_t width, int32_t height, int32_t, int32_t) {
    if (hostCallFails(HostCall::allocImage)) return nullptr;
    return createImage(width, height, ImageKind::allocated);
}

void opFreeImage(HostImage* image) { releaseImage(image, ImageKind::allocated, "opFreeImage"); }

}  // extern "C"
