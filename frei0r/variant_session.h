// One variant's plug-in (zaskN.so) driven for the instances of its frei0r
// filter, through its three entry points and the stand-in host, the way the
// host program drives it. The plug-in keeps one settings block and one render
// bracket per loaded copy, so instances sharing a copy take turns: the
// instance that renders opens its own bracket (action 1) at the frame it
// needs, and keeps it while it renders frame after frame. (A filter instance
// normally has a copy of its own: see private_copies.h.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frei0r/filter_params.h"
#include "frei0r/frame_time.h"
#include "frei0r/render_plan.h"
#include "host/host_services.h"
#include "tools/host/plugin_loader.h"

namespace zask::frei0r {

struct FilterInstance;

struct VariantModule {
    int number = 0;               // N of zaskN
    std::string filterDirectory;  // where this frei0r library lies
    std::string startupKthome;    // $KTHOME as the process had it before any render
    std::unique_ptr<Plugin> plugin;
    uint8_t* block = nullptr;  // the plug-in's settings block
    uint8_t defaults[68] = {};
    bool loadTried = false;
    std::string loadError;
    FilterInstance* owner = nullptr;  // whose render bracket is open
};

struct FilterInstance {
    int width = 0;
    int height = 0;
    FilterValues values;
    bool changed = true;  // a parameter changed since the plan was made
    RenderPlan plan;
    std::string planError;  // empty when the plan holds
    TitleDocument* title = nullptr;
    std::string titleBuiltFrom;
    FrameTimer timer;
    double planRate = 0.0;     // the frame rate the plan was made with
    long long nextFrame = -1;  // the effect frame the open bracket renders next
    std::string lastReport;
};

// zaskN.so: $ZASK_OPERATOR_DIR/zaskN.so when set, else found from the
// filter's folder (../lib in the build tree, ../zask when installed).
std::string variantLibraryPath(const VariantModule& module);

// Loads the plug-in and reads its descriptor once; later calls report the
// first outcome.
bool loadVariant(VariantModule& module, std::string& error);
// Closes a bracket still open and unloads the plug-in.
void unloadVariant(VariantModule& module);

// The instance's parameters start from the plug-in's defaults.
void initInstance(VariantModule& module, FilterInstance& instance, int width, int height);
void destroyInstance(VariantModule& module, FilterInstance& instance);

// One frame, at `seconds` from the host's origin: the effect's frames are
// rendered, the others (and every frame when something is wrong, which is
// reported once on stderr) pass through. A pixel the effect leaves as it was
// handed in keeps its RGBA bytes.
void updateInstance(VariantModule& module, FilterInstance& instance, double seconds, const uint8_t* in, uint8_t* out);

}  // namespace zask::frei0r
