#include "frei0r/variant_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frei0r/rgba_frames.h"
#include "frei0r/title_text.h"
#include "standin/standin_control.h"
#include "tools/host/install_layout.h"
#include "tools/host/render_job.h"
#include "tools/host/text_layout.h"
#include "tools/host/title_matte.h"

namespace zask::frei0r {

namespace {

void report(const VariantModule& module, FilterInstance& instance, const std::string& message) {
    if (message == instance.lastReport) return;
    instance.lastReport = message;
    std::fprintf(stderr, "zask%d (frei0r): %s\n", module.number, message.c_str());
}

void passThrough(const FilterInstance& instance, const uint8_t* in, uint8_t* out) {
    if (in != out) std::memcpy(out, in, static_cast<size_t>(instance.width) * instance.height * 4);
}

bool resolveKthome(const VariantModule& module, const RenderPlan& plan, std::string& kthome, std::string& error) {
    if (!plan.kthome.empty())
        kthome = plan.kthome;
    else if (!module.startupKthome.empty())
        kthome = module.startupKthome;
    else
        kthome = dataTreeBeside(module.filterDirectory);
    if (kthome.empty()) {
        error = "no data tree: give the kthome parameter or set KTHOME";
        return false;
    }
    return true;
}

int32_t act(VariantModule& module, const FilterInstance& instance, uint16_t action, uint32_t position, uint8_t flags) {
    ActionRequest request{};
    request.action = action;
    request.flags = static_cast<uint8_t>((instance.plan.draft ? requestFlagDraft : 0) | flags);
    request.clipLength = static_cast<uint32_t>(2 * instance.plan.lengthFrames);
    request.position = position;
    request.aspectNum = 1;
    request.aspectDen = 1;
    request.title = instance.title;
    return module.plugin->operatorAction(&request);
}

void closeBracket(VariantModule& module) {
    if (module.owner == nullptr) return;
    act(module, *module.owner, actionRelease, 0, 0);
    module.owner->nextFrame = -1;
    module.owner = nullptr;
}

// One field to render: its position in the clip and whether the plug-in
// delivers the frame's second (odd) lines.
struct FieldRequest {
    uint32_t position;
    bool second;
};

// Hands `frame` over as frame position / 2 of the clip and renders the fields
// into `output`.
bool renderFields(VariantModule& module, const FilterInstance& instance, const standin::PlanarFrame& frame,
                  int clipHeight, const std::vector<FieldRequest>& fields, std::vector<uint8_t>& output,
                  std::string& error) {
    standin::setInputFrame(instance.width, clipHeight, fields.front().position / 2, frame);
    standin::setOutputFrame(output.data());
    bool ok = true;
    for (const FieldRequest& field : fields) {
        int32_t result = act(module, instance, actionRender, field.position, field.second ? requestFlagSecondField : 0);
        if (result != 0) {
            error = "field " + std::to_string(field.position) + " of the effect failed with " + std::to_string(result);
            ok = false;
            break;
        }
    }
    standin::setOutputFrame(nullptr);
    standin::clearInputClip();
    return ok;
}

// The fields of effect frame k. Interlaced frames are two fields at their own
// times, 2k and 2k + 1. A progressive frame is one picture: both halves are
// rendered at position 2k, the even lines with the first-field flag and the
// odd lines with the second-field flag, so that its letters stand at one time.
std::vector<FieldRequest> fieldsOfFrame(FieldOrder order, long long frame) {
    const uint32_t first = static_cast<uint32_t>(2 * frame);
    if (order == FieldOrder::progressive) return {{first, false}, {first, true}};
    return {{first, false}, {first + 1, true}};
}

// The clip hands the plug-in the field of a position from the lines of its
// parity and takes it back into them. For the odd half of a progressive frame
// rendered at an even position, the odd lines go over as the even ones.
std::vector<uint8_t> oddLinesAsEven(const std::vector<uint8_t>& planes, int width, int height) {
    std::vector<uint8_t> out(planes.size());
    const size_t w = static_cast<size_t>(width), plane = w * static_cast<size_t>(height);
    for (size_t c = 0; c < 3; ++c)
        for (int row = 0; row < height; ++row)
            std::memcpy(out.data() + c * plane + static_cast<size_t>(row) * w,
                        planes.data() + c * plane + static_cast<size_t>(row | 1) * w, w);
    return out;
}

// What a frame is rendered from and into: the frame as the plug-in is handed
// it, and the output, which starts as a copy of it.
struct FrameTarget {
    const std::vector<uint8_t>* presented;
    std::vector<uint8_t>* output;
};

// Renders one frame's fields into each target's output (the frame as the clip
// holds it), each field into every target before the next field: a field
// rendered again at once is the same field (the plug-in changes page, and
// zask6 draws its random scenes, only where the page changes).
bool renderFrame(VariantModule& module, const FilterInstance& instance, int clipHeight, long long frame,
                 const std::vector<FrameTarget>& targets, std::string& error) {
    const std::vector<FieldRequest> fields = fieldsOfFrame(instance.plan.order, frame);
    const bool progressive = instance.plan.order == FieldOrder::progressive;
    const size_t w = static_cast<size_t>(instance.width), plane = w * static_cast<size_t>(instance.height);
    for (size_t j = 0; j < fields.size(); ++j)
        for (const FrameTarget& target : targets) {
            if (!progressive || j == 0) {
                if (!renderFields(module, instance, *target.presented, clipHeight, {fields[j]}, *target.output, error))
                    return false;
                continue;
            }
            const std::vector<uint8_t> odd = oddLinesAsEven(*target.presented, instance.width, instance.height);
            std::vector<uint8_t> oddOutput = odd;
            if (!renderFields(module, instance, odd, clipHeight, {fields[j]}, oddOutput, error)) return false;
            for (size_t c = 0; c < 3; ++c)
                for (int row = 1; row < instance.height; row += 2)
                    std::memcpy(target.output->data() + c * plane + static_cast<size_t>(row) * w,
                                oddOutput.data() + c * plane + static_cast<size_t>(row - 1) * w, w);
        }
    return true;
}

// The fields at which a render from the effect's first frame entered a page
// before `frame`. A progressive render renders even positions only, so it
// enters a page that starts on an odd field at the even one after.
std::vector<uint32_t> pageEntries(const FilterInstance& instance, long long frame) {
    std::vector<uint32_t> fields =
        pageStartFields(instance.title->pageCount, static_cast<uint32_t>(2 * instance.plan.lengthFrames), 0, frame);
    if (instance.plan.order != FieldOrder::progressive) return fields;
    std::vector<uint32_t> even;
    for (uint32_t field : fields) {
        const uint64_t entry = field + (field & 1u);
        if (entry < static_cast<uint64_t>(2 * frame) && (even.empty() || even.back() != entry))
            even.push_back(static_cast<uint32_t>(entry));
    }
    return even;
}

// Action 1 for this instance at effect frame `frame`, after the page starts a
// render from the effect's first frame went through (so that zask6's random
// scenes, drawn per page, are the same).
bool openBracket(VariantModule& module, FilterInstance& instance, long long frame,
                 const standin::PlanarFrame& presented, int clipHeight, std::string& error) {
    closeBracket(module);
    std::string kthome;
    if (!resolveKthome(module, instance.plan, kthome, error)) return false;
    const char* current = std::getenv("KTHOME");
    if (current == nullptr || kthome != current) setenv("KTHOME", kthome.c_str(), 1);
    std::memcpy(module.block, instance.plan.block, sizeof instance.plan.block);
    module.owner = &instance;
    if (act(module, instance, actionInitialise, 0, 0) == -1) {
        closeBracket(module);
        error = "initialisation (action 1) failed";
        return false;
    }
    std::vector<uint8_t> scratch(presented.size());
    standin::setLogMuted(true);
    bool ok = true;
    for (uint32_t field : pageEntries(instance, frame))
        if (!(ok = renderFields(module, instance, presented, clipHeight, {{field, (field & 1u) != 0}}, scratch, error)))
            break;
    standin::setLogMuted(false);
    if (!ok) {
        closeBracket(module);
        return false;
    }
    instance.nextFrame = frame;
    return true;
}

// Makes the plan (at the frame rate the times show) and, when the text
// changed, the title, after a parameter or the rate changed. An open bracket
// of this instance no longer matches and is closed.
void refresh(VariantModule& module, FilterInstance& instance, double rate) {
    instance.changed = false;
    instance.planRate = rate;
    if (module.owner == &instance) closeBracket(module);
    instance.planError.clear();
    FilterValues values = instance.values;
    values.rate = rate;
    if (!makePlan(values, instance.width, instance.height, instance.plan, instance.planError)) return;
    const std::string key = titleKey(instance.values);
    if (instance.title != nullptr && key == instance.titleBuiltFrom) return;
    standin::freeTitle(instance.title);
    instance.title = buildTitleDocument(instance.values, instance.width, instance.height, instance.planError);
    instance.titleBuiltFrom = instance.title != nullptr ? key : std::string();
}

}  // namespace

std::string variantLibraryPath(const VariantModule& module) {
    return operatorFile(module.filterDirectory, "zask" + std::to_string(module.number) + ".so");
}

bool loadVariant(VariantModule& module, std::string& error) {
    if (!module.loadTried) {
        module.loadTried = true;
        const std::string path = variantLibraryPath(module);
        module.plugin = Plugin::load(path, module.loadError);
        std::vector<OperatorTag> tags;
        if (module.plugin && !readDescriptor(module.plugin->getOperatorInfo(), tags, module.loadError))
            module.loadError = path + ": " + module.loadError;
        else if (module.plugin && (module.block = settingsBlock(tags, module.loadError)) == nullptr)
            module.loadError = path + ": " + module.loadError;
        else if (module.plugin)
            std::memcpy(module.defaults, module.block, sizeof module.defaults);
        if (module.block == nullptr) module.plugin.reset();
    }
    if (!module.plugin) error = module.loadError;
    return module.plugin != nullptr;
}

void unloadVariant(VariantModule& module) {
    std::lock_guard<std::mutex> lock(standin::sessionMutex());
    if (module.plugin) closeBracket(module);
    module.plugin.reset();
    module.block = nullptr;
    module.loadTried = false;
    module.loadError.clear();
    // The stand-in keeps the buffers of released images for reuse; they go
    // when no operator in the process holds an image any more.
    if (standin::imageCounts().outstanding == 0) standin::resetImages();
}

void initInstance(VariantModule& module, FilterInstance& instance, int width, int height) {
    std::lock_guard<std::mutex> lock(standin::sessionMutex());
    instance.width = width;
    instance.height = height;
    instance.values.font = TextStyle().fontPath;
    std::string ignored;  // reported when the instance renders
    if (loadVariant(module, ignored)) std::memcpy(instance.values.block, module.defaults, sizeof module.defaults);
}

void destroyInstance(VariantModule& module, FilterInstance& instance) {
    std::lock_guard<std::mutex> lock(standin::sessionMutex());
    if (module.owner == &instance) closeBracket(module);
    standin::freeTitle(instance.title);
    instance.title = nullptr;
}

void updateInstance(VariantModule& module, FilterInstance& instance, double seconds, const uint8_t* in, uint8_t* out) {
    // MLT may render frames on several threads: the timer too is read and
    // advanced under the lock.
    std::lock_guard<std::mutex> lock(standin::sessionMutex());
    const long long frame = frameAt(instance.timer, seconds, instance.values.rate);
    const double rate = observedRate(instance.timer, instance.values.rate);
    if (instance.changed || rate != instance.planRate) refresh(module, instance, rate);
    if (!instance.planError.empty()) {
        report(module, instance, instance.planError);
        return passThrough(instance, in, out);
    }
    const long long effectFrame = frame - instance.plan.startFrame;
    if (effectFrame < 0 || effectFrame >= instance.plan.lengthFrames) return passThrough(instance, in, out);
    std::string error;
    if (!loadVariant(module, error)) {
        report(module, instance, error);
        return passThrough(instance, in, out);
    }

    const bool bottomFirst = instance.plan.order == FieldOrder::bottomFirst;
    const int clipHeight = bottomFirst ? instance.height + 2 : instance.height;
    const std::vector<uint8_t> planes = rgbaToPlanar(in, instance.width, instance.height);
    // Bottom-first frames go over one line lower, as the host program hands
    // them, so that the field the plug-in renders first is their odd lines.
    const std::vector<uint8_t> presented =
        bottomFirst ? padForBottomFirst(planes, instance.width, instance.height) : planes;
    // Any frame but the next one opens the bracket again at that frame, so
    // that a frame depends only on its time, not on what was asked before.
    if ((module.owner != &instance || instance.nextFrame != effectFrame) &&
        !openBracket(module, instance, effectFrame, presented, clipHeight, error)) {
        report(module, instance, error);
        return passThrough(instance, in, out);
    }
    if (hasTransparency(in, instance.width, instance.height)) {
        // Where the frame is not opaque the letters go out with their own
        // alpha: each field is rendered with those pixels black and white.
        std::vector<uint8_t> black =
            withClearPixelsAs(planes, in, instance.width, instance.height, matteBlack.y, matteBlack.cb, matteBlack.cr);
        std::vector<uint8_t> white =
            withClearPixelsAs(planes, in, instance.width, instance.height, matteWhite.y, matteWhite.cb, matteWhite.cr);
        if (bottomFirst) {
            black = padForBottomFirst(black, instance.width, instance.height);
            white = padForBottomFirst(white, instance.width, instance.height);
        }
        std::vector<uint8_t> overBlack = black, overWhite = white;
        if (!renderFrame(module, instance, clipHeight, effectFrame, {{&black, &overBlack}, {&white, &overWhite}},
                         error)) {
            closeBracket(module);
            report(module, instance, error);
            return passThrough(instance, in, out);
        }
        instance.nextFrame = effectFrame + 1;
        if (bottomFirst) {
            overBlack = unpadBottomFirst(overBlack, instance.width, instance.height);
            overWhite = unpadBottomFirst(overWhite, instance.width, instance.height);
        }
        return planarToRgbaWithMatte(overBlack, overWhite, planes, in, out, instance.width, instance.height);
    }
    std::vector<uint8_t> output = presented;
    if (!renderFrame(module, instance, clipHeight, effectFrame, {{&presented, &output}}, error)) {
        closeBracket(module);
        report(module, instance, error);
        return passThrough(instance, in, out);
    }
    instance.nextFrame = effectFrame + 1;
    if (bottomFirst) output = unpadBottomFirst(output, instance.width, instance.height);
    renderedToRgba(output, planes, in, out, instance.width, instance.height);
}

}  // namespace zask::frei0r
