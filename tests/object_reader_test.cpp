// Object reader: files built byte by byte in the test, plus the shipped letter objects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/letter_object.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;
using Point = std::array<float, 3>;

// A file the reader must refuse, and the reason it must give.
struct Rejected {
    Bytes bytes;
    const char* reason;
};

// Appends v most significant byte first, so 0x01020304 becomes 01 02 03 04; every multi-byte field
// the test writes uses this big-endian order.
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// Copies the raw IEEE bits through memcpy rather than a pointer cast, so 1.0f gives 0x3F800000
// without breaking aliasing rules.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
// A float goes into the file as its four bit-pattern bytes in big-endian order.
void putFloat(Bytes& b, float f) { put32(b, bitsOf(f)); }
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Every chunk has a 12-byte header: the four-character id, a 32-bit length and a 32-bit record
// size, then the data. Taking the length separately lets a test declare a length that does not
// match the data it appends.
Bytes chunk(const char* id, int32_t length, int32_t recordSize, const Bytes& data) {
    Bytes b(id, id + 4);
    put32(b, static_cast<uint32_t>(length));
    put32(b, static_cast<uint32_t>(recordSize));
    append(b, data);
    return b;
}
// Usual form: the declared length is exactly the size of the data.
Bytes chunk(const char* id, int32_t recordSize, const Bytes& data) {
    return chunk(id, static_cast<int32_t>(data.size()), recordSize, data);
}

// Form length defaults to everything after the type field.
Bytes objectFile(const std::vector<Bytes>& chunks, int64_t formLength = -1) {
    Bytes body;
    for (const Bytes& c : chunks) append(body, c);
    Bytes b{'F', 'O', 'R', 'M'};
    put32(b, static_cast<uint32_t>(formLength < 0 ? static_cast<int64_t>(body.size()) : formLength));
    b.insert(b.end(), {'C', 'O', 'B', 'J'});
    append(b, body);
    return b;
}

// Each point takes 12 bytes: x, y and z as big-endian floats.
Bytes pointData(const std::vector<Point>& points) {
    Bytes b;
    for (const Point& p : points)
        for (float c : p) putFloat(b, c);
    return b;
}
Bytes pnts(const std::vector<Point>& points) { return chunk("PNTS", 0, pointData(points)); }

// One triangle as the test describes it: three point indices, where 0xFFFF stands for a missing
// point, a signed texture index, six uv floats and three surface bytes.
struct Tri {
    uint16_t a, b, c;
    int16_t texture;
    std::array<float, 6> uv;
    std::array<uint8_t, 3> surface;
};
// A first index of 0xFFFF ends the polygon list; the reader stores it as pointIndex[0] == -1,
// which polygonCount relies on.
const Tri terminator{0xFFFF, 0, 0, 0, {}, {}};

// Builds the 36-byte short layout: indices at 0 to 5, texture at 6, uv at 8 to 31, surface bytes
// at 32 to 34, and a filler byte at 35. The filler must not appear in the loaded polygon, because
// the long-form test compares polygons byte for byte.
Bytes shortRecord(const Tri& t) {
    Bytes b;
    put16(b, t.a);
    put16(b, t.b);
    put16(b, t.c);
    put16(b, static_cast<uint16_t>(t.texture));
    for (float f : t.uv) putFloat(b, f);
    b.insert(b.end(), t.surface.begin(), t.surface.end());
    b.push_back(0xEE);
    return b;
}
// Adds the terminator unless the caller asks for an unterminated chunk, which the "polygons
// without terminator" case needs.
Bytes pol2(std::vector<Tri> tris, bool terminated = true) {
    if (terminated) tris.push_back(terminator);
    Bytes data;
    for (const Tri& t : tris) append(data, shortRecord(t));
    return chunk("POL2", 36, data);
}

// Long records carry noise in the bits and bytes the reader must ignore.
Bytes longRecord(const Tri& t) {
    // The 0x5A fill is the noise in every byte the reader is not meant to use.
    Bytes b(480, 0x5A);
    auto set32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // The point indices sit in the low 16 bits of 32-bit words. The high halves 0x0007, 0x0003 and
    // 0xFFFF must be dropped, so c = 2 still loads as 2.
    set32(0, 0x00070000u | t.a);
    set32(4, 0x00030000u | t.b);
    set32(8, 0xFFFF0000u | t.c);
    set32(20, 0x12340000u | static_cast<uint16_t>(t.texture));
    // Surface bytes sit at odd offsets 101, 103 and 105, with 0xA0 noise in the even byte before
    // each one.
    for (int i = 0; i < 3; ++i) {
        b[100 + 2 * i] = 0xA0;
        b[101 + 2 * i] = t.surface[i];
    }
    for (int i = 0; i < 6; ++i) set32(132 + 4 * i, bitsOf(t.uv[i]));
    return b;
}
// Long records are always terminated, and the chunk's record size is 480.
Bytes pols(std::vector<Tri> tris) {
    tris.push_back(terminator);
    Bytes data;
    for (const Tri& t : tris) append(data, longRecord(t));
    return chunk("POLS", 480, data);
}

// Defaults describe a valid 2x2 mode-1 texture with a full 488-byte record; tests override single
// fields.
struct TextureSpec {
    int32_t width = 2, height = 2, pixelMode = 1;
    int32_t recordSize = 488;
    Bytes pixels;
};
Bytes timg(const TextureSpec& t) {
    Bytes record(488, 0);
    // Byte i of the record is (i*7+1) mod 256, so a test can recompute any untouched field from
    // its offset alone, as fileByte does below.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);
    auto set32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // Width at 4, height at 8 and pixel mode at 184 overwrite the pattern as big-endian words.
    set32(4, static_cast<uint32_t>(t.width));
    set32(8, static_cast<uint32_t>(t.height));
    set32(184, static_cast<uint32_t>(t.pixelMode));
    // Cutting the record to recordSize keeps the header and the data consistent: a negative size
    // writes no record bytes, and 489 adds one zero byte.
    record.resize(static_cast<size_t>(std::max(t.recordSize, 0)));
    Bytes data;
    // The chunk data is the pixel byte count, then the record, then the raw pixels.
    put32(data, static_cast<uint32_t>(t.pixels.size()));
    append(data, record);
    append(data, t.pixels);
    // The chunk length is not used for textures: give it a wrong one.
    return chunk("TIMG", 3, t.recordSize, data);
}

// The 16-byte frame header holds the set, the frame index and two signed values, followed by the
// frame's points; the declared length covers the header plus 12 bytes per point.
Bytes anim(int32_t set, int32_t frame, int32_t a, int32_t b, const std::vector<Point>& points) {
    Bytes data;
    put32(data, static_cast<uint32_t>(set));
    put32(data, static_cast<uint32_t>(frame));
    put32(data, static_cast<uint32_t>(a));
    put32(data, static_cast<uint32_t>(b));
    append(data, pointData(points));
    return chunk("ANIM", 0, data);
}

// With these points, (P2-P0) x (P1-P0) = (-20, 15, 0), whose length is 25, so the expected normal
// is (-0.8, 0.6, 0).
const std::vector<Point> slantedPoints{{1, 2, 3}, {4, 6, 3}, {1, 2, 8}};
const Tri plainTri{0, 1, 2, -1, {0, 0, 1, 0, 0, 1}, {0, 0, 0}};

// 144 bytes in all: the 12-byte header, PNTS 12+36 and POL2 12+2*36, giving a form length of 132.
Bytes minimalFile() { return objectFile({pnts(slantedPoints), pol2({plainTri})}); }

// Gives n distinct points so that any index below n is valid.
std::vector<Point> manyPoints(int n) {
    std::vector<Point> p;
    for (int i = 0; i < n; ++i) p.push_back({static_cast<float>(i), static_cast<float>(i % 7), 1.0f});
    return p;
}

// Compares every byte with a value-initialised object, so any leftover pointer or value left by a
// failed load shows up.
bool isEmpty(const LetterObject& o) {
    static const LetterObject empty{};
    return std::memcmp(&o, &empty, sizeof o) == 0;
}

class ObjectReaderTest : public ::testing::Test {
protected:
    // The pid plus a per-process counter give each test its own directory, so parallel runs and
    // earlier tests cannot leave files in it.
    void SetUp() override {
        static int serial = 0;
        // Digits only: the reader lower-cases the whole path.
        dir_ = fs::temp_directory_path() / ("zask-object-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir_);
        // The object lives on the heap and is reused across the loads within one test.
        object_ = std::make_unique<LetterObject>();
    }
    void TearDown() override {
        // objectScale is global and one test changes it, so it is restored here before the next
        // test runs.
        releaseLetterObject(object_.get());
        objectScale = 1.0;
        fs::remove_all(dir_);
    }

    std::string write(const Bytes& bytes, const std::string& name = "letter.lwo.clw") {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

    // The path is copied into a writable buffer because loadLetterObject takes char* and rewrites
    // the path in place.
    int loadPath(std::string path, LetterObject* into = nullptr) {
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        return loadLetterObject(buffer.data(), into ? into : object_.get());
    }
    int load(const Bytes& bytes) { return loadPath(write(bytes)); }

    // Gives the object live buffers first, so a later failing load shows whether it leaves them
    // alone or empties the object.
    void preload() { ASSERT_EQ(load(minimalFile()), 1); }

    // Only the first index ends the list; a -1 in the second or third slot is a missing point, not
    // the end.
    int polygonCount() const {
        int n = 0;
        while (object_->polygons[n].pointIndex[0] != -1) ++n;
        return n;
    }

    fs::path dir_;
    std::unique_ptr<LetterObject> object_;
};

TEST_F(ObjectReaderTest, MinimalFileLoadsPointsPolygonAndNormal) {
    const Bytes file = minimalFile();
    // 144 = 12 header + 48 PNTS + 84 POL2; the length check guards the byte builders.
    ASSERT_EQ(file.size(), 144u);
    ASSERT_EQ(load(file), 1);
    const LetterObject& o = *object_;
    // The reader appends an end point of three -1.0f after the three file points.
    const float expected[] = {1, 2, 3, 4, 6, 3, 1, 2, 8, -1, -1, -1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(o.points[i], expected[i]) << i;

    const LetterPolygon& p = o.polygons[0];
    EXPECT_EQ(p.pointIndex[0], 0);
    EXPECT_EQ(p.pointIndex[1], 1);
    EXPECT_EQ(p.pointIndex[2], 2);
    EXPECT_EQ(p.textureIndex, -1);
    // (P2 - P0) x (P1 - P0) = (0,0,5) x (3,4,0), normalised.
    EXPECT_EQ(p.normal[0], -0.8f);
    EXPECT_EQ(p.normal[1], 0.6f);
    EXPECT_EQ(p.normal[2], 0.0f);
    EXPECT_EQ(o.polygons[1].pointIndex[0], -1);

    // With no TIMG chunk the texture list still exists, and its first entry is the end marker.
    ASSERT_NE(o.textures, nullptr);
    EXPECT_EQ(o.textures[0].pixels, textureEndMarker);
    EXPECT_NE(o.vertexNormals, nullptr);
    for (float* frame : o.frameLists) EXPECT_EQ(frame, nullptr);
}

TEST_F(ObjectReaderTest, FormLengthMustExceedOneHundred) {
    // 100 is the largest refused length and 101 the smallest accepted; 132 is the true length. -1
    // becomes 0xFFFFFFFF when it is cast below.
    struct Case {
        int64_t formLength;
        int result;
    } cases[] = {{100, 0}, {101, 1}, {132, 1}, {-1, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formLength);
        preload();
        const float* before = object_->points;
        Bytes file = minimalFile();
        const uint32_t len = static_cast<uint32_t>(c.formLength);
        // Overwrites bytes 4 to 7, the big-endian form length, and leaves the chunks as they are.
        for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(len >> (24 - 8 * i));
        EXPECT_EQ(load(file), c.result);
        if (c.result == 0) {
            EXPECT_EQ(object_->points, before) << "a rejected header leaves the object alone";
        }
    }
}

TEST_F(ObjectReaderTest, RejectedHeaderLeavesObjectUnchanged) {
    const Bytes good = minimalFile();
    // Replaces the four bytes at offset 0 ("FORM") or 8 ("COBJ") to break one magic word.
    auto with = [&](size_t at, const char* text) {
        Bytes b = good;
        std::memcpy(b.data() + at, text, 4);
        return b;
    };
    const std::map<std::string, Rejected> cases{
        {"not FORM", {with(0, "FORX"), "not an object file"}},
        {"not COBJ", {with(8, "CLBJ"), "not an object file"}},
        {"eleven bytes", {Bytes(good.begin(), good.begin() + 11), "shorter than the file header"}},
        {"empty file", {Bytes{}, "shorter than the file header"}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        preload();
        // A shallow copy, so the memcmp below checks that every pointer and value is unchanged,
        // not just the contents.
        const LetterObject before = *object_;
        EXPECT_EQ(load(c.bytes), 0);
        EXPECT_STREQ(objectRejection, c.reason);
        EXPECT_EQ(std::memcmp(&before, object_.get(), sizeof before), 0);
    }
    preload();
    const float* before = object_->points;
    // The empty string reaches the reader as a lone terminating zero.
    EXPECT_EQ(loadPath(""), 0);
    EXPECT_STREQ(objectRejection, "no path");
    EXPECT_EQ(loadPath((dir_ / "missing.lwo.clw").string()), 0);
    EXPECT_STREQ(objectRejection, "cannot read the file");
    EXPECT_EQ(object_->points, before);
    preload();
    // preload asserts success, so the reason must be reset to the empty string.
    EXPECT_STREQ(objectRejection, "") << "a load that succeeds clears the last reason";
}

// Only the lower-case name exists on disk, and the caller's buffer must end up holding exactly
// that spelling.
TEST_F(ObjectReaderTest, PathIsLowerCasedInPlace) {
    write(minimalFile(), "letter.lwo.clw");
    std::string given = (dir_ / "LeTTer.LWO.clw").string();
    std::vector<char> buffer(given.begin(), given.end());
    buffer.push_back('\0');
    EXPECT_EQ(loadLetterObject(buffer.data(), object_.get()), 1);
    EXPECT_STREQ(buffer.data(), (dir_ / "letter.lwo.clw").c_str());
}

// On a case-sensitive file system only the upper-case name exists, yet the load succeeds; the
// buffer is still left lower-cased.
TEST_F(ObjectReaderTest, FallsBackToTheCallersSpellingOnCaseSensitiveFileSystems) {
    write(minimalFile(), "UPPER.LWO.CLW");
    std::string given = (dir_ / "UPPER.LWO.CLW").string();
    std::vector<char> buffer(given.begin(), given.end());
    buffer.push_back('\0');
    EXPECT_EQ(loadLetterObject(buffer.data(), object_.get()), 1);
    EXPECT_STREQ(buffer.data(), (dir_ / "upper.lwo.clw").c_str());
}

// Unlike a refused header, these files fail after loading has begun, and the object must come out
// fully empty rather than keep the preloaded data.
TEST_F(ObjectReaderTest, FileWithoutPointsOrPolygonsFailsEmpty) {
    const std::map<std::string, Rejected> cases{
        {"points only", {objectFile({pnts(slantedPoints), chunk("XTRA", 0, Bytes(100, 1))}), "no polygons"}},
        {"polygons and textures only",
         {objectFile({pol2({plainTri}), timg({2, 2, 1, 488, Bytes(16, 9)}), timg({1, 1, 1, 488, Bytes(4, 3)})}),
          "no points"}},
        {"unknown chunk only", {objectFile({chunk("XTRA", 0, Bytes(120, 1))}), "no points"}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        preload();
        EXPECT_EQ(load(c.bytes), 0);
        EXPECT_STREQ(objectRejection, c.reason);
        EXPECT_TRUE(isEmpty(*object_));
    }
}

// The 7-byte XTRA chunk checks that the skip uses the exact length with no alignment padding. The
// lower-case "junk" id with record size 36 checks that only the id picks a chunk's meaning.
TEST_F(ObjectReaderTest, UnknownChunksAreSkippedByTheirLength) {
    ASSERT_EQ(load(objectFile({chunk("XTRA", 0, Bytes(7, 0xFF)), pnts(slantedPoints), chunk("junk", 36, Bytes(13, 'P')),
                               pol2({plainTri})})),
              1);
    EXPECT_EQ(object_->points[3], 4.0f);
    EXPECT_EQ(polygonCount(), 1);
    EXPECT_EQ(object_->polygons[0].normal[0], -0.8f);
}

// The same triangles are written in both layouts. The third has c = 0xFFFF and texture 99, and the
// surface bytes include 200 and 255, to check that unsigned bytes are kept.
TEST_F(ObjectReaderTest, LongAndShortPolygonRecordsGiveTheSamePolygons) {
    const std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<Tri> tris{
        {0, 1, 2, 1, {0.25f, 0.5f, 1, 0, 0.125f, 1}, {7, 200, 3}},
        {3, 2, 1, -1, {0, 0, 0, 0, 0, 0}, {0, 0, 255}},
        {1, 3, 0xFFFF, 99, {1, 1, 1, 1, 1, 1}, {1, 2, 3}},
    };
    ASSERT_EQ(load(objectFile({pnts(points), pol2(tris)})), 1);
    // Four polygons: the three triangles plus the terminator.
    const std::vector<LetterPolygon> shortForm(object_->polygons, object_->polygons + 4);
    ASSERT_EQ(load(objectFile({pnts(points), pols(tris)})), 1);
    EXPECT_EQ(std::memcmp(shortForm.data(), object_->polygons, 4 * sizeof(LetterPolygon)), 0);

    const LetterPolygon& first = shortForm[0];
    EXPECT_EQ(first.textureIndex, 1);
    EXPECT_EQ(first.uv[0], 0.25f);
    EXPECT_EQ(first.uv[4], 0.125f);
    EXPECT_EQ(first.surfaceBytes[1], 200);
    EXPECT_EQ(shortForm[2].pointIndex[2], -1);
    EXPECT_EQ(shortForm[3].pointIndex[0], -1);
}

TEST_F(ObjectReaderTest, DegenerateTrianglesGetTheMinusOneNormal) {
    // The first triangle's points are collinear and the second repeats point 3; both give a zero
    // cross product, so there is no length to divide by.
    const std::vector<Point> points{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, -3, 2}};
    ASSERT_EQ(load(objectFile({pnts(points), pol2({{0, 1, 2, -1, {}, {}}, {3, 3, 0, -1, {}, {}}})})), 1);
    for (int i = 0; i < 2; ++i)
        for (float c : object_->polygons[i].normal) EXPECT_EQ(c, -1.0f) << i;
}

TEST_F(ObjectReaderTest, PolygonWithMissingPointKeepsAZeroNormal) {
    // Point 0xFFFF in the second or third slot loads as -1. The normal is skipped and stays 0, but
    // the polygon still counts, and the plain triangle after it still gets its normal.
    ASSERT_EQ(load(objectFile(
                  {pnts(slantedPoints), pol2({{0, 1, 0xFFFF, -1, {}, {}}, {0, 0xFFFF, 2, -1, {}, {}}, plainTri})})),
              1);
    EXPECT_EQ(polygonCount(), 3);
    for (int i = 0; i < 2; ++i)
        for (float c : object_->polygons[i].normal) EXPECT_EQ(c, 0.0f) << i;
    EXPECT_EQ(object_->polygons[2].normal[1], 0.6f);
}

TEST_F(ObjectReaderTest, ScaleIsAppliedInDoubleToPointsAndFrames) {
    // 5.55f / 3 rounds differently when the product is formed in single precision.
    const float x = floatOf(0x40B1999Au);
    // Applies to the points and the frame lists; TearDown puts it back to 1.0.
    objectScale = 1.0 / 3.0;
    ASSERT_EQ(
        load(objectFile({pnts({{x, 3, -6}, {0, 0, 0}, {1, 1, 1}}), pol2({plainTri}), anim(0, 4, 0, 0, {{x, 0, 0}})})),
        1);
    EXPECT_EQ(bitsOf(object_->points[0]), 0x3FECCCCDu);
    // 3 / 3 and -6 / 3 are exact in both precisions, so only the x value tells the two ways of
    // rounding apart.
    EXPECT_EQ(object_->points[1], 1.0f);
    EXPECT_EQ(object_->points[2], -2.0f);
    EXPECT_EQ(bitsOf(object_->frameLists[4][0]), 0x3FECCCCDu);
    // Scaling the end point would give -1/3 and lose the end of the list.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(object_->points[9 + i], -1.0f) << "end point is not scaled";
}

TEST_F(ObjectReaderTest, ConvertPointListStopsAtTheMachineOrderEndPoint) {
    float list[9];
    const uint32_t two = 0x00000040u;  // 2.0f with its bytes reversed on a little-endian machine
    // The three 2.0f values before and after the end point are byte-swapped; the end point in
    // between is written as native -1.0f.
    for (int i = 0; i < 3; ++i) std::memcpy(&list[i], &two, 4);
    for (int i = 3; i < 6; ++i) list[i] = -1.0f;
    for (int i = 6; i < 9; ++i) std::memcpy(&list[i], &two, 4);
    convertPointList(list);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i], 2.0f);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(list[i], -1.0f);
    for (int i = 6; i < 9; ++i) EXPECT_EQ(bitsOf(list[i]), two) << "nothing after the end point is touched";
}

// Each row gives width, height, file mode, pixel byte count P, and the expected mode and height.
// In rows one and two modes 3 and 2 drop to 0 when P = 4*2*2 = 16, in row three mode 3 stays with
// P = 32, and mode 1 stays with P = 16. Height 0 loads as the width.
TEST_F(ObjectReaderTest, TextureSizeAndPixelModeRules) {
    struct Case {
        int32_t width, height, pixelMode;
        size_t pixelBytes;
        int32_t expectedMode, expectedHeight;
    } cases[] = {
        {4, 2, 3, 4 * 2 * 2, 0, 2},
        {4, 2, 2, 4 * 2 * 2, 0, 2},
        {4, 2, 3, 4 * 2 * 4, 3, 2},
        {4, 2, 1, 4 * 2 * 2, 1, 2},
        {4, 0, 0, 4 * 4 * 4, 0, 4},
        // The mode test runs before height 0 becomes the width.
        {4, 0, 3, 4 * 4 * 2, 3, 4},
        {4, 2, 3, 0, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << c.pixelMode << " P "
                                        << c.pixelBytes);
        // A pattern of i*13 makes a wrong offset or byte order in the pixel copy show up in the
        // memcmp.
        Bytes pixels(c.pixelBytes);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
        ASSERT_EQ(load(objectFile(
                      {timg({c.width, c.height, c.pixelMode, 488, pixels}), pnts(slantedPoints), pol2({plainTri})})),
                  1);
        const TextureRecord& t = object_->textures[0];
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.expectedHeight);
        EXPECT_EQ(t.pixelMode, c.expectedMode);
        if (c.pixelBytes == 0) {
            EXPECT_EQ(t.pixels, nullptr);
        } else {
            ASSERT_NE(t.pixels, nullptr);
            EXPECT_EQ(std::memcmp(t.pixels, pixels.data(), pixels.size()), 0);
            // The pixel pointer points into a buffer the object tracks in filePixels, and
            // filePixelBytes keeps P.
            EXPECT_EQ(object_->filePixels[0], t.pixels);
            EXPECT_EQ(object_->filePixelBytes[0], c.pixelBytes);
        }
        EXPECT_EQ(object_->textures[1].pixels, textureEndMarker);
    }
}

TEST_F(ObjectReaderTest, TextureRecordFieldsAreConvertedOrCopied) {
    ASSERT_EQ(load(objectFile({pnts(slantedPoints), timg({3, 5, 1, 488, Bytes(60, 1)}), timg({8, 8, 2, 200, {}}),
                               pol2({plainTri})})),
              1);
    // Mirrors the fill pattern in timg, so each expectation names the file offset the field came
    // from.
    auto fileByte = [](size_t i) { return static_cast<uint8_t>(i * 7 + 1); };
    auto fileWord = [&](size_t at) {
        return uint32_t{fileByte(at)} << 24 | uint32_t{fileByte(at + 1)} << 16 | uint32_t{fileByte(at + 2)} << 8 |
               fileByte(at + 3);
    };
    const TextureRecord& t = object_->textures[0];
    // The 32-bit fields at 108, 112 and 188 and the 16-bit field at 180 load as big-endian values.
    EXPECT_EQ(t.word108, fileWord(108));
    EXPECT_EQ(t.word112, fileWord(112));
    EXPECT_EQ(t.word188, fileWord(188));
    EXPECT_EQ(t.half180, fileByte(180) << 8 | fileByte(181));
    // word176 reads as zero even though its file bytes hold the non-zero pattern.
    EXPECT_EQ(t.word176, 0u);
    // Byte arrays are copied raw from their offsets: bytes116[5] is offset 121, and bytes192[295]
    // is offset 487, the last byte of a full record.
    EXPECT_EQ(t.bytes12[0], fileByte(12));
    EXPECT_EQ(t.bytes116[5], fileByte(121));
    EXPECT_EQ(t.bytes192[295], fileByte(487));

    // A 200-byte record still reaches width, height and the mode at 184; bytes192 gets only
    // offsets 192 to 199.
    const TextureRecord& partial = object_->textures[1];
    EXPECT_EQ(partial.width, 8);
    EXPECT_EQ(partial.pixelMode, 2);
    EXPECT_EQ(partial.pixels, nullptr);
    EXPECT_EQ(partial.bytes192[7], fileByte(199));
    EXPECT_EQ(partial.bytes192[8], 0) << "bytes past the record size stay zero";
    EXPECT_EQ(object_->textures[2].pixels, textureEndMarker);
}

TEST_F(ObjectReaderTest, NormalsAreCopiedWithoutConversion) {
    // The normals file shorter than the points is accepted: two normals for three points.
    const Bytes normals = pointData({{0.5f, -2, 3}, {1, 0, 0}});
    ASSERT_EQ(load(objectFile({pnts(slantedPoints), chunk("NMLS", 0, normals), pol2({plainTri})})), 1);
    // The raw big-endian bytes compare equal, so the normals keep file byte order and are not
    // swapped.
    EXPECT_EQ(std::memcmp(object_->vertexNormals, normals.data(), normals.size()), 0);
}

TEST_F(ObjectReaderTest, FramesAreStoredByIndexAndARepeatReplacesTheFirst) {
    // Frame 5 appears twice; the second copy, with two points and values 31 and -32, is the one
    // kept.
    ASSERT_EQ(load(objectFile({pnts(slantedPoints), anim(0, 5, 11, 12, {{1, 2, 3}}), anim(0, 599, 21, 22, {}),
                               anim(0, 5, 31, -32, {{7, 8, 9}, {4, 5, 6}}), pol2({plainTri})})),
              1);
    const float* five = object_->frameLists[5];
    const float expected[] = {7, 8, 9, 4, 5, 6, -1, -1, -1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(five[i], expected[i]) << i;
    // A frame with no points still gets its end point.
    const float* last = object_->frameLists[599];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(last[i], -1.0f);
    // The two header values come from the last ANIM chunk read, and the negative one keeps its
    // sign.
    EXPECT_EQ(object_->frameValueA, 31);
    EXPECT_EQ(object_->frameValueB, -32);
    EXPECT_EQ(object_->frameLists[0], nullptr);
}

TEST_F(ObjectReaderTest, ReleaseFreesFileBuffersOnlyAndTwiceIsHarmless) {
    ASSERT_EQ(load(objectFile({pnts(slantedPoints), timg({1, 1, 0, 488, Bytes(4, 1)}),
                               timg({1, 1, 0, 488, Bytes(4, 2)}), anim(0, 1, 0, 0, {{1, 1, 1}}), pol2({plainTri})})),
              1);
    // The renderer re-points records at its own buffers; those must survive.
    uint8_t own[4] = {9, 9, 9, 9};
    // own is stack memory, so freeing through a record's pixel pointer would corrupt it; release
    // must free only the buffers the object tracks itself. Index 5 lies past the end marker at
    // index 2.
    object_->textures[0].pixels = own;
    object_->textures[5].pixels = own;
    releaseLetterObject(object_.get());
    EXPECT_TRUE(isEmpty(*object_));
    EXPECT_EQ(own[0], 9);
    // A second release on the emptied object and a release of null must both return without
    // effect.
    releaseLetterObject(object_.get());
    EXPECT_TRUE(isEmpty(*object_));
    releaseLetterObject(nullptr);
}

TEST_F(ObjectReaderTest, ComputePolygonNormalsIgnoresNullArguments) {
    // Polygon 0 has indices 0, 0, 0 and polygon 1 ends the list; the normals stay zero because
    // neither call has both arguments.
    LetterPolygon polygons[2] = {};
    polygons[1].pointIndex[0] = -1;
    const float points[] = {0, 0, 0, -1, -1, -1};
    computePolygonNormals(nullptr, points);
    computePolygonNormals(polygons, nullptr);
    for (float c : polygons[0].normal) EXPECT_EQ(c, 0.0f);
}

TEST_F(ObjectReaderTest, LimitsAreAccepted) {
    // 99 textures, each with a 16-byte record, is the most that is accepted; 100 fails below.
    std::vector<Bytes> ninetyNine{pnts(slantedPoints), pol2({plainTri})};
    for (int i = 0; i < 99; ++i) ninetyNine.push_back(timg({1, 1, 0, 16, {}}));
    Bytes shortPol2 = pol2({plainTri});
    // Each entry sits on the accepted side of a limit refused in MalformedFilesFailCleanly: 1999
    // points against 2000, texture 99 against 100, frames 0 and 599 against -1 and 600, and
    // normals of equal length against longer ones. Texture index 99 and -300 pass even with no
    // texture chunk.
    const std::map<std::string, Bytes> cases{
        {"1999 points", objectFile({pnts(manyPoints(1999)), pol2({{1998, 0, 1, -1, {}, {}}})})},
        {"texture index 99", objectFile({pnts(slantedPoints), pol2({{0, 1, 2, 99, {}, {}}})})},
        {"negative texture index", objectFile({pnts(slantedPoints), pol2({{0, 1, 2, -300, {}, {}}})})},
        {"99 textures", objectFile(ninetyNine)},
        {"frames 0 and 599",
         objectFile({pnts(slantedPoints), pol2({plainTri}), anim(0, 0, 0, 0, {}), anim(0, 599, 0, 0, {})})},
        {"polygons before points", objectFile({pol2({{0, 1, 2, -1, {}, {}}}), pnts(slantedPoints)})},
        {"normals as long as points",
         objectFile({pnts(slantedPoints), chunk("NMLS", 0, Bytes(36, 1)), pol2({plainTri})})},
        {"form length ends inside the last chunk", objectFile({pnts(slantedPoints), pol2({plainTri})}, 101)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(load(bytes), 1);
    }
}

TEST_F(ObjectReaderTest, MalformedFilesFailCleanly) {
    const Bytes points = pnts(slantedPoints);
    const Bytes polygons = pol2({plainTri});
    // Keeps short files past the header's form length check.
    const Bytes padding = chunk("XTRA", 0, Bytes(60, 0));
    auto withChunk = [&](const Bytes& extra) { return objectFile({points, extra, polygons}); };
    std::vector<Bytes> hundredTextures{points, polygons};
    for (int i = 0; i < 100; ++i) hundredTextures.push_back(timg({1, 1, 0, 16, {}}));
    Bytes pixelsShort = timg({4, 4, 0, 488, Bytes(64, 1)});
    pixelsShort.resize(pixelsShort.size() - 1);
    const Bytes minimal = minimalFile();
    // Truncated files keep form length 132: offset 20 is inside the PNTS header, 40 inside the
    // points, 100 inside the polygon data, and 143 one byte before the end.
    auto truncated = [&](size_t size) { return Bytes(minimal.begin(), minimal.begin() + static_cast<long>(size)); };
    // Keeps two valid 36-byte records but declares another record size, so only the size can cause
    // the refusal.
    auto pol2Sized = [&](int32_t recordSize) {
        Bytes data = shortRecord(plainTri);
        append(data, shortRecord(terminator));
        return objectFile({points, chunk("POL2", recordSize, data)});
    };
    // Each long record is cut or padded to recordSize, so 100 truncates the fields and 481 adds a
    // zero byte.
    auto polsSized = [&](int32_t recordSize) {
        Bytes data = longRecord(plainTri);
        data.resize(static_cast<size_t>(recordSize), 0);
        Bytes end = longRecord(terminator);
        end.resize(static_cast<size_t>(recordSize), 0);
        append(data, end);
        return objectFile({points, chunk("POLS", recordSize, data)});
    };

    // Every case must leave the object empty after preload; only the refusals of the file header
    // keep the earlier data.
    const std::map<std::string, Rejected> cases{
        {"ends in a chunk header", {truncated(20), "chunk header past the data"}},
        {"ends in the points", {truncated(40), "point chunk past the data"}},
        {"ends in the polygons", {truncated(100), "polygon chunk past the data"}},
        {"ends one byte early", {truncated(143), "polygon chunk past the data"}},
        {"form length past the data", {objectFile({points, polygons}, 200), "chunk header past the data"}},
        {"2000 points", {objectFile({pnts(manyPoints(2000)), pol2({plainTri})}), "too many points"}},
        {"second PNTS", {withChunk(points), "second point chunk"}},
        {"NMLS before PNTS",
         {objectFile({chunk("NMLS", 0, Bytes(12, 0)), points, polygons}), "normals before the points"}},
        {"NMLS longer than PNTS", {withChunk(chunk("NMLS", 0, Bytes(48, 0))), "normals longer than the points"}},
        {"point index past the points",
         {objectFile({points, pol2({{0, 1, 3, -1, {}, {}}})}), "point index past the points"}},
        {"first point index past the points",
         {objectFile({points, pol2({{3, 1, 2, -1, {}, {}}})}), "point index past the points"}},
        {"point index -2", {objectFile({points, pol2({{0, 0xFFFE, 2, -1, {}, {}}})}), "point index past the points"}},
        {"point index 0x8000",
         {objectFile({points, pol2({{0, 0x8000, 2, -1, {}, {}}})}), "point index past the points"}},
        {"texture index 100", {objectFile({points, pol2({{0, 1, 2, 100, {}, {}}})}), "texture index out of range"}},
        {"bad polygon after a good one",
         {objectFile({points, pol2({plainTri, {0, 9, 2, -1, {}, {}}})}), "point index past the points"}},
        {"polygons without terminator",
         {objectFile({padding, points, pol2({plainTri}, false)}), "polygons without terminator"}},
        {"empty polygon chunk", {objectFile({padding, points, chunk("POL2", 36, {})}), "empty polygon chunk"}},
        {"second polygon chunk", {objectFile({points, polygons, pols({plainTri})}), "second polygon chunk"}},
        {"POL2 record size 0", {pol2Sized(0), "bad polygon record size"}},
        {"POL2 record size 34", {pol2Sized(34), "bad polygon record size"}},
        {"POL2 record size 37", {pol2Sized(37), "bad polygon record size"}},
        {"POL2 record size negative", {pol2Sized(-36), "bad polygon record size"}},
        {"POLS record size 481", {polsSized(481), "bad polygon record size"}},
        {"POLS record size 100", {polsSized(100), "bad polygon record size"}},
        {"polygon chunk not whole records",
         {objectFile({points, chunk("POL2", 80, 36,
                                    [] {
                                        // Two 36-byte records plus eight 0xFF bytes give 80, which
                                        // is not a multiple of 36.
                                        Bytes d = shortRecord(plainTri);
                                        append(d, shortRecord(terminator));
                                        d.resize(80, 0xFF);
                                        return d;
                                    }())}),
          "polygon chunk not whole records"}},
        {"ANIM set 1", {withChunk(anim(1, 0, 0, 0, {})), "frame set not 0"}},
        {"ANIM frame 600", {withChunk(anim(0, 600, 0, 0, {})), "frame index out of range"}},
        {"ANIM frame -1", {withChunk(anim(0, -1, 0, 0, {})), "frame index out of range"}},
        {"ANIM shorter than its header",
         {withChunk(chunk("ANIM", 0, Bytes(12, 0))), "frame chunk shorter than its header"}},
        {"ANIM points past the data",
         {objectFile({points, polygons, chunk("ANIM", 64, 0, Bytes(20, 0))}), "frame chunk past the data"}},
        {"100 textures", {objectFile(hundredTextures), "too many textures"}},
        {"TIMG record size 489", {withChunk(timg({1, 1, 0, 489, {}})), "bad texture record size"}},
        {"TIMG record size negative", {withChunk(timg({1, 1, 0, -4, {}})), "bad texture record size"}},
        {"TIMG pixels past the data", {objectFile({points, polygons, pixelsShort}), "texture pixels past the data"}},
        {"chunk length past the data",
         {objectFile({points, polygons, chunk("XTRA", 4000, 0, Bytes(8, 0))}), "chunk past the data"}},
        {"negative chunk length", {objectFile({points, chunk("XTRA", -12, 0, {}), polygons}), "negative chunk length"}},
        {"negative PNTS length",
         {objectFile({padding, chunk("PNTS", -12, 0, {}), polygons}), "negative point chunk length"}},
        {"PNTS past the data",
         {objectFile({chunk("PNTS", 1200, 0, Bytes(36, 0)), polygons}), "point chunk past the data"}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        preload();
        EXPECT_EQ(load(c.bytes), 0);
        EXPECT_STREQ(objectRejection, c.reason);
        EXPECT_TRUE(isEmpty(*object_));
    }
}

// One shipped file and the full z thickness its slab is expected to have.
struct ShippedObject {
    const char* file;
    float thickness;
};

class ShippedObjectTest : public ::testing::TestWithParam<ShippedObject> {};

TEST_P(ShippedObjectTest, LoadsTheLetterSlab) {
    // ZASK_SHARED_DIR is set at build time; the buffer is writable because the reader lower-cases
    // the path.
    std::string path = std::string(ZASK_SHARED_DIR) + "/conformance/kthome-a/programs/zask/objects/" + GetParam().file;
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    LetterObject object{};
    ASSERT_EQ(loadLetterObject(buffer.data(), &object), 1);

    // Counts points up to the three -1.0f end point.
    int points = 0;
    while (!(object.points[3 * points] == -1.0f && object.points[3 * points + 1] == -1.0f &&
             object.points[3 * points + 2] == -1.0f))
        ++points;
    EXPECT_EQ(points, 16);
    // Both limits start at 0; this finds the extremes only because the slab spans z = 0 on both
    // sides.
    float minZ = 0, maxZ = 0;
    for (int i = 0; i < points; ++i) {
        minZ = std::min(minZ, object.points[3 * i + 2]);
        maxZ = std::max(maxZ, object.points[3 * i + 2]);
    }
    EXPECT_FLOAT_EQ(minZ, -GetParam().thickness / 2);
    EXPECT_FLOAT_EQ(maxZ, GetParam().thickness / 2);

    std::map<int, int> byTexture;
    int polygons = 0;
    for (const LetterPolygon* p = object.polygons; p->pointIndex[0] != -1; ++p, ++polygons) {
        ++byTexture[p->textureIndex];
        // The box is centred on the origin: an outward normal points away from it.
        double centroid[3] = {};
        // Averages in double so the sign test is not thrown off by float rounding.
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) centroid[c] += object.points[3 * p->pointIndex[k] + c] / 3.0;
        const double dot = centroid[0] * p->normal[0] + centroid[1] * p->normal[1] + centroid[2] * p->normal[2];
        EXPECT_GT(dot, 0.0) << "polygon " << polygons;
        const double length = std::sqrt(double{p->normal[0]} * p->normal[0] + double{p->normal[1]} * p->normal[1] +
                                        double{p->normal[2]} * p->normal[2]);
        EXPECT_NEAR(length, 1.0, 1e-6);
    }
    EXPECT_EQ(polygons, 19);
    // Texture -1 is used once, 1 eight times, and 0 and 2 to 5 twice each, matching the 19
    // polygons counted above.
    EXPECT_EQ(byTexture, (std::map<int, int>{{-1, 1}, {0, 2}, {1, 8}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}));
    EXPECT_EQ(object.textures[0].pixels, textureEndMarker);
    // Released by hand because this object does not belong to the fixture that releases in
    // TearDown.
    releaseLetterObject(&object);
}

// The same 16-point, 19-polygon slab in three thicknesses, so only the z extent differs between
// runs.
INSTANTIATE_TEST_SUITE_P(Thicknesses, ShippedObjectTest,
                         ::testing::Values(ShippedObject{"buchstabethin.lwo.clw", 0.3f},
                                           ShippedObject{"buchstabe.lwo.clw", 0.8f},
                                           ShippedObject{"buchstabethick.lwo.clw", 1.6f}));

}  // namespace
