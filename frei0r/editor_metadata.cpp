#include "frei0r/editor_metadata.h"

extern "C" {
#include <frei0r.h>
}

#include <cmath>
#include <cstdio>
#include <set>

#include "frei0r/param_presentation.h"

namespace zask::frei0r {

namespace {

std::string formatNumber(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}

uint8_t toByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

std::string hexColour(const ReportedParam& p) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02x%02x%02x", toByte(p.r), toByte(p.g), toByte(p.b));
    return buffer;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t from = 0;
    while (true) {
        size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t k = 0; k < parts.size(); ++k) text += (k ? separator : "") + parts[k];
    return text;
}

bool shownFor(const ParamPresentation& p, const VariantScenes& scenes) {
    switch (p.shown) {
    case anyVariant:
        return true;
    case sceneVariants:
        return !scenes.randomScenes;
    case randomVariant:
        return scenes.randomScenes;
    }
    return true;
}

// The values and labels of a list, the scene list included.
void listOf(const ParamPresentation& p, const VariantScenes& scenes, std::vector<std::string>& values,
            std::vector<std::string>& labels) {
    if (p.control == Control::scenes) {
        values.clear();
        for (size_t k = 0; k < scenes.sceneLabels.size(); ++k) values.push_back(std::to_string(k));
        labels = scenes.sceneLabels;
        return;
    }
    values = split(p.values, ';');
    labels = split(p.labels, ';');
}

bool isList(const ParamPresentation& p) { return p.control == Control::list || p.control == Control::scenes; }

// The default as the editors store it.
std::string defaultText(const ReportedParam& param) {
    switch (param.kind) {
    case F0R_PARAM_STRING:
        return param.text;
    case F0R_PARAM_COLOR:
        return "#" + hexColour(param);
    case F0R_PARAM_BOOL:
        return param.number >= 0.5 ? "1" : "0";
    default:
        return formatNumber(param.number);
    }
}

std::string unitWord(const std::string& unit) {
    if (unit == "s") return "seconds";
    if (unit == "px") return "pixels";
    if (unit == "%") return "percent";
    if (unit == "°") return "degrees";
    return unit;
}

// ---------------------------------------------------------------- YAML

std::string yamlQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// ---------------------------------------------------------------- XML

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------- QML

std::string qmlQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "'";
}

std::string qmlList(const std::vector<std::string>& items) {
    std::vector<std::string> quoted;
    for (const auto& item : items) quoted.push_back(qmlQuoted(item));
    return "[" + join(quoted, ", ") + "]";
}

}  // namespace

std::string displayName(const VariantScenes& scenes) { return "Zask " + std::to_string(scenes.number); }

bool checkPresentation(const ReportedFilter& filter, std::string& error) {
    std::set<std::string> reported;
    for (const ReportedParam& p : filter.params) {
        reported.insert(p.name);
        if (presentationOf(p.name) == nullptr) error += " parameter '" + p.name + "' has no presentation;";
    }
    for (const ParamPresentation& p : presentationTable())
        if (reported.count(p.name) == 0)
            error += " the presentation names '" + std::string(p.name) + "', which the filter lacks;";
    return error.empty();
}

std::string mltYaml(const ReportedFilter& filter, const VariantScenes& scenes) {
    std::string y;
    y += "schema_version: 7.0\n";
    y += "type: filter\n";
    y += "identifier: frei0r." + filter.name + "\n";
    y += "title: " + yamlQuoted(displayName(scenes) + " title") + "\n";
    y += "version: " + yamlQuoted(std::to_string(filter.major) + "." + std::to_string(filter.minor)) + "\n";
    y += "language: en\n";
    y += "tags:\n  - Video\n";
    y += "description: " + yamlQuoted(filter.explanation) + "\n";
    y += "notes: " +
         yamlQuoted(scenes.randomScenes ? "Scenes and mirror modes are drawn at random from the seed."
                                        : "The in and out animations are indexes into this variant's scene list.") +
         "\n";
    y += "parameters:\n";
    for (const ReportedParam& param : filter.params) {
        const ParamPresentation& p = *presentationOf(param.name);
        std::string description = param.explanation;
        std::vector<std::string> values, labels;
        if (isList(p)) listOf(p, scenes, values, labels);
        y += "  - identifier: " + yamlQuoted(std::to_string(param.index)) + "\n";
        y += "    title: " + yamlQuoted(p.title) + "\n";
        switch (param.kind) {
        case F0R_PARAM_STRING:
            y += "    type: string\n";
            break;
        case F0R_PARAM_COLOR:
            y += "    type: color\n";
            break;
        case F0R_PARAM_BOOL:
            y += "    type: boolean\n";
            break;
        default:
            y += isList(p) ? "    type: integer\n" : "    type: float\n";
            break;
        }
        if (isList(p) && param.kind != F0R_PARAM_STRING) {
            std::vector<std::string> pairs;
            for (size_t k = 0; k < values.size() && k < labels.size(); ++k)
                pairs.push_back(values[k] + " " + labels[k]);
            description += " (" + join(pairs, "; ") + ")";
        }
        y += "    description: " + yamlQuoted(description) + "\n";
        if (isList(p) && param.kind == F0R_PARAM_STRING) {
            y += "    values:\n";
            for (const auto& v : values) y += "      - " + yamlQuoted(v) + "\n";
        } else if (isList(p)) {
            y += "    minimum: 0\n    maximum: " + std::to_string(values.empty() ? 0 : values.size() - 1) + "\n";
        } else if (p.control == Control::number) {
            y += "    minimum: " + formatNumber(p.minimum) + "\n    maximum: " + formatNumber(p.maximum) + "\n";
            if (*p.unit) y += "    unit: " + yamlQuoted(unitWord(p.unit)) + "\n";
        }
        y += "    default: " + yamlQuoted(defaultText(param)) + "\n";
        y += "    mutable: yes\n";
        const char* widget = "text";
        switch (p.control) {
        case Control::textArea:
            widget = "textarea";
            break;
        case Control::number:
            widget = "spinner";
            break;
        case Control::list:
        case Control::scenes:
            widget = "combo";
            break;
        case Control::colour:
            widget = "color";
            break;
        case Control::fontFile:
        case Control::presetFile:
            widget = "fileopen";
            break;
        case Control::checkbox:
            widget = "checkbox";
            break;
        case Control::advanced:
            widget = "text";
            break;
        }
        y += std::string("    widget: ") + widget + "\n";
    }
    return y;
}

std::string kdenliveXml(const ReportedFilter& filter, const VariantScenes& scenes) {
    const std::string tag = "frei0r." + filter.name;
    std::string x;
    x += "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    x += "<effect LC_NUMERIC=\"C\" tag=\"" + tag + "\" id=\"" + tag + "\">\n";
    x += "    <name>" + xmlEscaped(displayName(scenes) + " title") + "</name>\n";
    x += "    <description>" + xmlEscaped(filter.explanation) + "</description>\n";
    x += "    <author>Zask</author>\n";
    for (const ReportedParam& param : filter.params) {
        const ParamPresentation& p = *presentationOf(param.name);
        if (p.control == Control::advanced || !shownFor(p, scenes)) continue;
        const std::string common =
            " name=\"" + std::to_string(param.index) + "\" default=\"" + xmlEscaped(defaultText(param)) + "\"";
        std::string inner = "        <name>" + xmlEscaped(p.title) + "</name>\n";
        std::string open;
        switch (p.control) {
        case Control::textArea:
            // Kdenlive's only free-text field is one line: its keyword list
            // inserts the line and page breaks the filter understands.
            open = "type=\"keywords\"" + common + " paramlist=\"\\n;\\p\"";
            inner += "        <paramlistdisplay>line break,new page</paramlistdisplay>\n";
            break;
        case Control::number:
            open = "type=\"constant\"" + common + " min=\"" + formatNumber(p.minimum) + "\" max=\"" +
                   formatNumber(p.maximum) + "\" decimals=\"" + std::to_string(p.decimals) + "\"" +
                   (*p.unit ? " suffix=\" " + xmlEscaped(p.unit) + "\"" : "");
            break;
        case Control::list:
        case Control::scenes: {
            std::vector<std::string> values, labels;
            listOf(p, scenes, values, labels);
            open = "type=\"list\"" + common + " paramlist=\"" + xmlEscaped(join(values, ";")) + "\"";
            inner += "        <paramlistdisplay>" + xmlEscaped(join(labels, ",")) + "</paramlistdisplay>\n";
            break;
        }
        case Control::colour:
            open = "type=\"color\" name=\"" + std::to_string(param.index) + "\" default=\"0x" + hexColour(param) +
                   "ff\" alpha=\"0\"";
            break;
        case Control::fontFile:
            open = "type=\"url\"" + common + " filter=\"Fonts (*.ttf *.otf *.ttc *.pfb)\"";
            break;
        case Control::presetFile:
            open = "type=\"url\"" + common + " filter=\"Zask presets (*)\"";
            break;
        case Control::checkbox:
            open = "type=\"bool\"" + common;
            break;
        case Control::advanced:
            break;
        }
        x += "    <parameter " + open + ">\n" + inner + "    </parameter>\n";
    }
    x += "</effect>\n";
    return x;
}

std::string shotcutMeta(const ReportedFilter& filter, const VariantScenes& scenes) {
    std::string q;
    q += "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\n";
    q += "Metadata {\n";
    q += "    type: Metadata.Filter\n";
    q += "    name: " + qmlQuoted(displayName(scenes) + " title") + "\n";
    q += "    keywords: 'zask 3d title text letters animation'\n";
    q += "    mlt_service: 'frei0r." + filter.name + "'\n";
    q += "    objectName: 'frei0r." + filter.name + "'\n";
    q += "    qml: 'ui.qml'\n";
    q += "    icon: 'icon.png'\n";
    q += "}\n";
    return q;
}

std::string shotcutUi(const ReportedFilter& filter, const VariantScenes& scenes) {
    std::string defaults, names, update, controls;
    int rows = 1;
    for (const ReportedParam& param : filter.params) {
        const ParamPresentation& p = *presentationOf(param.name);
        if (p.control == Control::advanced || !shownFor(p, scenes)) continue;
        const std::string key = qmlQuoted(std::to_string(param.index));
        const std::string id = "control" + std::to_string(param.index);
        const std::string value = param.kind == F0R_PARAM_STRING || param.kind == F0R_PARAM_COLOR
                                      ? qmlQuoted(defaultText(param))
                                      : defaultText(param);
        defaults += std::string(defaults.empty() ? "" : ", ") + key + ": " + value;
        names += std::string(names.empty() ? "" : ", ") + key;
        ++rows;
        const std::string reset = "        Shotcut.UndoButton { onClicked: resetParameter(" + key + ") }\n";
        controls +=
            "        Label { text: " + qmlQuoted(p.title) + "; Layout.alignment: Qt.AlignRight | Qt.AlignVCenter }\n";
        switch (p.control) {
        case Control::textArea:
            update +=
                "        if (" + id + ".text !== filter.get(" + key + ")) " + id + ".text = filter.get(" + key + ");\n";
            controls +=
                "        ScrollView {\n"
                "            Layout.fillWidth: true\n"
                "            Layout.preferredHeight: 80\n"
                "            TextArea {\n"
                "                id: " +
                id +
                "\n"
                "                selectByMouse: true\n"
                "                wrapMode: TextEdit.NoWrap\n"
                "                textFormat: TextEdit.PlainText\n"
                "                background: Rectangle { color: " +
                id +
                ".palette.base }\n"
                "                onTextChanged: setParameter(" +
                key +
                ", text)\n"
                "            }\n"
                "        }\n";
            rows += 2;
            break;
        case Control::number:
            update += "        " + id + ".value = filter.getDouble(" + key + ");\n";
            controls +=
                "        Shotcut.SliderSpinner {\n"
                "            id: " +
                id +
                "\n"
                "            minimumValue: " +
                formatNumber(p.minimum) +
                "\n"
                "            maximumValue: " +
                formatNumber(p.maximum) +
                "\n"
                "            decimals: " +
                std::to_string(p.decimals) +
                "\n"
                "            suffix: " +
                qmlQuoted(*p.unit ? std::string(" ") + p.unit : "") +
                "\n"
                "            onValueChanged: setParameter(" +
                key +
                ", value)\n"
                "        }\n";
            break;
        case Control::list:
        case Control::scenes: {
            std::vector<std::string> values, labels;
            listOf(p, scenes, values, labels);
            const bool numeric = param.kind != F0R_PARAM_STRING;
            update += "        " + id + ".currentIndex = Math.max(0, " + id + ".values.indexOf(" +
                      (numeric ? "String(Math.round(filter.getDouble(" + key + ")))" : "filter.get(" + key + ")") +
                      "));\n";
            controls +=
                "        Shotcut.ComboBox {\n"
                "            id: " +
                id +
                "\n"
                "            property var values: " +
                qmlList(values) +
                "\n"
                "            Layout.fillWidth: true\n"
                "            model: " +
                qmlList(labels) +
                "\n"
                "            onActivated: setParameter(" +
                key +
                ", values[index])\n"
                "        }\n";
            break;
        }
        case Control::colour:
            update += "        " + id + ".value = filter.get(" + key + ");\n";
            controls +=
                "        Shotcut.ColorPicker {\n"
                "            id: " +
                id +
                "\n"
                "            onValueChanged: setParameter(" +
                key +
                ", value)\n"
                "        }\n";
            break;
        case Control::fontFile:
        case Control::presetFile: {
            const bool font = p.control == Control::fontFile;
            update += "        " + id + ".text = filter.get(" + key + ");\n";
            controls +=
                "        RowLayout {\n"
                "            TextField {\n"
                "                id: " +
                id +
                "\n"
                "                Layout.fillWidth: true\n"
                "                selectByMouse: true\n"
                "                onEditingFinished: setParameter(" +
                key +
                ", text)\n"
                "            }\n"
                "            Shotcut.Button {\n"
                "                text: qsTr('Open...')\n"
                "                onClicked: openFile(" +
                key + ", " + (font ? "['Fonts (*.ttf *.otf *.ttc *.pfb)', 'All files (*)']" : "['All files (*)']") +
                ")\n"
                "            }\n"
                "        }\n";
            break;
        }
        case Control::checkbox:
            update += "        " + id + ".checked = filter.getDouble(" + key + ") >= 0.5;\n";
            controls +=
                "        CheckBox {\n"
                "            id: " +
                id +
                "\n"
                "            onToggled: setParameter(" +
                key +
                ", checked ? 1 : 0)\n"
                "        }\n";
            break;
        case Control::advanced:
            break;
        }
        controls += reset;
    }

    std::string q;
    q += "// " + displayName(scenes) + " title: written by the build from the filter's parameter table.\n";
    q += "import QtQuick 2.12\n"
         "import QtQuick.Controls 2.12\n"
         "import QtQuick.Dialogs 1.2\n"
         "import QtQuick.Layouts 1.12\n"
         "import Shotcut.Controls 1.0 as Shotcut\n"
         "import org.shotcut.qml 1.0 as Shotcut\n\n";
    q += "Item {\n"
         "    id: root\n"
         "    property var defaults: ({" +
         defaults +
         "})\n"
         "    property var parameters: [" +
         names +
         "]\n"
         "    property bool blockUpdate: true\n"
         "    property string fileParameter: ''\n"
         "    width: 420\n"
         "    height: " +
         std::to_string(rows * 34 + 16) +
         "\n\n"
         "    function setParameter(name, value) {\n"
         "        if (!blockUpdate)\n"
         "            filter.set(name, value);\n"
         "    }\n\n"
         "    function resetParameter(name) {\n"
         "        filter.set(name, defaults[name]);\n"
         "        setControls();\n"
         "    }\n\n"
         "    function openFile(name, filters) {\n"
         "        fileParameter = name;\n"
         "        fileDialog.nameFilters = filters;\n"
         "        fileDialog.open();\n"
         "    }\n\n"
         "    function setControls() {\n"
         "        blockUpdate = true;\n" +
         update +
         "        blockUpdate = false;\n"
         "    }\n\n"
         "    Component.onCompleted: {\n"
         "        if (filter.isNew) {\n"
         "            for (var name in defaults)\n"
         "                filter.set(name, defaults[name]);\n"
         "            filter.savePreset(parameters);\n"
         "        }\n"
         "        setControls();\n"
         "    }\n\n"
         "    Shotcut.File {\n"
         "        id: chosenFile\n"
         "    }\n\n"
         "    FileDialog {\n"
         "        id: fileDialog\n"
         "        modality: application.dialogModality\n"
         "        selectMultiple: false\n"
         "        selectFolder: false\n"
         "        onAccepted: {\n"
         "            chosenFile.url = fileDialog.fileUrl;\n"
         "            filter.set(fileParameter, chosenFile.filePath);\n"
         "            setControls();\n"
         "        }\n"
         "    }\n\n"
         "    GridLayout {\n"
         "        columns: 3\n"
         "        anchors.fill: parent\n"
         "        anchors.margins: 8\n\n"
         "        Label { text: qsTr('Preset'); Layout.alignment: Qt.AlignRight }\n"
         "        Shotcut.Preset {\n"
         "            Layout.columnSpan: 2\n"
         "            parameters: root.parameters\n"
         "            onPresetSelected: setControls()\n"
         "        }\n" +
         controls +
         "        Item { Layout.fillHeight: true }\n"
         "    }\n\n"
         "    Connections {\n"
         "        target: filter\n"
         "        function onChanged() { setControls(); }\n"
         "    }\n"
         "}\n";
    return q;
}

}  // namespace zask::frei0r
