// The panel preview and the main panel's item pool, with zask4's identity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "operator/effect_settings.h"
#include "panels/panel_preview.h"
#include "panels/panels.h"
#include "raster/render_context.h"
#include "standin/gui_control.h"

namespace {

// Each test starts from a reset GUI with log echo off and an empty log, KTHOME set to a
// conformance directory, default effect settings, and catalogue image 998 of "zask_ops" read from
// an RGBA file. TearDown releases the preview resources and then requires that no catalogue is
// still open.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::resetGui();
        standin::setLogEcho(false);
        standin::clearLoggedLines();
        // The last argument 1 overwrites any KTHOME already in the environment, so a value left by
        // the shell or an earlier test cannot change which directory is read.
        setenv("KTHOME", ZASK_SHARED_DIR "/conformance/kthome-a", 1);
        writeDefaultSettings(effectSettings);
        int32_t w, h;
        std::vector<uint8_t> letter;
        std::string error;
        // An ASSERT in SetUp stops SetUp alone, and the message carries the reader's error text so
        // a missing file is named in the failure.
        ASSERT_TRUE(
            standin::readRgbaFile(ZASK_SHARED_DIR "/conformance/preview-cases/letter998.rgba", w, h, letter, error))
            << error;
        // The pixels are moved into the registered image, so the local vector must not be read
        // after this line.
        standin::setCatalogueImage("zask_ops", 998, w, h, std::move(letter));
    }
    void TearDown() override {
        // Release runs before the count is checked because the check expects every catalogue
        // opened by loadPreviewResources to be closed by now.
        releasePreviewResources();
        EXPECT_EQ(standin::guiCounts().openCatalogues, 0u);
        standin::resetGui();
    }
    // A dialog and an image panel for drawPreview to write into.
    void openArea() {
        // openArea sizes the panel from previewWidth and previewHeight, which loadPreviewResources
        // sets, so each test loads the resources before it opens the area.
        PanelRequest request{};
        ASSERT_EQ(mreqCreateRequest(&request), 0);
        // The request is kept in the fixture so closeArea can delete it.
        handle = request;
        previewPanel = mgCreatePanel(request.handle, 0, 0, previewWidth, previewHeight, panelFlagsImage, 0, 0);
    }
    // The panel is removed before its request is deleted, the reverse of the order openArea
    // created them in.
    void closeArea() {
        mgRemovePanel(previewPanel);
        previewPanel = 0;
        mreqDeleteRequest(&handle);
    }
    PanelRequest handle{};
};

// Modes 0, 1 and 2 give light z 5 unlit, z −5 flat, and z 5 per pixel. The out-of-range modes 9
// and −1 give z 5 with flat lighting. Repeating mode 1 after mode 2 shows that each draw sets both
// switches again. Every draw leaves inPreview at 0 and fadeLevel at 0.05.
TEST_F(PreviewTest, ShadingModeSetsTheLightSwitchesAndDepth) {
    const struct {
        int32_t shading;
        double z;
        int32_t flat, pixel;
    } cases[] = {{0, 5.0, 0, 0}, {1, -5.0, 1, 0}, {2, 5.0, 0, 1}, {1, -5.0, 1, 0}, {9, 5.0, 1, 0}, {-1, 5.0, 1, 0}};
    ASSERT_EQ(loadPreviewResources(), 0);
    openArea();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shading);
        effectSettings.shadingMode = c.shading;
        drawPreview();
        EXPECT_EQ(renderContext.lightVector[2], c.z);
        EXPECT_EQ(renderContext.flatLighting, c.flat);
        EXPECT_EQ(renderContext.pixelLighting, c.pixel);
        EXPECT_EQ(renderContext.inPreview, 0);
        EXPECT_EQ(renderContext.fadeLevel, 0.05);
    }
    closeArea();
}

// The cases run in order and depend on it: position 2 gives (3.6, −2.88), and 9 keeps that pair.
// Position 0 gives (0, 0), and −3 keeps it. Position 6 gives (−3.6, 2.88).
TEST_F(PreviewTest, LightPositionOutsideTheTableKeepsTheLastXAndY) {
    ASSERT_EQ(loadPreviewResources(), 0);
    openArea();
    const struct {
        int32_t position;
        double x, y;
    } cases[] = {{2, 3.6, -2.88}, {9, 3.6, -2.88}, {0, 0.0, 0.0}, {-3, 0.0, 0.0}, {6, -3.6, 2.88}};
    for (const auto& c : cases) {
        effectSettings.lightPosition = c.position;
        drawPreview();
        EXPECT_EQ(renderContext.lightVector[0], c.x) << c.position;
        EXPECT_EQ(renderContext.lightVector[1], c.y) << c.position;
    }
    closeArea();
}

// The width is 200 for every pair. The height is 143 only for monitor 0 with mode 0 and for
// monitor 2 with mode 0x100, and 160 for the other four pairs. Each pass releases the resources so
// the next load measures again.
TEST_F(PreviewTest, PictureSizeFollowsMonitorAndVideoMode) {
    const struct {
        int32_t monitor, mode;
        uint16_t height;
    } cases[] = {{1, 0, 160}, {1, 2, 160}, {0, 1, 160}, {3, 0x201, 160}, {0, 0, 143}, {2, 0x100, 143}};
    for (const auto& c : cases) {
        standin::setDefaultMonitor(c.monitor);
        standin::setVideoMode(c.mode);
        ASSERT_EQ(loadPreviewResources(), 0);
        EXPECT_EQ(previewWidth, 200);
        EXPECT_EQ(previewHeight, c.height) << c.monitor << " " << c.mode;
        releasePreviewResources();
    }
}

// With no scene, for thickness 4 and −1 alike, the last image written is 192 wide and every pixel
// has bytes 1 to 3 equal to 128, 128 and 16. Byte 0 is not checked.
TEST_F(PreviewTest, NoSceneGivesTheEmptyPicture) {
    for (int32_t thickness : {4, -1}) {
        effectSettings.thickness = thickness;
        ASSERT_EQ(loadPreviewResources(), 0);
        openArea();
        drawPreview();
        const auto images = standin::writtenImages();
        ASSERT_FALSE(images.empty());
        const auto& image = images.back();
        EXPECT_EQ(image.width, 192);
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            ASSERT_EQ(image.pixels[i + 1], 128);
            ASSERT_EQ(image.pixels[i + 2], 128);
            ASSERT_EQ(image.pixels[i + 3], 16);
        }
        EXPECT_EQ(renderContext.inPreview, 0);
        closeArea();
        releasePreviewResources();
    }
}

TEST_F(PreviewTest, MissingImage998LogsItsLineAndReleaseIsSafeAfterwards) {
    // SetUp registered image 998, so forgetting it makes the load fail with −1 and log exactly one
    // line.
    standin::resetGui();  // forgets the letter
    EXPECT_EQ(loadPreviewResources(), -1);
    const auto lines = standin::loggedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "severity=4 line=2706 source=src\\Zask4 module=0x0BDF0000 message=\" \"");
    // Two releases after the failed load must leave all five buffers null.
    releasePreviewResources();
    releasePreviewResources();
    EXPECT_EQ(renderContext.colourBuffer, nullptr);
    EXPECT_EQ(renderContext.coverageBuffer, nullptr);
    EXPECT_EQ(renderContext.worldPoints, nullptr);
    EXPECT_EQ(previewBackground, nullptr);
    EXPECT_EQ(previewTexture, nullptr);
}

// Settings 1 and 3 give factor 4 and 2 gives 8, each with a sample tile. Settings 0 and 7 give
// factor 0 and no tile.
TEST_F(PreviewTest, AntialiasingSetsTheSampleTile) {
    const struct {
        int32_t setting;
        int32_t factor;
        bool tile;
    } cases[] = {{1, 4, true}, {3, 4, true}, {0, 0, false}, {7, 0, false}, {2, 8, true}};
    for (const auto& c : cases) {
        effectSettings.antialiasing = c.setting;
        ASSERT_EQ(loadPreviewResources(), 0);
        EXPECT_EQ(renderContext.aaFactor, c.factor) << c.setting;
        EXPECT_EQ(renderContext.sampleTile != nullptr, c.tile) << c.setting;
        releasePreviewResources();
    }
    // The last case leaves aaFactor at 8. renderContext is a global, so it is set back to 4 before
    // the next test reads it.
    renderContext.aaFactor = 4;
}

TEST(MainPanelPoolTest, AllThirtySlotsAreNullAfterTheMainPanel) {
    // Three scripts: two "set" lines followed by "ok", a lone "cancel", and a lone "close". Each
    // must leave the item pool empty and no catalogue open.
    for (const char* text : {"set 150 2\nset 151 1\nok\n", "cancel\n", "close\n"}) {
        standin::resetGui();
        std::string error;
        ASSERT_TRUE(standin::setGuiScript(text, error)) << error;
        showMainPanel();
        // Every slot of popupItemPool is checked, not just the slots the script set.
        for (PopupItem* item : popupItemPool) EXPECT_EQ(item, nullptr);
        EXPECT_EQ(popupListHeader, nullptr);
        EXPECT_EQ(standin::guiCounts().openCatalogues, 0u);
    }
    // The reset keeps the last script from running into tests that follow.
    standin::resetGui();
}

}  // namespace
