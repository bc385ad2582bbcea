// Scene reader: scene images built in the test, plus the shipped scenes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/scene.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// Appends v as four bytes, most significant first, so 132 becomes 00 00 00 84. The object bytes
// use this order, unlike the little-endian scene image that putLe32 writes.
void put32be(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// The smallest loadable object: three points and one triangle.
Bytes minimalObject() {
    // Builds the object in memory, chunk by chunk, so tests need no fixture file. The points
    // (0,0,0), (1,0,0) and (0,1,0) are stored as raw float bits, reordered to big-endian by
    // put32be.
    Bytes b{'F', 'O', 'R', 'M'};
    put32be(b, 132);
    b.insert(b.end(), {'C', 'O', 'B', 'J', 'P', 'N', 'T', 'S'});
    put32be(b, 36);
    put32be(b, 0);
    const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (float f : points) {
        uint32_t u;
        // memcpy takes the float's exact bit pattern without breaking aliasing rules.
        std::memcpy(&u, &f, 4);
        put32be(b, u);
    }
    b.insert(b.end(), {'P', 'O', 'L', '2'});
    put32be(b, 72);
    put32be(b, 36);
    // Both records are 36 bytes, the size written just before them. They start zeroed so only the
    // bytes set below differ.
    Bytes triangle(36, 0), end(36, 0);
    triangle[3] = 1;
    triangle[5] = 2;
    triangle[6] = triangle[7] = 0xFF;
    end[0] = end[1] = 0xFF;
    b.insert(b.end(), triangle.begin(), triangle.end());
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

// Gives the byte offset of a channel in the whole scene image. Slot k starts at k *
// sizeof(SceneSlot), and the channel array is taken to begin 260 bytes into the slot. For slot 1,
// channel 8 that is sizeof(SceneSlot) + 260 + 8 * sizeof(MotionChannel).
size_t channelOffset(int slot, int channel) { return slot * sizeof(SceneSlot) + 260 + channel * sizeof(MotionChannel); }

// Overwrites four existing bytes, least significant first, without growing the vector, so at + 4
// must lie inside the image. For example, 77 becomes 4D 00 00 00.
void putLe32(Bytes& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Starts from a zero-filled image of the full file size and copies each name to the start of its
// slot without a terminator; the zero fill ends the string. An empty name leaves the slot's first
// byte zero, which the reader takes as the end of the slot list.
Bytes sceneImage(const std::vector<std::string>& slotNames) {
    Bytes image(sceneFileSize, 0);
    for (size_t k = 0; k < slotNames.size(); ++k)
        std::memcpy(image.data() + k * sizeof(SceneSlot), slotNames[k].c_str(), slotNames[k].size());
    return image;
}

// An object counts as empty when every byte equals a value-initialized LetterObject.
bool isEmpty(const LetterObject& o) {
    static const LetterObject empty{};
    return std::memcmp(&o, &empty, sizeof o) == 0;
}

class SceneReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        // The process id separates concurrent runs, and the static serial separates successive
        // tests in one run, so no test sees another's files.
        dir_ = fs::temp_directory_path() / ("zask-scene-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir_);
        objectPath_ = write(minimalObject(), "letter.lwo.clw");
    }
    void TearDown() override {
        // Releasing before the directory goes also cleans up after tests that fail midway. Release
        // is repeatable, so tests that already released are unaffected.
        releaseScene(&scene_);
        fs::remove_all(dir_);
    }

    std::string write(const Bytes& bytes, const std::string& name) {
        const fs::path p = dir_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is read.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    // Each call overwrites scene.sce and passes on loadScene's code. The tests show 0 for success,
    // -1 for an unreadable scene file and -2 for an object that cannot be loaded.
    int load(const Bytes& image) { return loadScene(&scene_, write(image, "scene.sce").c_str(), objectPath_.c_str()); }

    fs::path dir_;
    std::string objectPath_;
    Scene scene_{};
};

TEST_F(SceneReaderTest, FirstByteZeroLoadsNoObject) {
    // A name in slot 1 does not count once slot 0 ends the list.
    ASSERT_EQ(load(sceneImage({"", "Buchstabe"})), 0);
    EXPECT_EQ(usedSlotCount(&scene_), 0);
    ASSERT_NE(scene_.slotImage, nullptr);
    ASSERT_NE(scene_.objects, nullptr);
    // No slot counts as used, yet the object array exists and every entry stays zeroed.
    for (int i = 0; i < maxUsedSlots; ++i) EXPECT_TRUE(isEmpty(scene_.objects[i])) << i;
}

TEST_F(SceneReaderTest, UsedSlotsGetIndependentObjectsAndTheImageAsRead) {
    Bytes image = sceneImage({"Echo", "Buchstabe"});
    // Going by the checks below, keyCount sits at the channel's offset and keys[1].value at offset
    // 4 + 36. The time follows 4 bytes later and the shape 4 after that, where the stored 5 reads
    // back as KeyShape::bezier.
    const size_t channel = channelOffset(1, 8);
    putLe32(image, channel, 77);  // outside the format: the evaluator clamps, not the reader
    float value = -2.5f, time = 16.666666f;
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putLe32(image, channel + 4 + 36, bits);
    std::memcpy(&bits, &time, 4);
    putLe32(image, channel + 4 + 36 + 4, bits);
    putLe32(image, channel + 4 + 36 + 8, 5);

    // The caller's path keeps its spelling: each slot loads from its own copy.
    const std::string upper = (dir_ / "LETTER.lwo.clw").string();
    // No file is written under the upper-case spelling, and the next check confirms loading leaves
    // the caller's string unchanged.
    ASSERT_EQ(loadScene(&scene_, write(image, "scene.sce").c_str(), upper.c_str()), 0);
    EXPECT_EQ(upper, (dir_ / "LETTER.lwo.clw").string());
    EXPECT_EQ(usedSlotCount(&scene_), 2);

    const LetterObject* objects = scene_.objects;
    ASSERT_NE(objects[0].points, nullptr);
    ASSERT_NE(objects[1].points, nullptr);
    // The two slots hold separate allocations with equal contents, so releasing one slot's data
    // cannot free the other's.
    EXPECT_NE(objects[0].points, objects[1].points);
    EXPECT_NE(objects[0].polygons, objects[1].polygons);
    EXPECT_NE(objects[0].textures, objects[1].textures);
    EXPECT_EQ(std::memcmp(objects[0].points, objects[1].points, 12 * sizeof(float)), 0);
    EXPECT_TRUE(isEmpty(objects[2]));

    const MotionChannel& c = scene_.slotImage[1].channels[8];
    // The out-of-range count 77 comes back unchanged, because the reader keeps the channel bytes
    // as read.
    EXPECT_EQ(c.keyCount, 77);
    EXPECT_EQ(c.keys[1].value, -2.5f);
    EXPECT_EQ(c.keys[1].time, 16.666666f);
    EXPECT_EQ(c.keys[1].shape, KeyShape::bezier);
    EXPECT_STREQ(scene_.slotImage[0].slotName, "Echo");
}

TEST_F(SceneReaderTest, MissingSceneFileEmptiesTheScene) {
    ASSERT_EQ(load(sceneImage({"Buchstabe"})), 0);
    scene_.sceneTime = 3.5f;
    // The failed load releases what the earlier load held, so both pointers end null, but
    // sceneTime stays 3.5.
    EXPECT_EQ(loadScene(&scene_, (dir_ / "missing.sce").c_str(), objectPath_.c_str()), -1);
    EXPECT_EQ(scene_.slotImage, nullptr);
    EXPECT_EQ(scene_.objects, nullptr);
    EXPECT_EQ(scene_.sceneTime, 3.5f);
}

TEST_F(SceneReaderTest, MissingOrOverlongObjectPathFailsAndEmptiesTheScene) {
    const std::string scenePath = write(sceneImage({"Buchstabe"}), "scene.sce");
    // The 1100-character name makes the object path overlong. Each case first reloads a valid
    // scene, so the failure is seen to empty a populated scene.
    const std::string overlong = dir_.string() + "/" + std::string(1100, 'a');
    for (const std::string& objectPath : {(dir_ / "missing.lwo.clw").string(), overlong}) {
        ASSERT_EQ(load(sceneImage({"Buchstabe"})), 0);
        EXPECT_EQ(loadScene(&scene_, scenePath.c_str(), objectPath.c_str()), -2);
        EXPECT_EQ(scene_.slotImage, nullptr);
        EXPECT_EQ(scene_.objects, nullptr);
    }
}

// Serves a valid object to the first reader of a FIFO and junk to every later
// one, so the object of slot 0 loads and that of slot 1 fails.
class FifoServer {
public:
    // If mkfifo fails, no thread starts and running() reports false, which the test asserts.
    // SIGPIPE is ignored so that writing to a reader that has already closed returns an error
    // instead of ending the process.
    explicit FifoServer(std::string path) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0600) != 0) return;
        previousPipeHandler_ = std::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this] { serve(); });
    }
    ~FifoServer() {
        // serve checks done_ on each pass and its open never blocks, so the join returns once the
        // loop sees the flag.
        done_ = true;
        if (thread_.joinable()) thread_.join();
        std::signal(SIGPIPE, previousPipeHandler_);
    }
    bool running() const { return thread_.joinable(); }

private:
    void serve() {
        const Bytes valid = minimalObject();
        const Bytes junk{'J', 'U', 'N', 'K', 0, 0, 0, 0};
        bool first = true;
        while (!done_) {
            // A non-blocking open succeeds only while a reader has the FIFO open.
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Clears O_NONBLOCK so the write blocks until the reader takes the data. F_SETFL
            // leaves the write-only access mode as it was.
            fcntl(fd, F_SETFL, 0);
            const Bytes& data = first ? valid : junk;
            // Junk appended after the first object lies past its form length.
            [[maybe_unused]] ssize_t written = ::write(fd, data.data(), data.size());
            close(fd);
            first = false;
        }
    }

    std::string path_;
    std::thread thread_;
    // This is atomic because the test thread sets it while the server thread reads it.
    std::atomic<bool> done_{false};
    void (*previousPipeHandler_)(int) = SIG_DFL;
};

TEST_F(SceneReaderTest, ObjectFailingForSlotOneReleasesSlotZero) {
    const std::string fifo = (dir_ / "served.lwo.clw").string();
    int result;
    {
        FifoServer server(fifo);
        ASSERT_TRUE(server.running());
        // The server lives only in this block, so its thread is joined and the SIGPIPE handler
        // restored before the checks.
        result = loadScene(&scene_, write(sceneImage({"Buchstabe", "Echo"}), "scene.sce").c_str(), fifo.c_str());
    }
    // Slot 0's object was loaded; the leak checker of the sanitizer build
    // sees it if the failure does not release it.
    EXPECT_EQ(result, -2);
    EXPECT_EQ(scene_.slotImage, nullptr);
    EXPECT_EQ(scene_.objects, nullptr);
}

TEST_F(SceneReaderTest, TruncatedFileLeavesTheRestZero) {
    Bytes full = sceneImage({"Buchstabe", "Echo", "Drei"});
    // Setting every channel count to 1 puts non-zero bytes beyond the names, so a zero tail after
    // a cut can be told apart from the original.
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < channelsPerSlot; ++c) putLe32(full, channelOffset(k, c), 1);
    struct Case {
        size_t length;
        int usedSlots;
    } cases[] = {{1, 1}, {260, 1}, {16496, 1}, {16497, 2}, {30000, 2}, {2 * 16496 + 1, 3}, {sceneFileSize, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(load(Bytes(full.begin(), full.begin() + static_cast<long>(c.length))), 0);
        EXPECT_EQ(usedSlotCount(&scene_), c.usedSlots);
        const auto* image = reinterpret_cast<const uint8_t*>(scene_.slotImage);
        // The bytes read match the file's prefix and every byte past the cut is zero, so a short
        // file is zero-filled rather than refused.
        EXPECT_EQ(std::memcmp(image, full.data(), c.length), 0);
        EXPECT_EQ(std::count(image + c.length, image + sceneFileSize, 0), static_cast<long>(sceneFileSize - c.length));
    }
}

TEST_F(SceneReaderTest, FiveUsedSlotsLoadFourObjects) {
    ASSERT_EQ(load(sceneImage({"a", "b", "c", "d", "e"})), 0);
    // Five names are set, but usedSlotCount stops at maxUsedSlots, while the fifth name still sits
    // in the image.
    EXPECT_EQ(usedSlotCount(&scene_), maxUsedSlots);
    for (int i = 0; i < maxUsedSlots; ++i) EXPECT_NE(scene_.objects[i].points, nullptr) << i;
    EXPECT_EQ(scene_.slotImage[4].slotName[0], 'e');
}

TEST_F(SceneReaderTest, ReleaseIsRepeatableAndKeepsTheSceneTime) {
    ASSERT_EQ(load(sceneImage({"Buchstabe"})), 0);
    scene_.sceneTime = 7.25f;
    // Release nulls both pointers but keeps sceneTime. Both a second release and a null scene are
    // accepted, and the count then reads 0.
    releaseScene(&scene_);
    EXPECT_EQ(scene_.slotImage, nullptr);
    EXPECT_EQ(scene_.objects, nullptr);
    EXPECT_EQ(scene_.sceneTime, 7.25f);
    EXPECT_EQ(usedSlotCount(&scene_), 0);
    releaseScene(&scene_);
    releaseScene(nullptr);
    EXPECT_EQ(usedSlotCount(nullptr), 0);
}

TEST(SceneTable, HoldsOneHundredScenes) {
    EXPECT_EQ(std::size(sceneTable), static_cast<size_t>(sceneTableSize));
    EXPECT_EQ(sceneTableSize, 100);
}

TEST(ShippedScenes, LoadWithTheirSlotCounts) {
    const std::string root = std::string(ZASK_SHARED_DIR) + "/conformance/kthome-a/programs/zask/";
    const std::string objectPath = root + "objects/buchstabe.lwo.clw";
    const std::set<int> twoSlots{12, 19, 27, 44, 45};
    for (int n = 1; n <= 50; ++n) {
        SCOPED_TRACE(n);
        char name[32];
        std::snprintf(name, sizeof name, "scenes/buchstabe_%03d.sce", n);
        Scene scene{};
        ASSERT_EQ(loadScene(&scene, (root + name).c_str(), objectPath.c_str()), 0);
        // Scene 38 uses three slots, the five listed scenes two, and the rest one. The last used
        // slot must be named Buchstabe in each scene.
        const int expected = n == 38 ? 3 : twoSlots.count(n) ? 2 : 1;
        EXPECT_EQ(usedSlotCount(&scene), expected);
        EXPECT_STREQ(scene.slotImage[expected - 1].slotName, "Buchstabe");
        for (int i = 0; i < expected; ++i) {
            ASSERT_NE(scene.objects[i].points, nullptr);
            EXPECT_EQ(scene.objects[i].points[16 * 3], -1.0f);
        }
        for (int i = 0; i < expected; ++i)
            for (int c = 0; c < channelsPerSlot; ++c) {
                const int keys = scene.slotImage[i].channels[c].keyCount;
                // Every channel of every used slot must hold between 1 and keysPerChannel keys.
                EXPECT_TRUE(keys >= 1 && keys <= keysPerChannel) << "slot " << i << " channel " << c;
            }
        releaseScene(&scene);
    }

    Scene empty{};
    // empty.sce must load one used slot in which each channel has exactly one key.
    ASSERT_EQ(loadScene(&empty, (root + "scenes/empty.sce").c_str(), objectPath.c_str()), 0);
    EXPECT_EQ(usedSlotCount(&empty), 1);
    for (int c = 0; c < channelsPerSlot; ++c) EXPECT_EQ(empty.slotImage[0].channels[c].keyCount, 1) << c;
    releaseScene(&empty);
}

}  // namespace
