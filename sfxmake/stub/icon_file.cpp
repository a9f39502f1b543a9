/*
 * Reads .ico files and puts their images into an executable's resource tree as an icon group.
 * ReadIconFile walks the file's directory, copies out each image and has CheckImage judge its
 * bytes. ReplaceIconGroup takes such images, uses GroupIconIds to find which icon items the old
 * group owned, removes those, and writes the new items and a new group directory. The two
 * directory formats differ: a file entry is 16 bytes and ends in a 32-bit file offset, a group
 * entry is 14 bytes and ends in a 16-bit icon id.
 */
#include "stub/icon_file.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {
constexpr std::uint32_t kIconDirBytes = 6;
constexpr std::uint32_t kFileEntryBytes = 16;
constexpr std::uint32_t kGroupEntryBytes = 14;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Bitmap sizes are signed in the header; read this way, a negative height is refused as negative
// and not taken for a huge one.
std::int32_t GetS32(const Bytes& bytes, std::size_t at) { return static_cast<std::int32_t>(GetU32(bytes, at)); }

// Either a PNG with its header chunk, or a DIB: a BITMAPINFOHEADER (or a later, larger one) with
// sane dimensions, whose stated height covers the colour and the mask rows.
bool CheckImage(const Bytes& data, std::string& what) {
    if (data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0) {
        // The signature takes 8 bytes, the first chunk's length and type another 8, and the IHDR
        // content 13. The type follows the 4-byte length, hence offset 12.
        if (data.size() < 8 + 8 + 13 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
            what = "a PNG image without its header chunk";
            return false;
        }
        return true;
    }
    if (data.size() < 40) {
        what = "neither a PNG nor a bitmap with its 40-byte header";
        return false;
    }
    const std::uint32_t headerBytes = GetU32(data, 0);
    const std::int32_t width = GetS32(data, 4), height = GetS32(data, 8);
    const std::uint16_t planes = GetU16(data, 12), bits = GetU16(data, 14);
    const std::uint32_t compression = GetU32(data, 16);
    // Larger headers pass, as later versions extend this one; the bound by the data size catches a
    // nonsense value.
    if (headerBytes < 40 || headerBytes > data.size()) {
        what = "a bitmap whose header size is not that of a BITMAPINFOHEADER";
        return false;
    }
    // The height counts image and mask together, so it must be even and its limit is twice the
    // width's.
    if (width <= 0 || width > 1024 || height <= 0 || height > 2048 || height % 2 != 0) {
        what = "a bitmap of zero, negative or impossible size (an icon bitmap is twice as high as wide: image and mask)";
        return false;
    }
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        compression != 0) {
        what = "a bitmap with planes, colour depth or compression that icons do not have";
        return false;
    }
    // Rows of the colour image and of the 1-bit mask, each padded to 4 bytes.
    const std::uint64_t rows = static_cast<std::uint64_t>(height) / 2;
    // Rounds the row up to whole 32-bit units: 17 pixels of 24 bits are 408 bits, which become 13
    // units or 52 bytes.
    const std::uint64_t colourRow = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t maskRow = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
    // A full palette is assumed for up to 8 bits per pixel, 4 bytes a colour: 64 bytes at 4 bits,
    // 1024 at 8.
    const std::uint64_t palette = bits <= 8 ? (static_cast<std::uint64_t>(1) << bits) * 4 : 0;
    // For a 32 by 32 icon of 32 bits the stated height is 64, and the sum is 40 + 32 * (128 + 4) =
    // 4264 bytes. The 64-bit terms keep it from overflowing.
    if (headerBytes + palette + rows * (colourRow + maskRow) > data.size()) {
        what = "a bitmap whose pixels run past its image's end";
        return false;
    }
    return true;
}
}  // namespace

// The first bad image ends the read, and `images` may then still hold the ones before it, so its
// content counts only when the result is true.
bool ReadIconFile(const Bytes& file, std::vector<IconImage>& images, std::string& error) {
    images.clear();
    if (file.size() < kIconDirBytes || GetU16(file, 0) != 0 || GetU16(file, 2) != 1) {
        error = "not an icon file (no .ico header: reserved 0, type 1)";
        return false;
    }
    const std::uint32_t count = GetU16(file, 4);
    if (count == 0) {
        error = "an icon file with no images";
        return false;
    }
    // At the highest 16-bit count the product is about a million, so 32 bits are enough.
    if (kIconDirBytes + kFileEntryBytes * count > file.size()) {
        error = "an icon file cut short: its directory of " + std::to_string(count) + " images runs past its end";
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t at = kIconDirBytes + kFileEntryBytes * i;
        const std::uint32_t bytes = GetU32(file, at + 8), offset = GetU32(file, at + 12);
        const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (bytes == 0) {
            error = "an icon file whose " + which + " is empty (0 bytes)";
            return false;
        }
        // Image data may not overlap the directory: with two images it starts at 38 or later.
        // Testing `offset` against the file size first keeps the subtraction after it from
        // wrapping.
        if (offset < kIconDirBytes + kFileEntryBytes * count || offset > file.size() || bytes > file.size() - offset) {
            error = "an icon file whose " + which + " lies outside the file (offset " + std::to_string(offset) +
                    ", " + std::to_string(bytes) + " bytes, file of " + std::to_string(file.size()) + ")";
            return false;
        }
        IconImage image;
        image.width = file[at];
        image.height = file[at + 1];
        image.colorCount = file[at + 2];
        image.planes = GetU16(file, at + 4);
        image.bitCount = GetU16(file, at + 6);
        image.data.assign(file.begin() + offset, file.begin() + offset + bytes);
        std::string what;
        if (!CheckImage(image.data, what)) {
            error = "an icon file whose " + which + " is " + what;
            return false;
        }
        images.push_back(std::move(image));
    }
    return true;
}

// The length is checked against the stated count before any id is read, so a malformed directory
// leaves `ids` empty.
bool GroupIconIds(const Bytes& directory, std::vector<std::uint16_t>& ids) {
    ids.clear();
    if (directory.size() < kIconDirBytes) return false;
    const std::uint32_t count = GetU16(directory, 4);
    if (kIconDirBytes + kGroupEntryBytes * count > directory.size()) return false;
    for (std::uint32_t i = 0; i < count; ++i) ids.push_back(GetU16(directory, kIconDirBytes + kGroupEntryBytes * i + 12));
    return true;
}

bool ReplaceIconGroup(ResourceTree& tree, std::uint16_t group, const std::vector<IconImage>& images,
                      std::string& error) {
    const ResourceName groupType = ResourceName::Id(kResourceGroupIcon), iconType = ResourceName::Id(kResourceIcon);
    ResourceItem* old = tree.FindItem(groupType, ResourceName::Id(group));
    if (!old || old->languages.empty()) {
        error = "it has no icon group " + std::to_string(group) + " to replace";
        return false;
    }
    // Copied out now, because `old` need not stay valid once the tree is changed below. If the old
    // group had several languages, the first one is used for everything new.
    const std::uint16_t language = old->languages.front().language;
    const std::uint32_t codePage = old->languages.front().codePage;
    std::set<std::uint16_t> oldIds, keptIds;
    ResourceType* groups = tree.FindType(groupType);
    for (const ResourceItem& item : groups->items) {
        for (const ResourceLeaf& leaf : item.languages) {
            std::vector<std::uint16_t> ids;
            // All group directories are parsed before the first removal, so a damaged one ends the
            // call with the tree's items still in place.
            if (!GroupIconIds(leaf.data, ids)) {
                error = "its resources are damaged: an icon group directory cut short";
                return false;
            }
            (item.name == ResourceName::Id(group) ? oldIds : keptIds).insert(ids.begin(), ids.end());
        }
    }
    // Removal must come before the ids in use are collected, so that the freed ones can be taken
    // again. If the old group named 1, 2 and 3 and another group names 3, items 1 and 2 go, and
    // three new images get 1, 2 and 4.
    for (std::uint16_t id : oldIds) {
        if (!keptIds.count(id)) tree.RemoveItem(iconType, ResourceName::Id(id));
    }
    std::set<std::uint16_t> used;
    if (const ResourceType* icons = tree.FindType(iconType)) {
        for (const ResourceItem& item : icons->items) {
            if (!item.name.named) used.insert(item.name.id);
        }
    }
    Bytes directory;
    // Reserved 0 and type 1, both 16-bit little-endian. The length is passed because the text
    // starts with a zero byte.
    AppendBytes(directory, "\0\0\1\0", 4);
    directory.push_back(static_cast<std::uint8_t>(images.size()));
    directory.push_back(static_cast<std::uint8_t>(images.size() >> 8));
    std::uint16_t next = 1;
    for (const IconImage& image : images) {
        while (used.count(next)) ++next;
        used.insert(next);
        const std::size_t at = directory.size();
        directory.resize(at + kGroupEntryBytes);
        directory[at] = image.width;
        directory[at + 1] = image.height;
        directory[at + 2] = image.colorCount;
        PutU16(directory, at + 4, image.planes);
        PutU16(directory, at + 6, image.bitCount);
        // The size must be that of the item stored under `next` just below, since the group entry
        // describes that item.
        PutU32(directory, at + 8, static_cast<std::uint32_t>(image.data.size()));
        PutU16(directory, at + 12, next);
        tree.SetItem(iconType, {ResourceName::Id(next), {{language, codePage, image.data}}});
    }
    // Written last, when the directory holds the entry of every image.
    tree.SetItem(groupType, {ResourceName::Id(group), {{language, codePage, directory}}});
    return true;
}
