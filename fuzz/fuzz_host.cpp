#include "fuzz/fuzz_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "standin/gui_control.h"
#include "standin/standin_control.h"

extern "C" OperatorTag* GetOperatorInfo(void);
extern "C" int32_t OperatorAction(ActionRequest* request);

namespace fuzzhost {

namespace {

constexpr int clipWidth = 16, clipHeight = 8;

}  // namespace

// The static flag makes every call after the first return at once, so KTHOME, the silenced log
// echo and the descriptor read are set up only once per process.
void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("KTHOME", ZASK_FUZZ_KTHOME, 1);
    standin::setLogEcho(false);
    GetOperatorInfo();
}

int32_t* settingsBlock() {
    // Walks the descriptor's tag list up to tagEnd; a list without a settings tag aborts instead
    // of returning null.
    for (OperatorTag* tag = GetOperatorInfo(); tag->tag != tagEnd; ++tag)
        if (tag->tag == tagSettings)
            return static_cast<int32_t*>(reinterpret_cast<SettingsDescriptor*>(tag->value)->block);
    std::abort();
}

void renderFields(TitleDocument* title, uint32_t fields) {
    standin::resetImages();
    standin::clearLoggedLines();
    std::vector<standin::PlanarFrame> frames;
    // One input frame for each pair of fields, rounding up (6 fields give 3 frames, 5 give 3),
    // each a flat planar frame of a distinct level: 40, 70, 100 and so on.
    for (uint32_t f = 0; f < (fields + 1) / 2; ++f)
        frames.emplace_back(clipWidth * clipHeight * 3, static_cast<uint8_t>(40 + 30 * f));
    standin::setInputClip(clipWidth, clipHeight, frames);
    std::vector<uint8_t> output(clipWidth * clipHeight * 3);
    standin::setOutputFrame(output.data());
    ActionRequest request{};
    request.clipLength = fields;
    request.title = title;
    request.action = actionInitialise;
    uint64_t failedFields = 0;
    // Render requests are sent only when initialise returns 0, but release is sent either way.
    if (OperatorAction(&request) == 0) {
        request.action = actionRender;
        for (uint32_t p = 0; p < fields; ++p) {
            request.position = p;
            // Odd positions are flagged as second fields.
            request.flags = (p & 1) != 0 ? requestFlagSecondField : 0;
            if (OperatorAction(&request) != 0) ++failedFields;
        }
    }
    request.action = actionRelease;
    OperatorAction(&request);
    // Detaches the output buffer before the local vector that backs it is destroyed.
    standin::setOutputFrame(nullptr);
    const standin::ImageCounts images = standin::imageCounts();
    // A failed field keeps its background image; anything else left over,
    // or released wrongly, is a fault.
    if (images.badReleases != 0 || images.outstanding > failedFields) {
        std::fprintf(stderr, "image accounting: %llu outstanding after %llu failed fields, %llu bad releases\n",
                     static_cast<unsigned long long>(images.outstanding), static_cast<unsigned long long>(failedFields),
                     static_cast<unsigned long long>(images.badReleases));
        std::abort();
    }
    standin::resetImages();
    standin::clearInputClip();
}

TitleDocument* sampleTitle() {
    std::string error;
    // Two pages with one box each; the caller owns the result and frees it with
    // standin::freeTitle. A parse failure aborts.
    TitleDocument* title = standin::parseTitle(
        R"({"pages": [
             {"boxes": [{"x": 2, "y": 1, "lines": [{"chars": [
               {"pen": 0, "width": 2, "height": 2, "top": 0, "pixels": "ff80c0ffff80c0ffff80c0ffff80c0ff"},
               {"pen": 192, "width": 1, "height": 2, "top": 1, "pixels": "ff2040ff80ffffff"}]}]}]},
             {"boxes": [{"x": 0, "y": 0, "lines": [{"chars": [
               {"pen": 64, "width": 2, "height": 1, "top": 0, "pixels": "ffffffffff000000"}]}]}]}]})",
        error);
    if (title == nullptr) {
        std::fprintf(stderr, "sample title: %s\n", error.c_str());
        std::abort();
    }
    return title;
}

void openDialog(uint16_t panel, const std::string& script) {
    standin::resetGui();
    // The preview's letter picture: 8 x 8, opaque in the middle.
    std::vector<uint8_t> letter(8 * 8 * 4, 0);
    // Rows and columns 2 to 5, a 4 x 4 centre, get the colour; the border stays all zero.
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) {
            uint8_t* p = &letter[(y * 8 + x) * 4];
            p[0] = 255, p[1] = 128, p[2] = 128, p[3] = 200;
        }
    standin::setCatalogueImage("zask_ops", 998, 8, 8, letter);
    std::string error;
    if (!standin::setGuiScript(script, error)) {
        std::fprintf(stderr, "script: %s\n", error.c_str());
        std::abort();
    }
    ActionRequest request{};
    request.action = actionOpenPanel;
    request.subCode = panel;
    // The panel is chosen by subCode, and the script set above supplies the user's actions; the
    // return value is not checked.
    OperatorAction(&request);
    const standin::GuiCounts counts = standin::guiCounts();
    // Once the action returns, every dialog, catalogue and gadget extension must be closed again.
    if (counts.openDialogs != 0 || counts.openCatalogues != 0 || counts.gadgetExtensions != 0) {
        std::fprintf(stderr, "dialog %u left %llu dialogs, %llu catalogues, %llu gadget extensions open\n", panel,
                     static_cast<unsigned long long>(counts.openDialogs),
                     static_cast<unsigned long long>(counts.openCatalogues),
                     static_cast<unsigned long long>(counts.gadgetExtensions));
        std::abort();
    }
    standin::resetGui();
}

}  // namespace fuzzhost
