/*
 * Checks the video side of the host. setInputClip and its variants supply planar YCbCr frames: a
 * full Y plane, then Cb, then Cr. opGetField hands out one field, half the lines of a frame, as a
 * HostImage with four bytes per pixel. opPutField writes a field into the frame set by
 * setOutputFrame and takes it back. Every image handed out or released is counted, and bad
 * releases are also reported on stderr. The fixture resets images and counters and loads a
 * two-frame clip before each test.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "standin/standin_control.h"

namespace {

// A small 3x4 frame keeps the expected values easy to trace.
constexpr int width = 3;
constexpr int height = 4;

// Frame f, plane c (0 Y, 1 Cb, 2 Cr), line y, column x holds a value that names all four.
uint8_t sample(int f, int c, int y, int x) { return static_cast<uint8_t>(f * 64 + c * 16 + y * 4 + x); }

standin::PlanarFrame makeFrame(int f) {
    // Byte (c * height + y) * width + x holds plane c, line y, column x, so the planes follow each
    // other.
    standin::PlanarFrame frame(width * height * 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) frame[(c * height + y) * width + x] = sample(f, c, y, x);
    return frame;
}

// Y of the first pixel of the field at `position`, or -1 when there is no field.
int firstLuma(uint32_t position) {
    HostImage* field = opGetField(0, position);
    if (field == nullptr) return -1;
    // Byte 3 of a pixel is Y. The field is released with opFreeImage, which counts as a bad
    // release but still frees it.
    const int luma = field->pixels[3];
    opFreeImage(field);
    return luma;
}

struct VideoFixture : testing::Test {
    void SetUp() override {
        standin::resetImages();
        standin::resetCounters();
        standin::setInputClip(width, height, {makeFrame(0), makeFrame(1)});
    }
    void TearDown() override {
        standin::clearInputClip();
        standin::resetImages();
    }
};

TEST_F(VideoFixture, FieldHoldsTheLinesOfItsParityAsHostPixels) {
    struct Case {
        uint32_t position;
        int frame;
        int parity;
    };
    for (Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 1, 0}, Case{3, 1, 1}}) {
        HostImage* field = opGetField(0, c.position);
        ASSERT_NE(field, nullptr) << c.position;
        EXPECT_EQ(field->width, width);
        EXPECT_EQ(field->height, height / 2);
        for (int k = 0; k < height / 2; ++k)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = field->pixels + (k * width + x) * 4;
                int line = 2 * k + c.parity;
                EXPECT_EQ(p[0], 0);
                EXPECT_EQ(p[1], sample(c.frame, 2, line, x));
                EXPECT_EQ(p[2], sample(c.frame, 1, line, x));
                // Each field pixel is laid out as 0, Cr, Cb, Y.
                EXPECT_EQ(p[3], sample(c.frame, 0, line, x));
            }
        opFreeImage(field);  // wrong function on purpose: counted, still freed
    }
    // All four fields went back through the wrong function; each counts as a bad release, yet none
    // stays outstanding.
    EXPECT_EQ(standin::imageCounts().badReleases, 4u);
    EXPECT_EQ(standin::imageCounts().outstanding, 0u);
}

TEST_F(VideoFixture, FieldBeyondTheClipOrOfAnotherInputIsNull) {
    // Position 4 would be frame 2 of a two-frame clip, and input 1 does not exist. Neither null
    // result counts as an image handed out.
    EXPECT_EQ(opGetField(0, 4), nullptr);
    EXPECT_EQ(opGetField(1, 0), nullptr);
    EXPECT_EQ(standin::imageCounts().handedOut, 0u);
}

// A streaming host holds only the frame it renders: that frame's fields come
// from it, every other position is null.
TEST_F(VideoFixture, AHeldSingleFrameServesOnlyItsOwnFields) {
    standin::setInputFrame(width, height, 7, makeFrame(1));
    // Holding index 7 makes the clip 8 frames long, but only index 7 can be read, so index 6
    // throws. Its fields are positions 14 and 15; 0, 13 and 16 are null.
    EXPECT_EQ(standin::inputFrameCount(), 8u);
    EXPECT_EQ(standin::inputFrame(7), makeFrame(1));
    EXPECT_THROW(standin::inputFrame(6), std::out_of_range);
    for (uint32_t position : {0u, 13u, 16u}) EXPECT_EQ(opGetField(0, position), nullptr) << position;
    EXPECT_EQ(firstLuma(15), sample(1, 0, 1, 0));
    standin::setInputClip(width, height, {makeFrame(0)});
    EXPECT_EQ(firstLuma(0), sample(0, 0, 0, 0));
}

// A lent frame is read where the caller holds it (a change shows in the next
// field), serves only its own fields, and is let go by the next call that
// sets the input.
TEST_F(VideoFixture, ALentFrameIsReadInPlaceUntilTheInputChanges) {
    standin::PlanarFrame frame = makeFrame(2);
    // Lending index 5 makes the clip 6 frames long, yet inputFrame(5) throws: the lent frame is
    // read through its pointer only. Only positions 10 and 11 give fields.
    standin::lendInputFrame(width, height, 5, frame.data());
    EXPECT_EQ(standin::inputFrameCount(), 6u);
    EXPECT_THROW(standin::inputFrame(5), std::out_of_range);
    for (uint32_t position : {8u, 9u, 12u}) EXPECT_EQ(opGetField(0, position), nullptr) << position;
    EXPECT_EQ(firstLuma(11), sample(2, 0, 1, 0));
    frame[width] = 200;  // line 1, column 0 of Y
    EXPECT_EQ(firstLuma(11), 200);
    standin::clearInputClip();
    EXPECT_EQ(firstLuma(11), -1);
    // setInputFrame replaces the lent pointer, so later fields come from the frame given here
    // rather than from frame.
    standin::lendInputFrame(width, height, 5, frame.data());
    standin::setInputFrame(width, height, 5, makeFrame(1));
    EXPECT_EQ(firstLuma(11), sample(1, 0, 1, 0));
}

// Rows long enough for the sixteen-pixel steps, with a tail: every byte in its
// place on the way in and back out.
TEST_F(VideoFixture, WideRowsPackAndUnpackEveryPixel) {
    // 37 columns are two sixteen-pixel steps and a five-pixel tail.
    constexpr int w = 37, h = 4;
    // The steps 7, 53 and 101 make neighbouring bytes differ, so a byte taken from the wrong place
    // shows up.
    auto value = [](int c, int y, int x) { return static_cast<uint8_t>(x * 7 + y * 53 + c * 101 + 3); };
    standin::PlanarFrame frame(w * h * 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) frame[(c * h + y) * w + x] = value(c, y, x);
    standin::setInputClip(w, h, {frame});
    std::vector<uint8_t> output(w * h * 3, 0);
    standin::setOutputFrame(output.data());
    for (uint32_t position : {0u, 1u}) {
        HostImage* field = opGetField(0, position);
        ASSERT_NE(field, nullptr);
        for (int k = 0; k < h / 2; ++k)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = field->pixels + (k * w + x) * 4;
                const int line = 2 * k + static_cast<int>(position);
                ASSERT_EQ(p[0], 0) << x;
                ASSERT_EQ(p[1], value(2, line, x)) << x;
                ASSERT_EQ(p[2], value(1, line, x)) << x;
                ASSERT_EQ(p[3], value(0, line, x)) << x;
            }
        // Putting back both parities of the same frame fills every line of output, which must then
        // match the input exactly.
        EXPECT_EQ(opPutField(field), 0);
    }
    EXPECT_EQ(output, frame);
    standin::setOutputFrame(nullptr);
}

TEST_F(VideoFixture, PutFieldWritesOnlyTheLinesOfItsParity) {
    // The output is pre-filled with 0xAA so any line the field did not write stays visible.
    std::vector<uint8_t> out(width * height * 3, 0xAA);
    standin::setOutputFrame(out.data());
    HostImage* field = opGetField(0, 3);  // frame 1, odd lines
    ASSERT_NE(field, nullptr);
    for (int i = 0; i < width * height / 2; ++i) {
        field->pixels[4 * i + 0] = 0x55;                           // alpha is not stored
        field->pixels[4 * i + 1] = static_cast<uint8_t>(100 + i);  // Cr
        field->pixels[4 * i + 2] = static_cast<uint8_t>(50 + i);   // Cb
        field->pixels[4 * i + 3] = static_cast<uint8_t>(i);        // Y
    }
    EXPECT_EQ(opPutField(field), 0);
    EXPECT_EQ(standin::fieldsPut(), 1u);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Odd line y comes from field row y / 2. For y = 3 and x = 2 that gives i = 1 * 3 + 2
            // = 5.
            int i = (y / 2) * width + x;
            bool written = y % 2 == 1;
            EXPECT_EQ(out[(0 * height + y) * width + x], written ? i : 0xAA) << y << "," << x;
            EXPECT_EQ(out[(1 * height + y) * width + x], written ? 50 + i : 0xAA);
            EXPECT_EQ(out[(2 * height + y) * width + x], written ? 100 + i : 0xAA);
        }
    standin::ImageCounts counts = standin::imageCounts();
    // opPutField takes the field back itself, so the release counts as proper.
    EXPECT_EQ(counts.handedOut, 1u);
    EXPECT_EQ(counts.takenBack, 1u);
    EXPECT_EQ(counts.badReleases, 0u);
    standin::setOutputFrame(nullptr);
}

TEST_F(VideoFixture, PutFieldWithoutAnOutputFrameFailsButTakesTheFieldBack) {
    HostImage* field = opGetField(0, 0);
    // With no output frame the call returns -1, yet it still takes the field back, and the failed
    // write is not counted.
    EXPECT_EQ(opPutField(field), -1);
    EXPECT_EQ(standin::imageCounts().outstanding, 0u);
    EXPECT_EQ(standin::fieldsPut(), 0u);
}

TEST_F(VideoFixture, ImagesAreZeroedAndAccounted) {
    HostImage* image = opAllocImage(5, 6, 1, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 6);
    // A new image has four bytes per pixel, all zero.
    for (int i = 0; i < 5 * 6 * 4; ++i) ASSERT_EQ(image->pixels[i], 0) << i;
    // A negative width gives nullptr and is not counted, so handedOut stays at 2, the image plus
    // the field.
    EXPECT_EQ(opAllocImage(-1, 6, 1, 0), nullptr);
    HostImage* field = opGetField(0, 0);
    standin::ImageCounts counts = standin::imageCounts();
    EXPECT_EQ(counts.handedOut, 2u);
    EXPECT_EQ(counts.outstanding, 2u);
    opFreeImage(image);
    EXPECT_EQ(standin::imageCounts().outstanding, 1u);
    (void)field;  // left outstanding: the fixture's reset frees it
}

TEST_F(VideoFixture, DoubleAndUnknownReleasesAreCountedNotFatal) {
    HostImage* image = opAllocImage(2, 2, 1, 0);
    opFreeImage(image);
    testing::internal::CaptureStderr();
    // Releasing the same pointer again is reported as released twice. An image the host never made
    // is reported by both release functions. Only the first release counts as taken back.
    opFreeImage(image);
    HostImage stranger{};
    opFreeImage(&stranger);
    mtFreeLineImage(&stranger);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("image released twice"), std::string::npos) << messages;
    EXPECT_NE(messages.find("not an image of the host"), std::string::npos) << messages;
    standin::ImageCounts counts = standin::imageCounts();
    EXPECT_EQ(counts.badReleases, 3u);
    EXPECT_EQ(counts.takenBack, 1u);
    EXPECT_EQ(counts.outstanding, 0u);
    // A null release is ignored and adds no bad release.
    opFreeImage(nullptr);
    EXPECT_EQ(standin::imageCounts().badReleases, 3u);
}

// Many images later (a long render), a second release of the latest image is
// still named as such, and the memory kept for naming it does not grow.
TEST_F(VideoFixture, DoubleReleaseIsNamedAfterAHundredThousandImages) {
    HostImage* image = nullptr;
    for (int i = 0; i < 100000; ++i) {
        // Widths cycle through 1 to 3, so the allocations differ in size.
        image = opAllocImage(1 + i % 3, 1, 1, 0);
        ASSERT_NE(image, nullptr);
        opFreeImage(image);
    }
    testing::internal::CaptureStderr();
    opFreeImage(image);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("image released twice"), std::string::npos) << messages;
    // The fixture reset the counters, so the second release is the only bad one.
    EXPECT_EQ(standin::imageCounts().badReleases, 1u);
    EXPECT_EQ(standin::imageCounts().takenBack, 100000u);
}

TEST_F(VideoFixture, AbortAndPreviewAreCounted) {
    EXPECT_EQ(opChkAbort(), 0);
    standin::setAbortRequested(true);
    EXPECT_NE(opChkAbort(), 0);
    // Every opChkAbort call is counted, whatever it returns. After setAbortRequested(true) it
    // returns non-zero.
    EXPECT_EQ(standin::abortChecks(), 2u);
    EXPECT_EQ(opPreview(0), 0);
    EXPECT_EQ(standin::previewRequests(), 1u);
    standin::resetCounters();
    // resetCounters also clears the abort request, so the next check returns 0.
    EXPECT_EQ(opChkAbort(), 0);
}

}  // namespace
