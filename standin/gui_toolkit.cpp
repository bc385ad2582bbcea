// ktmerogui, ktmeroreq and ktmsgq with a scripted back end: dialogs are
// records, messages and requester answers come from a script, and every call
// is written to a trace.
#include <dlfcn.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "standin/gui_control.h"
#include "standin/gui_internal.h"

namespace standin {

namespace {

// Record of one control. The maps key it by handle, and its own handle is not stored inside it.
struct Element {
    // Handle of the dialog the control was added to. findElement rejects a lookup that names
    // another dialog.
    GuiHandle request = 0;
    ControlInfo info;
};

// Record of one panel, kept in the map until its dialog is deleted, even after mgRemovePanel marks
// it removed.
struct Panel {
    GuiHandle request = 0;
    PanelInfo info;
};

// State of one dialog between mreqCreateRequest and mreqDeleteRequest.
struct Request {
    GuiHandle handle = 0;
    // Handles of the dialog's own OK and Cancel elements, handed out with the dialog handle. No
    // Element record exists for them; mgMsgQReceive sends them for the script's ok and cancel
    // lines.
    GuiHandle ok = 0, cancel = 0;
    // Queue number copied from the caller's record. It is only stored here, never read back.
    uint32_t queue = 0;
    bool open = true;
    std::vector<GuiHandle> elements;  // creation order
    // Panel handles in creation order, removed ones included; snapshot lists them in this order.
    std::vector<GuiHandle> panels;
    // Dialog fields as last seen. snapshot copies this and rebuilds its control and panel lists
    // from the maps.
    DialogInfo info;
};

// All toolkit state in one object, so that resetGui can replace it with a default-built one in a
// single swap.
struct Gui {
    int32_t monitor = 1;
    int32_t videoMode = 0;
    // Defaults until setFontHeight or setAddHeight is called, or a view is installed, which
    // replaces both with the view's own answers.
    int32_t fontHeight = 14;
    int32_t addHeight = 6;
    // Number of coming mreqCreateRequest calls that fail on purpose. Each failure takes one off.
    int failRequests = 0;
    // One counter serves dialogs, their OK and Cancel elements, panels and controls, so no two of
    // them share a handle. It starts at 1, which leaves 0 free to mean failure.
    GuiHandle nextHandle = 1;
    // Queue numbers come from their own counter, so msgQCreate never moves the handle numbering.
    uint32_t nextQueue = 1;
    std::map<GuiHandle, Request> requests;
    std::map<GuiHandle, Element> elements;
    std::map<GuiHandle, Panel> panels;
    GuiHandle current = 0;  // the request whose messages are asked for
    // Copy of the most recently changed dialog. Deletion snapshots before erasing, so the copy
    // outlives the dialog.
    DialogInfo last;
    std::deque<ScriptLine> messages;  // set, press, ok, cancel, close, close-keep, message
    // Answers for the three requesters. Each call takes the front line; an empty queue is treated
    // as a cancel.
    std::deque<ScriptLine> files, palettes, archives;
    // Script lines that could not be delivered, such as a set or press naming no enabled control.
    // setGuiScript clears it.
    std::vector<std::string> problems;
    std::vector<std::string> trace;
    // When set, every trace line is also written here and flushed.
    FILE* traceFile = nullptr;
    std::string pictureDirectory;
    // Every picture passed to mgWriteImage, in call order, kept whole even where it is clipped by
    // the panel.
    std::vector<WrittenImage> images;
    std::function<int32_t()> previewHandler;
    GuiCounts counts;
    // Extensions handed out by mgAllocGadExt and not yet freed. mgFreeGadExt checks pointers
    // against it, and guiCounts reports its size.
    std::map<GadgetExtension*, bool> extensions;
    std::unique_ptr<GuiView> view;  // null: messages and answers come from the script
};

// Function-local static, built on first use, so any call from a plug-in finds the state ready
// whatever the order of static initialisation.
Gui& gui() {
    static Gui instance;
    return instance;
}

// Lower-case hex with a 0x prefix; for example 255 gives "0xff". The 16-byte buffer holds any
// 32-bit value.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIx32, value);
    return text;
}

std::string geometry(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    return "x=" + std::to_string(x) + " y=" + std::to_string(y) + " width=" + std::to_string(width) +
           " height=" + std::to_string(height);
}

// The request a handle names, or null (traced as an error by the caller).
Request* findRequest(GuiHandle handle) {
    // A handle whose dialog is marked closed counts as missing, just like an unknown handle.
    auto it = gui().requests.find(handle);
    return it == gui().requests.end() || !it->second.open ? nullptr : &it->second;
}

// Rebuilds gui().last from the request's own fields plus the current records of its controls and
// panels, both in creation order. Every call that changes a dialog runs this, so lastDialog always
// shows the latest state.
void snapshot(const Request& request) {
    Gui& g = gui();
    DialogInfo info = request.info;
    info.controls.clear();
    info.panels.clear();
    for (GuiHandle e : request.elements) info.controls.push_back(g.elements[e].info);
    for (GuiHandle p : request.panels) info.panels.push_back(g.panels[p].info);
    g.last = std::move(info);
}

// Common tail of the mgAdd* calls. It checks the dialog, stores the record, refreshes the
// snapshot, traces, and then tells the view, passing it the content the caller copied.
GuiHandle addElement(GuiHandle requestHandle, ControlInfo info, const std::string& call,
                     const ControlContent& content = {}) {
    Gui& g = gui();
    Request* request = findRequest(requestHandle);
    if (request == nullptr) {
        traceGui(call + " -> 0 (error: no open dialog " + std::to_string(requestHandle) + ")");
        return 0;
    }
    // The handle is taken only after the dialog check, so a failed add uses up no handle number.
    const GuiHandle handle = g.nextHandle++;
    g.elements[handle] = Element{requestHandle, std::move(info)};
    request->elements.push_back(handle);
    snapshot(*request);
    traceGui(call + " -> " + std::to_string(handle));
    // The view gets the record as stored in the map, not the moved-from parameter.
    if (g.view) g.view->controlAdded(requestHandle, handle, g.elements[handle].info, content);
    return handle;
}

// Finds a control only when it belongs to the named dialog; a right handle with the wrong dialog
// gives null.
Element* findElement(GuiHandle requestHandle, GuiHandle element) {
    auto it = gui().elements.find(element);
    if (it == gui().elements.end() || it->second.request != requestHandle) return nullptr;
    return &it->second;
}

// The element of the open dialog whose label is string `label`.
GuiHandle elementLabelled(const Request& request, int label) {
    // Takes the first control with that label in creation order, so a later duplicate label is
    // never reached. It returns 0 when none matches, and 0 is never a handle.
    for (GuiHandle e : request.elements)
        if (gui().elements[e].info.label == label) return e;
    return 0;
}

// -1 for null and for any text not from a loaded catalogue, because stringNumberOf answers -1 for
// those.
int labelNumber(const char* label) { return label == nullptr ? -1 : stringNumberOf(label); }

std::string textOf(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// Clamps first, then rounds by adding 0.5 and truncating; for example 254.7 gives 255 and -3 gives
// 0.
uint8_t clampByte(double value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value + 0.5); }

// A script's number: decimal, or hex after 0x, the whole text, within [low, high].
bool parseScriptNumber(const std::string& text, long long low, long long high, long long& value) {
    // An empty word is refused before strtoll, which would otherwise read nothing and leave value
    // at 0.
    if (text.empty()) return false;
    // strtoll and strtoull report overflow only through errno (ERANGE), so errno is cleared first.
    errno = 0;
    char* end = nullptr;
    // The text must be longer than two characters. A bare "0x" goes to the decimal branch, where
    // reading stops at the x and the end check refuses it.
    const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    value = isHex ? static_cast<long long>(std::strtoull(text.c_str() + 2, &end, 16))
                  : std::strtoll(text.c_str(), &end, 10);
    // The whole text must be used up, so "12abc" fails. Example: "0x10" with range 0 to 65535
    // gives 16 and succeeds.
    return errno == 0 && end == text.c_str() + text.size() && value >= low && value <= high;
}

}  // namespace

void traceGui(const std::string& line) {
    Gui& g = gui();
    g.trace.push_back(line);
    // Flushing after each line keeps the file complete up to the last call even if the process
    // stops abruptly.
    if (g.traceFile != nullptr) {
        std::fputs(line.c_str(), g.traceFile);
        std::fputc('\n', g.traceFile);
        std::fflush(g.traceFile);
    }
}

// Counts the call and traces the mode and the answer. With no handler installed the answer is 0.
int32_t runPreviewHandler() {
    Gui& g = gui();
    ++g.counts.previews;
    traceGui("opPreview mode=0");
    const int32_t result = g.previewHandler ? g.previewHandler() : 0;
    traceGui("opPreview -> " + std::to_string(result));
    return result;
}

// Closes the trace file first because the swap hands the open FILE* to fresh, which would drop it
// unclosed. The old state, including any view, is destroyed when fresh goes out of scope.
void resetGui() {
    Gui& g = gui();
    closeGuiTraceFile();
    Gui fresh;
    std::swap(g, fresh);
    resetResources();
}

// Reads line by line, dropping anything after a '#' and skipping blank lines while still counting
// them, so that error messages and ScriptLine::line give the line number in the file.
bool parseScriptLines(std::string_view text, std::vector<ScriptLine>& lines, std::string& error) {
    // Results collect here and reach `lines` only when every line has been read, so a failed parse
    // leaves the caller's vector untouched.
    std::vector<ScriptLine> read;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string command;
        if (!(words >> command)) continue;
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        // Sets `error` to "line N: ..." and returns false, which ends the whole parse at the first
        // bad line.
        auto bad = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        ScriptLine l;
        l.line = number;
        // The command and its words joined by single spaces; the trace and the problem lists quote
        // this rebuilt form.
        l.text = command;
        for (const std::string& a : args) l.text += " " + a;
        long long value = 0;
        if (command == "set") {
            if (args.size() != 2) return bad("set takes a label number and a value: set LABEL VALUE");
            if (!parseScriptNumber(args[0], 0, 65535, value))
                return bad("label '" + args[0] + "' is not a string number");
            l.command = ScriptCommand::set;
            l.label = static_cast<int>(value);
            // Both signed and unsigned 32-bit forms are accepted, so a value can be written as -1
            // or as 4294967295.
            if (!parseScriptNumber(args[1], INT32_MIN, UINT32_MAX, value))
                return bad("value '" + args[1] + "' is not a 32-bit number");
            // Going through uint32_t keeps the bit pattern; for example 4294967295 and 0xffffffff
            // both give -1.
            l.value = static_cast<int32_t>(static_cast<uint32_t>(value));
        } else if (command == "press") {
            if (args.size() != 1 || !parseScriptNumber(args[0], 0, 65535, value))
                return bad("press takes the button's label number: press LABEL");
            l.command = ScriptCommand::press;
            l.label = static_cast<int>(value);
        } else if (command == "ok" || command == "cancel" || command == "close" || command == "close-keep") {
            if (!args.empty()) return bad(command + " takes no arguments");
            l.command = command == "ok"       ? ScriptCommand::ok
                        : command == "cancel" ? ScriptCommand::cancel
                        : command == "close"  ? ScriptCommand::close
                                              : ScriptCommand::closeKeep;
        } else if (command == "message") {
            // A message line has one or two words: the kind, which must fit 16 bits, and an
            // optional value, which stays 0 when left out.
            if (args.empty() || args.size() > 2 || !parseScriptNumber(args[0], 0, 65535, value))
                return bad("message takes a kind and an optional value: message KIND [VALUE]");
            l.command = ScriptCommand::message;
            l.messageKind = static_cast<uint16_t>(value);
            if (args.size() == 2) {
                if (!parseScriptNumber(args[1], INT32_MIN, UINT32_MAX, value))
                    return bad("value '" + args[1] + "' is not a 32-bit number");
                l.value = static_cast<int32_t>(static_cast<uint32_t>(value));
            }
        } else if (command == "file" || command == "snapshot") {
            // The path is the rest of the line, spaces included.
            l.path = line.substr(line.find(command) + command.size());
            l.path.erase(0, l.path.find_first_not_of(" \t"));
            // A trailing carriage return is trimmed too, so scripts with CRLF line ends give the
            // same paths.
            l.path.erase(l.path.find_last_not_of(" \t\r") + 1);
            if (l.path.empty())
                return bad(command == "file" ? "file takes a path, or cancel" : "snapshot takes a path");
            l.command = command == "file" ? ScriptCommand::file : ScriptCommand::snapshot;
            // For file, a path of exactly "cancel" means the user cancels the requester rather
            // than choosing that name.
            l.cancel = l.command == ScriptCommand::file && l.path == "cancel";
        } else if (command == "palette") {
            if (args.size() != 1) return bad("palette takes a colour word, or cancel");
            l.command = ScriptCommand::palette;
            l.cancel = args[0] == "cancel";
            if (!l.cancel) {
                // The colour is taken as an unsigned 32-bit word, for example 0xff808000, and
                // stored with its bits unchanged.
                if (!parseScriptNumber(args[0], 0, UINT32_MAX, value))
                    return bad("colour '" + args[0] + "' is not a 32-bit word");
                l.value = static_cast<int32_t>(static_cast<uint32_t>(value));
            }
        } else if (command == "archive") {
            if (args.size() != 1) return bad("archive takes load, save, delete, cancel or a number");
            l.command = ScriptCommand::archive;
            const std::string& w = args[0];
            // The words load, save and delete stand for the archiveAction constants. Any other
            // answer must be a signed 32-bit number, which is passed to the caller as it is.
            if (w == "cancel")
                l.cancel = true;
            else if (w == "load")
                l.value = archiveActionLoad;
            else if (w == "save")
                l.value = archiveActionSave;
            else if (w == "delete")
                l.value = archiveActionDelete;
            else if (parseScriptNumber(w, INT32_MIN, INT32_MAX, value))
                l.value = static_cast<int32_t>(value);
            else
                return bad("archive answer '" + w + "' is not load, save, delete, cancel or a number");
        } else if (command == "wait") {
            // The wait is capped at 600000 milliseconds; only the GTK back end carries waits out.
            if (args.size() != 1 || !parseScriptNumber(args[0], 0, 600000, value))
                return bad("wait takes milliseconds");
            l.command = ScriptCommand::wait;
            l.value = static_cast<int32_t>(value);
        } else {
            return bad(
                "unknown command '" + command +
                "' (set, press, ok, cancel, close, close-keep, message, file, palette, archive, snapshot, wait)");
        }
        read.push_back(std::move(l));
    }
    lines = std::move(read);
    return true;
}

std::string scriptLineElsewhere(const ScriptLine& line, const char* backEnd) {
    return "line " + std::to_string(line.line) + ": " + line.text + ": only " + backEnd + " carries this out";
}

// Splits the parsed lines into four queues by command, and it replaces the toolkit's queues only
// when the whole script is accepted.
bool setGuiScript(std::string_view text, std::string& error) {
    std::vector<ScriptLine> lines;
    if (!parseScriptLines(text, lines, error)) return false;
    std::deque<ScriptLine> messages, files, palettes, archives;
    for (ScriptLine& l : lines) {
        switch (l.command) {
        case ScriptCommand::file:
            files.push_back(std::move(l));
            break;
        case ScriptCommand::palette:
            palettes.push_back(std::move(l));
            break;
        case ScriptCommand::archive:
            archives.push_back(std::move(l));
            break;
        // snapshot and wait have no meaning without a window, so a script that contains them is
        // refused as a whole.
        case ScriptCommand::snapshot:
        case ScriptCommand::wait:
            error = scriptLineElsewhere(l, "a GTK script (--ui gtk:FILE)");
            return false;
        default:
            messages.push_back(std::move(l));
            break;
        }
    }
    // Queues left over from an earlier script are dropped here, along with its problem list.
    Gui& g = gui();
    g.messages = std::move(messages);
    g.files = std::move(files);
    g.palettes = std::move(palettes);
    g.archives = std::move(archives);
    g.problems.clear();
    return true;
}

// Reads the whole file into memory and hands it to setGuiScript, prefixing any error with the
// path.
bool loadGuiScript(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!setGuiScript(text.str(), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// The scripted back end's own problems come first, followed by those the installed view reports.
std::vector<std::string> scriptProblems() {
    std::vector<std::string> problems = gui().problems;
    if (gui().view)
        for (auto& p : gui().view->problems()) problems.push_back(p);
    return problems;
}

// Installing a view takes its font and add heights, so later mgGetFontHeightMonitor and
// mgGetAddHeight calls report them. Passing null keeps whichever heights were current.
void setGuiView(std::unique_ptr<GuiView> view) {
    Gui& g = gui();
    g.view = std::move(view);
    if (g.view) {
        g.fontHeight = g.view->fontHeight();
        g.addHeight = g.view->addHeight();
    }
}

GuiView* guiView() { return gui().view.get(); }

// Unpacks a colour word with Y in the top byte, then Cb, then Cr (the low byte is ignored) and
// applies the full-range YCbCr to RGB conversion. Example: 0x80808000 gives Rgb{128,128,128}.
Rgb colourWordToRgb(uint32_t colour) {
    const double y = colour >> 24, cb = ((colour >> 16) & 0xff) - 128.0, cr = ((colour >> 8) & 0xff) - 128.0;
    return Rgb{clampByte(y + 1.402 * cr), clampByte(y - 0.344136 * cb - 0.714136 * cr), clampByte(y + 1.772 * cb)};
}

// Inverse of colourWordToRgb, with the given alpha in the low byte. Example: white,
// Rgb{255,255,255}, gives Y 255 and Cb and Cr 128, that is 0xff808000 plus alpha.
uint32_t rgbToColourWord(Rgb rgb, uint8_t alpha) {
    const double r = rgb.r, g = rgb.g, b = rgb.b;
    const uint32_t y = clampByte(0.299 * r + 0.587 * g + 0.114 * b);
    const uint32_t cb = clampByte(-0.168736 * r - 0.331264 * g + 0.5 * b + 128);
    const uint32_t cr = clampByte(0.5 * r - 0.418688 * g - 0.081312 * b + 128);
    return y << 24 | cb << 16 | cr << 8 | alpha;
}

// The GTK back end is a module of its own beside this library, loaded when a
// host asks for it, so that neither the plug-ins nor the hosts that only script
// their dialogs carry GTK.
namespace {

using GtkStart = bool (*)(const std::string&, std::string&);
using GtkShowClip = bool (*)(const std::string&, int, int, const std::vector<std::vector<uint8_t>>&, int);

// The loaded GTK module and its two entry points. All three fields are null until useGtkToolkit
// loads it successfully.
struct GtkModule {
    void* handle = nullptr;
    GtkStart start = nullptr;
    GtkShowClip showClip = nullptr;
};

GtkModule& gtkModule() {
    static GtkModule module;
    return module;
}

#ifdef ZASK_GTK_MODULE
// The GTK module lies beside this library.
std::string libraryFolder() {
    // dladdr on a function of this library gives the path of the library file itself. The folder
    // falls back to "." when that path is unknown or has no slash.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&gtkModule), &info) == 0 || info.dli_fname == nullptr) return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
#endif

}  // namespace

#ifdef ZASK_GTK_MODULE
bool gtkToolkitBuilt() { return true; }
#else
bool gtkToolkitBuilt() { return false; }
#endif

// Loads the module on first use and keeps it loaded; later calls only run its start function again
// with the new script path.
bool useGtkToolkit(const std::string& scriptPath, std::string& error) {
#ifdef ZASK_GTK_MODULE
    GtkModule& m = gtkModule();
    if (m.handle == nullptr) {
        const std::string path = libraryFolder() + "/" ZASK_GTK_MODULE;
        // RTLD_NOW makes unresolved symbols fail here rather than on a later call. RTLD_LOCAL
        // keeps the module's symbols out of the global namespace.
        m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m.handle == nullptr) {
            const char* why = dlerror();
            error = "the GTK toolkit cannot be loaded: " + std::string(why != nullptr ? why : path);
            return false;
        }
        m.start = reinterpret_cast<GtkStart>(dlsym(m.handle, "zaskGtkStart"));
        m.showClip = reinterpret_cast<GtkShowClip>(dlsym(m.handle, "zaskGtkShowClip"));
        // Both entry points must be present. Otherwise the handle is closed and the record
        // cleared, so that the next call tries the load again from scratch.
        if (m.start == nullptr || m.showClip == nullptr) {
            dlclose(m.handle);
            m = GtkModule{};
            error = path + ": not the GTK toolkit module (zaskGtkStart or zaskGtkShowClip missing)";
            return false;
        }
    }
    // The module's start function reports its own errors through `error`.
    return m.start(scriptPath, error);
#else
    (void)scriptPath;
    error = "this build has no GTK toolkit (GTK 3 was not found when it was configured)";
    return false;
#endif
}

// Refuses, returning false, unless the GTK module is loaded and a view is installed. Frames are
// passed to the module as given.
bool showClipWindow(const std::string& title, int width, int height, const std::vector<std::vector<uint8_t>>& rgbFrames,
                    int framesPerSecond) {
    GtkModule& m = gtkModule();
    if (m.showClip == nullptr || guiView() == nullptr) return false;
    return m.showClip(title, width, height, rgbFrames, framesPerSecond);
}
void setDefaultMonitor(int32_t monitor) { gui().monitor = monitor; }
void setVideoMode(int32_t mode) { gui().videoMode = mode; }
void setFontHeight(int32_t height) { gui().fontHeight = height; }
void setAddHeight(int32_t height) { gui().addHeight = height; }
// The next `count` dialog creations fail; for example 1 makes only the next mreqCreateRequest
// return -1.
void failRequests(int count) { gui().failRequests = count; }
void setPreviewHandler(std::function<int32_t()> handler) { gui().previewHandler = std::move(handler); }
std::vector<std::string> guiTrace() { return gui().trace; }

bool openGuiTraceFile(const std::string& path, std::string& error) {
    // Any trace file already open is closed first. "w" truncates an existing file.
    closeGuiTraceFile();
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    gui().traceFile = file;
    return true;
}

void closeGuiTraceFile() {
    Gui& g = gui();
    if (g.traceFile != nullptr) std::fclose(g.traceFile);
    g.traceFile = nullptr;
}

void setPictureDirectory(const std::string& directory) { gui().pictureDirectory = directory; }
std::vector<WrittenImage> writtenImages() { return gui().images; }
DialogInfo lastDialog() { return gui().last; }

// Open dialogs, open catalogues and live extensions are counted at the time of the call; the other
// counts come from the running totals.
GuiCounts guiCounts() {
    Gui& g = gui();
    GuiCounts c = g.counts;
    c.openDialogs = 0;
    for (auto& [handle, request] : g.requests) c.openDialogs += request.open ? 1 : 0;
    c.openCatalogues = openCatalogueCount();
    c.gadgetExtensions = g.extensions.size();
    return c;
}

// Converts four-byte host pixels to three-byte RGB, reading Cr from byte 1, Cb from byte 2 and Y
// from byte 3 of each pixel. Byte 0 is not read.
std::vector<uint8_t> hostPixelsToRgb(const uint8_t* pixels, size_t count) {
    std::vector<uint8_t> rgb(count * 3);
    auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    for (size_t i = 0; i < count; ++i) {
        const double cr = pixels[i * 4 + 1] - 128.0, cb = pixels[i * 4 + 2] - 128.0, y = pixels[i * 4 + 3];
        rgb[i * 3 + 0] = clamp(y + 1.402 * cr);
        rgb[i * 3 + 1] = clamp(y - 0.344136 * cb - 0.714136 * cr);
        rgb[i * 3 + 2] = clamp(y + 1.772 * cb);
    }
    return rgb;
}

}  // namespace standin

using namespace standin;

extern "C" {

// Hands out the next queue number, starting at 1. Nothing else happens to the queue.
uint32_t msgQCreate(int32_t messages, int32_t messageSize, int32_t flags) {
    const uint32_t queue = gui().nextQueue++;
    traceGui("msgQCreate messages=" + std::to_string(messages) + " size=" + std::to_string(messageSize) +
             " flags=" + std::to_string(flags) + " -> " + std::to_string(queue));
    return queue;
}

// Builds the dialog record and writes its three new handles into the caller's record; it returns 0
// on success and -1 on a null record or a requested failure.
int32_t mreqCreateRequest(PanelRequest* record) {
    Gui& g = gui();
    if (record == nullptr) {
        traceGui("mreqCreateRequest null -> -1");
        return -1;
    }
    std::string call = "mreqCreateRequest width=" + std::to_string(record->width) +
                       " height=" + std::to_string(record->height) + " title=" + describeText(record->titleText) +
                       " flags=" + hex(record->requestFlags) + " queue=" + std::to_string(record->messageQueue);
    // A requested failure returns before any handle is allocated, so the numbering after it is the
    // same as without the failure.
    if (g.failRequests > 0) {
        --g.failRequests;
        traceGui(call + " -> -1 (failure asked for)");
        return -1;
    }
    // Three consecutive handles: for the first dialog the dialog is 1, OK 2 and Cancel 3, and its
    // first control is 4.
    Request request;
    request.handle = g.nextHandle++;
    request.ok = g.nextHandle++;
    request.cancel = g.nextHandle++;
    request.queue = record->messageQueue;
    request.info.title = labelNumber(record->titleText);
    request.info.width = record->width;
    request.info.height = record->height;
    request.info.flags = record->requestFlags;
    record->handle = request.handle;
    record->okElement = request.ok;
    record->cancelElement = request.cancel;
    // The newest dialog becomes the one mgMsgQReceive serves, even if an older dialog is still
    // open.
    g.current = request.handle;
    ++g.counts.dialogs;
    g.requests[request.handle] = request;
    snapshot(g.requests[request.handle]);
    traceGui(call + " -> 0 handle=" + std::to_string(request.handle) + " ok=" + std::to_string(request.ok) +
             " cancel=" + std::to_string(request.cancel));
    if (g.view)
        g.view->requestCreated(request.handle, request.ok, request.cancel, record->width, record->height,
                               textOf(record->titleText));
    return 0;
}

// Deletes a dialog together with its controls and panels. Panels not removed first are reported in
// the trace, but the deletion goes ahead all the same.
void mreqDeleteRequest(PanelRequest* record) {
    Gui& g = gui();
    Request* request = record != nullptr ? findRequest(record->handle) : nullptr;
    if (request == nullptr) {
        traceGui("mreqDeleteRequest (error: no open dialog)");
        return;
    }
    // Counted before the panels are erased, because the count needs their removed flags.
    int left = 0;
    for (GuiHandle p : request->panels) left += g.panels[p].info.removed ? 0 : 1;
    request->open = false;
    request->info.deleted = true;
    // The snapshot is taken before the records are erased, so lastDialog still shows the deleted
    // dialog with its controls and panels.
    snapshot(*request);
    for (GuiHandle e : request->elements) g.elements.erase(e);
    for (GuiHandle p : request->panels) g.panels.erase(p);
    traceGui("mreqDeleteRequest handle=" + std::to_string(record->handle) +
             (left != 0 ? " (error: " + std::to_string(left) + " panels not removed)" : ""));
    g.requests.erase(record->handle);
    // Once the current dialog is gone, mgMsgQReceive answers with a close until another dialog is
    // created.
    if (g.current == record->handle) g.current = 0;
    if (g.view) g.view->requestDeleted(record->handle);
}

// Counts every call, null included. It returns 0 both for an answer and for a cancel, with
// `result` telling them apart, and -1 only for a null record or a path that does not fit.
int32_t mreqFileRequest(FileRequestRecord* record) {
    Gui& g = gui();
    ++g.counts.fileRequests;
    if (record == nullptr) {
        traceGui("mreqFileRequest null -> -1");
        return -1;
    }
    std::string call = "mreqFileRequest directory=" + describeText(record->directory) +
                       " mode=" + std::to_string(record->mode) + " buffer=" + std::to_string(record->pathBufferSize);
    // Cleared first so that every return path after this point leaves a defined result.
    record->result = 0;
    std::string path;
    if (g.view) {
        if (!g.view->chooseFile(textOf(record->directory), record->mode, record->pathBufferSize, path)) {
            traceGui(call + " -> 0 result=0 (cancelled)");
            return 0;
        }
    } else {
        // A cancel line is consumed. An empty queue also reads as a cancel but consumes nothing.
        if (g.files.empty() || g.files.front().cancel) {
            if (!g.files.empty()) g.files.pop_front();
            traceGui(call + " -> 0 result=0 (cancelled)");
            return 0;
        }
        ScriptLine a = g.files.front();
        g.files.pop_front();
        // A bare name is taken from the requester's directory, as a user picks it there.
        path = a.path.find('/') == std::string::npos && record->directory != nullptr
                   ? std::string(record->directory) + a.path
                   : a.path;
    }
    // The path and its NUL must fit: a 10-byte buffer takes a 9-character path, and a 10-character
    // path gives -1 with result still 0.
    if (record->pathBuffer == nullptr || path.size() + 1 > record->pathBufferSize) {
        traceGui(call + " -> -1 (path does not fit the buffer: " + path + ")");
        return -1;
    }
    std::memcpy(record->pathBuffer, path.c_str(), path.size() + 1);
    record->result = 1;
    traceGui(call + " -> 0 result=1 path=" + path);
    return 0;
}

// The view starts from the record's colour. The record's colour changes only when an answer is
// given, and a cancel leaves it as it was.
int32_t mreqPaletteRequest(PaletteRequestRecord* record) {
    Gui& g = gui();
    ++g.counts.paletteRequests;
    if (record == nullptr) {
        traceGui("mreqPaletteRequest null -> -1");
        return -1;
    }
    std::string call = "mreqPaletteRequest colour=" + hex(record->colour);
    record->result = 0;
    if (g.view) {
        uint32_t colour = record->colour;
        if (!g.view->chooseColour(colour)) {
            traceGui(call + " -> 0 result=0 (cancelled)");
            return 0;
        }
        record->colour = colour;
        record->result = 1;
        traceGui(call + " -> 0 result=1 colour=" + hex(record->colour));
        return 0;
    }
    // Cancel and an empty queue are handled as in mreqFileRequest: the call returns 0 with result
    // 0.
    if (g.palettes.empty() || g.palettes.front().cancel) {
        if (!g.palettes.empty()) g.palettes.pop_front();
        traceGui(call + " -> 0 result=0 (cancelled)");
        return 0;
    }
    record->colour = static_cast<uint32_t>(g.palettes.front().value);
    record->result = 1;
    g.palettes.pop_front();
    traceGui(call + " -> 0 result=1 colour=" + hex(record->colour));
    return 0;
}

// Unlike the file and palette requesters, a cancel here returns -1, and chosenAction is left as it
// was.
int32_t mreqArchivesRequest(ArchiveRequestRecord* record) {
    Gui& g = gui();
    ++g.counts.archiveRequests;
    if (record == nullptr) {
        traceGui("mreqArchivesRequest null -> -1");
        return -1;
    }
    std::string call = "mreqArchivesRequest title=" + describeText(record->titleText);
    if (g.view) {
        int32_t action = 0;
        if (!g.view->chooseArchiveAction(textOf(record->titleText), action)) {
            traceGui(call + " -> -1 (cancelled)");
            return -1;
        }
        record->chosenAction = action;
        traceGui(call + " -> 0 action=" + std::to_string(record->chosenAction));
        return 0;
    }
    if (g.archives.empty() || g.archives.front().cancel) {
        if (!g.archives.empty()) g.archives.pop_front();
        traceGui(call + " -> -1 (cancelled)");
        return -1;
    }
    record->chosenAction = g.archives.front().value;
    g.archives.pop_front();
    traceGui(call + " -> 0 action=" + std::to_string(record->chosenAction));
    return 0;
}

// The four getters below only trace and return the stored values, which the set* functions or an
// installed view provide.
int32_t mgGetDefaultMonitor(void) {
    traceGui("mgGetDefaultMonitor -> " + std::to_string(gui().monitor));
    return gui().monitor;
}

int32_t mgGetFontHeightMonitor(int32_t monitor) {
    traceGui("mgGetFontHeightMonitor monitor=" + std::to_string(monitor) + " -> " + std::to_string(gui().fontHeight));
    return gui().fontHeight;
}

int32_t mgGetAddHeight(void) {
    traceGui("mgGetAddHeight -> " + std::to_string(gui().addHeight));
    return gui().addHeight;
}

int32_t mgGetVideoMode(void) {
    traceGui("mgGetVideoMode -> " + std::to_string(gui().videoMode));
    return gui().videoMode;
}

// The last two arguments are ignored. Image panels get an all-zero pixel buffer and a
// written-mask, and other panels get neither.
GuiHandle mgCreatePanel(GuiHandle requestHandle, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                        uint32_t panelFlags, int32_t, int32_t) {
    Gui& g = gui();
    std::string call = "mgCreatePanel request=" + std::to_string(requestHandle) + " " + geometry(x, y, width, height) +
                       " flags=" + std::to_string(panelFlags);
    Request* request = findRequest(requestHandle);
    if (request == nullptr) {
        traceGui(call + " -> 0 (error: no open dialog)");
        return 0;
    }
    const GuiHandle handle = g.nextHandle++;
    // Panels start not removed, with empty pixel and mask buffers.
    Panel panel{requestHandle, PanelInfo{handle, x, y, width, height, panelFlags, false, {}, {}}};
    if (panelFlags & panelFlagsImage) {
        // The cast to size_t keeps width*height from being worked out in int, where 65535 by 65535
        // would not fit. Pixels take four bytes each, and the mask takes one byte per pixel.
        panel.info.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
        panel.info.written.assign(static_cast<size_t>(width) * height, 0);
    }
    g.panels[handle] = std::move(panel);
    request->panels.push_back(handle);
    snapshot(*request);
    traceGui(call + " -> " + std::to_string(handle));
    if (g.view) g.view->panelCreated(requestHandle, g.panels[handle].info);
    return handle;
}

// Removing only marks the panel; its record stays until the dialog is deleted. A second removal,
// or an unknown handle, is traced as an error.
void mgRemovePanel(GuiHandle panel) {
    Gui& g = gui();
    auto it = g.panels.find(panel);
    if (it == g.panels.end() || it->second.info.removed) {
        traceGui("mgRemovePanel panel=" + std::to_string(panel) + " (error: no such panel)");
        return;
    }
    it->second.info.removed = true;
    // The panel can outlive an open dialog only as a removed record, so the snapshot is refreshed
    // only while the dialog is still open.
    if (Request* request = findRequest(it->second.request)) snapshot(*request);
    traceGui("mgRemovePanel panel=" + std::to_string(panel));
    if (g.view) g.view->panelRemoved(panel);
}

// Everything needed from the item list is copied before the call returns: the trace text, the item
// descriptions and any image pixels.
GuiHandle mgAddPopup(GuiHandle request, uint16_t x, uint16_t y, uint16_t width, uint16_t height, ListHeader* items,
                     uint32_t selected, const char* label, int32_t, int32_t) {
    ControlInfo info;
    info.kind = "popup";
    info.label = labelNumber(label);
    info.x = x, info.y = y, info.width = width, info.height = height;
    info.value = static_cast<int32_t>(selected);
    ControlContent content;
    content.label = textOf(label);
    std::string list;
    // Copied now: the list may be freed right after this call.
    for (ListNode* node = items != nullptr ? lstFirst(items) : nullptr; node != nullptr; node = lstNext(node)) {
        // Each list node is read as a PopupItem, and the item kind decides whether itemData is a
        // string or a ResourceImage.
        const PopupItem* item = reinterpret_cast<const PopupItem*>(node);
        std::string text = item->itemKind == popupTextItem    ? describeText(static_cast<const char*>(item->itemData))
                           : item->itemKind == popupImageItem ? describeImage(item->itemData)
                                                              : "kind " + hex(item->itemKind);
        info.items.push_back(text);
        list += (list.empty() ? "" : ",") + text;
        ControlContent::Picture picture;
        std::string itemText;
        if (item->itemKind == popupTextItem) {
            itemText = textOf(static_cast<const char*>(item->itemData));
        } else if (item->itemKind == popupImageItem && item->itemData != nullptr) {
            const auto* image = static_cast<const ResourceImage*>(item->itemData);
            if (image->width > 0 && image->height > 0 && image->pixels != nullptr) {
                picture.width = image->width;
                picture.height = image->height;
                picture.pixels.assign(image->pixels,
                                      image->pixels + static_cast<size_t>(image->width) * image->height * 4);
            }
        }
        // One text and one picture are pushed for every item, empty for the other kind or an
        // unknown kind, so both vectors always have as many entries as there are items.
        content.itemTexts.push_back(itemText);
        content.itemPictures.push_back(std::move(picture));
    }
    std::string call = "mgAddPopup request=" + std::to_string(request) + " " + geometry(x, y, width, height) +
                       " items=[" + list + "] selected=" + std::to_string(selected) + " label=" + describeText(label);
    return addElement(request, std::move(info), call, content);
}

// Stores the range, value and flags. From the extension only its format callback is kept; the
// extension pointer itself is not stored.
GuiHandle mgAddSlider(GuiHandle request, uint16_t x, uint16_t y, uint16_t width, uint16_t height, int32_t minimum,
                      int32_t maximum, int32_t value, const char* label, const char* secondText, uint32_t sliderFlags,
                      GadgetExtension* extension) {
    ControlInfo info;
    info.kind = "slider";
    info.label = labelNumber(label);
    info.x = x, info.y = y, info.width = width, info.height = height;
    info.minimum = minimum, info.maximum = maximum, info.value = value;
    info.flags = sliderFlags;
    info.secondText = labelNumber(secondText);
    // framesTime is set only when the extension's callback is this library's own
    // mgSliderCallbackFramesTime; any other callback is traced as "other".
    info.framesTime = extension != nullptr && extension->formatCallback == mgSliderCallbackFramesTime;
    std::string call = "mgAddSlider request=" + std::to_string(request) + " " + geometry(x, y, width, height) +
                       " min=" + std::to_string(minimum) + " max=" + std::to_string(maximum) +
                       " value=" + std::to_string(value) + " label=" + describeText(label) +
                       " second=" + describeText(secondText) + " flags=" + hex(sliderFlags) + " extension=" +
                       (extension == nullptr ? "none"
                        : info.framesTime    ? "frames-and-time"
                                             : "other");
    ControlContent content;
    content.label = textOf(label);
    content.secondText = textOf(secondText);
    // The view calls this callback to format the slider's value text, and the callback may be
    // null.
    content.format = extension != nullptr ? extension->formatCallback : nullptr;
    return addElement(request, std::move(info), call, content);
}

GuiHandle mgAddTextButton(GuiHandle request, uint16_t x, uint16_t y, uint16_t width, uint16_t height, const char* label,
                          int32_t, int32_t) {
    ControlInfo info;
    info.kind = "button";
    info.label = labelNumber(label);
    info.x = x, info.y = y, info.width = width, info.height = height;
    ControlContent content;
    content.label = textOf(label);
    return addElement(request, std::move(info),
                      "mgAddTextButton request=" + std::to_string(request) + " " + geometry(x, y, width, height) +
                          " label=" + describeText(label),
                      content);
}

// The colour goes into the value field, the same field that mgChangeElement updates for a colour
// change.
GuiHandle mgAddPaletteButton(GuiHandle request, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                             const char* label, uint32_t colour, int32_t, int32_t) {
    ControlInfo info;
    info.kind = "palette";
    info.label = labelNumber(label);
    info.x = x, info.y = y, info.width = width, info.height = height;
    info.value = static_cast<int32_t>(colour);
    ControlContent content;
    content.label = textOf(label);
    return addElement(request, std::move(info),
                      "mgAddPaletteButton request=" + std::to_string(request) + " " + geometry(x, y, width, height) +
                          " label=" + describeText(label) + " colour=" + hex(colour),
                      content);
}

// Only the key and colour attributes change the record. Other attributes still return 0 and still
// notify the view. `last` only appears in the trace.
int32_t mgChangeElement(GuiHandle request, GuiHandle element, uint32_t attribute, uint32_t value, int32_t last) {
    std::string call = "mgChangeElement request=" + std::to_string(request) + " element=" + std::to_string(element) +
                       " attribute=" + std::to_string(attribute) + " value=" + std::to_string(value) +
                       " last=" + std::to_string(last);
    Element* e = findElement(request, element);
    if (e == nullptr) {
        traceGui(call + " -> -1 (error: no such element)");
        return -1;
    }
    if (attribute == elementAttributeKey)
        e->info.key = value;
    else if (attribute == elementAttributeColour)
        e->info.value = static_cast<int32_t>(value);
    if (Request* r = findRequest(request)) snapshot(*r);
    traceGui(call + " -> 0");
    if (gui().view) gui().view->controlChanged(element, e->info);
    return 0;
}

// A disabled control stays in the dialog, but mgMsgQReceive skips any script set or press aimed at
// it.
static int32_t setEnabled(GuiHandle request, GuiHandle element, bool enabled) {
    std::string call = std::string(enabled ? "mgEnableElement" : "mgDisableElement") +
                       " request=" + std::to_string(request) + " element=" + std::to_string(element);
    Element* e = findElement(request, element);
    if (e == nullptr) {
        traceGui(call + " -> -1 (error: no such element)");
        return -1;
    }
    e->info.enabled = enabled;
    if (Request* r = findRequest(request)) snapshot(*r);
    traceGui(call + " -> 0");
    if (gui().view) gui().view->controlChanged(element, e->info);
    return 0;
}

int32_t mgEnableElement(GuiHandle request, GuiHandle element) { return setEnabled(request, element, true); }
int32_t mgDisableElement(GuiHandle request, GuiHandle element) { return setEnabled(request, element, false); }

// Always returns 0 and always fills in a message. With a view installed the user supplies it;
// otherwise the next usable script line does, or a close when the script runs out.
int32_t mgMsgQReceive(GuiMessage* message, int32_t timeout) {
    Gui& g = gui();
    *message = GuiMessage{};
    Request* request = findRequest(g.current);
    std::string call = "mgMsgQReceive timeout=" + std::to_string(timeout);
    // The view answers only while the current dialog is open; without an open dialog the call
    // falls through to the script path.
    if (g.view && request != nullptr) {
        std::string said;
        g.view->receive(request->handle, timeout, *message, said);
        ++g.counts.messagesDelivered;
        request->info.closedBy = said;
        traceGui(call + " -> kind=" + std::to_string(message->kind) + " element=" + std::to_string(message->element) +
                 " value=" + std::to_string(message->value) + " (user: " + said + ")");
        return 0;
    }
    // Loops so that a set or press that cannot be delivered is recorded and skipped, and the next
    // script line is tried within the same call.
    while (true) {
        // An empty queue stands for the user closing the window. Every further call gives the same
        // close.
        if (request == nullptr || g.messages.empty()) {
            // Nothing more to say: the user closes the window.
            message->kind = guiMessageCloseCancel;
            ++g.counts.messagesDelivered;
            if (request != nullptr) request->info.closedBy = "script ended";
            traceGui(call + " -> kind=6 (" + std::string(request == nullptr ? "no open dialog" : "script ended") +
                     ": window closed)");
            return 0;
        }
        // The queue is shared by all dialogs. Whichever dialog is current takes the next line, so
        // the script must list lines in the order the dialogs ask for them.
        ScriptLine m = g.messages.front();
        g.messages.pop_front();
        const std::string from = " (script line " + std::to_string(m.line) + ": " + m.text + ")";
        switch (m.command) {
        case ScriptCommand::ok:
        case ScriptCommand::cancel:
            message->kind = guiMessageOperated;
            // ok and cancel become an "operated" message from the dialog's own OK or Cancel
            // handle.
            message->element = m.command == ScriptCommand::ok ? request->ok : request->cancel;
            break;
        case ScriptCommand::close:
            message->kind = guiMessageCloseCancel;
            break;
        case ScriptCommand::closeKeep:
            message->kind = guiMessageCloseKeep;
            break;
        case ScriptCommand::message:
            message->kind = m.messageKind;
            message->value = m.value;
            break;
        case ScriptCommand::set:
        case ScriptCommand::press: {
            // Finds the control by catalogue string number. Example: "set 187 40" sends value 40
            // from the first control labelled 187, and press always sends value 0.
            const GuiHandle element = elementLabelled(*request, m.label);
            const Element* e = element != 0 ? &g.elements[element] : nullptr;
            std::string problem;
            if (e == nullptr)
                problem = "the dialog has no control labelled " + std::to_string(m.label);
            else if (!e->info.enabled)
                problem = "the control labelled " + std::to_string(m.label) + " is disabled";
            if (!problem.empty()) {
                g.problems.push_back("script line " + std::to_string(m.line) + ": " + problem);
                traceGui("script line " + std::to_string(m.line) + " skipped: " + problem);
                continue;
            }
            message->kind = guiMessageOperated;
            message->element = element;
            message->value = m.command == ScriptCommand::set ? m.value : 0;
            break;
        }
        // setGuiScript routes file, palette and archive lines to their own queues and refuses
        // snapshot and wait, so no other command reaches this switch.
        default:
            break;  // only messages are queued here
        }
        ++g.counts.messagesDelivered;
        // closedBy keeps the text of the last line delivered, which becomes the dialog's closing
        // command when no further message follows.
        request->info.closedBy = m.text;
        traceGui(call + " -> kind=" + std::to_string(message->kind) + " element=" + std::to_string(message->element) +
                 " value=" + std::to_string(message->value) + from);
        return 0;
    }
}

// Only counted, traced and passed on to the view.
void mgPointerBeep(void) {
    ++gui().counts.beeps;
    traceGui("mgPointerBeep");
    if (gui().view) gui().view->beep();
}

// Copies the picture into the panel pixel by pixel and records it whole in writtenImages. Where a
// directory is set, it also saves the picture as a PNG.
int32_t mgWriteImage(GuiHandle panelHandle, PanelImage* image, int32_t x, int32_t y) {
    Gui& g = gui();
    std::string call = "mgWriteImage panel=" + std::to_string(panelHandle);
    auto it = g.panels.find(panelHandle);
    if (image == nullptr || it == g.panels.end() || it->second.info.removed) {
        traceGui(call + " -> -1 (error: " + (image == nullptr ? "no image" : "no such panel") + ")");
        return -1;
    }
    PanelInfo& panel = it->second.info;
    call += " width=" + std::to_string(image->width) + " height=" + std::to_string(image->height) +
            " format=" + std::to_string(image->format) + " x=" + std::to_string(x) + " y=" + std::to_string(y);
    // The panel must have been created with panelFlagsImage, since only such panels have pixel and
    // mask buffers.
    if (!(panel.flags & panelFlagsImage) || image->pixels == nullptr) {
        traceGui(call + " -> -1 (error: " + (image->pixels == nullptr ? "no pixels" : "not an image panel") + ")");
        return -1;
    }
    WrittenImage written;
    written.panel = panelHandle;
    written.panelWidth = panel.width, written.panelHeight = panel.height;
    written.x = x, written.y = y, written.width = image->width, written.height = image->height;
    written.format = image->format;
    const size_t count = static_cast<size_t>(image->width) * image->height;
    // The whole picture is kept, clipped parts included; the copy below writes into the panel only
    // the pixels that fall inside it.
    written.pixels.assign(image->pixels, image->pixels + count * 4);
    bool outside = false;
    for (int row = 0; row < image->height; ++row) {
        for (int column = 0; column < image->width; ++column) {
            const long px = x + column, py = y + row;
            // Pixels outside the panel are skipped, not failed on. For a 10×10 panel and a 4×4
            // picture at x=8, columns 8 and 9 are written and the call returns -1.
            if (px < 0 || py < 0 || px >= panel.width || py >= panel.height) {
                outside = true;
                continue;
            }
            const size_t at = static_cast<size_t>(py) * panel.width + static_cast<size_t>(px);
            std::memcpy(panel.pixels.data() + at * 4,
                        image->pixels + (static_cast<size_t>(row) * image->width + column) * 4, 4);
            panel.written[at] = 1;
        }
    }
    // The snapshot and the view are brought up to date before the return code is chosen, so a
    // partly outside picture still shows.
    if (Request* r = findRequest(it->second.request)) snapshot(*r);
    if (g.view) g.view->pictureWritten(panel);
    g.images.push_back(std::move(written));
    std::string note;
    if (!g.pictureDirectory.empty()) {
        char name[32];
        // Numbered by the count after the push, so the first picture is panel-001.png. The file
        // holds the picture itself, not the whole panel.
        std::snprintf(name, sizeof name, "/panel-%03zu.png", g.images.size());
        std::string error, path = g.pictureDirectory + name;
        note = writePng(path, image->width, image->height, hostPixelsToRgb(image->pixels, count), error)
                   ? " picture " + path
                   : " (error: " + error + ")";
    }
    traceGui(call + " -> 0" + (outside ? " (error: the picture reaches outside the panel)" : "") + note);
    // A clipped write is still recorded and saved, yet it reports -1.
    return outside ? -1 : 0;
}

GadgetExtension* mgAllocGadExt(void) {
    // calloc zeroes the extension, so its format callback stays null until the plug-in sets it.
    // Each pointer is recorded so that mgFreeGadExt can recognise it.
    auto* extension = static_cast<GadgetExtension*>(std::calloc(1, sizeof(GadgetExtension)));
    if (extension != nullptr) gui().extensions[extension] = true;
    traceGui(std::string("mgAllocGadExt -> ") + (extension != nullptr ? "extension" : "null"));
    return extension;
}

void mgFreeGadExt(GadgetExtension* extension) {
    Gui& g = gui();
    if (extension == nullptr) {
        traceGui("mgFreeGadExt null");
        return;
    }
    // A pointer that was never handed out, or was already freed, is traced as an error and is not
    // passed to free.
    if (g.extensions.erase(extension) == 0) {
        traceGui("mgFreeGadExt (error: not an allocated extension)");
        return;
    }
    std::free(extension);
    traceGui("mgFreeGadExt");
}

// The durations count frames; at 25 frames a second.
void mgSliderCallbackFramesTime(int32_t value, char* text, int32_t textSize) {
    // Writes nothing for a null buffer or a non-positive size; otherwise snprintf truncates the
    // text to fit textSize.
    if (text == nullptr || textSize <= 0) return;
    // At 25 frames a second one frame is 4 hundredths of a second; for example 30 frames gives "30
    // frames (1.20 s)".
    const long long frames = value, hundredths = frames * 4;
    // The sign is taken apart so that small negatives keep it: -3 frames gives magnitude 12 and
    // prints "-3 frames (-0.12 s)", where -12 / 100 alone would print 0.
    const long long sign = hundredths < 0 ? -1 : 1, magnitude = hundredths * sign;
    std::snprintf(text, static_cast<size_t>(textSize), "%lld frames (%s%lld.%02lld s)", frames, sign < 0 ? "-" : "",
                  magnitude / 100, magnitude % 100);
}

}  // extern "C"
