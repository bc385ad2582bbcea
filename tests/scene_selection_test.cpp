/*
 * Tests selectScenes and loadPreviewScene, which read the global effectSettings, build scene and
 * object paths under the KTHOME directory in shared buffers, and load the in and out scenes into
 * sceneTable entries 0 and 1. Scene indexes go through the variant's nine-entry table, thickness
 * picks an object file or nothing, and mirror modes land in activeInMirror and activeOutMirror.
 * Each failure returns -1 and writes one severity-4 log line, which SelectionLog captures. The
 * fixture saves and restores KTHOME, the settings and the mirror globals, and releases both
 * entries around each test. The last tests check the randZask generator and the random variant's
 * arithmetic.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "assets/scene.h"
#include "field/random_generator.h"
#include "field/scene_selection.h"
#include "operator/effect_settings.h"
#include "standin/standin_control.h"
#include "variants/variant.h"

namespace {

// SetUp points KTHOME at this tree, so the paths selectScenes builds must equal these strings
// exactly.
const std::string kthomeA = std::string(ZASK_SHARED_DIR) + "/conformance/kthome-a";
const std::string sceneDirectory = kthomeA + "/programs/zask/scenes/";
const std::string objectDirectory = kthomeA + "/programs/zask/objects/";

class SelectionLog {
public:
    SelectionLog() {
        std::string error;
        // The process id keeps concurrent runs apart. Tests create the log inside their loop body,
        // so each case reads only its own lines.
        path_ = testing::TempDir() + "scene_selection_test." + std::to_string(getpid()) + ".log";
        EXPECT_TRUE(standin::openLogFile(path_, error)) << error;
        // The destructor turns echo back on rather than restoring a saved value.
        standin::setLogEcho(false);
    }
    ~SelectionLog() {
        standin::closeLogFile();
        standin::setLogEcho(true);
        std::remove(path_.c_str());
    }
    // Rereads the whole file on each call, so it returns every line written since the log opened.
    std::vector<std::string> lines() const {
        std::ifstream in(path_);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    std::string path_;
};

// Builds the exact text expected for each failure, one line per number, with the number in the
// line field. The source, module and blank message are fixed.
std::vector<std::string> zask4Lines(std::initializer_list<int> numbers) {
    std::vector<std::string> result;
    for (int n : numbers)
        result.push_back("severity=4 line=" + std::to_string(n) + " source=src\\Zask4 module=0x0BDF0000 message=\" \"");
    return result;
}

// A missing file yields an empty vector, which then fails holdsSceneFile's size check.
std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The scene holds the file's image as read.
bool holdsSceneFile(const Scene& scene, const std::string& file) {
    const std::vector<char> bytes = fileBytes(sceneDirectory + file);
    return scene.slotImage != nullptr && scene.objects != nullptr && bytes.size() == sceneFileSize &&
           std::memcmp(scene.slotImage, bytes.data(), bytes.size()) == 0;
}

struct SceneSelectionTest : testing::Test {
    std::optional<std::string> savedHome;
    // These copies are taken when gtest constructs the fixture, before SetUp writes the defaults,
    // so TearDown restores the settings from before the test.
    EffectSettings savedSettings = effectSettings;
    int savedInMirror = activeInMirror, savedOutMirror = activeOutMirror;

    void SetUp() override {
        if (const char* home = std::getenv("KTHOME")) savedHome = home;
        setenv("KTHOME", kthomeA.c_str(), 1);
        writeDefaultSettings(effectSettings);
        // Releasing both entries first means no scene left over from another test can satisfy a
        // check.
        releaseScene(&sceneTable[0]);
        releaseScene(&sceneTable[1]);
    }
    void TearDown() override {
        releaseScene(&sceneTable[0]);
        releaseScene(&sceneTable[1]);
        if (savedHome)
            setenv("KTHOME", savedHome->c_str(), 1);
        else
            unsetenv("KTHOME");
        effectSettings = savedSettings;
        activeInMirror = savedInMirror;
        activeOutMirror = savedOutMirror;
    }
};

TEST_F(SceneSelectionTest, VariantTableIsZask4s) {
    ASSERT_FALSE(variant.randomScenes);
    // In and out indexes 0 to 8 therefore map to scene files 21 through 48.
    ASSERT_EQ(variant.sceneTableLength, 9);
    EXPECT_EQ(std::vector<int>(variant.sceneTable, variant.sceneTable + 9),
              (std::vector<int>{21, 23, 28, 36, 37, 38, 41, 42, 48}));
}

TEST_F(SceneSelectionTest, IndexesPickTheirSceneFiles) {
    struct Case {
        int inScene, outScene;
        const char* inFile;
        const char* outFile;
    };
    // Indexes 0 and 8 are the table's ends, and swapping them shows that in and out each read
    // their own setting.
    const Case cases[] = {
        {0, 8, "buchstabe_021.sce", "buchstabe_048.sce"},
        {8, 0, "buchstabe_048.sce", "buchstabe_021.sce"},
        {3, 6, "buchstabe_036.sce", "buchstabe_041.sce"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inFile);
        SelectionLog log;
        effectSettings.inScene = c.inScene;
        effectSettings.outScene = c.outScene;
        ASSERT_EQ(selectScenes(), 0);
        EXPECT_TRUE(holdsSceneFile(sceneTable[0], c.inFile));
        EXPECT_TRUE(holdsSceneFile(sceneTable[1], c.outFile));
        // The out scene was built last in the shared path buffer.
        EXPECT_STREQ(scenePath, (sceneDirectory + c.outFile).c_str());
        // A successful selection writes no log line.
        EXPECT_TRUE(log.lines().empty());
    }
}

// Thickness 0 and 1 share the thin object.
TEST_F(SceneSelectionTest, ThicknessChoosesTheObject) {
    struct Case {
        int thickness;
        const char* file;
    };
    const Case cases[] = {
        {0, "buchstabethin.lwo.clw"},
        {1, "buchstabethin.lwo.clw"},
        {2, "buchstabe.lwo.clw"},
        {3, "buchstabethick.lwo.clw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thickness);
        effectSettings.thickness = c.thickness;
        ASSERT_EQ(selectScenes(), 0);
        EXPECT_STREQ(objectPath, (objectDirectory + c.file).c_str());
        EXPECT_NE(sceneTable[0].objects, nullptr);
        EXPECT_NE(sceneTable[1].objects, nullptr);
    }
}

// Outside 0..3 nothing is loaded, so even an index beyond the table is no failure.
TEST_F(SceneSelectionTest, ThicknessOutsideTheRangeLoadsNothing) {
    for (int thickness : {4, -1, INT_MAX}) {
        SCOPED_TRACE(thickness);
        SelectionLog log;
        effectSettings.thickness = thickness;
        // Indexes 9 and -1 are both outside the table, yet the result is 0 with no log line, so
        // thickness decides before the indexes are used.
        effectSettings.inScene = 9;
        effectSettings.outScene = -1;
        EXPECT_EQ(selectScenes(), 0);
        EXPECT_EQ(sceneTable[0].slotImage, nullptr);
        EXPECT_EQ(sceneTable[1].slotImage, nullptr);
        EXPECT_TRUE(log.lines().empty());
    }
}

// An index beyond the 9-entry table or negative fails like an unreadable scene.
TEST_F(SceneSelectionTest, IndexOutsideTheTableFails) {
    struct Case {
        int inScene, outScene, line;
    };
    // 1187 marks a failed in scene and 1215 a failed out scene. INT_MIN shows that large negatives
    // are refused too.
    const Case cases[] = {{9, 0, 1187}, {-1, 0, 1187}, {0, 9, 1215}, {0, -1, 1215}, {INT_MIN, 0, 1187}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inScene << " " << c.outScene);
        SelectionLog log;
        effectSettings.inScene = c.inScene;
        effectSettings.outScene = c.outScene;
        EXPECT_EQ(selectScenes(), -1);
        EXPECT_EQ(log.lines(), zask4Lines({c.line}));
        // A failed out scene leaves the in scene loaded.
        if (c.line == 1215) {
            EXPECT_TRUE(holdsSceneFile(sceneTable[0], "buchstabe_021.sce"));
        }
        // Releasing here matters because a failed out scene keeps the in scene, which would
        // otherwise carry into the next case.
        releaseScene(&sceneTable[0]);
        releaseScene(&sceneTable[1]);
    }
}

TEST_F(SceneSelectionTest, MissingOrOverlongHomeFailsTheInScene) {
    // With KTHOME unset or 300 characters long, no scene path can be built. Either way the in
    // scene fails first and neither entry loads.
    const std::string overlong(300, 'k');
    for (const std::string* home : {static_cast<const std::string*>(nullptr), &overlong}) {
        SCOPED_TRACE(home ? "overlong" : "unset");
        if (home)
            setenv("KTHOME", home->c_str(), 1);
        else
            unsetenv("KTHOME");
        SelectionLog log;
        EXPECT_EQ(selectScenes(), -1);
        EXPECT_EQ(sceneTable[0].slotImage, nullptr);
        EXPECT_EQ(sceneTable[1].slotImage, nullptr);
        EXPECT_EQ(log.lines(), zask4Lines({1187}));
    }
}

// The path and its terminator must fit 256 bytes: 252 + 3 characters fit, 253 + 3 do not,
// and a refused path leaves the buffer as it was.
TEST_F(SceneSelectionTest, HomePathMustFitItsBuffer) {
    char buffer[pathBufferSize];
    const std::string fits(252, 'h');
    setenv("KTHOME", fits.c_str(), 1);
    ASSERT_TRUE(buildKthomePath(buffer, "/ab"));
    EXPECT_EQ(std::string(buffer), fits + "/ab");

    // Filling with 'Z' lets the final loop show that neither refused call below writes a byte.
    std::memset(buffer, 'Z', sizeof buffer);
    const std::string tooLong(253, 'h');
    setenv("KTHOME", tooLong.c_str(), 1);
    EXPECT_FALSE(buildKthomePath(buffer, "/ab"));
    unsetenv("KTHOME");
    // An unset KTHOME is refused the same way as an overlong one.
    EXPECT_FALSE(buildKthomePath(buffer, "/ab"));
    for (char c : buffer) ASSERT_EQ(c, 'Z');
}

TEST_F(SceneSelectionTest, MirrorModesOutsideTheRangeBecomeZero) {
    struct Case {
        int inMirror, outMirror, activeIn, activeOut;
    };
    // Each case lists the modes and the expected active values. Modes 0 to 3 pass through,
    // anything else becomes 0, and in and out are judged independently.
    const Case cases[] = {{2, 3, 2, 3}, {1, 0, 1, 0}, {4, -1, 0, 0}, {INT_MAX, 3, 0, 3}, {3, INT_MIN, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inMirror << " " << c.outMirror);
        effectSettings.inMirror = c.inMirror;
        effectSettings.outMirror = c.outMirror;
        // Presetting 99 shows that each call writes both globals, even for valid modes.
        activeInMirror = activeOutMirror = 99;
        ASSERT_EQ(selectScenes(), 0);
        EXPECT_EQ(activeInMirror, c.activeIn);
        EXPECT_EQ(activeOutMirror, c.activeOut);
    }
}

TEST_F(SceneSelectionTest, PreviewSceneGoesIntoTheInEntry) {
    SelectionLog log;
    ASSERT_EQ(loadPreviewScene(), 0);
    EXPECT_TRUE(holdsSceneFile(sceneTable[0], "empty.sce"));
    EXPECT_EQ(sceneTable[1].slotImage, nullptr);
    EXPECT_STREQ(scenePath, (sceneDirectory + "empty.sce").c_str());
    EXPECT_TRUE(log.lines().empty());

    releaseScene(&sceneTable[0]);
    // Thickness 5 lies outside 0..3, so the preview loads nothing yet still returns 0.
    effectSettings.thickness = 5;
    EXPECT_EQ(loadPreviewScene(), 0);
    EXPECT_EQ(sceneTable[0].slotImage, nullptr);
}

TEST_F(SceneSelectionTest, PreviewSceneWithoutHomeFails) {
    unsetenv("KTHOME");
    SelectionLog log;
    EXPECT_EQ(loadPreviewScene(), -1);
    EXPECT_EQ(sceneTable[0].slotImage, nullptr);
    // The preview's failure has its own log line, 1260.
    EXPECT_EQ(log.lines(), zask4Lines({1260}));
}

// state = state * 214013 + 2531011 (mod 2^32), value (state >> 16) & 0x7FFF.
// Seed 1000: 216544011 -> 3304; 538833314 -> 8221; 1759629789 -> 26849;
// 920050988 -> 14038. Seed 1: 2745024 -> 41, then 18467, 6334.
TEST(ZaskRandomTest, GeneratorSequences) {
    struct Case {
        uint32_t seed;
        std::vector<int32_t> values;
    };
    const Case cases[] = {
        {1000, {3304, 8221, 26849, 14038}}, {1, {41, 18467, 6334}}, {0, {38}},  // 2531011 >> 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        for (int round = 0; round < 2; ++round) {  // reseeding repeats the sequence
            srandZask(c.seed);
            std::vector<int32_t> values;
            // Both rounds draw fresh values after reseeding, so they must produce the same list.
            for (size_t i = 0; i < c.values.size(); ++i) values.push_back(randZask());
            EXPECT_EQ(values, c.values);
        }
    }
}

// The random variant's choice from four generator values (the unit executable
// is zask4, so this is the arithmetic alone): scene 1 + (r * 50) / 32767,
// mirror (r * 3) / 32767.
struct RandomChoice {
    // Each r is a randZask value in 0..32767, so r * 50 stays within int32, and integer division
    // truncates.
    int inScene, inMirror, outScene, outMirror;
};
RandomChoice randomChoice(int32_t r1, int32_t r2, int32_t r3, int32_t r4) {
    // Only r = 32767 reaches scene 51 or mirror 3. Every smaller r gives a scene from 1 to 50 and
    // a mirror from 0 to 2.
    return {1 + (r1 * 50) / 32767, (r2 * 3) / 32767, 1 + (r3 * 50) / 32767, (r4 * 3) / 32767};
}

TEST(ZaskRandomTest, RandomSceneArithmetic) {
    struct Case {
        int32_t r;
        int scene, mirror;
    };
    // 32767 * 50 / 32767 = 50 -> 51, a number no table names; 32766 * 50 / 32767
    // = 49.998 -> 50; 16384 * 50 / 32767 = 25.0008 -> 26; mirror 98298 / 32767 = 2.9999 -> 2.
    const Case cases[] = {{0, 1, 0}, {16384, 26, 1}, {32766, 50, 2}, {32767, 51, 3}};
    for (const Case& c : cases) {
        const RandomChoice choice = randomChoice(c.r, c.r, c.r, c.r);
        EXPECT_EQ(choice.inScene, c.scene) << c.r;
        EXPECT_EQ(choice.outScene, c.scene) << c.r;
        EXPECT_EQ(choice.inMirror, c.mirror) << c.r;
        EXPECT_EQ(choice.outMirror, c.mirror) << c.r;
    }
    // Seeded with 1000: 1 + 165200 / 32767 = 6, 24663 / 32767 = 0,
    // 1 + 1342450 / 32767 = 41, 42114 / 32767 = 1.
    srandZask(1000);
    // The draws come in the order in scene, in mirror, out scene, out mirror, matching
    // randomChoice's parameters. Seeded with 1000, they are 3304, 8221, 26849 and 14038.
    const int32_t r1 = randZask(), r2 = randZask(), r3 = randZask(), r4 = randZask();
    const RandomChoice seeded = randomChoice(r1, r2, r3, r4);
    EXPECT_EQ(seeded.inScene, 6);
    EXPECT_EQ(seeded.inMirror, 0);
    EXPECT_EQ(seeded.outScene, 41);
    EXPECT_EQ(seeded.outMirror, 1);
}

}  // namespace
