/*
 * Replaces an image's resource section and shifts what follows it. WriteResourceSection reads the
 * layout, refuses images in which moved bytes would break something, and serializes the tree for
 * the section's unchanged address. The new size yields two separate shifts: one in the file, which
 * may be negative, and one in memory, which is zero or more. A new buffer is built and its headers
 * patched, and the caller's image is replaced last, so the earlier returns leave it as it was.
 */
#include "stub/resource_section.h"

#include <algorithm>

namespace {
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Only the base relocations can move in memory: code and data refer to every other section by
// address, and the relocations to none but their own data-directory entry.
bool MayMove(const Bytes& image, const PeLayout& layout, const PeSection& section, std::string& error) {
    const std::uint32_t relocations = layout.DirectoryRva(image, kRelocationDirectory);
    // Sections are compared by address, so `section` must be an element of `layout.sections` and
    // not a copy.
    bool onlyRelocations = relocations != 0 && layout.SectionAt(relocations) == &section;
    for (std::uint32_t index = 0; index < layout.directoryCount && onlyRelocations; ++index) {
        const std::uint32_t rva = layout.DirectoryRva(image, index);
        // The certificate entry holds a file offset rather than an RVA, so it cannot be looked up
        // among the sections. Any other directory that starts in this section pins it.
        if (index != kRelocationDirectory && index != kCertificateDirectory && rva != 0 &&
            layout.SectionAt(rva) == &section) {
            onlyRelocations = false;
        }
    }
    if (!onlyRelocations || (section.characteristics & 0x20000000u) != 0) {  // IMAGE_SCN_MEM_EXECUTE
        error = "section " + section.name + " follows the resources and is not the base relocations alone; it "
                "cannot be moved to make room";
        return false;
    }
    return true;
}
}  // namespace

bool WriteResourceSection(Bytes& image, const ResourceTree& tree, std::string& error) {
    PeLayout layout;
    if (!ReadPeLayout(image, layout, error)) return false;
    const PeSection* found = nullptr;
    if (!FindResourceSection(image, layout, found, error)) return false;
    const PeSection resources = *found;
    if (layout.rawEnd != image.size()) {
        error = "it carries data after its last section (an appended archive or signature?); edit the stub before "
                "anything is appended";
        return false;
    }
    if (layout.HasCertificateTable(image)) {
        error = "it carries a certificate table (Authenticode signing); brand the unsigned stub and sign afterwards";
        return false;
    }
    // File offsets shift whenever the raw size changes, even if no section moves in memory, and
    // nothing below adjusts offsets stored in such data.
    if (layout.symbolTableAt != 0 || layout.DirectoryRva(image, kDebugDirectory) != 0) {
        error = "it carries symbols or debug data, which point at file offsets; strip the stub first";
        return false;
    }

    // The section keeps its own address, so the RVAs written into the data entries are final
    // before any shift is known.
    const Bytes content = WriteResourceTree(tree, resources.virtualAddress);
    const auto newVirtual = static_cast<std::uint32_t>(content.size());
    const std::uint32_t newRaw = AlignUp(newVirtual, layout.fileAlignment);
    // Signed, because a smaller tree pulls the rest of the file down: with 0x200 alignment, 0x1234
    // bytes take 0x1400, and an old raw size of 0x2000 gives -0xC00.
    const std::int64_t rawDelta = static_cast<std::int64_t>(newRaw) - resources.rawSize;
    // Memory grows only when the section would run into the next one; it never shrinks, so
    // nothing after it moves down.
    std::uint32_t addressDelta = 0;
    std::vector<const PeSection*> after;
    for (const PeSection& section : layout.sections) {
        if (section.virtualAddress > resources.virtualAddress) after.push_back(&section);
    }
    if (!after.empty()) {
        const std::uint32_t end = AlignUp(resources.virtualAddress + newVirtual, layout.sectionAlignment);
        // Sections ascend in memory, so the front one is the nearest neighbour. Resources at
        // 0x4000 with 0x1800 bytes end at 0x6000 after alignment to 0x1000; a neighbour at 0x5000
        // then has to move by 0x1000.
        if (end > after.front()->virtualAddress) addressDelta = end - after.front()->virtualAddress;
    }
    for (const PeSection* section : after) {
        if (section->rawOffset < resources.rawOffset && section->rawSize != 0) {
            error = "its sections are not in the same order in the file as in memory";
            return false;
        }
        // MayMove wants the relocation directory inside the section it is given, so when memory
        // has to grow at most one section can follow the resources.
        if (addressDelta != 0 && !MayMove(image, layout, *section, error)) return false;
    }
    const std::uint64_t newSize = static_cast<std::uint64_t>(static_cast<std::int64_t>(image.size()) + rawDelta);
    if (newSize >= kMaxFileBytes) {
        error = "its resources would make it 2 GiB or more";
        return false;
    }

    Bytes out(image.begin(), image.begin() + resources.rawOffset);
    out.insert(out.end(), content.begin(), content.end());
    // Pads with zeros up to the file alignment; `newRaw` is at least the content's size, so
    // nothing is cut off.
    out.resize(resources.rawOffset + newRaw, 0);
    out.insert(out.end(), image.begin() + resources.rawOffset + resources.rawSize, image.end());

    // The headers lie before the resource data, so offsets taken from the old image hold in `out`.
    // Within a section header, 8 is the virtual size, 12 the address, 16 the raw size and 20 the
    // raw offset, as ReadPeLayout reads them.
    PutU32(out, resources.headerAt + 8, newVirtual);
    PutU32(out, resources.headerAt + 16, newRaw);
    for (const PeSection* section : after) {
        if (section->rawSize != 0) {
            PutU32(out, section->headerAt + 20, static_cast<std::uint32_t>(section->rawOffset + rawDelta));
        }
        PutU32(out, section->headerAt + 12, section->virtualAddress + addressDelta);
    }
    PutU32(out, layout.directoriesAt + 8 * kResourceDirectory + 4, newVirtual);
    const std::uint32_t relocations = layout.DirectoryRva(image, kRelocationDirectory);
    if (relocations > resources.virtualAddress && addressDelta != 0) {
        PutU32(out, layout.directoriesAt + 8 * kRelocationDirectory, relocations + addressDelta);
    }
    if (resources.characteristics & 0x40u) {  // IMAGE_SCN_CNT_INITIALIZED_DATA
        PutU32(out, layout.initializedDataAt,
               static_cast<std::uint32_t>(GetU32(out, layout.initializedDataAt) + rawDelta));
    }
    std::uint32_t imageEnd = 0;
    for (const PeSection& section : layout.sections) {
        const bool moved = section.virtualAddress > resources.virtualAddress;
        const std::uint32_t start = section.virtualAddress + (moved ? addressDelta : 0);
        // `found` still points into `layout.sections`, which was not changed, and so tells the
        // rewritten section from the others. Its raw size can be left out: file alignment is no
        // larger than section alignment, so rounding up below covers the padding too.
        const std::uint32_t size = &section == found ? newVirtual : section.MappedSize();
        imageEnd = std::max(imageEnd, start + size);
    }
    PutU32(out, layout.sizeOfImageAt, AlignUp(imageEnd, layout.sectionAlignment));
    image = std::move(out);
    return true;
}
