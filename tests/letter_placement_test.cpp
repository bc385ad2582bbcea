#include <gtest/gtest.h>

#include <cstdint>

#include "animation/scene_evaluation.h"
#include "field/letter_placement.h"
#include "operator/effect_settings.h"
#include "raster/render_context.h"

namespace {

struct PlacementTest : testing::Test {
    EffectSettings savedSettings = effectSettings;
    RenderContext savedContext = renderContext;
    HostImage picture{};
    LetterEntry entry{};
    ActionRequest request{};
    double world[3] = {-1.0, -1.0, -1.0};
    float projected[3] = {};

    void TearDown() override {
        effectSettings = savedSettings;
        renderContext = savedContext;
    }

    void SetUp() override {
        picture.width = 8;
        picture.height = 6;
        picture.top = 4;
        entry.image = &picture;
        entry.penX = 640;   // 10 pixels
        entry.boxX = 1280;  // 20 pixels
        entry.boxY = 640;   // 10 pixels
        request.action = actionRender;
        effectSettings.rotationX = 10;
        effectSettings.rotationY = 30;
        effectSettings.rotationZ = -20;
    }
};

// Frame 64 x 48: hw 32, hh 24; picture 8 x 6: hiw 4, hih 3.
// cameraX = (30 - 32 + 4) / 32 * kx = 0.0625 * kx
// cameraY = ((10 + 4) - 24 + 3) / 24 * ky = (-7 / 24) * ky
TEST_F(PlacementTest, PositionRotationsAndFlagsPerMirrorMode) {
    struct Case {
        int mode;
        double kx, ky;
        double rotX, rotY, rotZ;
    };
    const Case cases[] = {
        {0, -3.6, -2.88, 10, 30, -20},
        {1, 3.6, -2.88, 10, -30, 20},
        {2, -3.6, 2.88, -10, 30, 20},
        {3, 3.6, 2.88, -10, -30, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        placeLetter(entry, c.mode, 64, 48, &request);
        const RenderContext& rc = renderContext;
        EXPECT_EQ(rc.cameraX, 2.0 / 32.0 * c.kx);
        EXPECT_EQ(rc.cameraY, -7.0 / 24.0 * c.ky);
        EXPECT_EQ(rc.cameraZ, 0.0);
        EXPECT_EQ(rc.baseRotX, c.rotX);
        EXPECT_EQ(rc.baseRotY, c.rotY);
        EXPECT_EQ(rc.baseRotZ, c.rotZ);
        EXPECT_EQ(rc.letterScaleX, 0.125);  // 8 / 64
        EXPECT_EQ(rc.letterScaleY, 0.125);  // 6 / 48
        EXPECT_EQ(rc.letterScaleZ, 3.0);    // 192 / 64
        EXPECT_EQ(mirrorTable[c.mode].drawMirrorX, c.mode & 1);
        EXPECT_EQ(mirrorTable[c.mode].drawMirrorY, c.mode >> 1);
    }
}

// The sign of kx follows drawMirrorX, which also negates projScaleX, so the
// projection shift (scale * cameraX * 1.4007 / (0 - 8.21)) is the same bits in
// every mode: the letter stands where mode 0 puts it.
TEST_F(PlacementTest, MirrorModesKeepTheOnScreenPosition) {
    RenderContext& rc = renderContext;
    rc.worldPoints = world;
    rc.projectedPoints = projected;
    rc.projScaleX = 51.2f;
    rc.projScaleY = 48.0f;
    rc.screenCentreX = 32.0f;
    rc.screenCentreY = 24.0f;

    placeLetter(entry, 0, 64, 48, &request);
    rc.mirrorX = 0;
    rc.mirrorY = 0;
    projectPoints();
    const double shiftX = rc.projShiftX, shiftY = rc.projShiftY;
    EXPECT_EQ(shiftX, double{51.2f} * (2.0 / 32.0 * -3.6) * 1.4007 / (0.0 - 8.21));
    EXPECT_EQ(shiftY, 48.0 * (-7.0 / 24.0 * -2.88) * 1.4007 / (0.0 - 8.21));

    for (int mode = 1; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        placeLetter(entry, mode, 64, 48, &request);
        rc.mirrorX = mirrorTable[mode].drawMirrorX;
        rc.mirrorY = mirrorTable[mode].drawMirrorY;
        projectPoints();
        EXPECT_EQ(rc.projShiftX, shiftX);
        EXPECT_EQ(rc.projShiftY, shiftY);
        EXPECT_EQ(rc.projScaleX, 51.2f);  // restored after the projection
    }
}

// Draft: letterScaleZ = (aspectNum * 3.0) / aspectDen in double; without the
// draft bit the aspect is not read.
TEST_F(PlacementTest, DraftScalesDepthByThePixelAspect) {
    request.aspectNum = 10;
    request.aspectDen = 11;
    placeLetter(entry, 0, 64, 48, &request);
    EXPECT_EQ(renderContext.letterScaleZ, 3.0);

    request.flags = requestFlagDraft;
    placeLetter(entry, 0, 64, 48, &request);
    EXPECT_EQ(renderContext.letterScaleZ, 30.0 / 11.0);

    // 192 / 720 as floats, widened, then * 59 / 54.
    request.aspectNum = 59;
    request.aspectDen = 54;
    placeLetter(entry, 0, 720, 576, &request);
    EXPECT_EQ(renderContext.letterScaleZ, (59 * static_cast<double>(192.0f / 720.0f)) / 54);
}

// Odd sizes halve toward zero: W 65 -> 32, picture 7 -> 3; a negative pen
// position (box left of the frame) gives a negative left edge.
TEST_F(PlacementTest, HalfSizesTruncate) {
    picture.width = 7;
    picture.height = 5;
    picture.top = 0;
    entry.penX = -64;  // -1 pixel
    entry.boxX = 0;
    entry.boxY = 0;
    placeLetter(entry, 0, 65, 49, &request);
    // (-1 - 32 + 3) / 32 * -3.6 ; (0 + 0 - 24 + 2) / 24 * -2.88
    EXPECT_EQ(renderContext.cameraX, -30.0 / 32.0 * -3.6);
    EXPECT_EQ(renderContext.cameraY, -22.0 / 24.0 * -2.88);
    EXPECT_EQ(renderContext.letterScaleX, static_cast<double>(7.0f / 65.0f));
    EXPECT_EQ(renderContext.letterScaleY, static_cast<double>(5.0f / 49.0f));
}

}  // namespace
