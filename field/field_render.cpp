/*
 * Renders one interlaced video field of animated title letters: renderField fetches the field as a
 * double-height frame, sets projection geometry and lighting, reloads scenes and the letter list
 * when the page changes, draws each letter and hands the field back. scenesLoaded and currentPage
 * persist between calls so an unchanged page skips loading. For each letter, drawLetters renders
 * into the shared colour buffer, records the touched span of the coverage buffer, fills the lazily
 * converted background around it and then copies the letter into that background, so later letters
 * and the edge pass see earlier ones.
 */
#include "field/field_render.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "animation/edge_antialiasing.h"
#include "animation/scene_evaluation.h"
#include "assets/scene.h"
#include "field/field_conversion.h"
#include "field/letter_layout.h"
#include "field/letter_placement.h"
#include "field/scene_selection.h"
#include "field/timeline.h"
#include "operator/effect_settings.h"
#include "operator/log_failure.h"
#include "operator/render_caches.h"
#include "raster/render_context.h"
#include "variants/variant.h"

// Set to 1 only by a successful loadPage; with currentPage it lets renderField skip reloading
// while the page stays the same.
int32_t scenesLoaded;
uint32_t currentPage;
// x and y persist from the previous field when the settings give a position outside the table; z
// is always -5.
double fieldLight[3];
// 32 * 32 * 4 bytes, the size setBlankTextures declares for each blank slot.
uint8_t blankTexture[4096];

const double lightPositions[9][2] = {
    {0.0, 0.0},  {0.0, -2.88}, {3.6, -2.88}, {3.6, 0.0},    {3.6, 2.88},
    {0.0, 2.88}, {-3.6, 2.88}, {-3.6, 0.0},  {-3.6, -2.88},
};

// Reads the word like a host pixel, bits 8 .. 15 as Cr, 16 .. 23 as Cb and 24 .. 31 as Y, then
// scales each 0 .. 255 result to 0 .. 100: 255 gives 100.0, 128 about 50.2.
void setLightLevelsFromColour(int32_t lightColour) {
    const uint32_t word = static_cast<uint32_t>(lightColour);
    const uint8_t hostPixel[4] = {0, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                                  static_cast<uint8_t>(word >> 24)};
    uint8_t blue, green, red;
    hostPixelToColour(hostPixel, &blue, &green, &red);
    renderContext.lightLevels[0] = blue * 100.0 / 255.0;
    renderContext.lightLevels[1] = green * 100.0 / 255.0;
    renderContext.lightLevels[2] = red * 100.0 / 255.0;
}

namespace {

// The W x H2 bytes of 0 of a full clear, written where they can differ.
void clearCoverage(size_t framePixels) {
    ByteRange& dirty = renderCaches.coverageDirty;
    // Only bytes below framePixels are cleared. A dirty range running past the frame keeps its
    // tail: dirty {100, 5000} with 4000 frame pixels zeroes bytes 100 .. 3999 and leaves {4000,
    // 5000}.
    const size_t end = std::min(dirty.end, framePixels);
    if (dirty.begin < end) std::memset(renderContext.coverageBuffer + dirty.begin, 0, end - dirty.begin);
    if (dirty.end > framePixels)
        dirty.begin = std::max(dirty.begin, framePixels);
    else
        dirty = ByteRange{0, 0};
}

void noteCoverageWrites(int32_t width) {
    const FillRegion& fillRegion = renderCaches.fillRegion;
    if (fillRegionEmpty(fillRegion)) return;
    // The linear span from the region's first to last pixel, including columns outside it on rows
    // in between: width 720, rows 10 .. 12 and columns 5 .. 9 give {7205, 8650}.
    const size_t begin = static_cast<size_t>(fillRegion.minRow) * width + fillRegion.minColumn;
    const size_t end = static_cast<size_t>(fillRegion.maxRow) * width + fillRegion.maxColumn + 1;
    ByteRange& dirty = renderCaches.coverageDirty;
    if (dirty.begin >= dirty.end)
        dirty = ByteRange{begin, end};
    else
        dirty = ByteRange{std::min(dirty.begin, begin), std::max(dirty.end, end)};
}

// The rows a letter's edge pass reads the background of, and that
// copyDrawnRegionToBackground writes: those of its spans and one either side.
void fillBackgroundAroundDrawnRegion(const FieldInput& input) {
    const FillRegion& fillRegion = renderCaches.fillRegion;
    if (fillRegionEmpty(fillRegion)) return;
    fillBackgroundRows(input, fillRegion.minRow - 1, fillRegion.maxRow + 1);
}

// The frame and the background differed only where this letter drew: its
// spans and, after the edge pass, the pixels next to them.
void copyDrawnRegionToBackground(int32_t width, int32_t frameHeight) {
    const FillRegion& fillRegion = renderCaches.fillRegion;
    if (fillRegionEmpty(fillRegion)) return;
    // Widened by one for the edge pass's neighbours and clamped to the frame; both buffers share
    // the W * 4 byte row stride, so one offset serves both.
    const int32_t firstRow = std::max(fillRegion.minRow - 1, 0);
    const int32_t lastRow = std::min(fillRegion.maxRow + 1, frameHeight - 1);
    const int32_t firstColumn = std::max(fillRegion.minColumn - 1, 0);
    const int32_t lastColumn = std::min(fillRegion.maxColumn + 1, width - 1);
    if (firstColumn > lastColumn) return;
    const size_t bytes = static_cast<size_t>(lastColumn - firstColumn + 1) * 4;
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        const size_t offset = (static_cast<size_t>(row) * width + firstColumn) * 4;
        std::memcpy(renderContext.backgroundPixels + offset, renderContext.colourBuffer + offset, bytes);
    }
}

void setFrameGeometry(int32_t width, int32_t frameHeight) {
    RenderContext& rc = renderContext;
    rc.windowWidth = static_cast<float>(width);
    rc.windowHeight = static_cast<float>(frameHeight);
    rc.bufferStride = width;
    rc.clipLeft = 0.0f;
    rc.coverageOff = 0;
    // Width 720 and height 576 give projection scales 576 and 576 and a centre of 360, 288.
    rc.projScaleX = static_cast<float>(width * 0.8);
    rc.projScaleY = static_cast<float>(frameHeight);
    rc.screenCentreX = static_cast<float>(width * 0.5);
    rc.screenCentreY = static_cast<float>(frameHeight * 0.5);
}

}  // namespace

void setShading(const EffectSettings& s) {
    RenderContext& rc = renderContext;
    rc.keepTransparent = s.thickness > 0 ? 1 : 0;
    // Intensity 50 gives gain 1.5; 0 gives 1.0.
    rc.lightGain = s.lightIntensity / 100.0 + 1.0;
    switch (s.shadingMode) {
    case 0:
        rc.flatLighting = 0;
        rc.pixelLighting = 0;
        break;
    case 1:
        rc.flatLighting = 1;
        rc.pixelLighting = 0;
        break;
    case 2:
        rc.flatLighting = 0;
        rc.pixelLighting = 1;
        break;
    default:
        break;  // keeps the previous switches
    }
    setLightLevelsFromColour(s.lightColour);
}

namespace {

void setLightAndShading() {
    RenderContext& rc = renderContext;
    const EffectSettings& s = effectSettings;
    // A position outside the table keeps the previous field's x and y.
    if (s.lightPosition >= 0 && s.lightPosition <= 8) {
        fieldLight[0] = lightPositions[s.lightPosition][0];
        fieldLight[1] = lightPositions[s.lightPosition][1];
    }
    fieldLight[2] = -5.0;
    setShading(s);
}

// The light goes both into the renderer's current light vector and into the scene's draw record;
// the mirror flags come from mirrorTable for this mode.
void fillDrawRecord(int index, int mirrorMode) {
    SceneDrawRecord& record = sceneDrawRecords[index];
    record.sceneIndex = index;
    std::memcpy(renderContext.lightVector, fieldLight, sizeof fieldLight);
    record.drawMirrorX = mirrorTable[mirrorMode].drawMirrorX;
    record.drawMirrorY = mirrorTable[mirrorMode].drawMirrorY;
    std::memcpy(record.drawLight, fieldLight, sizeof fieldLight);
}

// Only the first object's textures; null when the scene has no objects, and both callers then do
// nothing.
TextureRecord* firstObjectTextures(int sceneIndex) {
    Scene& scene = sceneTable[sceneIndex];
    if (scene.objects == nullptr) return nullptr;
    return scene.objects[0].textures;
}

void setBlankTextures(int sceneIndex) {
    TextureRecord* textures = firstObjectTextures(sceneIndex);
    if (textures == nullptr) return;
    // Every slot but 1 gets the blank texture; slot 1 carries the letter image that
    // setLetterTexture sets per letter.
    for (int index : {0, 2, 3, 4, 5}) {
        textures[index].pixels = blankTexture;
        textures[index].width = 32;
        textures[index].height = 32;
    }
}

void setLetterTexture(int sceneIndex, const HostImage* picture) {
    TextureRecord* textures = firstObjectTextures(sceneIndex);
    if (textures == nullptr) return;
    textures[1].pixels = picture->pixels;
    textures[1].width = picture->width;
    textures[1].height = picture->height;
}

// Both scenes and the letter list follow the page; -1 after logging.
int32_t loadPage(const ActionRequest* request, const Timeline& timeline) {
    // Freed unconditionally: a list left by a failed scene load must not leak.
    freeLetterList();
    // scenesLoaded and currentPage change only when both the list and the scene selection succeed.
    if (buildLetterList(request, timeline.pageLength) != 0) return -1;
    releaseScene(&sceneTable[0]);
    releaseScene(&sceneTable[1]);
    if (selectScenes() != 0) return -1;
    scenesLoaded = 1;
    currentPage = timeline.page;
    return 0;
}

// Each letter drawn, refined along its outline and copied into the background.
void drawLetters(const ActionRequest* request, const Timeline& timeline, const FieldInput& input) {
    const int32_t width = input.width, frameHeight = input.frameHeight;
    RenderContext& rc = renderContext;
    // Draft requests or an aaFactor of 0 skip both the coverage clearing and the edge pass.
    const bool edgePass = (request->flags & requestFlagDraft) == 0 && rc.aaFactor != 0;
    const size_t framePixels = static_cast<size_t>(width) * frameHeight;
    for (ListNode* node = lstFirst(&letterList); node != nullptr; node = lstNext(node)) {
        LetterEntry* entry = reinterpret_cast<LetterEntry*>(node);
        if (entry->image == nullptr) prepareLetter(entry);
        // Letters are prepared on the first field that reaches them; one without image or ink is
        // skipped, as is any letter whose letterProgress returns false.
        if (entry->image == nullptr || entry->hasInk != 1 || letterCount == 0) continue;
        float progress;
        if (!letterProgress(entry->letterNumber, letterCount, timeline, &progress)) continue;
        const bool inPhase = timeline.phase == Phase::in;
        placeLetter(*entry, inPhase ? activeInMirror : activeOutMirror, width, frameHeight, request);
        // Both scenes get this letter's image, but only scene s is rendered: 0 in the in phase, 1
        // otherwise.
        setLetterTexture(0, entry->image);
        setLetterTexture(1, entry->image);
        letterOpacity(progress);
        const float sceneTime = letterSceneTime(progress);
        sceneTable[0].sceneTime = sceneTime;
        sceneTable[1].sceneTime = sceneTime;
        if (edgePass) clearCoverage(framePixels);
        const int s = inPhase ? 0 : 1;
        // Reset so the region holds only this letter's spans; each step below reads it.
        renderCaches.fillRegion = emptyFillRegion;
        renderScene(s, sceneDrawRecords[s].drawMirrorX, sceneDrawRecords[s].drawMirrorY);
        noteCoverageWrites(width);
        // Background rows must be converted before the edge pass reads them.
        fillBackgroundAroundDrawnRegion(input);
        if (edgePass) antialiasEdgesWithin(s, renderCaches.fillRegion);
        copyDrawnRegionToBackground(width, frameHeight);
    }
}

}  // namespace

int32_t renderField(const ActionRequest* request) {
    rewriteLetterTimingChannel();

    FieldInput input;
    if (fetchFieldInput(request->position, input) != 0) return -1;
    const int32_t width = input.width, frameHeight = input.frameHeight;

    setFrameGeometry(width, frameHeight);
    setLightAndShading();

    // A title without pages, or with more pages than the effect has fields,
    // fails like a title without a first page.
    const int letterLines = variant.letterLineOffset;
    // clipLength / pageCount is 0 whenever there are more pages than clip fields, e.g. 60 pages in
    // a 50-field clip.
    if (request->title == nullptr || request->title->pageCount == 0 ||
        request->clipLength / request->title->pageCount == 0) {
        logFailure(request->title == nullptr ? 2213 + letterLines : 2142 + letterLines);
        opFreeImage(input.background);
        renderContext.backgroundPixels = nullptr;
        return -1;
    }
    const Timeline timeline = computeTimeline(request, request->title->pageCount);

    // Reload only when nothing is loaded or the timeline has moved to another page.
    if (!(scenesLoaded == 1 && timeline.page == currentPage)) {
        if (loadPage(request, timeline) != 0) {
            opFreeImage(input.background);
            renderContext.backgroundPixels = nullptr;
            return -1;
        }
    }

    fillDrawRecord(0, activeInMirror);
    setBlankTextures(0);
    fillDrawRecord(1, activeOutMirror);
    setBlankTextures(1);

    drawLetters(request, timeline, input);
    // The request's second-field flag picks the odd frame rows for output.
    return deliverField(input, (request->flags & requestFlagSecondField) != 0);
}
