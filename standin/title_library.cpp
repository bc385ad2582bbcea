// ktmerotitle: a title document built from JSON or from a tree in memory.
// Every character carries its own picture, so no font is involved.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <unordered_set>

#include "standin/image_registry.h"
#include "standin/json.h"
#include "standin/standin_control.h"

namespace {

using TitleChar = standin::TitleCharacter;

// Builds title documents, either from JSON text through Builder or from a TitleSpec through
// buildFromSpec. Both produce one tree: a DocumentNode owns TitlePages, each page owns BoxNodes,
// and each box owns LineNodes. Every node keeps its parent pointer and its index in the parent.
// The host sees only the embedded record structs, and each record's hostData points back at its
// node. That back-pointer lets the mt* calls walk pages, boxes and lines in order and refuse
// handles from another tree. A document exists for the host only while its record address is in
// liveDocuments, from parseTitle or buildTitle until freeTitle.
struct DocumentNode;
struct BoxNode;

// record is what the host sees. chars holds each character's pen, size, top and pixels. box and
// index place the line within its box, for mtNextLine.
struct LineNode {
    TitleLine record{};
    std::vector<TitleChar> chars;
    BoxNode* box = nullptr;
    size_t index = 0;
};

// page and index place the box, so mtNextBox can check that a box belongs to the page it is given
// and step to index + 1.
struct BoxNode {
    TitleBox record{};
    std::vector<std::unique_ptr<LineNode>> lines;
    TitlePage* page = nullptr;
    size_t index = 0;
};

}  // namespace

// The host's opaque page handle.
struct TitlePage {
    // The page handle is this struct itself, because it has no separate record. document and index
    // let mtNextPage check membership.
    std::vector<std::unique_ptr<BoxNode>> boxes;
    DocumentNode* document = nullptr;
    size_t index = 0;
};

namespace {

// record.hostData points at this node, which is how documentOf and freeTitle reach the whole tree
// from the handle.
struct DocumentNode {
    TitleDocument record{};
    std::vector<std::unique_ptr<TitlePage>> pages;
};

// Documents alive now; a handle that is not among them is refused.
std::unordered_set<const TitleDocument*>& liveDocuments() {
    static std::unordered_set<const TitleDocument*> documents;
    return documents;
}

// The live-set check comes first, so a freed or foreign handle is refused before its hostData is
// read.
DocumentNode* documentOf(const TitleDocument* title) {
    if (title == nullptr || liveDocuments().count(title) == 0) return nullptr;
    return static_cast<DocumentNode*>(title->hostData);
}

// Accepted only if the node named by hostData has this very record as its own, so a record copied
// elsewhere is refused.
LineNode* lineOf(TitleLine* line) {
    if (line == nullptr) return nullptr;
    auto* node = static_cast<LineNode*>(line->hostData);
    return node != nullptr && &node->record == line ? node : nullptr;
}

BoxNode* boxOf(TitleBox* box) {
    if (box == nullptr) return nullptr;
    auto* node = static_cast<BoxNode*>(box->hostData);
    return node != nullptr && &node->record == box ? node : nullptr;
}

// ---------------------------------------------------------------- JSON to document

using standin::JsonValue;

// Turns a parsed JSON tree into nodes. Each method returns false at the first error and leaves the
// message in error. The path names the JSON location, for example "pages[0].boxes[2].lines[1]".
class Builder {
public:
    std::string error;

    bool fail(const JsonValue& at, const std::string& path, const std::string& what) {
        error = "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
                (path.empty() ? "" : path + ": ") + what;
        return false;
    }

    // The members allowed in an object; anything else is most likely a typo.
    bool checkObject(const JsonValue& value, const std::string& path, std::initializer_list<const char*> allowed) {
        if (value.kind != JsonValue::Kind::object)
            return fail(value, path, std::string("expected an object, not ") + jsonKindName(value.kind));
        for (const JsonValue& member : value.members) {
            bool known = false;
            for (const char* a : allowed) known = known || member.name == a;
            if (!known) return fail(member, path, "unknown member \"" + member.name + "\"");
        }
        for (const char* a : allowed)
            if (value.member(a) == nullptr) return fail(value, path, std::string("missing member \"") + a + "\"");
        return true;
    }

    // Only called after checkObject has made sure the key is present, so member() does not return
    // null here.
    const JsonValue* array(const JsonValue& object, const char* key, const std::string& path) {
        const JsonValue* value = object.member(key);
        if (value->kind != JsonValue::Kind::array) {
            fail(*value, path, std::string("\"") + key + "\" must be an array, not " + jsonKindName(value->kind));
            return nullptr;
        }
        return value;
    }

    bool integer(const JsonValue& object, const char* key, const std::string& path, int64_t low, int64_t high,
                 int32_t& out) {
        const JsonValue* value = object.member(key);
        std::string range = std::to_string(low) + " to " + std::to_string(high);
        if (value->kind != JsonValue::Kind::number)
            return fail(*value, path,
                        std::string("\"") + key + "\" must be an integer, not " + jsonKindName(value->kind));
        // isInteger is false for 1.0 and 1e2, so both are refused even though their value is
        // whole. Both bounds are inclusive.
        if (!value->isInteger || value->integer < low || value->integer > high)
            return fail(*value, path, std::string("\"") + key + "\" must be an integer from " + range);
        out = static_cast<int32_t>(value->integer);
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // pixels is a hex string with two digits per byte and four bytes per pixel, so a 2 x 1 picture
    // needs 16 digits that decode to 8 bytes. The length is checked before any digit is decoded.
    bool character(const JsonValue& value, const std::string& path, TitleChar& out) {
        if (!checkObject(value, path, {"pen", "width", "height", "top", "pixels"})) return false;
        constexpr int64_t int32Low = std::numeric_limits<int32_t>::min();
        constexpr int64_t int32High = std::numeric_limits<int32_t>::max();
        // The host image keeps sizes in 16 bits.
        constexpr int64_t sizeHigh = std::numeric_limits<int16_t>::max();
        if (!integer(value, "pen", path, int32Low, int32High, out.pen) ||
            !integer(value, "width", path, 0, sizeHigh, out.width) ||
            !integer(value, "height", path, 0, sizeHigh, out.height) ||
            !integer(value, "top", path, int32Low, int32High, out.top))
            return false;
        const JsonValue* pixels = value.member("pixels");
        if (pixels->kind != JsonValue::Kind::string)
            return fail(*pixels, path, std::string("\"pixels\" must be a string, not ") + jsonKindName(pixels->kind));
        size_t expected = static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 8;
        if (pixels->text.size() != expected)
            return fail(*pixels, path,
                        "\"pixels\" has " + std::to_string(pixels->text.size()) + " hex digits, width " +
                            std::to_string(out.width) + " x height " + std::to_string(out.height) + " needs " +
                            std::to_string(expected));
        out.pixels.resize(expected / 2);
        for (size_t i = 0; i < out.pixels.size(); ++i) {
            int high = hexDigit(pixels->text[2 * i]);
            int low = hexDigit(pixels->text[2 * i + 1]);
            // The offset counts hex digits from the start of the string, and points at the first
            // bad digit of the pair.
            if (high < 0 || low < 0)
                return fail(*pixels, path,
                            "\"pixels\" has a character that is not a hex digit at offset " +
                                std::to_string(high < 0 ? 2 * i : 2 * i + 1));
            out.pixels[i] = static_cast<uint8_t>(high * 16 + low);
        }
        return true;
    }

    bool line(const JsonValue& value, const std::string& path, LineNode& out) {
        if (!checkObject(value, path, {"chars"})) return false;
        const JsonValue* chars = array(value, "chars", path);
        if (chars == nullptr) return false;
        // charCount in the record is 16 bits, so longer lines are refused before the cast below
        // can wrap.
        if (chars->items.size() > std::numeric_limits<uint16_t>::max())
            return fail(*chars, path, "a line holds at most 65535 characters");
        out.chars.resize(chars->items.size());
        for (size_t i = 0; i < chars->items.size(); ++i)
            if (!character(chars->items[i], path + ".chars[" + std::to_string(i) + "]", out.chars[i])) return false;
        out.record.charCount = static_cast<uint16_t>(out.chars.size());
        // Points at the node itself, which the box holds by unique_ptr, so the address stays valid
        // after it is pushed.
        out.record.hostData = &out;
        return true;
    }

    bool box(const JsonValue& value, const std::string& path, BoxNode& out) {
        if (!checkObject(value, path, {"x", "y", "lines"})) return false;
        constexpr int64_t low = std::numeric_limits<int32_t>::min();
        constexpr int64_t high = std::numeric_limits<int32_t>::max();
        if (!integer(value, "x", path, low, high, out.record.left) ||
            !integer(value, "y", path, low, high, out.record.top))
            return false;
        const JsonValue* lines = array(value, "lines", path);
        if (lines == nullptr) return false;
        for (size_t i = 0; i < lines->items.size(); ++i) {
            auto node = std::make_unique<LineNode>();
            node->box = &out;
            node->index = i;
            // A node is added only after it builds fully. A failing node is freed when it goes out
            // of scope, and the whole tree is dropped by the caller.
            if (!line(lines->items[i], path + ".lines[" + std::to_string(i) + "]", *node)) return false;
            out.lines.push_back(std::move(node));
        }
        out.record.hostData = &out;
        return true;
    }

    bool page(const JsonValue& value, const std::string& path, TitlePage& out) {
        if (!checkObject(value, path, {"boxes"})) return false;
        const JsonValue* boxes = array(value, "boxes", path);
        if (boxes == nullptr) return false;
        for (size_t i = 0; i < boxes->items.size(); ++i) {
            auto node = std::make_unique<BoxNode>();
            node->page = &out;
            node->index = i;
            if (!box(boxes->items[i], path + ".boxes[" + std::to_string(i) + "]", *node)) return false;
            out.boxes.push_back(std::move(node));
        }
        return true;
    }

    bool document(const JsonValue& value, DocumentNode& out) {
        if (!checkObject(value, "", {"pages"})) return false;
        const JsonValue* pages = array(value, "pages", "");
        if (pages == nullptr) return false;
        for (size_t i = 0; i < pages->items.size(); ++i) {
            auto node = std::make_unique<TitlePage>();
            node->document = &out;
            node->index = i;
            if (!page(pages->items[i], "pages[" + std::to_string(i) + "]", *node)) return false;
            out.pages.push_back(std::move(node));
        }
        // Set only after every page has built.
        out.record.pageCount = static_cast<uint32_t>(out.pages.size());
        out.record.hostData = &out;
        return true;
    }
};

// ---------------------------------------------------------------- tree to document

bool buildFromSpec(const standin::TitleSpec& spec, DocumentNode& out, std::string& error) {
    constexpr int32_t sizeHigh = std::numeric_limits<int16_t>::max();
    for (size_t p = 0; p < spec.pages.size(); ++p) {
        auto page = std::make_unique<TitlePage>();
        page->document = &out;
        page->index = p;
        const auto& boxes = spec.pages[p].boxes;
        for (size_t b = 0; b < boxes.size(); ++b) {
            auto box = std::make_unique<BoxNode>();
            box->page = page.get();
            box->index = b;
            box->record.left = boxes[b].x;
            box->record.top = boxes[b].y;
            box->record.hostData = box.get();
            const auto& lines = boxes[b].lines;
            for (size_t l = 0; l < lines.size(); ++l) {
                std::string path = "pages[" + std::to_string(p) + "].boxes[" + std::to_string(b) + "].lines[" +
                                   std::to_string(l) + "]";
                if (lines[l].chars.size() > std::numeric_limits<uint16_t>::max()) {
                    error = path + ": a line holds at most 65535 characters";
                    return false;
                }
                for (size_t c = 0; c < lines[l].chars.size(); ++c) {
                    const TitleChar& ch = lines[l].chars[c];
                    std::string where = path + ".chars[" + std::to_string(c) + "]: ";
                    // The spec's fields are plain int32, so both negative sizes and sizes above
                    // the host's 16-bit limit are possible here and are refused.
                    if (ch.width < 0 || ch.width > sizeHigh || ch.height < 0 || ch.height > sizeHigh) {
                        error = where + "picture size " + std::to_string(ch.width) + "x" + std::to_string(ch.height) +
                                " outside 0 to 32767";
                        return false;
                    }
                    size_t expected = static_cast<size_t>(ch.width) * static_cast<size_t>(ch.height) * 4;
                    if (ch.pixels.size() != expected) {
                        error = where + std::to_string(ch.pixels.size()) + " picture bytes, the size needs " +
                                std::to_string(expected);
                        return false;
                    }
                }
                auto line = std::make_unique<LineNode>();
                line->box = box.get();
                line->index = l;
                line->chars = lines[l].chars;
                line->record.charCount = static_cast<uint16_t>(line->chars.size());
                line->record.hostData = line.get();
                box->lines.push_back(std::move(line));
            }
            page->boxes.push_back(std::move(box));
        }
        out.pages.push_back(std::move(page));
    }
    out.record.pageCount = static_cast<uint32_t>(out.pages.size());
    out.record.hostData = &out;
    return true;
}

}  // namespace

namespace standin {

// On failure the unique_ptr frees the partly built tree. On success ownership passes to the live
// set until freeTitle deletes it through hostData.
TitleDocument* buildTitle(const TitleSpec& spec, std::string& error) {
    auto document = std::make_unique<DocumentNode>();
    if (!buildFromSpec(spec, *document, error)) return nullptr;
    TitleDocument* title = &document.release()->record;
    liveDocuments().insert(title);
    return title;
}

TitleDocument* parseTitle(std::string_view json, std::string& error) {
    JsonValue root;
    // Grammar errors already carry the "line L, column C: what" form and are passed on unchanged.
    if (!parseJson(json, root, error)) return nullptr;
    auto document = std::make_unique<DocumentNode>();
    Builder builder;
    if (!builder.document(root, *document)) {
        error = builder.error;
        return nullptr;
    }
    TitleDocument* title = &document.release()->record;
    liveDocuments().insert(title);
    return title;
}

TitleDocument* loadTitleFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno);
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a stream error counts as a read failure. An empty file reaches the JSON parser and
    // fails there.
    if (in.bad()) {
        error = path + ": cannot read: " + std::strerror(errno);
        return nullptr;
    }
    std::string reason;
    TitleDocument* title = parseTitle(text.str(), reason);
    if (title == nullptr) error = path + ": " + reason;
    return title;
}

// A null, unknown or already freed handle is ignored. Otherwise the tree is deleted with all its
// pages, boxes and lines, and every handle into it becomes unusable.
void freeTitle(TitleDocument* title) {
    DocumentNode* document = documentOf(title);
    if (document == nullptr) return;
    liveDocuments().erase(title);
    delete document;
}

}  // namespace standin

using standin::ImageKind;

extern "C" {

// A null page starts at the first page, and after the last page the result is null. A page is
// followed only if it is the very page stored at its index in this document.
TitlePage* mtNextPage(TitleDocument* title, TitlePage* page) {
    DocumentNode* document = documentOf(title);
    if (document == nullptr) return nullptr;
    size_t next = 0;
    if (page != nullptr) {
        if (page->document != document || page->index >= document->pages.size() ||
            document->pages[page->index].get() != page)
            return nullptr;
        next = page->index + 1;
    }
    return next < document->pages.size() ? document->pages[next].get() : nullptr;
}

// A null box starts at the first box. A box from another page gives null rather than a position in
// this page.
TitleBox* mtNextBox(TitlePage* page, TitleBox* box) {
    if (page == nullptr) return nullptr;
    size_t next = 0;
    if (box != nullptr) {
        BoxNode* node = boxOf(box);
        if (node == nullptr || node->page != page) return nullptr;
        next = node->index + 1;
    }
    return next < page->boxes.size() ? &page->boxes[next]->record : nullptr;
}

TitleLine* mtNextLine(TitleBox* box, TitleLine* line) {
    BoxNode* boxNode = boxOf(box);
    if (boxNode == nullptr) return nullptr;
    size_t next = 0;
    if (line != nullptr) {
        LineNode* node = lineOf(line);
        if (node == nullptr || node->box != boxNode) return nullptr;
        next = node->index + 1;
    }
    return next < boxNode->lines.size() ? &boxNode->lines[next]->record : nullptr;
}

// Checks only that the line is known and ignores its other three arguments, returning 0 on success
// and -1 on failure.
int32_t mtBoundingBox(TitleLine* line, void*, int32_t, int32_t) {
    if (standin::hostCallFails(standin::HostCall::boundingBox)) return -1;
    return lineOf(line) != nullptr ? 0 : -1;
}

// Writes the character's pen, which is in 1/64 pixel from the box's left edge. An index outside 0
// to charCount - 1 gives -1 and leaves x unchanged.
int32_t mtPenPosition(TitleLine* line, int32_t* x, int32_t index) {
    if (standin::hostCallFails(standin::HostCall::penPosition)) return -1;
    LineNode* node = lineOf(line);
    if (node == nullptr || x == nullptr || index < 0 || static_cast<size_t>(index) >= node->chars.size()) return -1;
    *x = node->chars[index].pen;
    return 0;
}

// Copies the character's pixels into a new line image and sets its top. The two trailing arguments
// are ignored. A 0 x 0 character copies nothing.
HostImage* mtCreateLineImage(TitleLine* line, int32_t index, int32_t, int32_t) {
    if (standin::hostCallFails(standin::HostCall::createLineImage)) return nullptr;
    LineNode* node = lineOf(line);
    if (node == nullptr || index < 0 || static_cast<size_t>(index) >= node->chars.size()) return nullptr;
    const TitleChar& c = node->chars[index];
    HostImage* image = standin::createImage(c.width, c.height, ImageKind::lineImage);
    if (image == nullptr) return nullptr;
    if (!c.pixels.empty()) std::memcpy(image->pixels, c.pixels.data(), c.pixels.size());
    image->top = c.top;
    return image;
}

// Passes the lineImage kind along, so an image of another kind released here is checked by
// releaseImage against what it was created as.
void mtFreeLineImage(HostImage* image) { standin::releaseImage(image, ImageKind::lineImage, "mtFreeLineImage"); }

}  // extern "C"
