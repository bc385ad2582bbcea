#include "animation/edge_antialiasing.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "animation/scene_evaluation.h"
#include "assets/scene.h"
#include "host/host_services.h"
#include "operator/engine_memory.h"
#include "operator/render_caches.h"
#include "raster/prepared_triangle.h"
#include "raster/render_context.h"
#include "raster/scanline_fill.h"
#include "raster/triangle_setup.h"

SceneDrawRecord sceneDrawRecords[2];

namespace {

// The window's samples all set to one pixel, four at a time.
void fillSamples(uint8_t* tile, uint32_t samples, const uint8_t* pixel) {
    int32_t word;
    std::memcpy(&word, pixel, 4);
    const __m128i four = _mm_set1_epi32(word);
    uint32_t s = 0;
    for (; s + 4 <= samples; s += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(tile + 4 * s), four);
    for (; s < samples; ++s) std::memcpy(tile + 4 * s, pixel, 4);
}

// Each of the four bytes summed over the window's samples, four samples at a
// time in 16-bit lanes (a lane takes half of the samples: 32 x 255 at 8 x 8).
void sumSamples(const uint8_t* tile, uint32_t samples, uint32_t sums[4]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;  // the bytes of samples 0 and 2 of each four, then of 1 and 3
    uint32_t s = 0;
    for (; s + 4 <= samples && s < 256; s += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + 4 * s));
        lanes = _mm_add_epi16(lanes, _mm_add_epi16(_mm_unpacklo_epi8(four, zero), _mm_unpackhi_epi8(four, zero)));
    }
    uint16_t lane[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), lanes);
    for (int k = 0; k < 4; ++k) sums[k] = uint32_t{lane[k]} + lane[k + 4];
    for (; s < samples; ++s)
        for (int k = 0; k < 4; ++k) sums[k] += tile[4 * s + k];
}

bool isEdgePixel(const uint8_t* coverage, int32_t stride, int32_t rows, int32_t i, int32_t j) {
    auto marked = [&](int32_t r, int32_t c) { return coverage[static_cast<size_t>(r) * stride + c] == 0xFF; };
    return marked(i, j) || (j + 1 < stride && marked(i, j + 1)) || (i + 1 < rows && marked(i + 1, j)) ||
           (j >= 1 && marked(i, j - 1)) || (i >= 1 && marked(i - 1, j));
}

// One slot as every window of a pass sees it. Nothing a window changes enters
// the slot's evaluation and projection (the window origin is subtracted only
// in the polygon setup), so they are computed once per pass, at the
// supersampled scale, with the face normals rotated once and the screen reach
// of every polygon measured once, and what the setup of each polygon computes
// the same in every window prepared once.
//
// The windows of the pass are binned: the frame region the pass covers is cut
// into square blocks of pixels, and each block lists, in drawing order, the
// polygons whose reach comes near one of its windows. A window visits only
// its block's list and tests each polygon as its setup would.

// The pixels the pass may visit, cut into blocks.
struct BinGrid {
    int32_t firstRow, firstColumn;
    int32_t blockSize;      // pixels a side
    int32_t rows, columns;  // blocks

    int32_t blockOf(int32_t i, int32_t j) const {
        return ((i - firstRow) / blockSize) * columns + (j - firstColumn) / blockSize;
    }
};

// The pass's memory is made with the render buffers (makeEdgePassMemory), so
// that a render never allocates. Its capacities: a slot with more polygons is
// drawn by the plain procedure (a full renderScene for every window), as is
// every slot when the memory was not made; both give the same bytes.
constexpr int slotPolygons = 4096;
// Blocks of 8 x 8 pixels, made larger where there would be more than
// maxBinBlocks of them (frames beyond 3840 x 2160) or the lists would hold
// more than maxBinEntries entries (a letter close to the camera, whose
// polygons reach across a large frame).
constexpr int32_t smallestBlock = 8;
constexpr int32_t maxBinBlocks = 1 << 17;
constexpr size_t maxBinEntries = size_t{1} << 20;
static_assert(slotPolygons <= maxBinEntries, "one block holds every polygon of a slot");

struct SupersampledSlot {
    double* worldPoints;         // pointBufferEntries triples
    float* projectedPoints;      // pointBufferEntries triples
    double* rotatedNormals;      // slotPolygons triples
    PolygonReach* reach;         // slotPolygons
    PreparedTriangle* prepared;  // slotPolygons
    BinGrid grid;
    int32_t* binStart;     // per block, into binPolygons; one more at the end (maxBinBlocks + 1)
    int32_t* binPolygons;  // polygon indices, drawing order within a block (maxBinEntries)
    double objectRotX, objectRotY, objectRotZ;
    double projShiftX, projShiftY;
};

}  // namespace

struct SupersampledScene {
    SupersampledSlot slots[maxUsedSlots];
};

namespace {

// The block's layout: the slots' records, then each slot's lists, each list
// starting on a 16-byte boundary.
constexpr size_t listAlignment = 16;
constexpr size_t aligned(size_t bytes) { return (bytes + listAlignment - 1) / listAlignment * listAlignment; }
constexpr size_t slotListBytes =
    aligned(size_t{pointBufferEntries} * 3 * sizeof(double)) + aligned(size_t{pointBufferEntries} * 3 * sizeof(float)) +
    aligned(size_t{slotPolygons} * 3 * sizeof(double)) + aligned(size_t{slotPolygons} * sizeof(PolygonReach)) +
    aligned(size_t{slotPolygons} * sizeof(PreparedTriangle)) + aligned((size_t{maxBinBlocks} + 1) * sizeof(int32_t)) +
    aligned(maxBinEntries * sizeof(int32_t));
constexpr size_t edgePassMemoryBytes = aligned(sizeof(SupersampledScene)) + maxUsedSlots * slotListBytes;

template <class T>
T* carve(uint8_t*& cursor, size_t count) {
    T* list = reinterpret_cast<T*>(cursor);
    cursor += aligned(count * sizeof(T));
    return list;
}

// The rows and columns of the pixels a pass may visit.
struct PassRegion {
    int32_t firstRow, lastRow, firstColumn, lastColumn;
};

int pointListLength(const double* points) {
    int n = 0;
    while (!(points[3 * n] == -1.0 && points[3 * n + 1] == -1.0 && points[3 * n + 2] == -1.0)) ++n;
    return n;
}

// The first and last index k of the windows, along one axis, whose window
// origin k * d + d / 2 the reach [low, high] can touch: the setup keeps a
// polygon when high - origin >= 0 (x: > -0.1) and low - origin <= d. One more
// on each side covers the rounding of the comparisons; clamped to [0, last].
bool reachableRange(double low, double high, double below, int32_t d, int32_t last, int32_t& first, int32_t& final) {
    double from = std::floor((low - 1.5 * d) / d) - 1.0;
    double to = std::floor((high + below - 0.5 * d) / d) + 1.0;
    from = std::max(from, 0.0);
    to = std::min(to, static_cast<double>(last));
    if (!(from <= to)) return false;
    first = static_cast<int32_t>(from);
    final = static_cast<int32_t>(to);
    return true;
}

// Lists, for every block of the slot's grid, the polygons that may reach its
// windows. A polygon with a -1 second or third index draws nothing and polls
// nothing, so it is left out; one whose reach is not known goes into every block.
void binPolygons(SupersampledSlot& slot, const LetterPolygon* polygons, const PassRegion& region, int32_t d) {
    const int count = polygonCount(polygons);
    BinGrid& grid = slot.grid;
    grid = {region.firstRow, region.firstColumn, smallestBlock, 0, 0};
    // Rounds: count the entries of each block (again with larger blocks while
    // there are too many blocks or entries), then place them.
    for (bool placing = false;;) {
        grid.rows = (region.lastRow - region.firstRow) / grid.blockSize + 1;
        grid.columns = (region.lastColumn - region.firstColumn) / grid.blockSize + 1;
        if (int64_t{grid.rows} * grid.columns > maxBinBlocks) {
            grid.blockSize *= 2;
            continue;
        }
        const int32_t blocks = grid.rows * grid.columns;
        const int32_t lastRow = grid.firstRow + grid.rows * grid.blockSize - 1;
        const int32_t lastColumn = grid.firstColumn + grid.columns * grid.blockSize - 1;
        // While placing, each block's start is its next free entry.
        if (!placing) std::fill(slot.binStart, slot.binStart + blocks + 1, 0);
        // Drawing order: the letter's face (textures 1 and 2) first, the rest after.
        for (int pass = 0; pass < 2; ++pass)
            for (int k = 0; k < count; ++k) {
                const LetterPolygon& p = polygons[k];
                const bool face = p.textureIndex == 1 || p.textureIndex == 2;
                if (face != (pass == 0) || p.pointIndex[2] == -1 || p.pointIndex[1] == -1) continue;
                const PolygonReach& r = slot.reach[k];
                int32_t i0 = grid.firstRow, i1 = lastRow, j0 = grid.firstColumn, j1 = lastColumn;
                if (r.known && !(reachableRange(r.minY, r.maxY, 0.0, d, lastRow, i0, i1) &&
                                 reachableRange(r.minX, r.maxX, 0.1, d, lastColumn, j0, j1)))
                    continue;
                i0 = std::max(i0, grid.firstRow);
                j0 = std::max(j0, grid.firstColumn);
                if (i0 > i1 || j0 > j1) continue;
                for (int32_t bi = (i0 - grid.firstRow) / grid.blockSize; bi <= (i1 - grid.firstRow) / grid.blockSize;
                     ++bi)
                    for (int32_t bj = (j0 - grid.firstColumn) / grid.blockSize;
                         bj <= (j1 - grid.firstColumn) / grid.blockSize; ++bj) {
                        const int32_t b = bi * grid.columns + bj;
                        if (placing)
                            slot.binPolygons[slot.binStart[b]++] = k;
                        else
                            ++slot.binStart[b + 1];
                    }
            }
        if (placing) {
            // Each block's start has moved to its end, the next block's start.
            for (int32_t b = blocks; b > 0; --b) slot.binStart[b] = slot.binStart[b - 1];
            slot.binStart[0] = 0;
            return;
        }
        for (int32_t b = 0; b < blocks; ++b) slot.binStart[b + 1] += slot.binStart[b];
        if (static_cast<size_t>(slot.binStart[blocks]) > maxBinEntries && blocks > 1) {
            grid.blockSize *= 2;
            continue;
        }
        placing = true;
    }
}

// Evaluates and projects every used slot of the record's scene into the
// pass's memory and bins its polygons; returns the number of slots, or -1
// when there is no memory or the scene does not fit it. Leaves the context
// as a render of the scene would.
int prepareSupersampledScene(const SceneDrawRecord& record, const PassRegion& region) {
    SupersampledScene* memory = renderCaches.supersampledScene;
    const Scene& scene = sceneTable[record.sceneIndex];
    const int slots = usedSlotCount(&scene);
    if (memory == nullptr) return -1;
    for (int i = 0; i < slots; ++i)
        if (polygonCount(scene.objects[i].polygons) > slotPolygons) return -1;
    RenderContext& rc = renderContext;
    UniformTexels uniform{};  // every slot draws from the first object's textures
    rc.mirrorX = record.drawMirrorX;
    rc.mirrorY = record.drawMirrorY;
    for (int i = 0; i < slots; ++i) {
        evaluateSlot(record.sceneIndex, i);
        projectPoints();
        SupersampledSlot& slot = memory->slots[i];
        // The evaluation writes at most pointBufferEntries triples, the end point included.
        const int entries = pointListLength(rc.worldPoints) + 1;
        std::copy(rc.worldPoints, rc.worldPoints + 3 * entries, slot.worldPoints);
        std::copy(rc.projectedPoints, rc.projectedPoints + 3 * entries, slot.projectedPoints);
        const LetterPolygon* polygons = scene.objects[i].polygons;
        rotatePolygonNormals(polygons, slot.rotatedNormals);
        measurePolygonReach(polygons, slot.reach);
        binPolygons(slot, polygons, region, rc.aaFactor);
        const int count = polygonCount(polygons);
        for (int k = 0; k < count; ++k)
            prepareTriangle(polygons[k], &scene.objects[0], slot.rotatedNormals + 3 * k, slot.prepared[k], &uniform);
        slot.objectRotX = rc.objectRotX;
        slot.objectRotY = rc.objectRotY;
        slot.objectRotZ = rc.objectRotZ;
        slot.projShiftX = rc.projShiftX;
        slot.projShiftY = rc.projShiftY;
    }
    return slots;
}

// What renderScene does for one window, from the prepared slots: the
// polygons of the window's block, in drawing order, each set up unless the
// setup would reject it in this window.
void renderSupersampledWindow(const SceneDrawRecord& record, int slots, int32_t i, int32_t j) {
    RenderContext& rc = renderContext;
    const Scene& scene = sceneTable[record.sceneIndex];
    // The host may stop a long pass; the setups poll too.
    if (rc.inPreview == 0) opChkAbort();
    for (int n = 0; n < slots; ++n) {
        const SupersampledSlot& slot = renderCaches.supersampledScene->slots[n];
        const int32_t block = slot.grid.blockOf(i, j);
        rc.worldPoints = slot.worldPoints;
        rc.projectedPoints = slot.projectedPoints;
        rc.objectRotX = slot.objectRotX;
        rc.objectRotY = slot.objectRotY;
        rc.objectRotZ = slot.objectRotZ;
        rc.projShiftX = slot.projShiftX;
        rc.projShiftY = slot.projShiftY;
        const LetterPolygon* polygons = scene.objects[n].polygons;
        for (int32_t k = slot.binStart[block]; k < slot.binStart[block + 1]; ++k) {
            const int32_t p = slot.binPolygons[k];
            if (polygonOutsideWindow(slot.reach[p])) continue;
            setupPreparedTriangle(polygons[p], &scene.objects[0], slot.rotatedNormals + 3 * p, slot.prepared[p]);
        }
    }
}

}  // namespace

bool makeEdgePassMemory() {
    void* block = allocateMemory(edgePassMemoryBytes);
    if (block == nullptr) return false;
    SupersampledScene* scene = new (block) SupersampledScene{};
    uint8_t* cursor = static_cast<uint8_t*>(block) + aligned(sizeof(SupersampledScene));
    for (SupersampledSlot& slot : scene->slots) {
        slot.worldPoints = carve<double>(cursor, size_t{pointBufferEntries} * 3);
        slot.projectedPoints = carve<float>(cursor, size_t{pointBufferEntries} * 3);
        slot.rotatedNormals = carve<double>(cursor, size_t{slotPolygons} * 3);
        slot.reach = carve<PolygonReach>(cursor, slotPolygons);
        slot.prepared = carve<PreparedTriangle>(cursor, slotPolygons);
        slot.binStart = carve<int32_t>(cursor, size_t{maxBinBlocks} + 1);
        slot.binPolygons = carve<int32_t>(cursor, maxBinEntries);
    }
    std::free(renderCaches.supersampledScene);
    renderCaches.supersampledScene = scene;
    return true;
}

void antialiasEdges(int recordIndex) {
    antialiasEdgesWithin(recordIndex, FillRegion{0, INT32_MAX - 1, 0, INT32_MAX - 1});
}

void antialiasEdgesWithin(int recordIndex, const FillRegion& marked) {
    RenderContext& rc = renderContext;
    const SceneDrawRecord& record = sceneDrawRecords[recordIndex];
    const int32_t d = rc.aaFactor;

    uint8_t* const frame = rc.colourBuffer;
    const int32_t stride = rc.bufferStride;
    const int32_t width = static_cast<int32_t>(rc.windowWidth);
    const int32_t height = static_cast<int32_t>(rc.windowHeight);
    const float savedScaleX = rc.projScaleX, savedScaleY = rc.projScaleY;
    const float savedCentreX = rc.screenCentreX, savedCentreY = rc.screenCentreY;

    rc.colourBuffer = rc.sampleTile;
    rc.projScaleX = static_cast<float>(static_cast<double>(width * d) * 0.8);
    rc.screenCentreX = static_cast<float>(static_cast<double>(width * d) * 0.5);
    rc.projScaleY = static_cast<float>(height * d);
    rc.screenCentreY = static_cast<float>(static_cast<double>(height * d) * 0.5);
    rc.coverageOff = 1;

    // Edge pixels are the marked ones and their neighbours.
    const uint32_t samples = static_cast<uint32_t>(d * d);
    const bool anyMarks = !fillRegionEmpty(marked);
    const int32_t firstRow = anyMarks ? std::max(marked.minRow - 1, 0) : 0;
    const int32_t lastRow = anyMarks ? std::min(marked.maxRow + 1, height - 1) : -1;
    const int32_t firstColumn = anyMarks ? std::max(marked.minColumn - 1, 0) : 0;
    const int32_t lastColumn = anyMarks ? std::min(marked.maxColumn + 1, stride - 1) : -1;
    double* const worldBuffer = rc.worldPoints;
    float* const projectedBuffer = rc.projectedPoints;
    const PassRegion region = {firstRow, std::max(lastRow, firstRow), firstColumn, std::max(lastColumn, firstColumn)};
    bool prepared = false;  // not until the first edge pixel
    int slots = -1;         // -1: every window drawn in full
    for (int32_t i = firstRow; i <= lastRow; ++i) {
        for (int32_t j = firstColumn; j <= lastColumn; ++j) {
            if (!isEdgePixel(rc.coverageBuffer, stride, height, i, j)) continue;
            rc.windowWidth = static_cast<float>(d);
            rc.windowHeight = static_cast<float>(d);
            rc.bufferStride = d;
            const uint8_t* background = rc.backgroundPixels + (static_cast<size_t>(i) * stride + j) * 4;
            fillSamples(rc.sampleTile, samples, background);
            rc.windowOriginX = j * d + d / 2;
            rc.windowOriginY = i * d + d / 2;
            std::memcpy(rc.lightVector, record.drawLight, sizeof rc.lightVector);
            if (!prepared) {
                slots = prepareSupersampledScene(record, region);
                prepared = true;
            }
            if (slots >= 0)
                renderSupersampledWindow(record, slots, i, j);
            else
                renderScene(record.sceneIndex, record.drawMirrorX, record.drawMirrorY);

            uint8_t* target = frame + (static_cast<size_t>(i) * stride + j) * 4;
            uint32_t sums[4];
            sumSamples(rc.sampleTile, samples, sums);
            for (int k = 0; k < 4; ++k) target[k] = static_cast<uint8_t>(sums[k] / samples);
        }
    }

    // The buffers hold the last slot's points, as after a render of the scene.
    rc.worldPoints = worldBuffer;
    rc.projectedPoints = projectedBuffer;
    rc.colourBuffer = frame;
    rc.bufferStride = stride;
    rc.windowWidth = static_cast<float>(width);
    rc.windowHeight = static_cast<float>(height);
    rc.projScaleX = savedScaleX;
    rc.projScaleY = savedScaleY;
    rc.screenCentreX = savedCentreX;
    rc.screenCentreY = savedCentreY;
    rc.coverageOff = 0;
    rc.windowOriginX = 0;
    rc.windowOriginY = 0;
}
