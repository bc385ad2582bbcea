#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "animation/edge_antialiasing.h"
#include "animation/scene_evaluation.h"
#include "assets/scene.h"
#include "operator/render_caches.h"
#include "raster/render_context.h"

namespace {

// A spare entry of the scene table, away from the in and out scenes.
constexpr int testSceneIndex = 7;

using Pixel = std::array<uint8_t, 4>;

// Renders a scene built in memory through the real pass. The half-plane scene
// is one untextured triangle with the corners (0, -1000), (0, 1000) and
// (1000, 0) at depth 13.212 (all channels 0 except the scales, 1): the edge
// x = 0 projects onto the supersampled centre column W * d / 2 and the rest of
// the triangle lies to its left, far beyond the window. Flat light of level
// 255 at full strength (fade 1, gain 1, light along the normal) turns every
// covered sample to 255 in bytes 0 to 2 and leaves byte 3 as the background.
struct EdgeAntialiasingTest : testing::Test {
    RenderContext savedContext = renderContext;
    SceneDrawRecord savedRecords[2] = {sceneDrawRecords[0], sceneDrawRecords[1]};
    Scene savedScene = sceneTable[testSceneIndex];

    std::vector<SceneSlot> slots = std::vector<SceneSlot>(sceneSlotCount);
    std::vector<LetterObject> objects = std::vector<LetterObject>(maxUsedSlots);
    std::vector<TextureRecord> textures = std::vector<TextureRecord>(textureSlots);
    std::vector<float> points = {0, -1000, 0, 0, 1000, 0, 1000, 0, 0, -1, -1, -1};
    std::vector<LetterPolygon> polygons = std::vector<LetterPolygon>(2);
    std::vector<double> world = std::vector<double>(3 * pointBufferEntries);
    std::vector<float> projected = std::vector<float>(3 * pointBufferEntries);

    int width = 0, height = 0;
    std::vector<uint8_t> colour, coverage, background, tile;

    // The pass's memory, as the initialise action makes it.
    void SetUp() override { ASSERT_TRUE(makeEdgePassMemory()); }

    void TearDown() override {
        resetRenderCaches();
        renderContext = savedContext;
        sceneDrawRecords[0] = savedRecords[0];
        sceneDrawRecords[1] = savedRecords[1];
        sceneTable[testSceneIndex] = savedScene;
    }

    void useHalfPlaneScene() {
        SceneSlot& slot = slots[0];
        std::strcpy(slot.slotName, "half plane");
        for (int k = 0; k < channelsPerSlot; ++k) {
            slot.channels[k].keyCount = 0;  // no keys: the first key's value
            slot.channels[k].keys[0].value = k >= 6 ? 1.0f : 0.0f;
        }
        polygons[0] = LetterPolygon{};
        polygons[0].pointIndex[0] = 0;
        polygons[0].pointIndex[1] = 1;
        polygons[0].pointIndex[2] = 2;
        polygons[0].textureIndex = -1;
        polygons[0].normal[2] = 1.0f;
        polygons[1] = LetterPolygon{};
        polygons[1].pointIndex[0] = -1;
        objects[0].points = points.data();
        objects[0].polygons = polygons.data();
        objects[0].textures = textures.data();
        sceneTable[testSceneIndex] = Scene{slots.data(), objects.data(), 0.0f};
    }

    void useEmptyScene() { sceneTable[testSceneIndex] = Scene{nullptr, nullptr, 0.0f}; }

    // A w x h frame set up the way the field driver leaves it, every pixel
    // `initial`; the tile holds exactly d x d pixels.
    void frame(int w, int h, int d, Pixel initial) {
        width = w;
        height = h;
        colour.assign(static_cast<size_t>(w) * h * 4, 0);
        for (size_t i = 0; i < colour.size(); i += 4) std::memcpy(&colour[i], initial.data(), 4);
        coverage.assign(static_cast<size_t>(w) * h, 0);
        background.assign(colour.size(), 0);
        tile.assign(static_cast<size_t>(d) * d * 4, 0xEE);

        RenderContext& rc = renderContext;
        rc = RenderContext{};
        rc.colourBuffer = colour.data();
        rc.coverageBuffer = coverage.data();
        rc.backgroundPixels = background.data();
        rc.sampleTile = tile.data();
        rc.worldPoints = world.data();
        rc.projectedPoints = projected.data();
        rc.aaFactor = d;
        rc.bufferStride = w;
        rc.windowWidth = static_cast<float>(w);
        rc.windowHeight = static_cast<float>(h);
        rc.projScaleX = static_cast<float>(w * 0.8);
        rc.projScaleY = static_cast<float>(h);
        rc.screenCentreX = static_cast<float>(w * 0.5);
        rc.screenCentreY = static_cast<float>(h * 0.5);
        rc.letterScaleX = rc.letterScaleY = rc.letterScaleZ = 1.0;
        rc.flatLighting = 1;
        rc.keepTransparent = 1;
        rc.lightLevels[0] = rc.lightLevels[1] = rc.lightLevels[2] = 255.0;
        rc.lightGain = 1.0;
        rc.fadeLevel = 0.5;
        rc.opacity = 1.0f;
        rc.inPreview = 1;

        sceneDrawRecords[0] = SceneDrawRecord{testSceneIndex, 0, 0, {0.0, 0.0, 1.0}};
    }

    void setBackground(int i, int j, Pixel p) { std::memcpy(&background[(i * width + j) * 4], p.data(), 4); }
    void mark(int i, int j) { coverage[i * width + j] = 0xFF; }
    Pixel pixel(int i, int j) const {
        Pixel p;
        std::memcpy(p.data(), &colour[(i * width + j) * 4], 4);
        return p;
    }
};

// W 4, H 2, the pixel at row 0, column 1 marked: it and its in-image
// neighbours (0, 0), (0, 2) and (1, 1) are edge pixels. The window of column j
// starts at j * d + d / 2 and the triangle edge lies at 2d:
//   j = 0: window edge at 1.5 d, beyond the window: all d * d samples 255;
//   j = 1: window edge at d / 2: half the samples 255, half background 0,
//          (d * d / 2 * 255) / (d * d) = 127.5 -> 127;
//   j = 2: window edge at -d / 2: the triangle is rejected, the window keeps
//          the background pixel and so does the result.
// Byte 3 is averaged over samples that all hold the background's byte 3.
TEST_F(EdgeAntialiasingTest, EdgePixelsBecomeTheTruncatedAverageOfTheirSamples) {
    for (int d : {4, 8}) {
        SCOPED_TRACE(d);
        frame(4, 2, d, {9, 9, 9, 9});
        useHalfPlaneScene();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j) {
                const uint8_t colourByte = static_cast<uint8_t>(j < 2 ? 0 : 10 * j);
                setBackground(i, j,
                              {colourByte, static_cast<uint8_t>(2 * colourByte), static_cast<uint8_t>(3 * colourByte),
                               static_cast<uint8_t>(100 + 10 * i + j)});
            }
        mark(0, 1);
        antialiasEdges(0);

        const Pixel untouched = {9, 9, 9, 9};
        const Pixel expected[2][4] = {
            {{255, 255, 255, 100}, {127, 127, 127, 101}, {20, 40, 60, 102}, untouched},
            {untouched, {127, 127, 127, 111}, untouched, untouched},
        };
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(pixel(i, j), expected[i][j]) << "row " << i << " column " << j;
    }
}

// Only 0xFF marks an edge; without marks no pixel is re-rendered.
TEST_F(EdgeAntialiasingTest, ImageWithoutMarksIsLeftUnchanged) {
    frame(4, 2, 4, {1, 2, 3, 4});
    useHalfPlaneScene();
    for (size_t k = 0; k < coverage.size(); ++k) coverage[k] = static_cast<uint8_t>(k % 2 ? 0xFE : 0x01);
    const std::vector<uint8_t> before = colour;
    antialiasEdges(0);
    EXPECT_EQ(colour, before);
    EXPECT_EQ(tile, std::vector<uint8_t>(tile.size(), 0xEE));
}

// With a scene that draws nothing every edge pixel is exactly its background
// pixel, so the result shows which pixels counted as edge pixels: the
// neighbours of a mark on the border are only those inside the image (no
// wrap to the row before or after, no read outside the buffers).
TEST_F(EdgeAntialiasingTest, MarksOnTheBorderReachOnlyNeighboursInsideTheImage) {
    using Cell = std::pair<int, int>;
    struct Case {
        Cell marked;
        std::set<Cell> edges;
    };
    const Case cases[] = {
        {{0, 2}, {{0, 2}, {0, 1}, {1, 2}}},  // row 0, last column
        {{2, 0}, {{2, 0}, {1, 0}, {2, 1}}},  // last row, column 0
        {{2, 2}, {{2, 2}, {1, 2}, {2, 1}}},  // last row, last column
        {{0, 0}, {{0, 0}, {0, 1}, {1, 0}}},  // first row, first column
        {{1, 1}, {{1, 1}, {0, 1}, {2, 1}, {1, 0}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.marked.first << "," << c.marked.second);
        frame(3, 3, 4, {7, 7, 7, 7});
        useEmptyScene();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) setBackground(i, j, {static_cast<uint8_t>(i), static_cast<uint8_t>(j), 50, 60});
        mark(c.marked.first, c.marked.second);
        antialiasEdges(0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const bool edge = c.edges.count({i, j}) != 0;
                const Pixel expected =
                    edge ? Pixel{static_cast<uint8_t>(i), static_cast<uint8_t>(j), 50, 60} : Pixel{7, 7, 7, 7};
                EXPECT_EQ(pixel(i, j), expected) << "row " << i << " column " << j;
            }
    }
}

// An odd width gives a centre with a fractional part (5 * 0.5 = 2.5); the
// pass changes the window, stride, buffer and projection for every edge
// pixel and must put each back exactly.
TEST_F(EdgeAntialiasingTest, RenderContextIsRestoredExactly) {
    for (int d : {4, 8}) {
        SCOPED_TRACE(d);
        frame(5, 3, d, {0, 0, 0, 0});
        useHalfPlaneScene();
        RenderContext& rc = renderContext;
        rc.windowOriginX = 3;
        rc.windowOriginY = 4;
        mark(1, 2);
        mark(2, 4);
        ASSERT_EQ(rc.screenCentreX, 2.5f);
        ASSERT_EQ(rc.projScaleX, 4.0f);

        antialiasEdges(0);

        EXPECT_EQ(rc.colourBuffer, colour.data());
        EXPECT_EQ(rc.bufferStride, 5);
        EXPECT_EQ(rc.windowWidth, 5.0f);
        EXPECT_EQ(rc.windowHeight, 3.0f);
        EXPECT_EQ(rc.projScaleX, 4.0f);
        EXPECT_EQ(rc.projScaleY, 3.0f);
        EXPECT_EQ(rc.screenCentreX, 2.5f);
        EXPECT_EQ(rc.screenCentreY, 1.5f);
        EXPECT_EQ(rc.windowOriginX, 0);
        EXPECT_EQ(rc.windowOriginY, 0);
        EXPECT_EQ(rc.coverageOff, 0);
        // The re-renders left the marks alone.
        EXPECT_EQ(coverage[1 * 5 + 2], 0xFF);
        EXPECT_EQ(coverage[2 * 5 + 4], 0xFF);
        EXPECT_EQ(coverage[0], 0);
    }
}

// Record 1 is redrawn with its own scene, mirror flags and light; mirrored
// left-right, the half plane lies on the other side of the centre column.
TEST_F(EdgeAntialiasingTest, RecordOneIsRedrawnWithItsOwnMirrorFlags) {
    frame(4, 2, 4, {9, 9, 9, 9});
    useHalfPlaneScene();
    sceneDrawRecords[0] = SceneDrawRecord{0, 0, 0, {0.0, 0.0, 0.0}};
    sceneDrawRecords[1] = SceneDrawRecord{testSceneIndex, 1, 0, {0.0, 0.0, 1.0}};
    mark(0, 1);
    mark(0, 2);
    antialiasEdges(1);
    // Mirrored, the triangle lies right of the centre column 8: window of
    // column 1 (6 .. 10) half covered, column 2 (10 .. 14) and 3 wholly.
    EXPECT_EQ(pixel(0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(0, 1), (Pixel{127, 127, 127, 0}));
    EXPECT_EQ(pixel(0, 2), (Pixel{255, 255, 255, 0}));
    EXPECT_EQ(pixel(0, 3), (Pixel{255, 255, 255, 0}));
    EXPECT_EQ(renderContext.mirrorX, 1);
}

// The pass as the steps describe it, written out plainly: every edge pixel
// gets a d x d window filled with its background pixel, a full renderScene
// clipped to the window, and the truncated average of the window.
void plainEdgePass(int recordIndex) {
    RenderContext& rc = renderContext;
    const SceneDrawRecord& record = sceneDrawRecords[recordIndex];
    const int32_t d = rc.aaFactor;
    uint8_t* const frameBuffer = rc.colourBuffer;
    const int32_t stride = rc.bufferStride;
    const int32_t w = static_cast<int32_t>(rc.windowWidth), h = static_cast<int32_t>(rc.windowHeight);
    const RenderContext saved = rc;
    rc.colourBuffer = rc.sampleTile;
    rc.projScaleX = static_cast<float>(static_cast<double>(w * d) * 0.8);
    rc.screenCentreX = static_cast<float>(static_cast<double>(w * d) * 0.5);
    rc.projScaleY = static_cast<float>(h * d);
    rc.screenCentreY = static_cast<float>(static_cast<double>(h * d) * 0.5);
    rc.coverageOff = 1;
    auto marked = [&](int32_t r, int32_t c) { return rc.coverageBuffer[r * stride + c] == 0xFF; };
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < stride; ++j) {
            if (!(marked(i, j) || (j + 1 < stride && marked(i, j + 1)) || (i + 1 < h && marked(i + 1, j)) ||
                  (j >= 1 && marked(i, j - 1)) || (i >= 1 && marked(i - 1, j))))
                continue;
            rc.windowWidth = rc.windowHeight = static_cast<float>(d);
            rc.bufferStride = d;
            for (int s = 0; s < d * d; ++s)
                std::memcpy(rc.sampleTile + 4 * s, rc.backgroundPixels + 4 * (i * stride + j), 4);
            rc.windowOriginX = j * d + d / 2;
            rc.windowOriginY = i * d + d / 2;
            std::memcpy(rc.lightVector, record.drawLight, sizeof rc.lightVector);
            renderScene(record.sceneIndex, record.drawMirrorX, record.drawMirrorY);
            for (int k = 0; k < 4; ++k) {
                uint32_t sum = 0;
                for (int s = 0; s < d * d; ++s) sum += rc.sampleTile[4 * s + k];
                frameBuffer[4 * (i * stride + j) + k] = static_cast<uint8_t>(sum / static_cast<uint32_t>(d * d));
            }
        }
    const RenderContext after = rc;
    rc = saved;
    rc.lightVector[0] = after.lightVector[0];
    rc.lightVector[1] = after.lightVector[1];
    rc.lightVector[2] = after.lightVector[2];
}

// A tilted grid of sixteen triangles in three textures (a checker, one of a
// single texel throughout, none), drawn into a 40 x 30 frame and then refined:
// the pass, which prepares and bins the scene once, must give every pixel the
// value of the plain procedure, whatever the light, mirror and factor; and so
// must the pass without its memory, or with more polygons than the memory
// holds (the 4,100 more here have no third point and draw nothing), where it
// draws every window in full.
TEST_F(EdgeAntialiasingTest, ThePassGivesTheSameBytesAsAFullRenderOfEveryWindow) {
    struct Look {
        int shading, mirrorX, mirrorY, d;
    };
    enum class Memory { made, none, tooManyPolygons };
    const Look looks[] = {{2, 0, 0, 4}, {1, 1, 0, 4}, {0, 0, 1, 4}, {2, 1, 1, 8}};
    for (const Memory memory : {Memory::made, Memory::none, Memory::tooManyPolygons}) {
        for (const Look& look : looks) {
            SCOPED_TRACE(testing::Message() << "memory " << static_cast<int>(memory) << " shading " << look.shading
                                            << " mirror " << look.mirrorX << look.mirrorY << " d " << look.d);
            if (memory == Memory::none) {
                resetRenderCaches();
            } else if (renderCaches.supersampledScene == nullptr) {
                ASSERT_TRUE(makeEdgePassMemory());
            }
            frame(40, 30, look.d, {0, 0, 0, 0});
            useHalfPlaneScene();
            // Points on a 3 x 3 grid, 3 x 2.4 units, depths varying; the scene
            // turns it about all three axes.
            points.clear();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    points.insert(points.end(), {-1.5f + 1.5f * c, -1.2f + 1.2f * r, 0.3f * ((r + c) % 2)});
            points.insert(points.end(), {-1, -1, -1});
            objects[0].points = points.data();
            polygons.clear();
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c) {
                    const int16_t a = static_cast<int16_t>(3 * r + c), b = static_cast<int16_t>(a + 1),
                                  e = static_cast<int16_t>(a + 3), f = static_cast<int16_t>(a + 4);
                    const int16_t texture = static_cast<int16_t>((r + c) % 2 == 0 ? 1 : (c == 1 ? 2 : -1));
                    for (const auto& corners : {std::array<int16_t, 3>{a, b, f}, std::array<int16_t, 3>{a, f, e}}) {
                        LetterPolygon p{};
                        std::memcpy(p.pointIndex, corners.data(), sizeof p.pointIndex);
                        p.textureIndex = texture;
                        p.normal[2] = -1.0f;
                        const float uv[6] = {0.0f, 0.0f, 1.0f, 0.1f, 0.9f, 1.0f};
                        std::memcpy(p.uv, uv, sizeof uv);
                        polygons.push_back(p);
                    }
                }
            if (memory == Memory::tooManyPolygons)
                for (int k = 0; k < 4100; ++k) {
                    LetterPolygon p{};
                    p.pointIndex[0] = 0;
                    p.pointIndex[1] = 1;
                    p.pointIndex[2] = -1;
                    polygons.push_back(p);
                }
            polygons.push_back(LetterPolygon{});
            polygons.back().pointIndex[0] = -1;
            objects[0].polygons = polygons.data();
            MotionChannel* channels = slots[0].channels;
            const float values[channelsPerSlot] = {0.2f, -0.1f, 6.0f, 0.35f, -0.25f, 0.15f, 1.0f, 1.0f, 1.0f};
            for (int k = 0; k < channelsPerSlot; ++k) channels[k].keys[0].value = values[k];

            std::vector<uint8_t> checker, single(4 * 4 * 4);
            for (int k = 0; k < 6 * 5; ++k)
                checker.insert(checker.end(), {static_cast<uint8_t>(k % 2 ? 250 : 10), static_cast<uint8_t>(7 * k),
                                               static_cast<uint8_t>(90), static_cast<uint8_t>(k % 3 ? 255 : 0)});
            for (size_t k = 0; k < single.size(); k += 4) {
                single[k] = 30;
                single[k + 1] = 200;
                single[k + 2] = 120;
                single[k + 3] = 160;
            }
            textures[1] = TextureRecord{};
            textures[1].pixels = checker.data();
            textures[1].width = 6;
            textures[1].height = 5;
            textures[2] = TextureRecord{};
            textures[2].pixels = single.data();
            textures[2].width = 4;
            textures[2].height = 4;

            RenderContext& rc = renderContext;
            rc.flatLighting = look.shading == 1;
            rc.pixelLighting = look.shading == 2;
            rc.lightLevels[0] = 40.0;
            rc.lightLevels[1] = 70.0;
            rc.lightLevels[2] = 20.0;
            rc.lightGain = 1.3;
            rc.opacity = 0.8f;
            rc.letterScaleX = 0.9;
            rc.letterScaleY = 1.1;
            for (int i = 0; i < 30; ++i)
                for (int j = 0; j < 40; ++j)
                    setBackground(i, j, {static_cast<uint8_t>(5 * j), static_cast<uint8_t>(7 * i), 60, 1});
            colour = background;
            rc.colourBuffer = colour.data();
            sceneDrawRecords[0] = SceneDrawRecord{testSceneIndex, look.mirrorX, look.mirrorY, {1.5, -2.0, -5.0}};
            std::memcpy(rc.lightVector, sceneDrawRecords[0].drawLight, sizeof rc.lightVector);
            renderScene(testSceneIndex, look.mirrorX, look.mirrorY);
            ASSERT_NE(std::count(coverage.begin(), coverage.end(), 0xFF), 0);
            ASSERT_NE(colour, background);

            const std::vector<uint8_t> drawn = colour;
            plainEdgePass(0);
            const std::vector<uint8_t> expected = colour;
            colour = drawn;
            antialiasEdges(0);
            EXPECT_NE(expected, drawn);
            EXPECT_EQ(colour, expected);
        }
    }
}

}  // namespace
