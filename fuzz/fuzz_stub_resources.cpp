// The stub editor's readers over any bytes: a .ico file, an AVI clip, a version resource, and a
// PE image's resource tree, which is written anew into the image and must read back the same.
#include <cstdlib>
#include <vector>

#include "stub/avi_clip.h"
#include "stub/icon_file.h"
#include "stub/pe_layout.h"
#include "stub/resource_section.h"
#include "stub/resource_tree.h"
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

    PeLayout layout;
    ResourceTree tree;
    if (!ReadPeLayout(bytes, layout, error) || !ReadResourceTree(bytes, layout, tree, error)) return 0;
    if (ResourceItem* version = tree.FindItem(ResourceName::Id(kResourceVersion), ResourceName::Id(1))) {
        if (!version->languages.empty()) RoundTripVersion(version->languages.front().data);
    }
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
