// zask render: a title over a clip, field by field, through one plug-in.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>

#include "operator/effect_settings.h"
#include "standin/standin_control.h"
#include "tools/host/commands.h"
#include "tools/host/dialog_host.h"
#include "tools/host/interrupt.h"
#include "tools/host/options.h"
#include "tools/host/output_file.h"
#include "tools/host/parallel_render.h"
#include "tools/host/plugin_loader.h"
#include "tools/host/render_job.h"
#include "tools/host/y4m.h"

namespace zask {

namespace {

const char* const helpText =
    "usage: zask render --text TEXT [--text TEXT2 ...] --output OUT [OPTIONS]\n"
    "       zask render --operator PLUGIN.so --kthome DIR --title TITLE.json\n"
    "                   --input IN.y4m --output OUT.y4m --settings SETTINGS.bin\n"
    "                   [--frames A:B] [--length FIELDS] [--draft NUM:DEN]\n"
    "                   --log LOG.txt [--strict-images] [--jobs N]\n"
    "\n"
    "Renders a title over a clip with a plug-in. With --title it is the exact\n"
    "mode below (C444 in and out, every option required); without it, the\n"
    "everyday mode described after it.\n"
    "\n"
    "Exact mode:\n"
    "  --operator PLUGIN.so  the plug-in (zask1.so .. zask6.so)\n"
    "  --kthome DIR          data tree with programs/zask/objects and scenes;\n"
    "                        exported as KTHOME before the render starts\n"
    "  --title TITLE.json    title document: pages of boxes of lines of characters,\n"
    "                        each character with its own picture\n"
    "  --input IN.y4m        YUV4MPEG2 clip, C444, even frame height\n"
    "  --output OUT.y4m      result: the input's header line, then frames A to B-1,\n"
    "                        each after a plain FRAME line; written to a temporary\n"
    "                        file and renamed into place\n"
    "  --settings FILE       the 68-byte settings record copied over the plug-in's\n"
    "                        defaults\n"
    "  --frames A:B          render frames A to B-1 only (default: all frames)\n"
    "  --length FIELDS       effect length in fields (default: 2 x frame count)\n"
    "  --draft NUM:DEN       draft render with pixel aspect NUM:DEN (default: full\n"
    "                        render, aspect 1:1)\n"
    "  --log LOG.txt         every log message of the plug-in, one line each; also\n"
    "                        echoed to standard error. Created even when empty.\n"
    "  --jobs N              split the frames over N processes, each with its own\n"
    "                        copy of the plug-in; the output and the log are the\n"
    "                        same bytes as with one process (default 1)\n"
    "  --render-from F       these frames are part of a render that starts at frame\n"
    "                        F (default A): the plug-in first replays, silently, the\n"
    "                        page starts from F on, so that parts rendered apart\n"
    "                        (on several machines) join into that render's bytes\n"
    "  --fail CALL:N         make the N-th call of a host function fail, to try the\n"
    "                        plug-in's failure paths: opGetField, opAllocImage,\n"
    "                        mtCreateLineImage, mtBoundingBox or mtPenPosition,\n"
    "                        or 'allocation': the plug-in's own working\n"
    "                        allocations (render buffers, letter entries)\n"
    "                        (with --jobs, in every process)\n"
    "  --strict-images       exit with status 3 instead of only warning when a\n"
    "                        successful render leaves host images unreleased or\n"
    "                        releases one twice or through the wrong function\n"
    "\n"
    "For each frame k the plug-in renders field 2k (even lines) then 2k+1 (odd\n"
    "lines). When the plug-in fails, the frames completed before the failing one\n"
    "are written.\n"
    "\n"
    "exit status: 0 rendered, 1 the plug-in failed (action 1 or 3 returned -1),\n"
    "2 bad arguments or input files, 3 image problems with --strict-images.\n";

// Every option takes a value except --strict-images; the six file options are required.
const std::vector<OptionSpec> optionSpecs = {
    {"operator", true, true},     {"kthome", true, true},   {"title", true, true},           {"input", true, true},
    {"output", true, true},       {"settings", true, true}, {"frames", true, false},         {"length", true, false},
    {"draft", true, false},       {"log", true, true},      {"strict-images", false, false}, {"jobs", true, false},
    {"render-from", true, false}, {"fail", true, false},
};

// Owns the parts of a render that must be undone on every way out.
struct RenderSession {
    // Null until the title loads; the destructor hands it to freeTitle either way.
    TitleDocument* title = nullptr;
    ~RenderSession() {
        standin::setOutputFrame(nullptr);
        standin::clearInputClip();
        standin::resetImages();
        standin::closeLogFile();
        standin::freeTitle(title);
    }
};

// The exact mode, with a title document, as the conformance cases run it.
int runContractRender(int argc, char** argv) {
    ParsedOptions options;
    std::string error;
    if (!parseOptions(argc, argv, 2, optionSpecs, 0, "", options, error))
        return usageError("render", error + " (see zask render --help)");

    // Built before the log opens, so every later return, including the early usage errors, closes
    // it.
    RenderSession session;
    if (!standin::openLogFile(options.value("log"), error))
        return usageError("render", options.value("log") + ": cannot create the log: " + error);

    std::vector<uint8_t> settings;
    if (!readSettingsFile(options.value("settings"), settings, error)) return usageError("render", error);
    session.title = standin::loadTitleFile(options.value("title"), error);
    if (session.title == nullptr) return usageError("render", error);
    const std::string& inputPath = options.value("input");
    FILE* input = std::fopen(inputPath.c_str(), "rb");
    if (input == nullptr) return usageError("render", inputPath + ": cannot open: " + std::strerror(errno));
    Y4mReader reader{input, inputPath};
    // The input is closed here only when its header fails a check; otherwise the reader and source
    // built from it go on using it.
    if (!reader.readHeader(error) || !checkExactHeader(reader, error)) {
        std::fclose(input);
        return usageError("render", error);
    }
    // Kept so that the output starts with the input's own header line.
    const std::string header = reader.headerLine;
    VideoFormat format;
    format.width = reader.format.width;
    format.height = reader.format.height;
    format.chroma = Chroma::c444;
    std::unique_ptr<VideoSource> source = y4mFileSource(reader, error);
    if (!source) return usageError("render", error);
    const long long frameCount = static_cast<long long>(source->frameCount);

    // The range is half-open, and by default it covers the whole clip. For example, in a 10-frame
    // clip, 2:5 renders frames 2, 3 and 4. A range that is empty, reversed or ends past the clip
    // is refused.
    long long first = 0, last = frameCount;
    if (options.has("frames")) {
        const std::string& text = options.value("frames");
        if (!parsePair(text, 0, std::numeric_limits<int32_t>::max(), first, last))
            return usageError("render", "--frames " + text + ": expected A:B, two frame numbers");
        if (first >= last || last > frameCount)
            return usageError("render", "--frames " + text + " is outside the clip " + options.value("input") + " of " +
                                            std::to_string(frameCount) + " frames (0:" + std::to_string(frameCount) +
                                            " is all of it)");
    }
    // By default each frame gives two fields, so a 50-frame clip makes the effect 100 fields long.
    uint32_t clipLength = static_cast<uint32_t>(2 * frameCount);
    if (options.has("length")) {
        auto length = parseInteger(options.value("length"), 1, std::numeric_limits<uint32_t>::max());
        if (!length)
            return usageError("render", "--length " + options.value("length") + ": expected a number of fields from 1");
        clipLength = static_cast<uint32_t>(*length);
    }
    bool draft = options.has("draft");
    long long aspectNum = 1, aspectDen = 1;
    // Both parts are limited to 1..32767 because they are narrowed to int16_t in the request.
    if (draft && !parsePair(options.value("draft"), 1, std::numeric_limits<int16_t>::max(), aspectNum, aspectDen))
        return usageError("render",
                          "--draft " + options.value("draft") + ": expected NUM:DEN, two numbers from 1 to 32767");

    const std::string& operatorPath = options.value("operator");
    auto plugin = Plugin::load(operatorPath, error);
    if (!plugin) return usageError("render", error);
    std::vector<OperatorTag> tags;
    // The descriptor tags are where settingsBlock finds the plug-in's settings memory, which the
    // record then overwrites.
    if (!readDescriptor(plugin->getOperatorInfo(), tags, error))
        return usageError("render", operatorPath + ": " + error);
    uint8_t* block = settingsBlock(tags, error);
    if (block == nullptr) return usageError("render", operatorPath + ": " + error);
    std::memcpy(block, settings.data(), settings.size());

    std::unique_ptr<VideoSink> sink = openY4mOutput(options.value("output"), format, header, error);
    if (!sink) return usageError("render", error);

    // KTHOME is exported and the image and counter state reset only after every check has passed.
    // The image counts reported later then cover this render alone.
    setenv("KTHOME", options.value("kthome").c_str(), 1);
    standin::resetImages();
    standin::resetCounters();

    // Template for every plug-in call. Zero-initialised, so fields left unset reach the plug-in as
    // 0.
    ActionRequest request{};
    request.flags = draft ? requestFlagDraft : 0;
    request.clipLength = clipLength;
    request.aspectNum = static_cast<int16_t>(aspectNum);
    request.aspectDen = static_cast<int16_t>(aspectDen);
    request.title = session.title;
    FrameRenderer renderer;
    // Each call works on its own copy, so the template never changes. The draft flag is ORed with
    // the per-call flags so that it stays set.
    renderer.act = [&](uint16_t action, uint32_t position, uint8_t flags) {
        ActionRequest r = request;
        r.action = action;
        r.position = position;
        r.flags = static_cast<uint8_t>(request.flags | flags);
        return plugin->operatorAction(&r);
    };
    renderer.pluginPath = operatorPath;
    renderer.pageCount = session.title->pageCount;
    renderer.clipLength = clipLength;
    renderer.width = format.width;
    renderer.height = format.height;
    // Fields 2k and 2k + 1 of every frame, whatever the clip's field order.
    renderer.walk = FieldWalk::interlaced;

    // 1 to 64 processes; with 1, everything renders in this process.
    long long jobs = 1;
    if (options.has("jobs")) {
        auto value = parseInteger(options.value("jobs"), 1, 64);
        if (!value) return usageError("render", "--jobs " + options.value("jobs") + ": expected a number from 1 to 64");
        jobs = *value;
    }

    // Splits at the first colon. For example, "opAllocImage:3" makes the third opAllocImage call
    // fail. Any missing colon, unknown call name or N below 1 is a usage error.
    if (options.has("fail")) {
        const std::string& text = options.value("fail");
        const size_t colon = text.find(':');
        standin::HostCall call;
        auto n = colon == std::string::npos
                     ? std::nullopt
                     : parseInteger(text.substr(colon + 1), 1, std::numeric_limits<int32_t>::max());
        if (colon == std::string::npos || !standin::parseHostCall(text.substr(0, colon), call) || !n)
            return usageError("render", "--fail " + text +
                                            ": expected CALL:N, CALL one of opGetField, opAllocImage, "
                                            "mtCreateLineImage, mtBoundingBox, mtPenPosition, allocation; N from 1");
        standin::failNthCall(call, static_cast<uint64_t>(*n));
    }

    // Defaults to the first rendered frame and may only lie between 0 and that frame.
    long long renderFrom = first;
    if (options.has("render-from")) {
        auto value = parseInteger(options.value("render-from"), 0, first);
        if (!value)
            return usageError("render", "--render-from " + options.value("render-from") +
                                            ": expected a frame number from 0 to the first frame rendered, " +
                                            std::to_string(first));
        renderFrom = *value;
    }

    renderer.renderFrom = renderFrom;
    LoopResult result;
    // Dealing needs more than one job and at least two frames. The log is closed and reopened for
    // appending, so the workers' lines are written here in frame order after anything already
    // logged.
    if (jobs > 1 && last - first > 1) {
        // The log lines come back with their frames and are written here in order.
        standin::closeLogFile();
        std::unique_ptr<FILE, int (*)(FILE*)> log(std::fopen(options.value("log").c_str(), "a"), std::fclose);
        if (!log)
            return usageError("render", options.value("log") + ": cannot create the log: " + std::strerror(errno));
        result = renderDealt(renderer, *source, *sink, first, last, static_cast<int>(jobs), log.get());
    } else {
        result = renderFrames(renderer, *source, *sink, first, last);
    }
    // A plug-in failure is reported but does not stop the function; the completed frames still
    // reach finish below.
    if (result.failed) std::fprintf(stderr, "zask render: %s\n", result.error.c_str());
    // A failed output write counts as a usage error (status 2), unlike a plug-in failure.
    if (result.sinkFailed) return usageError("render", result.error);
    // Returns before finish, so the sink never completes the output.
    if (result.interrupted) {
        std::fprintf(stderr, "zask render: %s; %s not written\n", interruptDescription(),
                     options.value("output") == "-" ? "the rest of standard output" : options.value("output").c_str());
        return exitInterrupted;  // the unfinished output file is removed
    }
    int status = result.failed ? exitFailure : exitSuccess;
    const long long completed = result.completed;

    const standin::ImageCounts images = result.images;
    // Images still held, or releases done twice or through the wrong function, count as a problem.
    // They always give a warning, and change the status only with --strict-images on an otherwise
    // successful render.
    const bool imageProblem = images.outstanding != 0 || images.badReleases != 0;
    warnAboutImages(images);

    // Must succeed before any success message, on both the success and the failure path.
    if (!sink->finish(error)) return usageError("render", error);
    if (status == exitSuccess) {
        // With the video on standard output, messages go to standard error.
        std::fprintf(options.value("output") == "-" ? stderr : stdout, "zask render: wrote %lld frames to %s\n",
                     completed, options.value("output").c_str());
        if (imageProblem && options.has("strict-images")) status = exitImageProblem;
    } else {
        std::fprintf(stderr, "zask render: wrote the %lld frames completed before the failure to %s\n", completed,
                     options.value("output").c_str());
    }
    return status;
}

}  // namespace

// Interrupt handling is installed before either mode starts. Every argument is scanned before
// dispatch, so --help anywhere prints both modes' help, and --title anywhere, bare or with '=',
// picks the exact mode.
int runRender(int argc, char** argv) {
    watchForInterrupts();
    bool title = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(helpText, stdout);
            std::fputs(textModeHelp, stdout);
            return exitSuccess;
        }
        if (arg == "--title" || arg.rfind("--title=", 0) == 0) title = true;
    }
    return title ? runContractRender(argc, argv) : runTextRender(argc, argv);
}

}  // namespace zask
