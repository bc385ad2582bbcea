// The editors' descriptions against the filter's own parameter table and the
// variants' scene tables: every parameter described once, lists whose values
// and labels pair up, and each variant offering its own scenes (zask6 its seed).
#include <gtest/gtest.h>

extern "C" {
#include <frei0r.h>
}

#include <regex>
#include <set>
#include <string>

#include "frei0r/editor_metadata.h"
#include "frei0r/filter_params.h"
#include "frei0r/param_presentation.h"
#include "tools/assets/asset_writer.h"

namespace zask::frei0r {
namespace {

// The filter as the generator sees it through frei0r, from the same table.
ReportedFilter reportedFilter(int variant) {
    ReportedFilter filter;
    filter.name = "zask" + std::to_string(variant);
    filter.explanation = "test";
    for (int k = 0; k < paramCount; ++k) {
        ReportedParam p;
        p.index = k;
        p.name = paramInfo(k).name;
        p.kind = paramInfo(k).kind;
        p.explanation = paramInfo(k).explanation;
        filter.params.push_back(p);
    }
    return filter;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool mentions(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(EditorMetadata, EveryParameterHasOnePresentationAndNoOther) {
    std::string error;
    EXPECT_TRUE(checkPresentation(reportedFilter(4), error)) << error;
    std::set<std::string> names;
    for (const ParamPresentation& p : presentationTable()) EXPECT_TRUE(names.insert(p.name).second) << p.name;

    ReportedFilter extra = reportedFilter(4);
    extra.params.push_back({paramCount, "newParameter", F0R_PARAM_DOUBLE});
    error.clear();
    EXPECT_FALSE(checkPresentation(extra, error));
    EXPECT_TRUE(mentions(error, "newParameter")) << error;
}

TEST(EditorMetadata, EachVariantOffersItsOwnScenes) {
    for (int variant = 1; variant <= 6; ++variant) {
        const VariantScenes scenes = variantScenes(variant);
        ASSERT_EQ(scenes.number, variant);
        size_t own = 0;
        for (const auto& scene : assetwriter::sceneLibrary())
            own += assetwriter::variantOfScene(scene.number) == variant;
        EXPECT_EQ(scenes.sceneLabels.size(), own) << "zask" << variant;
        EXPECT_EQ(scenes.randomScenes, variant == 6);
        for (size_t k = 0; k < scenes.sceneLabels.size(); ++k) {
            EXPECT_EQ(scenes.sceneLabels[k].rfind(std::to_string(k + 1) + ": ", 0), 0u) << scenes.sceneLabels[k];
            EXPECT_FALSE(mentions(scenes.sceneLabels[k], ",")) << scenes.sceneLabels[k];
        }
    }
    EXPECT_TRUE(variantScenes(7).name.empty());
}

TEST(EditorMetadata, MltDescribesEveryParameterByIndexWithRealRanges) {
    for (int variant : {4, 6}) {
        const std::string yaml = mltYaml(reportedFilter(variant), variantScenes(variant));
        EXPECT_TRUE(mentions(yaml, "identifier: frei0r.zask" + std::to_string(variant) + "\n"));
        for (int k = 0; k < paramCount; ++k)
            EXPECT_EQ(count(yaml, "  - identifier: \"" + std::to_string(k) + "\"\n"), 1) << k;
        EXPECT_TRUE(mentions(yaml, "    maximum: 3600\n    unit: \"seconds\"\n"));
        EXPECT_TRUE(mentions(yaml, "    widget: textarea\n"));
        EXPECT_EQ(count(yaml, "    maximum: 1\n"), 0);  // no value left in MLT's 0..1
    }
}

TEST(EditorMetadata, KdenliveListsPairValuesWithLabelsAndShowTheVariantsControls) {
    const std::regex list(
        R"re(paramlist="([^"]*)">\s*<name>[^<]*</name>\s*<paramlistdisplay>([^<]*)</paramlistdisplay>)re");
    for (int variant = 1; variant <= 6; ++variant) {
        const std::string xml = kdenliveXml(reportedFilter(variant), variantScenes(variant));
        int lists = 0;
        for (std::sregex_iterator it(xml.begin(), xml.end(), list), end; it != end; ++it, ++lists) {
            const std::string values = (*it)[1], labels = (*it)[2];
            if (values == "\\n;\\p") continue;  // the title's keywords
            EXPECT_EQ(count(values, ";") + 1, count(labels, ",") + 1) << values << " / " << labels;
            EXPECT_FALSE(values.empty());
        }
        EXPECT_GT(lists, 5);
        EXPECT_EQ(count(xml, "type=\"keywords\" name=\"0\""), 1);
        EXPECT_EQ(mentions(xml, "name=\"23\""), variant != 6) << variant;  // inScene
        EXPECT_EQ(mentions(xml, "name=\"27\""), variant == 6) << variant;  // randomSeed
        EXPECT_FALSE(mentions(xml, "name=\"3\""));                         // settings: the controls replace it
        EXPECT_FALSE(mentions(xml, "name=\"12\""));                        // kthome: found beside the filter
    }
}

TEST(EditorMetadata, ShotcutPanelSetsEveryShownParameter) {
    for (int variant : {2, 6}) {
        const VariantScenes scenes = variantScenes(variant);
        const std::string meta = shotcutMeta(reportedFilter(variant), scenes);
        EXPECT_TRUE(mentions(meta, "mlt_service: 'frei0r.zask" + std::to_string(variant) + "'"));
        const std::string ui = shotcutUi(reportedFilter(variant), scenes);
        const std::string xml = kdenliveXml(reportedFilter(variant), scenes);
        for (int k = 0; k < paramCount; ++k) {
            const bool shown = mentions(xml, "name=\"" + std::to_string(k) + "\"");
            EXPECT_EQ(mentions(ui, "setParameter('" + std::to_string(k) + "'"), shown) << k;
        }
        EXPECT_EQ(count(ui, "TextArea {"), 1);
    }
}

}  // namespace
}  // namespace zask::frei0r
