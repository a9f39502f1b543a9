// The stub editor's readers over any bytes: a .ico file, an AVI clip, a version resource, a
// messages file, a string table block, and a PE image's resource tree, which is written anew into
// the image (with the launcher's texts branded where it has their table) and must read back the same.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "stub/avi_clip.h"
#include "common/launcher_texts.h"
#include "stub/icon_file.h"
#include "stub/messages_file.h"
#include "stub/pe_layout.h"
#include "stub/resource_section.h"
#include "stub/resource_tree.h"
#include "stub/string_table.h"
#include "stub/stub_edits.h"
#include "stub/version_info.h"

namespace {
// What a version resource reads as must survive being written and read again.
void RoundTripVersion(const Bytes& resource) {
    VersionBlock root;
    std::string error;
    if (!ReadVersionInfo(resource, root, error)) return;
    SetVersionString(root, "ProductName", "Fuzzed");
    Bytes written;
    if (!WriteVersionInfo(root, written, error)) return;
    VersionBlock again;
    if (!ReadVersionInfo(written, again, error) || VersionString(again, "ProductName") != "Fuzzed") std::abort();
}

// A block read must write back as the bytes it came from; a messages file read holds only texts
// that the launcher's own check takes.
void RoundTripStrings(const Bytes& bytes) {
    StringBlock block;
    std::string error;
    if (ReadStringBlock(bytes, block, error)) {
        const Bytes written = WriteStringBlock(block);
        if (written.size() > bytes.size() || !std::equal(written.begin(), written.end(), bytes.begin())) std::abort();
    }
    std::vector<MessageTable> tables;
    if (!ParseMessagesFile("fuzz", bytes, tables, error)) return;
    for (const MessageTable& table : tables) {
        for (std::size_t id = 0; id < table.texts.size(); ++id) {
            const std::u16string& text = table.texts[id];
            // Empty: not given, the default's.
            if (!text.empty() && CheckText(text.data(), text.size(), id == SFX_TEXT_ERROR_FORMAT) != TextProblem::None)
                std::abort();
        }
    }
}

// Texts for German users branded into an image that has the launcher's table: the block must then
// be there, under its language, and read as what was given.
void BrandTexts(const Bytes& image) {
    StubEdits edits;
    const std::string german = "[0x0407]\nErrorCaption = Fuzzed\n";
    edits.branding.messages = {"fuzz.txt", Bytes(german.begin(), german.end())};
    Bytes branded = image;
    std::string error;
    if (!EditStubImage("fuzz", branded, edits, error)) return;
    PeLayout layout;
    ResourceTree tree;
    if (!ReadPeLayout(branded, layout, error) || !ReadResourceTree(branded, layout, tree, error)) std::abort();
    const ResourceItem* item = tree.FindItem(ResourceName::Id(6), ResourceName::Id(SFX_TEXT_BLOCK));
    StringBlock block;
    bool found = false;
    if (item) {
        for (const ResourceLeaf& leaf : item->languages) {
            if (leaf.language == 0x0407)
                found = ReadStringBlock(leaf.data, block, error) && block[SFX_TEXT_ERROR_CAPTION] == u"Fuzzed";
        }
    }
    if (!found) std::abort();
}

std::size_t ItemCount(const ResourceTree& tree) {
    std::size_t count = 0;
    for (const ResourceType& type : tree.types) count += type.items.size();
    return count;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, data + size);
    std::string error;
    std::vector<IconImage> images;
    ReadIconFile(bytes, images, error);
    CheckAnimationClip(bytes, error);
    RoundTripVersion(bytes);
    RoundTripStrings(bytes);

    PeLayout layout;
    ResourceTree tree;
    if (!ReadPeLayout(bytes, layout, error) || !ReadResourceTree(bytes, layout, tree, error)) return 0;
    if (ResourceItem* version = tree.FindItem(ResourceName::Id(kResourceVersion), ResourceName::Id(1))) {
        if (!version->languages.empty()) RoundTripVersion(version->languages.front().data);
    }
    BrandTexts(bytes);
    if (!images.empty()) ReplaceIconGroup(tree, 1, images, error);
    Bytes image = bytes;
    if (!WriteResourceSection(image, tree, error)) return 0;
    PeLayout written;
    ResourceTree back;
    if (!ReadPeLayout(image, written, error) || !ReadResourceTree(image, written, back, error) ||
        ItemCount(back) != ItemCount(tree) || written.rawEnd != image.size()) {
        std::abort();
    }
    return 0;
}
