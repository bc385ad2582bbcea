/*
 * Checks the asset writer's kthome tree by writing it and reading it back through the engine's own
 * loaders. The tree must come out byte-identical on every run, and the three letter slabs must
 * load as eight-point boxes with the picture on the front face. Each of the fifty scenes must move
 * from away to the rest pose, keep its slab in front of the camera and store zeros outside its
 * keys and names, and rendered letters must land on their pictures. The tree is written once per
 * process by writtenTree, which objectPath and scenePath call first. Scene tests share the global
 * sceneTable entry assetScene, renderContext, effectSettings and objectScale; whatever changes
 * renderContext saves and restores it, objectScale is set to 1.0 before every load, and a scene is
 * loaded before evaluateSlot, projectPoints or renderScene use it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "animation/motion_envelope.h"
#include "animation/scene_evaluation.h"
#include "assets/letter_object.h"
#include "assets/scene.h"
#include "field/letter_layout.h"
#include "field/letter_placement.h"
#include "field/timeline.h"
#include "operator/effect_settings.h"
#include "raster/render_context.h"
#include "tests/png_writer.h"
#include "tools/assets/asset_writer.h"

namespace {

namespace fs = std::filesystem;
namespace aw = assetwriter;

constexpr int assetScene = 73;  // scene table entry used by these tests only

// An unopened file gives an empty vector rather than an error, so a missing file shows up as a
// failed byte comparison.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file and folder these tests write lies under this root, inside the directory named by
// ZASK_TEST_OUTPUT_DIR.
fs::path outputRoot() { return fs::path(ZASK_TEST_OUTPUT_DIR) / "asset-tool"; }

// One tree for the whole suite, written the way the tool writes it, in a
// folder of this process's own (CTest runs tests in several processes at
// once) that goes when the process ends.
struct TreeFolder {
    fs::path path = outputRoot() / ("kthome-" + std::to_string(getpid()));
    // The error_code overload keeps a failed removal at process exit from throwing.
    ~TreeFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Both statics are initialised once per process on first call, so the tree is written once and
// shared by every test; a write failure is reported in whichever test got here first, and later
// callers get the path with no retry.
const fs::path& writtenTree() {
    static const TreeFolder folder;
    static const bool written = [] {
        fs::create_directories(outputRoot());
        std::string error;
        EXPECT_TRUE(aw::writeKthome(folder.path.string(), error)) << error;
        return true;
    }();
    (void)written;
    return folder.path;
}

// Goes through writtenTree so the tree exists before any path into it is used.
std::string objectPath(const char* fileName) { return (writtenTree() / "programs/zask/objects" / fileName).string(); }

std::string scenePath(int number) {
    char name[32];
    // Three-digit, zero-padded numbers: scene 7 is buchstabe_007.sce.
    std::snprintf(name, sizeof name, "buchstabe_%03d.sce", number);
    return (writtenTree() / "programs/zask/scenes" / name).string();
}

// Loads through the engine's reader from a writable copy of the path.
bool loadObject(const std::string& path, LetterObject& object) {
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    // objectScale is global state; every load here sets it to 1.0 first so one test's value cannot
    // carry into the next.
    objectScale = 1.0;
    // The engine reader reports success as 1.
    return loadLetterObject(buffer.data(), &object) == 1;
}

struct ObjectStats {
    int pointCount = 0;
    std::vector<const LetterPolygon*> polygons;
};

ObjectStats statsOf(const LetterObject& object) {
    ObjectStats stats;
    // The point list ends at a point whose three coordinates are all -1 and the polygon list at a
    // polygon whose first index is -1; neither terminator is counted, so eight points and a
    // sentinel give pointCount 8.
    while (!(object.points[3 * stats.pointCount] == -1.0f && object.points[3 * stats.pointCount + 1] == -1.0f &&
             object.points[3 * stats.pointCount + 2] == -1.0f))
        ++stats.pointCount;
    for (const LetterPolygon* p = object.polygons; p->pointIndex[0] != -1; ++p) stats.polygons.push_back(p);
    return stats;
}

// ---------------------------------------------------------------- the tree

TEST(AssetTree, WritesTheSameBytesEveryRun) {
    // Two fresh folders, emptied first so files left from an earlier run cannot satisfy the
    // comparison.
    const fs::path first = outputRoot() / "run-1", second = outputRoot() / "run-2";
    fs::remove_all(first);
    fs::remove_all(second);
    fs::create_directories(outputRoot());
    std::string error;
    ASSERT_TRUE(aw::writeKthome(first.string(), error)) << error;
    ASSERT_TRUE(aw::writeKthome(second.string(), error)) << error;

    const std::vector<aw::TreeFile> inMemory = aw::kthomeFiles();
    ASSERT_EQ(inMemory.size(), 54u);  // 3 objects, 50 scenes, the empty scene
    // Both runs must match the in-memory bytes, and therefore each other.
    for (const aw::TreeFile& file : inMemory) {
        SCOPED_TRACE(file.path);
        const std::vector<uint8_t> a = readFile(first / file.path), b = readFile(second / file.path);
        EXPECT_EQ(a, file.bytes);
        EXPECT_EQ(b, file.bytes);
    }
    size_t filesOnDisk = 0;
    // Counting regular files on disk catches any file written that kthomeFiles does not list.
    for (const auto& entry : fs::recursive_directory_iterator(first)) filesOnDisk += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(filesOnDisk, inMemory.size());
}

TEST(AssetTree, HoldsEveryFileAndDirectoryThePlugInsUse) {
    const fs::path& root = writtenTree();
    for (const char* object : {"buchstabethin.lwo.clw", "buchstabe.lwo.clw", "buchstabethick.lwo.clw"})
        EXPECT_TRUE(fs::is_regular_file(root / "programs/zask/objects" / object)) << object;
    // Every numbered scene and the empty scene have the fixed sceneFileSize, and the six folders
    // zask1 to zask6 must exist alongside.
    for (int n = 1; n <= 50; ++n) EXPECT_EQ(fs::file_size(scenePath(n)), static_cast<uintmax_t>(sceneFileSize)) << n;
    EXPECT_EQ(fs::file_size(root / "programs/zask/scenes/empty.sce"), static_cast<uintmax_t>(sceneFileSize));
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(fs::is_directory(root / ("programs/zask/zask" + std::to_string(n)))) << n;
}

TEST(AssetTree, FailsWhereTheDirectoryCannotBeMade) {
    // A regular file where a directory is needed makes directory creation fail; the message must
    // name the path that blocked it.
    const fs::path blocker = outputRoot() / "a-file";
    fs::create_directories(outputRoot());
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(blocker) << "x";
    std::string error;
    EXPECT_FALSE(aw::writeKthome((blocker / "kthome").string(), error));
    EXPECT_NE(error.find("a-file"), std::string::npos) << error;
}

// ---------------------------------------------------------------- letter objects

struct ObjectCase {
    const char* fileName;
    // Expected z extent of the slab, from the front at 0 to the back.
    float depth;
};

class LetterObjectFile : public ::testing::TestWithParam<ObjectCase> {
protected:
    // Runs even when an ASSERT ends the test early, so the loaded object is released either way.
    void TearDown() override { releaseLetterObject(&object_); }
    LetterObject object_{};
};

TEST_P(LetterObjectFile, LoadsAsASlabWithThePictureOnItsFront) {
    ASSERT_TRUE(loadObject(objectPath(GetParam().fileName), object_));
    const ObjectStats stats = statsOf(object_);
    EXPECT_GT(stats.pointCount, 0);
    EXPECT_LT(stats.pointCount, 2000);

    // Start beyond any coordinate so the first point sets both extremes.
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < stats.pointCount; ++i)
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], object_.points[3 * i + k]);
            high[k] = std::max(high[k], object_.points[3 * i + k]);
        }
    // Exact equality: the x and y extents must be the writer's half sizes with no rounding.
    EXPECT_EQ(high[0], aw::letterHalfWidth);
    EXPECT_EQ(low[0], -aw::letterHalfWidth);
    EXPECT_EQ(high[1], aw::letterHalfHeight);
    EXPECT_EQ(low[1], -aw::letterHalfHeight);
    EXPECT_EQ(low[2], 0.0f);
    EXPECT_EQ(high[2], GetParam().depth);

    // The front (texture 1) lies at z = 0 and its texture coordinates tile
    // the unit square once, u growing with -x and v with -y.
    std::set<int> textures;
    double frontUvArea = 0.0;
    for (const LetterPolygon* p : stats.polygons) {
        textures.insert(p->textureIndex);
        if (p->textureIndex != 1) continue;
        for (int i = 0; i < 3; ++i) {
            const float* point = object_.points + 3 * p->pointIndex[i];
            EXPECT_EQ(point[2], 0.0f);
            // The picture is mirrored into u and v: x = letterHalfWidth gives u 0 and x =
            // -letterHalfWidth gives u 1, and likewise y for v.
            EXPECT_FLOAT_EQ(p->uv[2 * i], (aw::letterHalfWidth - point[0]) / (2 * aw::letterHalfWidth));
            EXPECT_FLOAT_EQ(p->uv[2 * i + 1], (aw::letterHalfHeight - point[1]) / (2 * aw::letterHalfHeight));
        }
        // Half the absolute cross product of two uv edges is the triangle's area in texture space;
        // the total is compared with 1, the area of the unit square.
        frontUvArea +=
            std::fabs((p->uv[2] - p->uv[0]) * (p->uv[5] - p->uv[1]) - (p->uv[4] - p->uv[0]) * (p->uv[3] - p->uv[1])) /
            2.0;
    }
    EXPECT_NEAR(frontUvArea, 1.0, 1e-6);
    // Six texture indices, one per face of the box; the next test checks that each index has
    // exactly two triangles.
    EXPECT_EQ(textures, (std::set<int>{0, 1, 2, 3, 4, 5}));
    // The file brings no texture images: its texture table starts with the end marker, and
    // loadLetterScene supplies them.
    EXPECT_EQ(object_.textures[0].pixels, textureEndMarker);
}

// Each face is one quad, split along its diagonal: the fill marks every edge
// of a triangle for antialiasing except its longest, so the diagonals, shared
// by the two halves of a face, go unmarked and the marks follow the outline.
TEST_P(LetterObjectFile, EachFaceIsOneQuadWhoseDiagonalIsItsTrianglesLongestEdge) {
    ASSERT_TRUE(loadObject(objectPath(GetParam().fileName), object_));
    const ObjectStats stats = statsOf(object_);
    // A box: eight corners and twelve triangles.
    EXPECT_EQ(stats.pointCount, 8);
    ASSERT_EQ(stats.polygons.size(), 12u);
    auto length = [&](int a, int b) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = double{object_.points[3 * a + k]} - object_.points[3 * b + k];
            sum += d * d;
        }
        return std::sqrt(sum);
    };
    std::map<int, int> trianglesPerTexture;
    for (const LetterPolygon* p : stats.polygons) {
        ++trianglesPerTexture[p->textureIndex];
        // The triangle's longest edge, strictly longer than the other two.
        int longest = 0;
        double lengths[3];
        // Edge e runs from corner e to corner (e + 1) % 3.
        for (int e = 0; e < 3; ++e) lengths[e] = length(p->pointIndex[e], p->pointIndex[(e + 1) % 3]);
        for (int e = 1; e < 3; ++e)
            if (lengths[e] > lengths[longest]) longest = e;
        for (int e = 0; e < 3; ++e) {
            if (e != longest) {
                // A tie for longest would leave the diagonal ambiguous, so the other two edges
                // must be strictly shorter.
                EXPECT_LT(lengths[e], lengths[longest]);
            }
        }
        const std::set<int> diagonal = {p->pointIndex[longest], p->pointIndex[(longest + 1) % 3]};
        // The other half of the same face has the same diagonal.
        int sharing = 0;
        // std::includes needs sorted ranges, which std::set gives; exactly one other triangle of
        // the same texture may hold both diagonal ends.
        for (const LetterPolygon* q : stats.polygons)
            if (q != p && q->textureIndex == p->textureIndex) {
                const std::set<int> corners(q->pointIndex, q->pointIndex + 3);
                sharing += std::includes(corners.begin(), corners.end(), diagonal.begin(), diagonal.end()) ? 1 : 0;
            }
        EXPECT_EQ(sharing, 1) << "texture " << p->textureIndex;
    }
    // Two triangles per texture, one quad per face.
    for (const auto& [texture, count] : trianglesPerTexture) EXPECT_EQ(count, 2) << "texture " << texture;
}

TEST_P(LetterObjectFile, EveryFaceNormalPointsOutOfTheSlab) {
    ASSERT_TRUE(loadObject(objectPath(GetParam().fileName), object_));
    // The slab spans z from 0 to depth, so its centre lies at half the depth.
    const double centre[3] = {0.0, 0.0, GetParam().depth / 2.0};
    for (const LetterPolygon* p : statsOf(object_).polygons) {
        double faceCentre[3] = {};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) faceCentre[k] += object_.points[3 * p->pointIndex[i] + k] / 3.0;
        double outward = 0.0, length = 0.0;
        for (int k = 0; k < 3; ++k) {
            // A positive dot product with the vector from the slab centre to the face centroid
            // means the normal points outward.
            outward += p->normal[k] * (faceCentre[k] - centre[k]);
            length += double{p->normal[k]} * p->normal[k];
        }
        EXPECT_GT(outward, 0.0) << "texture " << p->textureIndex;
        EXPECT_NEAR(length, 1.0, 1e-6);
    }
}

TEST_P(LetterObjectFile, ShortAndLongPolygonRecordsLoadTheSame) {
    // Encodes the same model once in each polygon record form and loads both through the engine.
    const aw::ObjectModel model = aw::buildLetterSlab(GetParam().depth);
    // A folder per slab: CTest runs the three at once.
    const fs::path dir = outputRoot() / "forms" / GetParam().fileName;
    fs::create_directories(dir);
    const fs::path shortFile = dir / "short.lwo.clw", longFile = dir / "long.lwo.clw";
    for (const auto& [path, form] :
         {std::pair{shortFile, aw::PolygonForm::shortRecords}, std::pair{longFile, aw::PolygonForm::longRecords}}) {
        const aw::Bytes bytes = aw::encodeObject(model, form);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    LetterObject fromLong{};
    ASSERT_TRUE(loadObject(shortFile.string(), object_));
    ASSERT_TRUE(loadObject(longFile.string(), fromLong));
    // Both arrays are compared including their terminators, hence the +1; each point is three
    // floats, 12 bytes.
    const size_t polygonBytes = (model.polygons.size() + 1) * sizeof(LetterPolygon);
    EXPECT_EQ(std::memcmp(object_.polygons, fromLong.polygons, polygonBytes), 0);
    EXPECT_EQ(std::memcmp(object_.points, fromLong.points, (model.points.size() + 1) * 12), 0);
    releaseLetterObject(&fromLong);
    // The object in the tree is the short-record encoding.
    EXPECT_EQ(aw::encodeObject(model, aw::PolygonForm::shortRecords), readFile(objectPath(GetParam().fileName)));
}

INSTANTIATE_TEST_SUITE_P(ThinNormalThick, LetterObjectFile,
                         ::testing::Values(ObjectCase{"buchstabethin.lwo.clw", 0.25f},
                                           ObjectCase{"buchstabe.lwo.clw", 0.6f},
                                           ObjectCase{"buchstabethick.lwo.clw", 1.2f}),
                         [](const auto& info) {
                             // Names the instances by their index in the Values list above.
                             return std::string(info.index == 0 ? "Thin" : info.index == 1 ? "Normal" : "Thick");
                         });

TEST(LetterObjects, GrowDeeperFromThinToThick) {
    // The writer's own object table lists thin, normal and thick in order of depth.
    ASSERT_EQ(aw::letterObjectFiles.size(), 3u);
    EXPECT_LT(aw::letterObjectFiles[0].depth, aw::letterObjectFiles[1].depth);
    EXPECT_LT(aw::letterObjectFiles[1].depth, aw::letterObjectFiles[2].depth);
}

// ---------------------------------------------------------------- projection of the front face

struct FrameCase {
    // Frame size in pixels, and the picture's size within it.
    int width;
    int height;
    int pictureWidth;
    int pictureHeight;
};

class FrontFaceAtRest : public ::testing::TestWithParam<FrameCase> {
protected:
    // renderContext is global; it is copied here and restored in TearDown after the scene is
    // released.
    void SetUp() override { saved_ = renderContext; }
    void TearDown() override {
        releaseScene(&sceneTable[assetScene]);
        renderContext = saved_;
    }
    RenderContext saved_;
};

// With the placement's scale factors and no screen shift, the front corners
// land on the picture's edges at every frame size.
TEST_P(FrontFaceAtRest, ProjectsOntoThePictureAtAnyFrameSize) {
    const FrameCase c = GetParam();
    // Point buffers with three coordinates for each of pointBufferEntries points.
    std::vector<double> world(3 * pointBufferEntries);
    std::vector<float> projected(3 * pointBufferEntries);
    RenderContext& rc = renderContext;
    rc.worldPoints = world.data();
    rc.projectedPoints = projected.data();
    // These scale and centre settings follow the same formulas as SceneRender::useFrame.
    rc.projScaleX = static_cast<float>(c.width * 0.8);
    rc.projScaleY = static_cast<float>(c.height);
    rc.screenCentreX = static_cast<float>(c.width * 0.5);
    rc.screenCentreY = static_cast<float>(c.height * 0.5);
    // Picture-to-frame ratios, worked out in float and then widened to double.
    rc.letterScaleX = static_cast<double>(static_cast<float>(c.pictureWidth) / static_cast<float>(c.width));
    rc.letterScaleY = static_cast<double>(static_cast<float>(c.pictureHeight) / static_cast<float>(c.height));
    // For a 160-pixel-wide frame this is 192 / 160 = 1.2.
    rc.letterScaleZ = static_cast<double>(192.0f / static_cast<float>(c.width));
    rc.cameraX = rc.cameraY = rc.cameraZ = 0.0;
    rc.baseRotX = rc.baseRotY = rc.baseRotZ = 0.0;
    rc.mirrorX = rc.mirrorY = 0;

    std::string object = objectPath("buchstabethick.lwo.clw");
    objectScale = 1.0;
    ASSERT_EQ(loadScene(&sceneTable[assetScene], scenePath(1).c_str(), object.c_str()), 0);
    // At sceneEndTime the slot holds the rest pose.
    sceneTable[assetScene].sceneTime = aw::sceneEndTime;
    // evaluateSlot fills worldPoints for slot 0, and projectPoints then turns them into projected.
    evaluateSlot(assetScene, 0);
    projectPoints();

    const LetterObject& letter = sceneTable[assetScene].objects[0];
    int frontPoints = 0;
    // Only x and y are tested for the terminator; points off the z = 0 plane belong to the back
    // and sides and are skipped.
    for (int i = 0; letter.points[3 * i] != -1.0f || letter.points[3 * i + 1] != -1.0f; ++i) {
        if (letter.points[3 * i + 2] != 0.0f) continue;
        ++frontPoints;
        // Worked case for 160x120 with a 20-pixel picture: x = letterHalfWidth lands at 80 - 10 =
        // 70 and -letterHalfWidth at 90, so the picture spans 70 to 90, mirrored as in the uv
        // test.
        const double expectX = c.width * 0.5 - letter.points[3 * i] / aw::letterHalfWidth * c.pictureWidth / 2.0;
        const double expectY = c.height * 0.5 - letter.points[3 * i + 1] / aw::letterHalfHeight * c.pictureHeight / 2.0;
        EXPECT_NEAR(projected[3 * i], expectX, 2e-3) << "point " << i;
        EXPECT_NEAR(projected[3 * i + 1], expectY, 2e-3) << "point " << i;
    }
    // Exactly the four front corners of the box.
    EXPECT_EQ(frontPoints, 4);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrontFaceAtRest,
                         ::testing::Values(FrameCase{160, 120, 20, 30}, FrameCase{96, 72, 13, 17},
                                           FrameCase{720, 576, 27, 37}, FrameCase{1920, 1080, 90, 120}),
                         [](const auto& info) {
                             // Instance names such as 160x120.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// ---------------------------------------------------------------- scenes

bool isRest(const SceneSlot& slot, float time) {
    // Exact comparison with the writer's rest pose widened from float; any difference means the
    // slot is not at rest.
    for (int c = 0; c < channelsPerSlot; ++c)
        if (evaluateChannel(&slot.channels[c], time) != static_cast<double>(aw::restPose[c])) return false;
    return true;
}

class LetterScene : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { releaseScene(&sceneTable[assetScene]); }

    // Returns a reference, so ASSERT cannot be used here; a failed load is recorded with EXPECT
    // and the caller carries on.
    Scene& load() {
        std::string object = objectPath("buchstabe.lwo.clw");
        objectScale = 1.0;
        EXPECT_EQ(loadScene(&sceneTable[assetScene], scenePath(GetParam()).c_str(), object.c_str()), 0);
        return sceneTable[assetScene];
    }
};

TEST_P(LetterScene, LoadsWithOneObjectPerSlot) {
    // sceneLibrary is indexed from 0 while scene numbers start at 1.
    const aw::SceneMotion& motion = aw::sceneLibrary()[GetParam() - 1];
    ASSERT_EQ(motion.number, GetParam());
    Scene& scene = load();
    ASSERT_NE(scene.slotImage, nullptr);
    // The loaded scene's slot count must match the motion's, and every used slot must have its
    // object loaded.
    EXPECT_EQ(usedSlotCount(&scene), static_cast<int>(motion.slots.size()));
    EXPECT_GE(motion.slots.size(), 1u);
    EXPECT_LE(motion.slots.size(), 3u);
    for (int i = 0; i < usedSlotCount(&scene); ++i) EXPECT_NE(scene.objects[i].polygons, nullptr) << "slot " << i;
}

TEST_P(LetterScene, StartsAwayFromTheRestPoseAndHoldsItFromTheEnd) {
    Scene& scene = load();
    for (int s = 0; s < usedSlotCount(&scene); ++s) {
        SCOPED_TRACE("slot " + std::to_string(s));
        const SceneSlot& slot = scene.slotImage[s];
        // Times past sceneEndTime, up to 1000, must all stay at rest.
        for (float time : {aw::sceneEndTime, 16.7f, 20.0f, 1000.0f}) EXPECT_TRUE(isRest(slot, time)) << "time " << time;
        double away = 0.0;
        for (int c = 0; c < channelsPerSlot; ++c)
            away = std::max(away, std::fabs(evaluateChannel(&slot.channels[c], 0.0f) - aw::restPose[c]));
        // At time 0 at least one channel must sit more than 0.15 from its rest value.
        EXPECT_GT(away, 0.15);
    }
}

// Scale stays positive and positions stay within reach of the picture on
// the way, sampled at every tenth of a field's scene time step.
TEST_P(LetterScene, StaysFiniteAndUprightInScaleOnTheWay) {
    Scene& scene = load();
    for (int s = 0; s < usedSlotCount(&scene); ++s)
        for (int step = 0; step <= 500; ++step) {
            const float time = aw::sceneEndTime * static_cast<float>(step) / 500.0f;
            for (int c = 0; c < channelsPerSlot; ++c) {
                const double v = evaluateChannel(&scene.slotImage[s].channels[c], time);
                ASSERT_TRUE(std::isfinite(v)) << "slot " << s << " channel " << c << " time " << time;
                // Channels from 6 on are held to (0, 5) and channels 0 to 2 to within 70 of zero;
                // channels 3 to 5 only need to be finite.
                if (c >= 6) {
                    EXPECT_GT(v, 0.0) << "slot " << s << " channel " << c << " time " << time;
                    EXPECT_LT(v, 5.0) << "slot " << s << " channel " << c << " time " << time;
                } else if (c < 3) {
                    EXPECT_LT(std::fabs(v), 70.0) << "slot " << s << " channel " << c << " time " << time;
                }
            }
        }
}

TEST_P(LetterScene, FileImageIsZeroOutsideTheKeysAndNames) {
    const std::vector<uint8_t> bytes = readFile(scenePath(GetParam()));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(sceneFileSize));
    const aw::SceneMotion& motion = aw::sceneLibrary()[GetParam() - 1];
    // Each slot is sceneSlotBytes long: a zero-padded name of slotNameBytes, then channelCount
    // channels of channelBytes each.
    for (size_t k = 0; k < sceneSlotCount; ++k) {
        const uint8_t* slot = bytes.data() + k * aw::sceneSlotBytes;
        const size_t nameLength = k < motion.slots.size() ? motion.slots[k].name.size() : 0;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot), nameLength),
                  k < motion.slots.size() ? motion.slots[k].name : "");
        EXPECT_TRUE(std::all_of(slot + nameLength, slot + aw::slotNameBytes, [](uint8_t b) { return b == 0; }));
        for (size_t c = 0; c < aw::channelCount; ++c) {
            const uint8_t* channel = slot + aw::slotNameBytes + c * aw::channelBytes;
            int32_t keyCount;
            // memcpy reads the key count without an aligned access, in host byte order.
            std::memcpy(&keyCount, channel, 4);
            const size_t used = k < motion.slots.size() ? motion.slots[k].channels[c].size() : 0;
            EXPECT_EQ(keyCount, static_cast<int32_t>(used));
            // Bytes after the last used key up to the channel's end must be zero.
            const uint8_t* unusedKeys = channel + 4 + used * aw::keyBytes;
            EXPECT_TRUE(std::all_of(unusedKeys, channel + aw::channelBytes, [](uint8_t b) { return b == 0; }));
            for (size_t n = 0; n < used; ++n) {
                // The four bytes at offset 32 of each used key must be zero as well.
                const uint8_t* lastWord = channel + 4 + n * aw::keyBytes + 32;
                EXPECT_TRUE(std::all_of(lastWord, lastWord + 4, [](uint8_t b) { return b == 0; }));
            }
        }
    }
}

// The letters have one quad a face, so a point that comes closer to the
// camera than the projection's smallest depth (which holds it there) would
// bend the whole face. Every slot of every scene keeps its thick slab well in
// front of the camera at every field of the in phase, with pictures up to a
// third of a PAL frame at the settings' largest turns.
struct NearestApproach {
    double depth = 1e9;  // smallest camera depth of any point
    float time = 0.0f;
    int slot = 0;
};

// Only evaluateSlot runs, so depth is read from the world points' z; renderContext is saved on
// entry and restored before returning.
NearestApproach nearestApproach(int sceneNumber, int pictureWidth, int pictureHeight, double turnX, double turnY) {
    std::vector<double> world(3 * pointBufferEntries);
    RenderContext& rc = renderContext;
    const RenderContext saved = rc;
    rc.worldPoints = world.data();
    // PAL frame size; the letter scales are the picture's share of it, as in FrontFaceAtRest.
    constexpr int frameWidth = 720, frameHeight = 576;
    rc.letterScaleX = static_cast<double>(static_cast<float>(pictureWidth) / static_cast<float>(frameWidth));
    rc.letterScaleY = static_cast<double>(static_cast<float>(pictureHeight) / static_cast<float>(frameHeight));
    rc.letterScaleZ = static_cast<double>(192.0f / static_cast<float>(frameWidth));
    rc.cameraX = rc.cameraY = rc.cameraZ = 0.0;
    // The turns go in as the base rotation about x and y.
    rc.baseRotX = turnX;
    rc.baseRotY = turnY;
    rc.baseRotZ = 0.0;

    std::string object = objectPath("buchstabethick.lwo.clw");
    objectScale = 1.0;
    NearestApproach nearest;
    EXPECT_EQ(loadScene(&sceneTable[assetScene], scenePath(sceneNumber).c_str(), object.c_str()), 0);
    Scene& scene = sceneTable[assetScene];
    // A field's scene time is its letter's progress (a multiple of 1/10000 at
    // most) times the scene's length: 2000 steps see every motion.
    for (int slot = 0; slot < usedSlotCount(&scene); ++slot)
        for (int step = 0; step <= 2000; ++step) {
            // Worked case: step 1000 is half of sceneEndTime.
            scene.sceneTime = aw::sceneEndTime * static_cast<float>(step) / 2000.0f;
            evaluateSlot(assetScene, slot);
            // The world point list ends at (-1, -1, -1).
            for (const double* p = world.data(); !(p[0] == -1.0 && p[1] == -1.0 && p[2] == -1.0); p += 3)
                if (p[2] < nearest.depth) nearest = {p[2], scene.sceneTime, slot};
        }
    // Released here because each call loads the scene afresh.
    releaseScene(&scene);
    rc = saved;
    return nearest;
}

TEST_P(LetterScene, StaysInFrontOfTheCamera) {
    constexpr double smallestDepth = 0.01;  // where the projection holds a point
    for (const auto& [width, height] : {std::pair{30, 57}, std::pair{240, 192}})
        for (const auto& [turnX, turnY] :
             {std::pair{0.0, 0.0}, std::pair{-90.0, 0.0}, std::pair{0.0, 90.0}, std::pair{45.0, -45.0}}) {
            const NearestApproach nearest = nearestApproach(GetParam(), width, height, turnX, turnY);
            // The nearest point must stay ten times farther than that, beyond 0.1, at both picture
            // sizes and all four turns.
            EXPECT_GT(nearest.depth, 10 * smallestDepth)
                << "nearest depth " << nearest.depth << ", picture " << width << "x" << height << ", turned " << turnX
                << ", " << turnY << ": slot " << nearest.slot << " at scene time " << nearest.time;
        }
}

// Range excludes its end, so this covers scenes 1 to 50.
INSTANTIATE_TEST_SUITE_P(AllFifty, LetterScene, ::testing::Range(1, 51),
                         [](const auto& info) { return "Scene" + std::to_string(info.param); });

TEST(LetterScenes, UseAllSixKeyShapesBetweenThem) {
    std::set<uint32_t> shapes;
    for (int n = 1; n <= 50; ++n) {
        const std::vector<uint8_t> bytes = readFile(scenePath(n));
        ASSERT_EQ(bytes.size(), static_cast<size_t>(sceneFileSize));
        // The file is read directly as an array of SceneSlot records.
        const SceneSlot* slots = reinterpret_cast<const SceneSlot*>(bytes.data());
        // Stops at the first slot with an empty name or at maxUsedSlots.
        for (int s = 0; s < maxUsedSlots && slots[s].slotName[0] != 0; ++s)
            for (const MotionChannel& channel : slots[s].channels)
                for (int k = 1; k < channel.keyCount; ++k)  // the key that ends a segment picks its shape
                    shapes.insert(static_cast<uint32_t>(channel.keys[k].shape));
    }
    // Between them the fifty scenes must use shapes 0 to 5 and no other.
    EXPECT_EQ(shapes, (std::set<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(LetterScenes, SomeUseSeveralSlots) {
    int multiSlot = 0;
    for (const aw::SceneMotion& scene : aw::sceneLibrary()) multiSlot += scene.slots.size() > 1 ? 1 : 0;
    // At least three scenes have more than one slot.
    EXPECT_GE(multiSlot, 3);
}

TEST(LetterScenes, EveryNumberBelongsToOneVariantAndTheTableIsCurrent) {
    int perVariant[6] = {};
    // variantOfScene is used as an index; none of 1 to 50 may map to 0, while 51 must.
    for (int n = 1; n <= 50; ++n) ++perVariant[aw::variantOfScene(n)];
    EXPECT_EQ(perVariant[0], 0);
    // The counts for variants 1 to 5 add up to 50.
    EXPECT_EQ((std::vector<int>(perVariant + 1, perVariant + 6)), (std::vector<int>{9, 11, 11, 9, 10}));
    EXPECT_EQ(aw::variantOfScene(51), 0);

    const std::vector<uint8_t> document = readFile(fs::path(ZASK_SOURCE_DIR) / "tools/assets/SCENES.md");
    const std::string text(document.begin(), document.end());
    // The generated table text must appear verbatim in the checked-in SCENES.md.
    EXPECT_NE(text.find(aw::sceneTable()), std::string::npos)
        << "tools/assets/SCENES.md is out of date; regenerate with zask-assets --scene-table";
}

TEST(EmptyScene, HoldsOneSlotAtTheRestPose) {
    std::string object = objectPath("buchstabethin.lwo.clw");
    const std::string path = (writtenTree() / "programs/zask/scenes/empty.sce").string();
    objectScale = 1.0;
    ASSERT_EQ(loadScene(&sceneTable[assetScene], path.c_str(), object.c_str()), 0);
    const Scene& scene = sceneTable[assetScene];
    EXPECT_EQ(usedSlotCount(&scene), 1);
    // One key per channel makes every channel constant.
    for (int c = 0; c < channelsPerSlot; ++c) EXPECT_EQ(scene.slotImage[0].channels[c].keyCount, 1) << c;
    for (float time : {0.0f, 8.0f, aw::sceneEndTime}) EXPECT_TRUE(isRest(scene.slotImage[0], time));
    releaseScene(&sceneTable[assetScene]);
}

// ---------------------------------------------------------------- rendering

struct Picture {
    int width;
    int height;
    std::vector<uint8_t> texels;  // blue, green, red, alpha
    // Host image handed to the layout; draw points it at texels.
    HostImage image{};
};

// An opaque card in one colour, for coverage.
Picture solidPicture(int width, int height) {
    // Every texel is blue 40, green 160, red 220, fully opaque.
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (size_t i = 0; i < p.texels.size(); i += 4) {
        p.texels[i] = 40;
        p.texels[i + 1] = 160;
        p.texels[i + 2] = 220;
        p.texels[i + 3] = 255;
    }
    return p;
}

// An "F" in a card outline, so that turns and mirrors read in a picture.
Picture glyphPicture(int width, int height) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    auto set = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* t = &p.texels[(static_cast<size_t>(y) * width + x) * 4];
        t[0] = b, t[1] = g, t[2] = r, t[3] = 255;
    };
    // For a 16x24 picture: a 1-pixel outline, the stem at x 4 to 6 over y 4 to 19, the top bar at
    // y 4 to 6 over x 4 to 12, and the middle bar at y 11 to 13 over x 4 to 9; the rest stays
    // transparent black.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool outline = x < 1 || y < 1 || x >= width - 1 || y >= height - 1;
            const bool stem = x >= 4 && x < 7 && y >= 4 && y < height - 4;
            const bool top = y >= 4 && y < 7 && x >= 4 && x < width - 3;
            const bool middle = y >= height / 2 - 1 && y < height / 2 + 2 && x >= 4 && x < width - 6;
            if (outline)
                set(x, y, 30, 140, 255);
            else if (stem || top || middle)
                set(x, y, 255, 255, 255);
        }
    return p;
}

class SceneRender : public ::testing::Test {
protected:
    void SetUp() override {
        savedContext_ = renderContext;
        savedSettings_ = effectSettings;
        // No extra rotation from the settings, so the scene alone places the letter.
        effectSettings.rotationX = effectSettings.rotationY = effectSettings.rotationZ = 0;
        rewriteLetterTimingChannel();  // the opacity follows it
    }
    void TearDown() override {
        releaseScene(&sceneTable[assetScene]);
        renderContext = savedContext_;
        effectSettings = savedSettings_;
    }

    // Allocates fresh zeroed buffers for one frame and points the global render context at them;
    // called before each draw, it clears what the previous draw left.
    void useFrame(int width, int height, bool lit) {
        width_ = width;
        height_ = height;
        colour_.assign(static_cast<size_t>(width) * height * 4, 0);
        coverage_.assign(static_cast<size_t>(width) * height, 0);
        world_.assign(3 * pointBufferEntries, 0.0);
        projected_.assign(3 * pointBufferEntries, 0.0f);
        RenderContext& rc = renderContext;
        rc.colourBuffer = colour_.data();
        rc.coverageBuffer = coverage_.data();
        rc.bufferStride = width;
        rc.worldPoints = world_.data();
        rc.projectedPoints = projected_.data();
        // Antialiasing off, and the window covers the whole frame.
        rc.aaFactor = 0;
        rc.windowOriginX = rc.windowOriginY = 0;
        rc.windowWidth = static_cast<float>(width);
        rc.windowHeight = static_cast<float>(height);
        rc.clipLeft = 0.0f;
        rc.coverageOff = 0;
        rc.projScaleX = static_cast<float>(width * 0.8);
        rc.projScaleY = static_cast<float>(height);
        rc.screenCentreX = static_cast<float>(width * 0.5);
        rc.screenCentreY = static_cast<float>(height * 0.5);
        rc.inPreview = 1;
        // lit sets keepTransparent and flatLighting together; unlit frames clear both.
        rc.keepTransparent = lit ? 1 : 0;
        rc.flatLighting = lit ? 1 : 0;
        rc.pixelLighting = 0;
        rc.lightVector[0] = 1.5, rc.lightVector[1] = 2.0, rc.lightVector[2] = -5.0;
        rc.lightLevels[0] = rc.lightLevels[1] = rc.lightLevels[2] = 30.0;
        rc.lightGain = 1.0;
    }

    // An ASSERT here returns from this helper only, not from the calling test.
    void loadLetterScene(int number, const char* object = "buchstabe.lwo.clw") {
        std::string path = objectPath(object);
        objectScale = 1.0;
        ASSERT_EQ(loadScene(&sceneTable[assetScene], scenePath(number).c_str(), path.c_str()), 0);
        TextureRecord* textures = sceneTable[assetScene].objects[0].textures;
        // Every texture but the front (index 1) points at the shared 32x32 blank_ image; draw sets
        // the front for each picture.
        for (int index : {0, 2, 3, 4, 5}) {
            textures[index].pixels = blank_;
            textures[index].width = textures[index].height = 32;
        }
    }

    // Draws the letter whose picture stands at (left, top) at a scene time.
    void draw(Picture& picture, int left, int top, float progress) {
        picture.image.pixels = picture.texels.data();
        picture.image.width = static_cast<int16_t>(picture.width);
        picture.image.height = static_cast<int16_t>(picture.height);
        picture.image.top = 0;
        LetterEntry entry{};
        entry.image = &picture.image;
        // Layout positions are given in 64ths of a pixel: left 70 becomes 4480.
        entry.penX = left * 64;
        entry.boxX = 0;
        entry.boxY = top * 64;
        ActionRequest request{};
        // placeLetter places the letter for this frame size; letterOpacity and letterSceneTime
        // both take the same progress.
        placeLetter(entry, 0, width_, height_, &request);
        letterOpacity(progress);
        TextureRecord& face = sceneTable[assetScene].objects[0].textures[1];
        face.pixels = picture.texels.data();
        face.width = picture.width;
        face.height = picture.height;
        sceneTable[assetScene].sceneTime = letterSceneTime(progress);
        renderScene(assetScene, 0, 0);
    }

    struct Box {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
    };
    // Only the first three bytes of each pixel are compared, so a change in alpha alone does not
    // count. With nothing drawn, the box stays at left 1 << 30 and right -1, so a left < right
    // check fails.
    Box drawnBox(const std::vector<uint8_t>& background) const {
        Box box;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const size_t i = (static_cast<size_t>(y) * width_ + x) * 4;
                if (std::equal(&colour_[i], &colour_[i] + 3, &background[i])) continue;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        return box;
    }

    int width_ = 0, height_ = 0;
    std::vector<uint8_t> colour_, coverage_;
    std::vector<double> world_;
    std::vector<float> projected_;
    uint8_t blank_[32 * 32 * 4] = {};
    RenderContext savedContext_;
    EffectSettings savedSettings_;
};

struct PlaceCase {
    int left;
    int top;
};

// At progress 1 (scene time 16.666666) every scene, in every slot, draws the
// picture where the layout put it.
TEST_F(SceneRender, EveryLetterStandsOnItsPictureAtTheEnd) {
    // Each scene is checked with each of the three slabs at three places in a 160x120 frame.
    const PlaceCase places[] = {{70, 45}, {100, 20}, {40, 70}};
    const char* objects[] = {"buchstabethin.lwo.clw", "buchstabe.lwo.clw", "buchstabethick.lwo.clw"};
    Picture picture = solidPicture(20, 30);
    for (int number = 1; number <= 50; ++number)
        for (const char* object : objects) {
            loadLetterScene(number, object);
            for (const PlaceCase& place : places) {
                SCOPED_TRACE("scene " + std::to_string(number) + " " + object + " at " + std::to_string(place.left) +
                             "," + std::to_string(place.top));
                // A fresh frame for each placement, so the box sees only this draw.
                useFrame(160, 120, false);
                const std::vector<uint8_t> background = colour_;
                draw(picture, place.left, place.top, 1.0f);
                const Box box = drawnBox(background);
                // Within one pixel of the picture's rectangle on every side.
                EXPECT_NEAR(box.left, place.left, 1);
                EXPECT_NEAR(box.right, place.left + picture.width, 1);
                EXPECT_NEAR(box.top, place.top, 1);
                EXPECT_NEAR(box.bottom, place.top + picture.height, 1);
            }
            releaseScene(&sceneTable[assetScene]);
        }
}

// Contact sheets of the in phase, one row per scene, for looking at; the
// letter must have come into the picture by two thirds of the way.
TEST_F(SceneRender, ContactSheetsOfTheInPhase) {
    // Nine columns of progress, so the sheet is 9 * 130 + 2 = 1172 pixels wide.
    constexpr int frameWidth = 128, frameHeight = 96, gap = 2;
    const float progress[] = {0.05f, 0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f, 0.8f, 1.0f};
    constexpr int columns = static_cast<int>(std::size(progress));
    Picture picture = glyphPicture(16, 24);
    const int left = 56, top = 36;
    for (int variant = 1; variant <= 5; ++variant) {
        std::vector<int> numbers;
        for (int n = 1; n <= 50; ++n)
            if (aw::variantOfScene(n) == variant) numbers.push_back(n);
        const int sheetWidth = columns * (frameWidth + gap) + gap;
        const int sheetHeight = static_cast<int>(numbers.size()) * (frameHeight + gap) + gap;
        std::vector<uint8_t> sheet(static_cast<size_t>(sheetWidth) * sheetHeight * 3, 255);
        for (size_t row = 0; row < numbers.size(); ++row) {
            loadLetterScene(numbers[row]);
            for (int column = 0; column < columns; ++column) {
                useFrame(frameWidth, frameHeight, true);
                // Background colour over the cleared frame, alpha left at 0.
                for (size_t i = 0; i < colour_.size(); i += 4)
                    colour_[i] = 60, colour_[i + 1] = 40, colour_[i + 2] = 30;
                // The picture's place, outlined in grey.
                for (int x = left - 1; x <= left + picture.width; ++x)
                    for (int y : {top - 1, top + picture.height}) {
                        uint8_t* px = &colour_[(static_cast<size_t>(y) * frameWidth + x) * 4];
                        px[0] = px[1] = px[2] = 110;
                    }
                for (int y = top - 1; y <= top + picture.height; ++y)
                    for (int x : {left - 1, left + picture.width}) {
                        uint8_t* px = &colour_[(static_cast<size_t>(y) * frameWidth + x) * 4];
                        px[0] = px[1] = px[2] = 110;
                    }
                const std::vector<uint8_t> background = colour_;
                draw(picture, left, top, progress[column]);
                // From progress 0.65 on, the drawn box must not be empty.
                if (progress[column] >= 0.65f) {
                    const Box box = drawnBox(background);
                    EXPECT_LT(box.left, box.right) << "scene " << numbers[row] << " progress " << progress[column];
                }
                const int originX = gap + column * (frameWidth + gap);
                const int originY = gap + static_cast<int>(row) * (frameHeight + gap);
                for (int y = 0; y < frameHeight; ++y)
                    for (int x = 0; x < frameWidth; ++x) {
                        const uint8_t* px = &colour_[(static_cast<size_t>(y) * frameWidth + x) * 4];
                        uint8_t* out = &sheet[(static_cast<size_t>(originY + y) * sheetWidth + originX + x) * 3];
                        // The frame is blue-green-red and the sheet red-green-blue, so the
                        // channels are swapped.
                        out[0] = px[2], out[1] = px[1], out[2] = px[0];
                    }
            }
            releaseScene(&sceneTable[assetScene]);
        }
        // One sheet per variant, contact-zask1.png to contact-zask5.png.
        const fs::path file = outputRoot() / ("contact-zask" + std::to_string(variant) + ".png");
        ASSERT_TRUE(pngtest::writeFile(file.string(), pngtest::encodeRgb(sheetWidth, sheetHeight, sheet)));
        EXPECT_GT(fs::file_size(file), static_cast<uintmax_t>(sheetWidth * sheetHeight * 3));
    }
}

}  // namespace
