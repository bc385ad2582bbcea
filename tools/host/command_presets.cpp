// zask presets: list, save, load and delete a plug-in's presets through its
// preset request (action 4, panel 3), answering the requesters for the user.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin/gui_control.h"
#include "tools/host/commands.h"
#include "tools/host/dialog_host.h"
#include "tools/host/options.h"

namespace zask {

namespace {

// Runs the presets command: it lists a plug-in variant's preset folder itself, and hands save,
// load and delete to the plug-in's preset request. Arguments are checked first. Then the plug-in
// is opened through openDialogHost, and the folder is built from KTHOME and the variant number.
// For save and load, the settings file is copied over host.settings. A toolkit script answers the
// archive and file requesters, and panel 3 is opened. Success is judged afterwards only from the
// file system: the preset's size after save, the settings written after load, or the file's
// absence after delete. PresetSession clears the scripted toolkit on every return once the session
// exists.
const char* const helpText =
    "usage: zask presets PLUGIN list [--kthome DIR]\n"
    "       zask presets PLUGIN save NAME --settings FILE [--kthome DIR]\n"
    "       zask presets PLUGIN load NAME --settings FILE [--kthome DIR]\n"
    "       zask presets PLUGIN delete NAME [--kthome DIR]\n"
    "\n"
    "A preset is a raw copy of the 68-byte settings record in the plug-in's\n"
    "folder KTHOME/programs/zask/zaskN/ (any variant's preset loads into any\n"
    "other). save, load and delete go through the plug-in's own preset request\n"
    "(action 4, panel 3) with the archive and file requesters answered here.\n"
    "PLUGIN is a file (zask4.so) or a variant name (zask4).\n"
    "\n"
    "  list            the presets of the folder, with their sizes\n"
    "  save NAME       FILE's settings (the plug-in's defaults when FILE does not\n"
    "                  exist) become preset NAME; the folder is created first\n"
    "  load NAME       preset NAME becomes the settings written to FILE (a file\n"
    "                  shorter than 68 bytes replaces only the first bytes of\n"
    "                  FILE's settings, or of the defaults)\n"
    "  delete NAME     removes preset NAME\n"
    "  --settings FILE the 68-byte settings record\n"
    "  --kthome DIR    data tree (default: $KTHOME, else the build's or installed tree)\n"
    "  --trace FILE    every toolkit call, one line each\n"
    "\n"
    "exit status: 0 done, 1 the plug-in did not do it, 2 bad arguments, no such\n"
    "preset, or unreadable files.\n";

// --settings is not demanded here; it is checked per action below, because list and delete take no
// settings file.
const std::vector<OptionSpec> optionSpecs = {
    {"settings", true, false},
    {"kthome", true, false},
    {"trace", true, false},
};

struct PresetSession {
    ~PresetSession() { standin::resetGui(); }
};

// Returns -1 when stat fails. A missing preset therefore never measures 68 and fails the save
// check.
long long fileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// A missing folder is reported and still counts as success. Each entry that passes fileExists is
// listed in sorted order with its size, marked by comparing it to 68. For example, 60 bytes is
// marked short and 100 bytes loads only its first 68.
int listPresets(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        std::printf("no presets (%s does not exist)\n", directory.c_str());
        return exitSuccess;
    }
    std::vector<std::string> names;
    // readdir returns null at the end of the folder, which ends the loop.
    while (dirent* entry = readdir(dir))
        if (fileExists(directory + "/" + entry->d_name)) names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    if (names.empty()) std::printf("no presets in %s\n", directory.c_str());
    for (const auto& name : names) {
        const long long size = fileSize(directory + "/" + name);
        std::printf("%-24s %lld bytes%s\n", name.c_str(), size,
                    size == 68  ? ""
                    : size < 68 ? " (short: loads over the current settings)"
                                : " (only the first 68 bytes load)");
    }
    return exitSuccess;
}

}  // namespace

// The overall order is: check arguments, open the plug-in, find the preset path, then, for
// everything except list, script the requesters and run panel 3.
int runPresets(int argc, char** argv) {
    ParsedOptions options;
    std::string error;
    // Two or three positionals: parse with the count the action needs.
    size_t positionals = 0;
    // An option written without '=' takes the next word as its value, so that word is skipped.
    // --help and -h take none and are not counted. For example, "zask4 save mine --settings s.bin"
    // counts 3 positionals.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            if (arg.find('=') == std::string::npos && arg != "--help") ++i;
            continue;
        }
        if (arg != "-h") ++positionals;
    }
    // At least 2 is passed, so a command with the action missing still gets parseOptions' own
    // message naming the plug-in and the action.
    if (!parseOptions(argc, argv, 2, optionSpecs, positionals < 2 ? 2 : positionals,
                      "the plug-in and an action (zask presets PLUGIN list|save|load|delete [NAME])", options, error))
        return usageError("presets", error + " (see zask presets --help)");
    if (options.help) {
        std::fputs(helpText, stdout);
        return exitSuccess;
    }
    // Only reached after parseOptions accepted the positional count and help was ruled out. Index
    // 0 is the plug-in, 1 the action, 2 the name.
    const std::string& action = options.positionals[1];
    const bool named = action == "save" || action == "load" || action == "delete";
    if (!named && action != "list")
        return usageError("presets", "unknown action " + action + ": expected list, save, load or delete");
    // list must have exactly two positionals, and the named actions exactly three. "list foo" is
    // refused here, and so is "save" without a name.
    if (options.positionals.size() != (named ? 3u : 2u))
        return usageError("presets", named ? action + " needs a preset name" : "list takes no name");
    const std::string name = named ? options.positionals[2] : "";
    // The name becomes a file inside the preset folder. A slash, ".", ".." or an empty name would
    // point outside that folder or at the folder itself.
    if (named && (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".."))
        return usageError("presets", "preset name '" + name + "': a plain file name without '/'");
    if ((action == "save" || action == "load") && !options.has("settings"))
        return usageError("presets", action + " needs --settings FILE");

    // Built before the toolkit is reset and traced, so each later return resets it again.
    PresetSession session;
    standin::resetGui();
    if (options.has("trace") && !standin::openGuiTraceFile(options.value("trace"), error))
        return usageError("presets", error);
    DialogHost host;
    if (!openDialogHost(options.positionals[0], host, error)) return usageError("presets", error);
    // The variant number picks the folder zaskN, and 0 means no variant was recognised, so there
    // is no folder to use.
    if (host.variantNumber == 0)
        return usageError("presets", host.pluginPath + ": the version text does not name zask1 .. zask6");
    const std::string kthome = options.has("kthome") ? options.value("kthome") : dialogKthome();
    // Exported so that the plug-in's requesters work in the same tree as the directory computed
    // here.
    setenv("KTHOME", kthome.c_str(), 1);
    // For example, kthome /data and variant 4 give /data/programs/zask/zask4, and the name mine
    // gives /data/programs/zask/zask4/mine.
    const std::string directory = kthome + "/programs/zask/zask" + std::to_string(host.variantNumber);
    const std::string path = directory + "/" + name;
    // list returns before any plug-in action or script runs.
    if (action == "list") return listPresets(directory);

    if (action == "save" || action == "load") {
        const std::string& settingsPath = options.value("settings");
        // The file's bytes go over the plug-in's defaults in host.settings. A missing file is
        // allowed only for load, which then starts from the defaults.
        if (fileExists(settingsPath)) {
            std::vector<uint8_t> settings;
            if (!readSettingsFile(settingsPath, settings, error)) return usageError("presets", error);
            std::memcpy(host.settings, settings.data(), settings.size());
        } else if (action == "save") {
            return usageError("presets", settingsPath + ": no such settings file to save");
        }
    }
    // load and delete need an existing preset; save may create one.
    if (action != "save" && !fileExists(path))
        return usageError("presets", "no preset '" + name + "' in " + directory + " (see zask presets " +
                                         options.positionals[0] + " list)");
    // Asks the plug-in to create its data directory before the save, so the file requester can
    // write into the folder.
    if (action == "save") {
        ActionRequest request{};
        request.action = actionCreateDataDirectory;
        host.plugin->operatorAction(&request);
    }
    // One answer per requester, in the order they appear: for example "archive save", then "file
    // mine".
    const std::string script = "archive " + action + "\nfile " + name + "\n";
    if (!standin::setGuiScript(script, error)) return usageError("presets", error);
    // Runs the plug-in's preset request synchronously. Its success is read only from the files
    // afterwards.
    openPanelAction(host, 3);

    if (action == "save") {
        // A save counts only when the preset exists at exactly 68 bytes. A missing file gives -1
        // and fails this check.
        if (fileSize(path) != 68) {
            std::fprintf(stderr, "zask presets: %s was not written\n", path.c_str());
            return exitFailure;
        }
        std::printf("%s\n", path.c_str());
    } else if (action == "load") {
        // host.settings now holds what the plug-in loaded, and it is written back to the
        // --settings file. The preset's size then says how much of it came from the preset.
        if (!writeSettingsFile(options.value("settings"), host.settings, error)) return usageError("presets", error);
        const long long size = fileSize(path);
        std::printf("zask presets: %s (%lld bytes) loaded into %s%s\n", path.c_str(), size,
                    options.value("settings").c_str(),
                    size < 68   ? ": a short preset, the rest kept"
                    : size > 68 ? ": its first 68 bytes"
                                : "");
    } else {
        // The plug-in reports nothing here; the preset still existing is the only sign that the
        // delete failed.
        if (fileExists(path)) {
            std::fprintf(stderr, "zask presets: %s was not deleted\n", path.c_str());
            return exitFailure;
        }
        std::printf("zask presets: deleted %s\n", path.c_str());
    }
    return exitSuccess;
}

}  // namespace zask
