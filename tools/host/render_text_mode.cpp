// zask render, everyday mode: text laid out with FreeType over a Y4M clip,
// any video ffmpeg reads, a still picture or a built-in background.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "operator/effect_settings.h"
#include "standin/standin_control.h"
#include "tools/host/commands.h"
#include "tools/host/contact_sheet.h"
#include "tools/host/interrupt.h"
#include "tools/host/options.h"
#include "tools/host/output_file.h"
#include "tools/host/paths.h"
#include "tools/host/plugin_loader.h"
#include "tools/host/render_job.h"
#include "tools/host/settings_names.h"
#include "tools/host/text_layout.h"

namespace zask {

// The help of the everyday mode, as text. The option names in it match textSpecs below, and each
// check in runTextRender answers with the ranges and spellings written here.
const char* const textModeHelp =
    "\n"
    "Everyday mode:\n"
    "  zask render --text TEXT [--text PAGE2 ...] --output OUT [OPTIONS]\n"
    "\n"
    "Title:\n"
    "  --text TEXT           one page of the title; give it again for more pages.\n"
    "                        A newline, or the two characters \\n, breaks the line\n"
    "                        (\\\\ is a backslash)\n"
    "  --font FILE           TrueType/OpenType font (default DejaVuSans-Bold from\n"
    "                        Debian's fonts-dejavu-core)\n"
    "  --size PX             text height in pixels (default: frame height / 8)\n"
    "  --colour COLOUR       a name (white, black, red, green, blue, yellow, gold,\n"
    "                        orange, cyan, magenta, grey) or #RRGGBB (default white)\n"
    "  --align left|centre|right    lines within the block (default centre)\n"
    "  --position top|middle|bottom|ROW   where the block stands (default middle);\n"
    "                        a number is the block's top row in pixels\n"
    "Plug-in and settings:\n"
    "  --variant zaskN       the plug-in zaskN.so next to this program (default zask4)\n"
    "  --operator FILE.so    a plug-in by path instead\n"
    "  --kthome DIR          the data tree (default: $KTHOME, else the build's\n"
    "                        kthome, else the shared conformance fixtures)\n"
    "  --settings FILE       a 68-byte preset replacing the plug-in's defaults\n"
    "  --set NAME=VALUE      one setting by name, after --settings; repeatable.\n"
    "                        Names: shadingMode lightIntensity lightPosition\n"
    "                        lightColour thickness reserved5 antialiasing rotationX\n"
    "                        rotationY rotationZ inScene outScene inMirror outMirror\n"
    "                        randomSeed inDuration outDuration. Values are integers\n"
    "                        (0x... for hex, e.g. lightColour=0x7A8080FF)\n"
    "  --save-settings FILE  write the resulting 68 bytes as a preset (without\n"
    "                        --output nothing is rendered)\n"
    "Input (one of):\n"
    "  --input FILE          .y4m (4:2:0 jpeg/mpeg2/paldv, 4:2:2, 4:4:4, mono; \"-\"\n"
    "                        for standard input), .png (a still shown for\n"
    "                        --duration), or any video the ffmpeg program reads.\n"
    "                        Standard input is read whole first, to learn the\n"
    "                        effect's length, unless --length gives it: then\n"
    "                        each frame is rendered as it arrives (a live feed)\n"
    "  --background KIND     bars, gradient or black (default gradient), or\n"
    "                        transparent: the title alone, with alpha, as .png\n"
    "                        frames, .mov or .webm (each field rendered twice)\n"
    "  --size WxH            frame size of the background (default 720x576)\n"
    "  --duration SECONDS    length of a still or a background (default 5)\n"
    "  --rate N[:D]          frame rate of a still or a background (default 25)\n"
    "Output:\n"
    "  --output FILE         .y4m (the input's chroma; built-in backgrounds and\n"
    "                        stills give C444), .png (numbered frames: NAME-%04d.png,\n"
    "                        or a name with its own %d), or anything ffmpeg writes\n"
    "                        (.mp4, .mkv, ...; interlaced results are shown field\n"
    "                        by field at twice the frame rate)\n"
    "  --alpha-codec prores|qtrle   a transparent .mov as ProRes 4444 (default)\n"
    "                        or QuickTime Animation; .webm is VP9 with alpha\n"
    "  --contact-sheet FILE.png   twelve sampled frames (their first field, or\n"
    "                        the whole frame when progressive) with their numbers\n"
    "  --frames A:B, --length FIELDS, --draft NUM:DEN, --render-from F   as in\n"
    "                        the exact mode\n"
    "  --jobs N              render in N processes, each with its own copy of the\n"
    "                        plug-in, frames dealt to them in turn and written in\n"
    "                        order: the same bytes as one process (default: the\n"
    "                        number of cores)\n"
    "  --log FILE            the plug-in's log lines (they also go to stderr)\n"
    "  --quiet               no progress bar (it shows only on a terminal)\n"
    "\n"
    "Fields: It clips (and unknown order) render field 0 from the even lines;\n"
    "Ib clips are handed over one line lower, so field 0 is their odd lines.\n"
    "Ip clips, and any clip written as PNG frames, render both halves of frame\n"
    "k at field 2k: the letters of a frame stand at one time. Colours are\n"
    "full-range BT.601, as the plug-ins use.\n"
    "\n"
    "Example:\n"
    "  zask render --text 'HELLO\\nWORLD' --variant zask2 --set inScene=3 \\\n"
    "              --background bars --output hello.mp4\n";

namespace {

// The options this mode accepts. The entries with a fourth true (text, size and set) are the ones
// read below with options.all, so they may be given more than once. --size carries both the text
// height and the frame size, told apart by an x.
const std::vector<OptionSpec> textSpecs = {
    {"text", true, false, true},    {"font", true, false},   {"size", true, false, true},    {"colour", true, false},
    {"color", true, false},         {"align", true, false},  {"position", true, false},      {"variant", true, false},
    {"operator", true, false},      {"kthome", true, false}, {"settings", true, false},      {"set", true, false, true},
    {"save-settings", true, false}, {"input", true, false},  {"background", true, false},    {"duration", true, false},
    {"rate", true, false},          {"output", true, false}, {"contact-sheet", true, false}, {"frames", true, false},
    {"length", true, false},        {"draft", true, false},  {"log", true, false},           {"quiet", false, false},
    {"render-from", true, false},   {"jobs", true, false},   {"alpha-codec", true, false},
};

// The processes a render uses unless told: one per core.
int coreCount() {
    // sysconf gives -1 when it cannot tell, and the clamp turns that into 1. A machine with 128
    // cores gets 64, the same upper bound --jobs accepts.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<int>(std::clamp<long>(cores, 1, 64));
}

// Every refusal in runTextRender goes through here, and its return value is the exit status handed
// back to the caller.
int fail(const std::string& message) { return usageError("render", message); }

// Splits at the first x: "1280x720" gives 1280 and 720, each of which must lie in 2 to 8192. width
// and height are written only once both halves parse, so a failure leaves the defaults in place.
bool parseSize(const std::string& text, int& width, int& height) {
    size_t x = text.find('x');
    if (x == std::string::npos) return false;
    auto w = parseInteger(text.substr(0, x), 2, 8192), h = parseInteger(text.substr(x + 1), 2, 8192);
    if (!w || !h) return false;
    width = static_cast<int>(*w);
    height = static_cast<int>(*h);
    return true;
}

// Writes the whole settings block, sizeof(EffectSettings) bytes, through an OutputFile. A short
// write returns before commit, so commit is reached only after every byte went out.
bool savePreset(const std::string& path, const uint8_t* block, std::string& error) {
    OutputFile out;
    if (!out.open(path, error)) return false;
    if (std::fwrite(block, 1, sizeof(EffectSettings), out.stream()) != sizeof(EffectSettings)) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return out.commit(error);
}

// Releases the built title when runTextRender returns by any path, the fail returns after
// buildTitle included. That happens after runRenderJob has finished with job.title.
struct TitleHolder {
    TitleDocument* title = nullptr;
    ~TitleHolder() { standin::freeTitle(title); }
};

}  // namespace

// Checks every option before anything is read or loaded. It then either saves the settings alone
// or builds a RenderJob and runs it. Last it reports the output and writes the contact sheet, and
// it returns the exit status.
int runTextRender(int argc, char** argv) {
    ParsedOptions options;
    std::string error;
    if (!parseOptions(argc, argv, 2, textSpecs, 0, "", options, error))
        return fail(error + " (see zask render --help)");

    // ---- what the options say, checked before anything is read
    TextStyle style;
    // The frame size is used only by a built-in background; an input brings its own size.
    int frameWidth = 720, frameHeight = 576;
    bool sizeGiven = false;
    // Each --size is classed by whether it holds an x. "--size 48 --size 1280x720" sets the text
    // height and the frame size, while "--size 48 --size 60" is refused as given twice. sizePx
    // stays 0 until set, since a parsed height is at least 4.
    for (const std::string& size : options.all("size")) {
        if (size.find('x') != std::string::npos) {
            if (sizeGiven || !parseSize(size, frameWidth, frameHeight))
                return fail(
                    "--size " + size +
                    (sizeGiven ? ": the frame size is given twice" : ": expected WxH, e.g. 720x576 (2 to 8192 each)"));
            sizeGiven = true;
        } else {
            auto px = parseInteger(size, 4, 4096);
            if (!px || style.sizePx != 0)
                return fail("--size " + size +
                            (style.sizePx != 0 ? ": the text size is given twice"
                                               : ": expected a text height in pixels (4 to 4096) or WxH"));
            style.sizePx = static_cast<int>(*px);
        }
    }
    // Both fields of a frame need the same number of lines, so 720x575 is refused. The default 576
    // always passes.
    if (frameHeight % 2 != 0)
        return fail("--size " + std::to_string(frameWidth) + "x" + std::to_string(frameHeight) +
                    ": the height must be even, a frame holds two fields");
    if (options.has("font")) style.fontPath = options.value("font");
    // Giving both spellings is refused first, so the loop below applies at most one of them.
    if (options.has("colour") && options.has("color")) return fail("--colour and --color given both");
    for (const char* name : {"colour", "color"})
        if (options.has(name)) {
            auto rgb = parseColour(options.value(name));
            if (!rgb)
                return fail(std::string("--") + name + " " + options.value(name) + ": expected #RRGGBB or one of " +
                            colourNames());
            style.colour = *rgb;
        }
    if (options.has("align")) {
        const std::string& a = options.value("align");
        if (a == "left")
            style.align = Align::left;
        else if (a == "centre" || a == "center")
            style.align = Align::centre;
        else if (a == "right")
            style.align = Align::right;
        else
            return fail("--align " + a + ": expected left, centre or right");
    }
    // The position is kept as its text for the layout. A row may be negative, down to -32767,
    // which puts the block's top above the frame.
    if (options.has("position")) {
        style.position = options.value("position");
        if (style.position != "top" && style.position != "middle" && style.position != "bottom" &&
            !parseInteger(style.position, -32767, 32767))
            return fail("--position " + style.position + ": expected top, middle, bottom or a row in pixels");
    }
    std::string pluginPath;
    // A variant must be exactly zask followed by one digit from 1 to 6, so zask7 and zask10 are
    // refused. --operator takes any path as it stands.
    if (options.has("variant") && options.has("operator")) return fail("--variant and --operator given both");
    if (options.has("operator")) {
        pluginPath = options.value("operator");
    } else {
        std::string variant = options.has("variant") ? options.value("variant") : "zask4";
        if (variant.size() != 5 || variant.compare(0, 4, "zask") != 0 || variant[4] < '1' || variant[4] > '6')
            return fail("--variant " + variant + ": expected zask1 to zask6");
        pluginPath = variantPath(variant);
    }
    const std::vector<std::string> sets = options.all("set");
    // Each --set is tried on a zeroed scratch block, so a bad name or value fails before any file
    // is read or plug-in loaded. The real block receives them again inside configure.
    for (const std::string& set : sets) {
        uint8_t scratch[68] = {};
        if (!applySetting(scratch, set, error)) return fail(error);
    }
    // Without --output only --save-settings makes sense: the settings are written and nothing is
    // rendered.
    const bool renderWanted = options.has("output");
    if (!renderWanted && !options.has("save-settings")) return fail("missing option --output (see zask render --help)");
    if (renderWanted && options.all("text").empty())
        return fail("missing option --text: the words to render (or --title TITLE.json for the exact mode)");
    if (options.has("input") && options.has("background")) return fail("--input and --background given both");
    // Both a built-in background and a .png still are made here from a length and a rate, so only
    // they take --duration and --rate.
    const bool generated = !options.has("input") || hasExtension(options.value("input"), ".png");
    // A transparent title is rendered over a black background, chosen at the source below, and its
    // matte goes to an alpha sink.
    const bool transparent = options.has("background") && options.value("background") == "transparent";
    AlphaCodec alphaCodec = AlphaCodec::prores4444;
    // The codec is accepted only for a transparent title, and each choice has two names.
    if (options.has("alpha-codec")) {
        const std::string& codec = options.value("alpha-codec");
        if (!transparent) return fail("--alpha-codec: only for --background transparent");
        if (codec == "prores" || codec == "prores4444")
            alphaCodec = AlphaCodec::prores4444;
        else if (codec == "qtrle" || codec == "animation")
            alphaCodec = AlphaCodec::qtrle;
        else
            return fail("--alpha-codec " + codec + ": expected prores or qtrle");
    }
    // Checked only when rendering, because a settings-only run has no output to check.
    if (transparent && renderWanted && !carriesAlpha(options.value("output")))
        return fail("--output " + options.value("output") +
                    ": a transparent title is written as .png frames, .mov or .webm (they carry alpha)");
    if (sizeGiven && options.has("input"))
        return fail("--size " + std::to_string(frameWidth) + "x" + std::to_string(frameHeight) +
                    ": a frame size is for --background; the input has its own");
    for (const char* name : {"duration", "rate"})
        if (options.has(name) && !generated)
            return fail(std::string("--") + name + ": only for a still picture or --background");
    // A plain rate is 1 to 1000 frames per second. A fraction such as 30000:1001 takes each part
    // from 1 to 1000000. The default is 25:1.
    long long rateNum = 25, rateDen = 1;
    if (options.has("rate")) {
        const std::string& r = options.value("rate");
        if (r.find(':') == std::string::npos) {
            auto n = parseInteger(r, 1, 1000);
            if (!n) return fail("--rate " + r + ": expected N or N:D frames per second (1 to 1000)");
            rateNum = *n;
        } else if (!parsePair(r, 1, 1000000, rateNum, rateDen)) {
            return fail("--rate " + r + ": expected N or N:D frames per second");
        }
    }
    double seconds = 5.0;
    if (options.has("duration")) {
        const std::string& d = options.value("duration");
        char* end = nullptr;
        seconds = std::strtod(d.c_str(), &end);
        // strtod must consume the whole text. The !(seconds > 0.0) form also turns away NaN, which
        // compares false to everything.
        if (d.empty() || *end != '\0' || !(seconds > 0.0) || seconds > 3600.0)
            return fail("--duration " + d + ": expected seconds, more than 0 and at most 3600");
    }
    // Rounded to the nearest frame: 5 s at 25 gives 125; 5 s at 30000:1001 gives 149.85 + 0.5, so
    // 150. 0.01 s at 25 gives 0.75, truncated to 0 and raised to the minimum of 1.
    const size_t stillFrames = std::max<size_t>(
        1, static_cast<size_t>(seconds * static_cast<double>(rateNum) / static_cast<double>(rateDen) + 0.5));
    bool draft = options.has("draft");
    long long aspectNum = 1, aspectDen = 1;
    // Both parts are bounded at the int16_t maximum, so the casts into job.aspectNum and
    // job.aspectDen below keep their values.
    if (draft && !parsePair(options.value("draft"), 1, std::numeric_limits<int16_t>::max(), aspectNum, aspectDen))
        return fail("--draft " + options.value("draft") + ": expected NUM:DEN, two numbers from 1 to 32767");
    if (options.has("contact-sheet") && !hasExtension(options.value("contact-sheet"), ".png"))
        return fail("--contact-sheet " + options.value("contact-sheet") + ": the sheet is a .png file");

    // ---- settings only
    auto configure = [&](uint8_t* block, std::string& why) {
        // A preset replaces the plug-in's defaults first. Then each --set is applied in
        // command-line order, so a later one is written after an earlier one. The block is saved
        // last, so a saved preset holds the final settings.
        if (options.has("settings") && !readPreset(options.value("settings"), block, why)) return false;
        for (const std::string& set : sets)
            if (!applySetting(block, set, why)) return false;
        if (options.has("save-settings") && !savePreset(options.value("save-settings"), block, why)) return false;
        return true;
    };

    // ---- the video in
    std::unique_ptr<VideoSource> source;
    // With --length an input read from standard input is treated as a live feed. Without it the
    // input is read whole to learn its length.
    if (renderWanted) {
        // Standard input with a given effect length is rendered as it comes
        // (a live feed); without one it is read whole to learn its length.
        if (options.has("input"))
            source = openInput(options.value("input"), stillFrames, static_cast<int>(rateNum),
                               static_cast<int>(rateDen), error, options.has("length"));
        else
            source = makeBackground(transparent                 ? "black"
                                    : options.has("background") ? options.value("background")
                                                                : "gradient",
                                    frameWidth, frameHeight, stillFrames, static_cast<int>(rateNum),
                                    static_cast<int>(rateDen), error);
        // error already holds the reason from openInput or makeBackground.
        if (!source) return fail(error);
    } else {
        // Only the settings are wanted: load the plug-in for its defaults.
        auto plugin = Plugin::load(pluginPath, error);
        // The settings-only path loads the plug-in just to read its descriptor. No action is run
        // and no frame rendered.
        if (!plugin) return fail(error);
        std::vector<OperatorTag> tags;
        if (!readDescriptor(plugin->getOperatorInfo(), tags, error)) return fail(pluginPath + ": " + error);
        // The block found through the descriptor tags holds the plug-in's defaults. configure
        // edits it in place and writes the preset.
        uint8_t* block = settingsBlock(tags, error);
        if (block == nullptr) return fail(pluginPath + ": " + error);
        if (!configure(block, error)) return fail(error);
        std::printf("zask render: wrote the settings to %s\n", options.value("save-settings").c_str());
        return exitSuccess;
    }
    // A stream read as it comes has no known end: it ends where its input does.
    const long long frameCount =
        source->lengthKnown ? static_cast<long long>(source->frameCount) : std::numeric_limits<int32_t>::max();

    // Filled field by field from the checked options; runRenderJob reads it together with the
    // source and the sinks below.
    RenderJob job;
    job.pluginPath = pluginPath;
    job.kthome = options.has("kthome") ? options.value("kthome") : defaultKthome();
    job.source = source.get();
    job.first = 0;
    // For a stream of unknown length this is the int32_t maximum, so in practice the end of the
    // input stops the render.
    job.last = frameCount;
    // The range is half-open: 0:125 is the whole of a 125-frame clip, and 10:10 is refused as
    // empty. With an unknown length, B may go up to the int32_t maximum.
    if (options.has("frames")) {
        const std::string& text = options.value("frames");
        if (!parsePair(text, 0, std::numeric_limits<int32_t>::max(), job.first, job.last))
            return fail("--frames " + text + ": expected A:B, two frame numbers");
        if (job.first >= job.last || job.last > frameCount)
            return fail("--frames " + text +
                        (source->lengthKnown ? " is outside the clip of " + std::to_string(frameCount) +
                                                   " frames (0:" + std::to_string(frameCount) + " is all of it)"
                                             : ": expected A:B with A < B"));
    }
    // By default the render starts at the first frame, so no page starts are replayed.
    // --render-from may move the start back, anywhere from 0 to first.
    job.renderFrom = job.first;
    if (options.has("render-from")) {
        auto from = parseInteger(options.value("render-from"), 0, job.first);
        if (!from)
            return fail("--render-from " + options.value("render-from") + ": expected a frame number from 0 to " +
                        std::to_string(job.first) + " (the first frame rendered)");
        job.renderFrom = *from;
    }
    // Two fields per frame: 125 frames give 250 fields. A live stream's 2 × 2147483647 =
    // 4294967294 still fits in uint32_t. --length replaces this with any count from 1.
    job.clipLength = static_cast<uint32_t>(2 * frameCount);
    if (options.has("length")) {
        auto length = parseInteger(options.value("length"), 1, std::numeric_limits<uint32_t>::max());
        if (!length) return fail("--length " + options.value("length") + ": expected a number of fields from 1");
        job.clipLength = static_cast<uint32_t>(*length);
    }
    // One process per core unless --jobs says otherwise, with the same 1 to 64 range as coreCount.
    job.jobs = coreCount();
    if (options.has("jobs")) {
        auto jobs = parseInteger(options.value("jobs"), 1, 64);
        if (!jobs) return fail("--jobs " + options.value("jobs") + ": expected a number from 1 to 64");
        job.jobs = static_cast<int>(*jobs);
    }
    job.draft = draft;
    job.aspectNum = static_cast<int16_t>(aspectNum);
    job.aspectDen = static_cast<int16_t>(aspectDen);
    job.logPath = options.has("log") ? options.value("log") : "";
    job.quiet = options.has("quiet");
    // configure captures options and sets by reference. Both outlive runRenderJob, which calls it
    // once the plug-in has written its defaults.
    job.configure = configure;

    // ---- the title
    std::vector<std::vector<std::string>> pages;
    // Each --text is one page, split into its lines.
    for (const std::string& text : options.all("text")) pages.push_back(splitLines(text));
    standin::TitleSpec spec;
    // The layout uses the source's own frame size: the input's when --input is given, otherwise
    // the --size background's.
    if (!layoutText(pages, style, source->format.width, source->format.height, spec, error)) return fail(error);
    TitleHolder title;
    title.title = standin::buildTitle(spec, error);
    if (title.title == nullptr) return fail("the laid-out title: " + error);
    job.title = title.title;

    // Only a render reaches this point, since the settings-only path returned above, so --output
    // is present.
    const std::string outputPath = options.value("output");
    const VideoFormat format = source->format;
    // Whole frames, both halves at one time, for progressive clips and for
    // outputs that show whole frames.
    job.progressive = format.interlace == Interlace::progressive || outputIsProgressive(outputPath);
    // Opened by runRenderJob only once the plug-in and its settings are ready. outputPath and
    // format are captured by reference and live until this function returns.
    job.openSink = [&](std::string& why) { return openOutput(outputPath, format, why); };
    // For a transparent title the alpha sink is set as well, carrying the chosen codec.
    if (transparent)
        job.openAlphaSink = [&](std::string& why) { return openAlphaOutput(outputPath, format, alphaCodec, why); };
    std::vector<SheetCell> samples;
    if (options.has("contact-sheet")) {
        // Twelve frames spread over [first, last) are kept as RGB. runRenderJob fills samples
        // through the pointer.
        job.sampleAt = sampleFrames(job.first, job.last, 12);
        job.samples = &samples;
    }
    std::string written;
    job.outputDescription = &written;
    // Returns an exit status, with error holding the one-line reason when it is not success.
    int status = runRenderJob(job, error);
    // A bad input or output is reported like an option error.
    if (status == exitUsage) return fail(error);
    // On an interruption the message names the output that was not written, or the rest of
    // standard output when the output is "-".
    if (status == exitInterrupted) {
        std::fprintf(stderr, "zask render: %s; %s not written\n", error.c_str(),
                     outputPath == "-" ? "the rest of standard output" : outputPath.c_str());
        return status;
    }
    // Any other failure is printed, but reporting goes on. Frames completed before a plug-in
    // failure are kept, and a contact sheet is still made from what was sampled.
    if (status != exitSuccess) std::fprintf(stderr, "zask render: %s\n", error.c_str());
    // With the video on standard output, messages go to standard error.
    FILE* messages = outputPath == "-" ? stderr : stdout;
    // written stays empty when no output was described. After a failure the message adds that the
    // file holds frames only up to it.
    if (!written.empty())
        std::fprintf(messages, "zask render: wrote %s%s\n", written.c_str(),
                     status == exitSuccess ? "" : " (up to the failure)");
    // The samples are laid out four to a row, a new row starting at i = 0, 4 and 8. Twelve samples
    // make three rows, and a render with fewer samples leaves a shorter last row.
    if (options.has("contact-sheet") && !samples.empty()) {
        std::vector<SheetRow> rows;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (i % 4 == 0) rows.emplace_back();
            rows.back().cells.push_back(std::move(samples[i]));
        }
        const std::string& sheet = options.value("contact-sheet");
        // A failure to write the sheet returns through fail, in place of the render's own status.
        if (!writePng(sheet, composeSheet(rows, 240), error)) return fail(error);
        std::fprintf(messages, "zask render: wrote the contact sheet %s\n", sheet.c_str());
    }
    // The render's status, success or failure, after the output and the sheet were reported.
    return status;
}

}  // namespace zask
