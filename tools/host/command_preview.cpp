// zask preview: the first picture of the rotation panel's preview, as a
// one-frame C444 clip.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin/gui_control.h"
#include "tools/host/commands.h"
#include "tools/host/dialog_host.h"
#include "tools/host/options.h"
#include "tools/host/output_file.h"

namespace zask {

namespace {

const char* const helpText =
    "usage: zask preview --operator PLUGIN.so --kthome DIR --settings SETTINGS.bin\n"
    "                    --image998 LETTER.rgba --output OUT.y4m [--monitor N]\n"
    "                    [--video-mode N] [--log LOG.txt]\n"
    "\n"
    "Opens the rotation panel (action 4, panel 1) of a plug-in with the scripted\n"
    "toolkit, takes the first preview picture the panel writes and answers the\n"
    "dialog with OK.\n"
    "\n"
    "  --operator PLUGIN.so   the plug-in (zask1.so .. zask6.so, or zask1 .. zask6)\n"
    "  --kthome DIR           data tree with the letter objects and the empty\n"
    "                         scene; exported as KTHOME before the panel opens\n"
    "  --settings FILE        the 68-byte settings record copied over the defaults\n"
    "  --image998 FILE        image 998 of the catalogue \"zask_ops\": little-endian\n"
    "                         signed 32-bit width and height, then width x height\n"
    "                         pixels of 4 bytes, rows top to bottom\n"
    "  --output OUT.y4m       one C444 frame of the picture (192 x 152 or 192 x 135)\n"
    "  --monitor N            what mgGetDefaultMonitor answers (default 1)\n"
    "  --video-mode N         what mgGetVideoMode answers (default 0)\n"
    "  --log LOG.txt          every log message of the plug-in, one line each\n"
    "\n"
    "exit status: 0 picture written, 1 the dialog did not open or wrote no\n"
    "picture (nothing is written), 2 bad arguments or input files.\n";

// The five file options are required; the monitor, video-mode and log options are optional.
const std::vector<OptionSpec> optionSpecs = {
    {"operator", true, true}, {"kthome", true, true},   {"settings", true, true},    {"image998", true, true},
    {"output", true, true},   {"monitor", true, false}, {"video-mode", true, false}, {"log", true, false},
};

// Its destructor undoes the toolkit script and the log file, whichever return ends runPreview.
struct PreviewSession {
    ~PreviewSession() {
        standin::resetGui();
        standin::closeLogFile();
    }
};

}  // namespace

int runPreview(int argc, char** argv) {
    ParsedOptions options;
    std::string error;
    if (!parseOptions(argc, argv, 2, optionSpecs, 0, "", options, error))
        return usageError("preview", error + " (see zask preview --help)");
    if (options.help) {
        std::fputs(helpText, stdout);
        return exitSuccess;
    }
    int32_t monitor = 1, videoMode = 0;
    // Each option that is present replaces its default (1 for the monitor, 0 for the video mode)
    // through the pointer in its pair. Any int32 value is accepted.
    for (auto [name, target] : {std::pair{"monitor", &monitor}, std::pair{"video-mode", &videoMode}}) {
        if (!options.has(name)) continue;
        auto value = parseInteger(options.value(name), INT32_MIN, INT32_MAX);
        if (!value)
            return usageError("preview", "--" + std::string(name) + " " + options.value(name) + ": expected a number");
        *target = static_cast<int32_t>(*value);
    }

    // Built before the log is opened, so every later return closes the log.
    PreviewSession session;
    standin::resetGui();
    if (options.has("log") && !standin::openLogFile(options.value("log"), error))
        return usageError("preview", options.value("log") + ": cannot create the log: " + error);
    std::vector<uint8_t> settings;
    if (!readSettingsFile(options.value("settings"), settings, error)) return usageError("preview", error);
    int32_t width = 0, height = 0;
    std::vector<uint8_t> letter;
    if (!standin::readRgbaFile(options.value("image998"), width, height, letter, error))
        return usageError("preview", error);

    DialogHost host;
    if (!openDialogHost(options.value("operator"), host, error)) return usageError("preview", error);
    // The settings record overwrites the plug-in's defaults before the panel reads them.
    std::memcpy(host.settings, settings.data(), settings.size());
    setenv("KTHOME", options.value("kthome").c_str(), 1);

    // These answers and the letter image must be in place before openPanelAction, since the panel
    // queries them while drawing.
    standin::setDefaultMonitor(monitor);
    standin::setVideoMode(videoMode);
    // The letter is registered as image 998 of catalogue "zask_ops", which is where the panel
    // looks it up; the pixel buffer is moved in.
    standin::setCatalogueImage("zask_ops", 998, width, height, std::move(letter));
    // The picture is drawn before the dialog asks for its first message.
    if (!standin::setGuiScript("ok\n", error)) return usageError("preview", error);
    // Runs the rotation panel until the scripted "ok" closes it.
    openPanelAction(host, 1);

    const std::vector<standin::WrittenImage> images = standin::writtenImages();
    // With no picture, the dialog count tells a panel that never opened apart from one that opened
    // but drew nothing.
    if (images.empty()) {
        std::fprintf(stderr, "zask preview: %s: %s\n", host.pluginPath.c_str(),
                     standin::guiCounts().dialogs == 0 ? "the rotation panel did not open"
                                                       : "the rotation panel wrote no picture");
        return exitFailure;
    }
    // Only the first picture is kept, even if the panel wrote more.
    const standin::WrittenImage& picture = images.front();
    // For example, 192 x 152 gives 29184 pixels, and three planes of 29184 bytes each make 87552
    // bytes.
    const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
    std::vector<uint8_t> planes(pixels * 3);
    // Each 4-byte pixel is split into the three planes in YUV4MPEG2 order. Byte 3 goes to the
    // first (Y) plane, byte 2 to the second and byte 1 to the third; byte 0 is dropped.
    for (size_t i = 0; i < pixels; ++i) {
        planes[i] = picture.pixels[i * 4 + 3];
        planes[pixels + i] = picture.pixels[i * 4 + 2];
        planes[2 * pixels + i] = picture.pixels[i * 4 + 1];
    }
    // The output is opened only after a picture exists, so the earlier failure exits create no
    // file.
    OutputFile output;
    if (!output.open(options.value("output"), error)) return usageError("preview", error);
    // The header gives a single progressive frame at 25 frames per second with square pixels,
    // followed by the FRAME marker that comes before the planes.
    std::fprintf(output.stream(), "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C444\nFRAME\n", picture.width, picture.height);
    if (std::fwrite(planes.data(), 1, planes.size(), output.stream()) != planes.size())
        return usageError("preview", options.value("output") + ": cannot write: " + std::strerror(errno));
    if (!output.commit(error)) return usageError("preview", error);
    std::printf("zask preview: wrote the %d x %d picture to %s\n", picture.width, picture.height,
                options.value("output").c_str());
    return exitSuccess;
}

}  // namespace zask
