/*
 * Stamps a public key into a stub image held in memory and brands its icon, version, clip and
 * texts. The key goes straight into the image's bytes, while branding reads the resources into a
 * tree, edits that tree and writes the section back once at the end. The checksum comes last, as
 * it must cover both kinds of edit. A step that fails stops the run with its message in `error`,
 * to which the callers add the name of the stub or input file.
 */
#include "stub/stub_edits.h"

#include <algorithm>
#include <cstring>

#include "stub/avi_clip.h"
#include "common/launcher_texts.h"
#include "stub/icon_file.h"
#include "stub/messages_file.h"
#include "stub/pe_layout.h"
#include "stub/resource_section.h"
#include "stub/resource_tree.h"
#include "stub/string_table.h"
#include "stub/version_info.h"
#include "stub/stub_key.h"

namespace {
constexpr std::uint16_t kIconGroup = 1;
constexpr std::uint16_t kClipId = 129;
const ResourceName kClipType = ResourceName::Text(u"AVI");
const ResourceName kStringType = ResourceName::Id(6);  // RT_STRING

// Points into the tree, so the result must not be used after its item is replaced or removed. Null
// when the item is absent or has no language; further languages of the item are not looked at.
ResourceLeaf* FirstLeaf(ResourceTree& tree, const ResourceName& type, std::uint16_t id) {
    ResourceItem* item = tree.FindItem(type, ResourceName::Id(id));
    return item && !item->languages.empty() ? &item->languages.front() : nullptr;
}

// Blank means that each slot the image has is all zeros, so a stub that already holds a key in
// either slot is refused, whatever the kind of the new key. The slot offsets count from the start
// of the stream, which is the start of `image`, and so index it directly.
bool StampKey(Bytes& image, const PublicKey& key, std::string& error) {
    MemoryStream stream;
    PublicKey found;
    StubKeySlots slots;
    const StubKeySearch result = stream.Open(image.data(), static_cast<std::uint32_t>(image.size()))
                                     ? FindStubKeySlots(stream, found, slots)
                                     : StubKeySearch::NotPe;
    if (result != StubKeySearch::Blank) {
        error = std::string("no blank key slot to stamp: ") + StubKeyProblem(result);
        return false;
    }
    if (key.kind == KeyKind::Dsa) {
        std::memcpy(image.data() + slots.dsa, &key.dsa, sizeof key.dsa);
        return true;
    }
    // An offset of 0 means no such slot; without this test the copy would overwrite the image's
    // own headers.
    if (slots.strong == 0) {
        error = kNoStrongSlot;
        return false;
    }
    std::memcpy(image.data() + slots.strong, &key.rsa, sizeof key.rsa);
    return true;
}

// The version attribute of the manifest's own identity, its first assemblyIdentity element; the
// dependencies' identities after it keep theirs.
void SetManifestVersion(Bytes& manifest, const std::string& version) {
    // A manifest without the element or the attribute is left as it is, and the caller is not
    // told.
    const std::string text(manifest.begin(), manifest.end());
    const std::size_t element = text.find("<assemblyIdentity");
    if (element == std::string::npos) return;
    const std::size_t close = text.find('>', element);
    // The attribute must stand before the element's closing bracket; otherwise the version found
    // would belong to a later element, such as a dependency's identity.
    const std::size_t attribute = text.find(" version=\"", element);
    if (attribute == std::string::npos || attribute > close) return;
    // 10 is the length of ` version="`, so `start` is the first character of the old value and
    // `end` its closing quote. The new value may be longer or shorter.
    const std::size_t start = attribute + 10, end = text.find('"', start);
    if (end == std::string::npos || end > close) return;
    const std::string edited = text.substr(0, start) + version + text.substr(end);
    manifest.assign(edited.begin(), edited.end());
}

bool BrandVersion(ResourceTree& tree, const StubBranding& branding, std::string& error) {
    ResourceLeaf* leaf = FirstLeaf(tree, ResourceName::Id(kResourceVersion), 1);
    if (!leaf) {
        error = "it has no version resource to brand";
        return false;
    }
    VersionBlock root;
    if (!ReadVersionInfo(leaf->data, root, error)) return false;
    // The number is applied before the named strings, so a FileVersion or ProductVersion given by
    // name replaces the text set here, while the fixed numeric part and the manifest keep the
    // number.
    if (branding.versionNumber) {
        const std::string text = VersionNumberText(*branding.versionNumber);
        SetFixedVersion(root, *branding.versionNumber);
        SetVersionString(root, "FileVersion", text);
        SetVersionString(root, "ProductVersion", text);
        if (ResourceLeaf* manifest = FirstLeaf(tree, ResourceName::Id(kResourceManifest), 1)) {
            SetManifestVersion(manifest->data, text);
        }
    }
    for (const auto& [name, value] : branding.versionStrings) SetVersionString(root, name, value);
    // `root` holds copies of the bytes it was read from, so the same leaf can take the output.
    return WriteVersionInfo(root, leaf->data, error);
}

// The launcher's texts: the language-neutral block, the default wherever no table of the user's
// language is, becomes the stub's own with the file's default section over it; each language of the
// file gets a block of its own, that default with the section over it. Every block is whole, so
// that any reader of one language's table finds every text.
bool BrandMessages(ResourceTree& tree, const std::vector<MessageTable>& tables, std::string& error) {
    ResourceItem* item = tree.FindItem(kStringType, ResourceName::Id(SFX_TEXT_BLOCK));
    const ResourceLeaf* neutral = nullptr;
    if (item) {
        for (const ResourceLeaf& leaf : item->languages) {
            if (leaf.language == 0) neutral = &leaf;
        }
    }
    if (!neutral) {
        error = "it has no string table of the launcher's texts to brand (a stub from before texts could be set)";
        return false;
    }
    StringBlock defaults;
    if (!ReadStringBlock(neutral->data, defaults, error)) return false;
    const std::uint32_t codePage = neutral->codePage;
    // `block` is a copy, so laying a language over `defaults` leaves `defaults` unchanged for the
    // next one. An empty text in the table means not given, and the text underneath stays.
    auto overlay = [](StringBlock block, const MessageTable& table) {
        for (std::size_t id = 0; id < block.size(); ++id) {
            if (!table.texts[id].empty()) block[id] = table.texts[id];
        }
        return block;
    };
    // A pass of its own, since the default section may come after a language's section in the
    // file, and each language must be built on the finished defaults.
    for (const MessageTable& table : tables) {
        if (table.language == 0) defaults = overlay(defaults, table);
    }
    ResourceItem branded{ResourceName::Id(SFX_TEXT_BLOCK), {ResourceLeaf{0, codePage, WriteStringBlock(defaults)}}};
    for (const MessageTable& table : tables) {
        if (table.language != 0)
            branded.languages.push_back(ResourceLeaf{table.language, codePage, WriteStringBlock(overlay(defaults, table))});
    }
    // The whole item is replaced, so languages the stub had in this block and the file does not
    // give are dropped. `neutral` points into the old item and must not be used from here on.
    tree.SetItem(kStringType, std::move(branded));
    return true;
}

// Problems of the stub name the stub, problems of an input file name that file.
bool Brand(const std::string& path, Bytes& image, const StubBranding& branding, std::string& error) {
    // Returns false so that a caller can name the file and fail in one statement.
    auto stubFails = [&] {
        error = path + ": " + error;
        return false;
    };
    PeLayout layout;
    ResourceTree tree;
    if (!ReadPeLayout(image, layout, error) || !ReadResourceTree(image, layout, tree, error)) return stubFails();
    auto inputFails = [&](const BrandingFile& file) {
        error = file.name + ": " + error;
        return false;
    };
    if (branding.icon.Given()) {
        std::vector<IconImage> images;
        if (!ReadIconFile(branding.icon.bytes, images, error)) return inputFails(branding.icon);
        if (!ReplaceIconGroup(tree, kIconGroup, images, error)) return stubFails();
    }
    if ((branding.versionNumber || !branding.versionStrings.empty()) && !BrandVersion(tree, branding, error)) {
        return stubFails();
    }
    if (branding.clip.Given()) {
        if (!CheckAnimationClip(branding.clip.bytes, error)) return inputFails(branding.clip);
        ResourceLeaf* leaf = FirstLeaf(tree, kClipType, kClipId);
        if (!leaf) {
            error = "it has no animation clip (AVI 129) to replace";
            return stubFails();
        }
        leaf->data = branding.clip.bytes;
    }
    if (branding.messages.Given()) {
        // Its own messages name the file and the line.
        std::vector<MessageTable> tables;
        if (!ParseMessagesFile(branding.messages.name, branding.messages.bytes, tables, error)) return false;
        if (!BrandMessages(tree, tables, error)) return stubFails();
    }
    // The tree's edits reach the image only here; a failure in an earlier step leaves the resource
    // section as it was.
    return WriteResourceSection(image, tree, error) || stubFails();
}
}  // namespace

bool ParseVersionString(const std::string& text, std::pair<std::string, std::string>& entry, std::string& error) {
    // The first equals sign divides, so `Comments=a=b` gives the value `a=b`, and `Comments=`
    // gives an empty one. Without any sign `name` is the whole text, which the test below refuses.
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const std::vector<std::string>& known = KnownVersionStrings();
    if (equals == std::string::npos || std::find(known.begin(), known.end(), name) == known.end()) {
        error = "--version-info \"" + text + "\": give NAME=VALUE with NAME one of";
        for (const std::string& each : known) error += " " + each;
        return false;
    }
    entry = {name, text.substr(equals + 1)};
    if (!IsUtf8(entry.second)) {
        error = "--version-info " + name + ": the value is not UTF-8 text";
        return false;
    }
    return true;
}

bool EditStubImage(const std::string& path, Bytes& image, const StubEdits& edits, std::string& error) {
    if (edits.stampKey && !StampKey(image, *edits.stampKey, error)) {
        error = path + ": " + error;
        return false;
    }
    if (edits.branding.Any() && !Brand(path, image, edits.branding, error)) return false;
    // Without edits even the checksum stays untouched, right or wrong.
    if (!edits.stampKey && !edits.branding.Any()) return true;
    // Once, after every edit. An image whose headers this editor does not take (another processor's,
    // say) can still hold a blank slot; its checksum is then left as it was.
    PeLayout layout;
    // After branding the layout was already read once, so a failure here concerns an image that
    // was only stamped, and it is no error. The layout is read afresh from the edited bytes.
    std::string ignored;
    if (ReadPeLayout(image, layout, ignored)) RefreshChecksum(image, layout);
    return true;
}
