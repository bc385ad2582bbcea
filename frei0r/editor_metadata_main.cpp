// zask-editor-metadata FILTER.so OUTPUT_DIR: loads one built frei0r filter,
// asks it for its parameters and their defaults, and writes what the editors
// read about it:
//   OUTPUT_DIR/mlt/filter_frei0r.zaskN.yml      (MLT's data folder, frei0r/)
//   OUTPUT_DIR/kdenlive/frei0r_zaskN.xml        (share/kdenlive/effects/)
//   OUTPUT_DIR/shotcut/zaskN/{meta,ui}.qml, icon.png (Shotcut's qml/filters/)
#include <dlfcn.h>
extern "C" {
#include <frei0r.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "frei0r/editor_metadata.h"
#include "tools/host/contact_sheet.h"
#include "tools/host/picture.h"

using namespace zask::frei0r;

namespace {

template <typename F>
bool resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (function == nullptr) std::fprintf(stderr, "zask-editor-metadata: the filter lacks %s\n", name);
    return function != nullptr;
}

bool readFilter(const std::string& path, ReportedFilter& filter) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "zask-editor-metadata: %s\n", dlerror());
        return false;
    }
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*pluginInfo)(f0r_plugin_info_t*) = nullptr;
    void (*paramInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*getValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
    if (!resolve(library, "f0r_init", init) || !resolve(library, "f0r_deinit", deinit) ||
        !resolve(library, "f0r_get_plugin_info", pluginInfo) || !resolve(library, "f0r_get_param_info", paramInfo) ||
        !resolve(library, "f0r_construct", construct) || !resolve(library, "f0r_destruct", destruct) ||
        !resolve(library, "f0r_get_param_value", getValue) || init() != 1)
        return false;
    f0r_plugin_info_t info{};
    pluginInfo(&info);
    filter.name = info.name;
    filter.explanation = info.explanation != nullptr ? info.explanation : "";
    filter.major = info.major_version;
    filter.minor = info.minor_version;
    f0r_instance_t instance = construct(720, 576);
    if (instance == nullptr) {
        std::fprintf(stderr, "zask-editor-metadata: %s: no instance\n", path.c_str());
        return false;
    }
    for (int k = 0; k < info.num_params; ++k) {
        f0r_param_info_t p{};
        paramInfo(&p, k);
        ReportedParam param;
        param.index = k;
        param.name = p.name;
        param.kind = p.type;
        param.explanation = p.explanation != nullptr ? p.explanation : "";
        if (p.type == F0R_PARAM_STRING) {
            char* text = nullptr;
            getValue(instance, &text, k);
            param.text = text != nullptr ? text : "";
        } else if (p.type == F0R_PARAM_COLOR) {
            f0r_param_color_t c{};
            getValue(instance, &c, k);
            param.r = c.r, param.g = c.g, param.b = c.b;
        } else if (p.type == F0R_PARAM_DOUBLE || p.type == F0R_PARAM_BOOL) {
            double v = 0;
            getValue(instance, &v, k);
            param.number = v;
        }
        filter.params.push_back(param);
    }
    destruct(instance);
    deinit();
    return true;
}

bool makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "zask-editor-metadata: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "zask-editor-metadata: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// Shotcut's list shows a 16:9 picture per filter: the variant's name in gold
// over a dark blue gradient.
zask::RgbPicture icon(int number) {
    zask::RgbPicture picture(160, 90);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            uint8_t* p = picture.at(x, y);
            p[0] = static_cast<uint8_t>(10 + y / 4);
            p[1] = static_cast<uint8_t>(20 + y / 3);
            p[2] = static_cast<uint8_t>(60 + y);
        }
    zask::drawLabel(picture, 14, 24, "Z" + std::to_string(number), 7, zask::Rgb{255, 190, 40});
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zask-editor-metadata FILTER.so OUTPUT_DIR\n");
        return 2;
    }
    ReportedFilter filter;
    if (!readFilter(argv[1], filter)) return 1;
    const int number = filter.name.size() == 5 && filter.name.compare(0, 4, "zask") == 0 ? filter.name[4] - '0' : 0;
    const VariantScenes scenes = variantScenes(number);
    if (scenes.name.empty()) {
        std::fprintf(stderr, "zask-editor-metadata: %s is not a Zask filter (%s)\n", argv[1], filter.name.c_str());
        return 1;
    }
    std::string error;
    if (!checkPresentation(filter, error)) {
        std::fprintf(stderr, "zask-editor-metadata: %s:%s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string out = argv[2];
    const std::string panel = out + "/shotcut/" + filter.name;
    std::string pngError;
    bool ok = makeDirectory(out) && makeDirectory(out + "/mlt") && makeDirectory(out + "/kdenlive") &&
              makeDirectory(out + "/shotcut") && makeDirectory(panel) &&
              writeText(out + "/mlt/filter_frei0r." + filter.name + ".yml", mltYaml(filter, scenes)) &&
              writeText(out + "/kdenlive/frei0r_" + filter.name + ".xml", kdenliveXml(filter, scenes)) &&
              writeText(panel + "/meta.qml", shotcutMeta(filter, scenes)) &&
              writeText(panel + "/ui.qml", shotcutUi(filter, scenes));
    if (ok && !zask::writePng(panel + "/icon.png", icon(number), pngError)) {
        std::fprintf(stderr, "zask-editor-metadata: %s\n", pngError.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
