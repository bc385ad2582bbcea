/*
 * Checks how a clip is cut into pages and into in, hold and out phases, and how each letter's
 * progress, scene time and opacity follow from that. Each test sets the global effect durations
 * through timelineAt and computes a Timeline for one render request. It passes that Timeline to
 * letterProgress and then hands the progress to letterSceneTime and letterOpacity, the last of
 * which writes its result into renderContext. The fixture snapshots effectSettings and
 * renderContext and restores them after each test. It also rewrites the letter timing channel
 * before every test, so each test starts from the same two-key ramp.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "animation/motion_envelope.h"
#include "field/timeline.h"
#include "operator/effect_settings.h"
#include "raster/render_context.h"

namespace {

// Single-precision scene times: ((p * 10000) / 10000) * 16.666666f, where
// 16.666666f is 0x1.0aaaaap+4. p * 10000 / 10000 gives p back for the
// progresses used here, so the time is p * 0x1.0aaaaap+4 rounded once:
//   0.75  -> 12.5 (0x1.9p+3)          0.625 -> 0x1.4d5554p+3 (10.416666)
//   0.5   -> 0x1.0aaaaap+3 (8.333333)  0.375 -> 6.25
//   0.25  -> 0x1.0aaaaap+2 (4.1666665) 1.0   -> 0x1.0aaaaap+4
constexpr float sceneTimeHold = 0x1.0aaaaap+4f;

struct TimelineTest : testing::Test {
    // Copied when the fixture is constructed, before SetUp, so TearDown can undo what a test or
    // computeTimeline left in the globals.
    EffectSettings savedSettings = effectSettings;
    RenderContext savedContext = renderContext;

    // The channel is not restored in TearDown, so it is rebuilt here: TimingChannelIsTwoLinearKeys
    // scribbles on it, and every opacity expectation depends on its two-key shape.
    void SetUp() override { rewriteLetterTimingChannel(); }
    void TearDown() override {
        effectSettings = savedSettings;
        renderContext = savedContext;
    }

    // The durations go into the global effectSettings, where computeTimeline reads them. As the
    // tests show, each phase is twice its duration (50 gives inLength 100) unless the two phases
    // together exceed the page; then each takes half the page.
    static Timeline timelineAt(uint32_t clipLength, uint32_t position, int32_t inDuration, int32_t outDuration,
                               uint32_t pageCount = 1) {
        effectSettings.inDuration = inDuration;
        effectSettings.outDuration = outDuration;
        // Value-initialised, so every request field other than the three set below is zero.
        ActionRequest request{};
        request.action = actionRender;
        request.clipLength = clipLength;
        request.position = position;
        return computeTimeline(&request, pageCount);
    }
};

TEST_F(TimelineTest, TimingChannelIsTwoLinearKeys) {
    // A wrong key count, a value in a key past the first two, and a non-zero param: the rewrite
    // must clear all three.
    letterTimingChannel.keyCount = 7;
    letterTimingChannel.keys[3].value = 5.0f;
    letterTimingChannel.keys[0].param[2] = 1.0f;
    rewriteLetterTimingChannel();

    EXPECT_EQ(letterTimingChannel.keyCount, 2);
    EXPECT_EQ(letterTimingChannel.keys[0].time, 0.0f);
    EXPECT_EQ(letterTimingChannel.keys[0].value, 0.0f);
    EXPECT_EQ(letterTimingChannel.keys[0].shape, KeyShape::linear);
    EXPECT_EQ(letterTimingChannel.keys[1].time, 100.0f);
    EXPECT_EQ(letterTimingChannel.keys[1].value, 1.0f);
    EXPECT_EQ(letterTimingChannel.keys[1].shape, KeyShape::linear);
    // Both surviving keys must have every param and the unused word zeroed, not only the slot
    // written above.
    for (int k = 0; k < 2; ++k) {
        for (float p : letterTimingChannel.keys[k].param) EXPECT_EQ(p, 0.0f);
        EXPECT_EQ(letterTimingChannel.keys[k].unused, 0u);
    }
}

// clipLength 300, one page, durations 50/50: in 0..99, hold 100..199, out 200..299.
TEST_F(TimelineTest, PhasesOfAThreeHundredFieldPage) {
    struct Case {
        uint32_t position;
        Phase phase;
        float fraction;
    };
    const Case cases[] = {
        {0, Phase::in, 0.0f},
        {50, Phase::in, 0.5f},  // 50 / 100
        {99, Phase::in, 99.0f / 100.0f},
        {100, Phase::hold, 1.0f},
        {199, Phase::hold, 1.0f},
        {200, Phase::out, 1.0f},  // (300 - 200) / 100
        {250, Phase::out, 0.5f},
        {299, Phase::out, 1.0f / 100.0f},  // the last field: 1 / outLength
    };
    // In the in phase the fraction is position / inLength; in the out phase it is (pageLength -
    // position) / outLength, so it runs from 1 down towards 0; hold is 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const Timeline t = timelineAt(300, c.position, 50, 50);
        EXPECT_EQ(t.pageLength, 300u);
        EXPECT_EQ(t.page, 0u);
        EXPECT_EQ(t.inLength, 100);
        EXPECT_EQ(t.outLength, 100);
        EXPECT_EQ(t.phasePosition, c.position);
        EXPECT_EQ(t.phase, c.phase);
        EXPECT_EQ(t.phaseFraction, c.fraction);
    }
}

// Position 50: fraction 0.5, progress 0.75 - (i * 0.5) / 4; opacity 1 since
// every progress is at least 0.2 (letterTime >= 100).
TEST_F(TimelineTest, FourLettersFlyingIn) {
    const Timeline t = timelineAt(300, 50, 50, 50);
    const float progress[] = {0.75f, 0.625f, 0.5f, 0.375f};
    const float sceneTime[] = {12.5f, 0x1.4d5554p+3f, 0x1.0aaaaap+3f, 6.25f};
    // Progress is fraction * 1.5 - (i * 0.5) / count; with fraction 0.5 and four letters, letter 1
    // gets 0.75 - 0.125 = 0.625.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        float p = -1.0f;
        ASSERT_TRUE(letterProgress(i, 4, t, &p));
        EXPECT_EQ(p, progress[i]);
        EXPECT_EQ(letterSceneTime(p), sceneTime[i]);
        letterOpacity(p);
        EXPECT_EQ(renderContext.opacity, 1.0f);
        // fadeLevel is the opacity times 0.1, compared as a double.
        EXPECT_EQ(renderContext.fadeLevel, 1.0 * 0.1);
    }
}

// Position 250: fraction (300 - 250) / 100 = 0.5, progress 0.75 - ((4 - i) * 0.5) / 4.
TEST_F(TimelineTest, FourLettersFlyingOutFirstLetterFirst) {
    const Timeline t = timelineAt(300, 250, 50, 50);
    const float progress[] = {0.25f, 0.375f, 0.5f, 0.625f};
    const float sceneTime[] = {0x1.0aaaaap+2f, 6.25f, 0x1.0aaaaap+3f, 0x1.4d5554p+3f};
    // Out uses (count - i) in place of i, so letter 0 lags most and reaches the lowest progress
    // first: 0.75 - (4 * 0.5) / 4 = 0.25.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        float p = -1.0f;
        ASSERT_TRUE(letterProgress(i, 4, t, &p));
        EXPECT_EQ(p, progress[i]);
        EXPECT_EQ(letterSceneTime(p), sceneTime[i]);
    }
}

// Position 299: fraction 0.01, 0.015 - ((4 - i) * 0.5) / 4 < 0 for every letter.
TEST_F(TimelineTest, LastFieldOfThePageDrawsNoLetter) {
    const Timeline t = timelineAt(300, 299, 50, 50);
    for (int i = 0; i < 4; ++i) {
        float p = 123.0f;
        // A negative progress makes letterProgress return false; the value left in p is not
        // checked.
        EXPECT_FALSE(letterProgress(i, 4, t, &p)) << i;
    }
}

// phasePosition 0: fraction 0, so letter 0 has progress 0 - 0 = 0 (drawn,
// letterTime 0, opacity 0) and letter i > 0 has -(i * 0.5) / 4 < 0.
TEST_F(TimelineTest, FirstFieldOfAPageDrawsOnlyLetterZero) {
    struct Case {
        uint32_t clipLength, pages, position;
    };
    // The second case is page 1 of a 600-field clip: 600 / 2 = 300 fields a page, and position 300
    // is its first field.
    for (const Case& c : {Case{300, 1, 0}, Case{600, 2, 300}}) {
        SCOPED_TRACE(c.position);
        const Timeline t = timelineAt(c.clipLength, c.position, 50, 50, c.pages);
        EXPECT_EQ(t.phasePosition, 0u);
        float p = -1.0f;
        ASSERT_TRUE(letterProgress(0, 4, t, &p));
        EXPECT_EQ(p, 0.0f);
        EXPECT_EQ(letterSceneTime(p), 0.0f);
        // Preset to a non-zero value so the check below sees letterOpacity actually write 0.
        renderContext.opacity = 0.7f;
        letterOpacity(p);
        EXPECT_EQ(renderContext.opacity, 0.0f);
        EXPECT_EQ(renderContext.fadeLevel, 0.0);
        for (int i = 1; i < 4; ++i) EXPECT_FALSE(letterProgress(i, 4, t, &p)) << i;
    }
}

// letterTime = trunc(p * 500); the channel is letterTime / 100 up to 100, then 1.
// 0.1f * 500 = 50.0000007 rounds to 50.0f -> 0.5; 0.05f * 500 -> 25 -> 0.25.
TEST_F(TimelineTest, OpacityFadesInOverTheFirstFifth) {
    struct Case {
        float progress;
        float opacity;
    };
    const Case cases[] = {
        {0.0f, 0.0f}, {0.05f, 0.25f}, {0.1f, 0.5f}, {0.2f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        letterOpacity(c.progress);
        EXPECT_EQ(renderContext.opacity, c.opacity);
        // Even below full opacity, fadeLevel stays exactly the opacity scaled by 0.1.
        EXPECT_EQ(renderContext.fadeLevel, static_cast<double>(c.opacity) * 0.1);
    }
}

TEST_F(TimelineTest, ZeroDurationsHoldEveryField) {
    for (uint32_t position : {0u, 150u, 299u}) {
        SCOPED_TRACE(position);
        // With both durations 0 both phases have length 0, so every position falls in hold with
        // fraction 1 and every letter gets progress 1.
        const Timeline t = timelineAt(300, position, 0, 0);
        EXPECT_EQ(t.inLength, 0);
        EXPECT_EQ(t.outLength, 0);
        EXPECT_EQ(t.phase, Phase::hold);
        EXPECT_EQ(t.phaseFraction, 1.0f);
        for (int i = 0; i < 4; ++i) {
            float p = -1.0f;
            ASSERT_TRUE(letterProgress(i, 4, t, &p));
            EXPECT_EQ(p, 1.0f);
            EXPECT_EQ(letterSceneTime(p), 16.666666f);
            EXPECT_EQ(letterSceneTime(p), sceneTimeHold);
            letterOpacity(p);
            EXPECT_EQ(renderContext.opacity, 1.0f);
        }
    }
}

// 2 * 100 + 2 * 60 > 300: both phases take 300 / 2 = 150 fields, no hold.
TEST_F(TimelineTest, DurationsLongerThanThePageSplitItInHalves) {
    for (uint32_t position = 0; position < 300; ++position) {
        const Timeline t = timelineAt(300, position, 100, 60);
        // ASSERT stops the 300-field loop at the first wrong field instead of reporting the same
        // fault hundreds of times.
        ASSERT_EQ(t.inLength, 150);
        ASSERT_EQ(t.outLength, 150);
        ASSERT_EQ(t.phase, position < 150 ? Phase::in : Phase::out) << position;
    }
    EXPECT_EQ(timelineAt(300, 149, 100, 60).phaseFraction, 149.0f / 150.0f);
    // Field 150 is the first of the out phase: (300 - 150) / 150 gives 1, the same as the last in
    // field would approach.
    EXPECT_EQ(timelineAt(300, 150, 100, 60).phaseFraction, 1.0f);  // (300 - 150) / 150
    EXPECT_EQ(timelineAt(300, 299, 100, 60).phaseFraction, 1.0f / 150.0f);
}

// One letter: progress = fraction * 1.5 - (0 * 0.5) / 1, capped at 1.
// 0.2f * 1.5f = 0.3f, 0.4f * 1.5f = 0.6f, 0.6f * 1.5f = 0x1.ccccce0p-1 (one ulp
// above 0.9f), 0.8f * 1.5f = 1.2 -> 1.
TEST_F(TimelineTest, SingleLetterMovesAtOneAndAHalfTimesTheFraction) {
    struct Case {
        uint32_t position;
        float progress;
    };
    const Case cases[] = {{20, 0.3f}, {40, 0.6f}, {60, 0x1.ccccce0p-1f}, {80, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const Timeline t = timelineAt(300, c.position, 50, 50);
        float p = -1.0f;
        // With a count of 1 the delay term is zero, so the only limit on progress is the cap at 1.
        ASSERT_TRUE(letterProgress(0, 1, t, &p));
        EXPECT_EQ(p, c.progress);
    }
}

// 301 / 2 pages = 150 fields a page; field 300 is page 2 (past the last) at
// phasePosition 0 of a new in phase.
TEST_F(TimelineTest, OddClipOfTwoPagesGivesAThirdPageToTheLastField) {
    // Page = 300 / 150 = 2 and phasePosition = 300 - 2 * 150 = 0, so this field starts an in phase
    // on a page that does not exist.
    const Timeline last = timelineAt(301, 300, 50, 50, 2);
    EXPECT_EQ(last.pageLength, 150u);
    EXPECT_EQ(last.page, 2u);
    EXPECT_EQ(last.phasePosition, 0u);
    EXPECT_EQ(last.phase, Phase::in);
    EXPECT_EQ(last.phaseFraction, 0.0f);

    // 150 - 100 - 100 < 0: both phases take 75 fields of the page.
    const Timeline before = timelineAt(301, 299, 50, 50, 2);
    EXPECT_EQ(before.page, 1u);
    EXPECT_EQ(before.phasePosition, 149u);
    EXPECT_EQ(before.inLength, 75);
    EXPECT_EQ(before.phase, Phase::out);
    // Field 299 is 149 into page 1, the last field of its out phase, giving 1 / 75.
    EXPECT_EQ(before.phaseFraction, 1.0f / 75.0f);  // (150 - 149) / 75
}

}  // namespace
