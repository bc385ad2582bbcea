// The rotation panel and the light and look panel: controls beside a live
// preview picture.
#include <cstdlib>

#include "operator/render_caches.h"
#include "panels/panel_layout.h"
#include "panels/panel_preview.h"
#include "panels/panels.h"

using namespace panel_layout;

namespace {

constexpr uint16_t windowWidth = 592;
constexpr uint16_t controlWidth = 236;

// previewReady is set only when loading returns 0. A failed or cleared load is therefore retried
// on each redraw, and nothing is drawn until one succeeds.
void redrawPreview() {
    if (!renderCaches.previewReady) {
        releasePreviewResources();
        renderCaches.previewReady = loadPreviewResources() == 0;
    }
    if (renderCaches.previewReady) drawPreview();
}

// Unlike redrawPreview, this always releases and reloads, even when the resources are ready. The
// light panel calls it after an antialiasing or thickness change and then redraws.
void reloadPreview() {
    releasePreviewResources();
    renderCaches.previewReady = loadPreviewResources() == 0;
}

// Around the host's preview the renderer's buffers belong to the render.
void runHostPreview() {
    releasePreviewResources();
    // A failed host preview only beeps. Readiness is still taken from the reload that follows,
    // whatever the preview returned.
    if (opPreview(0) == -1) mgPointerBeep();
    renderCaches.previewReady = loadPreviewResources() == 0;
}

// Group A starts at previewWidth + 20, so the controls sit 128 pixels inside it.
uint16_t controlX() { return static_cast<uint16_t>(previewWidth + 148); }

// The preview area and the two group panels, in the order of creation.
struct DialogPanels {
    GuiHandle groupA = 0;
    GuiHandle groupB = 0;
    int groupBY = 0;
};

// The preview panel's handle goes to the global previewPanel, not into the struct. Group B is one
// row plus 20 high. The callers choose groupBY so that it ends exactly at the window's bottom:
// rotation gives (5r + 62) + (r + 20) = 6r + 82, and light gives (6r + 70) + (r + 20) = 7r + 90.
DialogPanels createPanels(GuiHandle handle, int groupAHeight, int groupBY) {
    DialogPanels panels;
    previewPanel = mgCreatePanel(handle, 0, 0, previewWidth, previewHeight, panelFlagsImage, 0, 0);
    panels.groupA = mgCreatePanel(handle, static_cast<uint16_t>(previewWidth + 20), 0,
                                  static_cast<uint16_t>(windowWidth - previewWidth - 20),
                                  static_cast<uint16_t>(groupAHeight), panelFlagsGroup, 0, 0);
    panels.groupBY = groupBY;
    panels.groupB = mgCreatePanel(handle, 0, static_cast<uint16_t>(groupBY), windowWidth,
                                  static_cast<uint16_t>(rowUnit() + 20), panelFlagsGroup, 0, 0);
    return panels;
}

// Zero handles are skipped. Only the global previewPanel is reset to 0; the struct's own handles
// keep their values.
void removePanels(DialogPanels& panels) {
    if (previewPanel != 0) mgRemovePanel(previewPanel);
    if (panels.groupA != 0) mgRemovePanel(panels.groupA);
    if (panels.groupB != 0) mgRemovePanel(panels.groupB);
    previewPanel = 0;
}

GuiHandle addPreviewButton(GuiHandle handle, const DialogPanels& panels, ResourceCatalogue* strings) {
    // The button spans the window less 8 pixels on each side (8 + 576 + 8 = 592) and sits 8 pixels
    // below group B's top edge.
    return mgAddTextButton(handle, 8, static_cast<uint16_t>(panels.groupBY + 8), 576, controlHeight(),
                           resGetString(strings, previewButtonLabel), 0, 0);
}

// A list of `count` items, each allocated and zeroed, with its own header.
ListHeader* buildList(int count, uint32_t kind, const void* const* data) {
    ListHeader* header = static_cast<ListHeader*>(std::calloc(1, sizeof(ListHeader)));
    // The caller passes a null list on, and releaseList accepts it.
    if (header == nullptr) return nullptr;
    lstInitList(header);
    for (int i = 0; i < count; ++i) {
        PopupItem* item = static_cast<PopupItem*>(std::calloc(1, sizeof(PopupItem)));
        // An item that fails to allocate is dropped, and the remaining items keep their order.
        if (item == nullptr) continue;
        item->itemKind = kind;
        item->itemData = data[i];
        lstAddTail(header, &item->links);
    }
    return header;
}

// Accepts the null returned when buildList cannot allocate its header.
void releaseList(ListHeader* list) {
    if (list != nullptr) lstFreeList(list);
}

}  // namespace

void showRotationPanel() {
    // If the preview resources cannot be loaded, no window opens at all. On success, readiness is
    // set directly, without going through redrawPreview.
    if (loadPreviewResources() != 0) {
        releasePreviewResources();
        return;
    }
    renderCaches.previewReady = true;
    ResourceCatalogue* strings = resLoadStrings("zask_ops");
    const int windowHeight = 6 * rowUnit() + 82;
    PanelRequest request = makeRequest(windowWidth, static_cast<uint16_t>(windowHeight), resGetString(strings, 294));
    // A nonzero result skips the whole dialog. The strings and preview resources are still freed
    // below.
    if (mreqCreateRequest(&request) == 0) {
        const GuiHandle handle = request.handle;
        DialogPanels panels = createPanels(handle, 3 * rowUnit() + 36, 5 * rowUnit() + 62);

        EffectSettings& s = effectSettings;
        // Each row holds a string id for the label, the setting the slider edits, its keyboard
        // key, and the handle, which stays 0 until the loop below creates the slider.
        struct {
            int32_t label;
            int32_t* setting;
            uint32_t key;
            GuiHandle element;
        } sliders[3] = {{253, &s.rotationX, 'x', 0}, {254, &s.rotationY, 'y', 0}, {255, &s.rotationZ, 'z', 0}};
        for (int row = 0; row < 3; ++row) {
            const uint16_t x = controlX(), y = rowY(row);
            sliders[row].element =
                mgAddSlider(handle, x, y, controlWidth, controlHeight(), -180, 180, *sliders[row].setting,
                            resGetString(strings, sliders[row].label), resGetString(strings, 998), 0x130000, nullptr);
        }
        const GuiHandle previewButton = addPreviewButton(handle, panels, strings);
        // Keys are attached only after every element exists, because each call needs the element's
        // handle.
        for (const auto& slider : sliders) mgChangeElement(handle, slider.element, elementAttributeKey, slider.key, 0);
        mgChangeElement(handle, previewButton, elementAttributeKey, previewButtonKey, 0);

        // The snapshot is taken before the loop because sliders write into effectSettings as they
        // move. Cancel and close-cancel copy it back; OK and close-keep leave the edits in place.
        stagingSettings = s;
        redrawPreview();
        for (bool open = true; open;) {
            GuiMessage message{};
            mgMsgQReceive(&message, -1);
            if (message.kind == guiMessageCloseCancel) {
                s = stagingSettings;
                break;
            }
            if (message.kind == guiMessageCloseKeep) break;
            // Messages other than the three kinds handled here are ignored, and the dialog stays
            // open.
            if (message.kind != guiMessageOperated) continue;
            if (message.element == request.okElement) {
                open = false;
            } else if (message.element == request.cancelElement) {
                s = stagingSettings;
                open = false;
            } else if (message.element == previewButton) {
                // The picture keeps its last contents until the next change.
                runHostPreview();
            } else {
                for (const auto& slider : sliders) {
                    if (message.element == slider.element) {
                        *slider.setting = message.value;
                        redrawPreview();
                    }
                }
            }
        }
        // Panels are removed before their request is deleted. Strings and preview resources are
        // released whether or not the request was created.
        removePanels(panels);
        mreqDeleteRequest(&request);
    }
    resFreeStrings(strings);
    releasePreviewResources();
}

void showLightPanel() {
    if (loadPreviewResources() != 0) {
        releasePreviewResources();
        return;
    }
    renderCaches.previewReady = true;
    ResourceCatalogue* strings = resLoadStrings("zask_ops");
    // The light panel uses the same layout rules as the rotation panel. It is one row taller, and
    // group A holds six rows.
    const int windowHeight = 7 * rowUnit() + 90;
    PanelRequest request = makeRequest(windowWidth, static_cast<uint16_t>(windowHeight), resGetString(strings, 180));
    if (mreqCreateRequest(&request) == 0) {
        const GuiHandle handle = request.handle;
        DialogPanels panels = createPanels(handle, 6 * rowUnit() + 60, 6 * rowUnit() + 70);

        const void* antialiasingTexts[3] = {resGetString(strings, 191), resGetString(strings, 192),
                                            resGetString(strings, 298)};
        // Each list's order defines its popup's indexes. The setting passed to the popup below is
        // the selected index, and message.value sends an index back.
        ListHeader* antialiasingList = buildList(3, popupTextItem, antialiasingTexts);
        const void* shadingTexts[3] = {resGetString(strings, 182), resGetString(strings, 183),
                                       resGetString(strings, 184)};
        ListHeader* shadingList = buildList(3, popupTextItem, shadingTexts);
        const void* thicknessTexts[4] = {resGetString(strings, 292), resGetString(strings, 297),
                                         resGetString(strings, 296), resGetString(strings, 295)};
        ListHeader* thicknessList = buildList(4, popupTextItem, thicknessTexts);
        const void* positionImages[9];
        // Image ids are looked up in the GUI's own resource, not in the "zask_ops" strings.
        const int32_t positionImageNumbers[9] = {33, 21, 22, 23, 24, 25, 26, 27, 28};
        for (int i = 0; i < 9; ++i) positionImages[i] = resGetImage(mgGetGuiResource(), positionImageNumbers[i]);
        ListHeader* positionList = buildList(9, popupImageItem, positionImages);

        EffectSettings& s = effectSettings;
        auto popup = [&](int row, ListHeader* list, int32_t setting, int32_t label) {
            const uint16_t x = controlX(), y = rowY(row);
            // The setting is cast to uint16_t as the initially selected index.
            return mgAddPopup(handle, x, y, controlWidth, controlHeight(), list, static_cast<uint16_t>(setting),
                              resGetString(strings, label), 0, 0);
        };
        const GuiHandle shading = popup(0, shadingList, s.shadingMode, 181);
        const GuiHandle position = popup(1, positionList, s.lightPosition, 185);
        const uint16_t paletteX = controlX(), paletteY = rowY(2);
        // The palette button is 66 pixels wide, not controlWidth, and shows lightColour as its
        // colour.
        const GuiHandle palette =
            mgAddPaletteButton(handle, paletteX, paletteY, 66, controlHeight(), resGetString(strings, 186),
                               static_cast<uint32_t>(s.lightColour), 0, 0);
        const uint16_t sliderX = controlX(), sliderY = rowY(3);
        const GuiHandle intensity =
            mgAddSlider(handle, sliderX, sliderY, controlWidth, controlHeight(), 0, 100, s.lightIntensity,
                        resGetString(strings, 187), resGetString(strings, 997), 0x130000, nullptr);
        const GuiHandle thickness = popup(4, thicknessList, s.thickness, 188);
        const GuiHandle antialiasing = popup(5, antialiasingList, s.antialiasing, 190);
        const GuiHandle previewButton = addPreviewButton(handle, panels, strings);

        // Without light the position, colour, intensity and look mean nothing.
        const GuiHandle dependents[5] = {position, palette, intensity, thickness, antialiasing};
        auto setDependents = [&](bool enabled) {
            for (GuiHandle element : dependents) {
                if (enabled)
                    mgEnableElement(handle, element);
                else
                    mgDisableElement(handle, element);
            }
        };
        if (s.shadingMode == 0) setDependents(false);
        const struct {
            GuiHandle element;
            uint32_t key;
        } keys[7] = {{thickness, 'g'},
                     {shading, 's'},
                     {position, 'p'},
                     {palette, 'l'},
                     {intensity, 'm'},
                     {antialiasing, 'a'},
                     {previewButton, previewButtonKey}};
        for (const auto& key : keys) mgChangeElement(handle, key.element, elementAttributeKey, key.key, 0);

        // Same snapshot rule as the rotation panel: cancel restores it, OK keeps the edits.
        stagingSettings = s;
        redrawPreview();
        for (bool open = true; open;) {
            GuiMessage message{};
            mgMsgQReceive(&message, -1);
            if (message.kind == guiMessageCloseCancel) {
                s = stagingSettings;
                break;
            }
            if (message.kind == guiMessageCloseKeep) break;
            if (message.kind != guiMessageOperated) continue;
            const GuiHandle element = message.element;
            if (element == request.okElement) {
                open = false;
            } else if (element == request.cancelElement) {
                s = stagingSettings;
                open = false;
            } else if (element == shading) {
                s.shadingMode = message.value;
                setDependents(s.shadingMode != 0);
                redrawPreview();
            } else if (element == antialiasing) {
                s.antialiasing = message.value;
                // Antialiasing and thickness reload the preview resources before drawing. The
                // other controls only redraw.
                reloadPreview();
                redrawPreview();
            } else if (element == thickness) {
                s.thickness = message.value;
                reloadPreview();
                redrawPreview();
            } else if (element == position) {
                s.lightPosition = message.value;
                redrawPreview();
            } else if (element == palette) {
                PaletteRequestRecord colourRequest{};
                colourRequest.colour = static_cast<uint32_t>(s.lightColour);
                // The colour is taken, and the button recoloured, only when the request returns 0
                // and reports result 1. The preview is redrawn either way.
                if (mreqPaletteRequest(&colourRequest) == 0 && colourRequest.result == 1) {
                    s.lightColour = static_cast<int32_t>(colourRequest.colour);
                    mgChangeElement(handle, palette, elementAttributeColour, colourRequest.colour, 1);
                }
                redrawPreview();
            } else if (element == intensity) {
                s.lightIntensity = message.value;
                redrawPreview();
            } else if (element == previewButton) {
                // Unlike the rotation panel, this redraws right after the host preview.
                runHostPreview();
                redrawPreview();
            }
        }
        // All four lists are freed once the loop ends, before the panels that use them are
        // removed.
        releaseList(shadingList);
        releaseList(positionList);
        releaseList(thicknessList);
        releaseList(antialiasingList);
        removePanels(panels);
        mreqDeleteRequest(&request);
    }
    resFreeStrings(strings);
    releasePreviewResources();
}
