#include "launcher/string_table.h"

namespace {

constexpr WORD kStringType = 6;  // RT_STRING

// The loaded image, with every read checked against its size: a changed file is still shown its
// boxes, so its resource directory is read as untrusted data.
class LoadedImage {
public:
    // The headers are the loader's own reading, checked when it mapped the image; the resource
    // directory is not read by the loader at all.
    explicit LoadedImage(HMODULE module) : base_(reinterpret_cast<const BYTE*>(module)) {
        if (!base_) return;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
        // The flavour's own header: the launcher reads only the image it was built as.
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base_ + dos->e_lfanew);
        size_ = nt->OptionalHeader.SizeOfImage;
        if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE) return;
        const IMAGE_DATA_DIRECTORY& resources = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
        if (!At<BYTE>(resources.VirtualAddress, resources.Size)) return;
        resourceRva_ = resources.VirtualAddress;
        resourceSize_ = resources.Size;
    }

    // `length` bytes at `rva`, or null when they are not all inside the image.
    template <typename T>
    const T* At(DWORD rva, DWORD length) const {
        if (!base_ || rva > size_ || length > size_ - rva) return nullptr;
        return reinterpret_cast<const T*>(base_ + rva);
    }

    // The data entry or subdirectory that the entry `id` of the directory at `offset` (from the
    // resource directory's start) leads to; its offset, or 0 when there is none.
    DWORD FindEntry(DWORD offset, WORD id, bool wantDirectory) const {
        const auto* directory = Resource<IMAGE_RESOURCE_DIRECTORY>(offset, sizeof(IMAGE_RESOURCE_DIRECTORY));
        if (!directory) return 0;
        const DWORD count = DWORD(directory->NumberOfNamedEntries) + directory->NumberOfIdEntries;
        const auto* entries = Resource<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
            offset + sizeof(IMAGE_RESOURCE_DIRECTORY), count * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
        if (!entries) return 0;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD name = entries[i].Name, target = entries[i].OffsetToData;
            if ((name & 0x80000000u) || name != id) continue;
            if (((target & 0x80000000u) != 0) != wantDirectory) return 0;
            return target & 0x7FFFFFFFu;
        }
        return 0;
    }

    template <typename T>
    const T* Resource(DWORD offset, DWORD length) const {
        if (offset > resourceSize_ || length > resourceSize_ - offset) return nullptr;
        return At<T>(resourceRva_ + offset, length);
    }

    bool HasResources() const { return resourceSize_ != 0; }

private:
    const BYTE* base_;
    DWORD size_ = 0;
    DWORD resourceRva_ = 0;
    DWORD resourceSize_ = 0;
};

}  // namespace

TableString FindTableString(HMODULE module, unsigned id, WORD language) {
    TableString found;
    const LoadedImage image(module);
    if (!image.HasResources()) return found;
    const DWORD type = image.FindEntry(0, kStringType, true);
    const DWORD block = type ? image.FindEntry(type, static_cast<WORD>(id / 16 + 1), true) : 0;
    const DWORD leaf = block ? image.FindEntry(block, language, false) : 0;
    const auto* data = leaf ? image.Resource<IMAGE_RESOURCE_DATA_ENTRY>(leaf, sizeof(IMAGE_RESOURCE_DATA_ENTRY)) : nullptr;
    const auto* strings = data ? image.At<WORD>(data->OffsetToData, data->Size) : nullptr;
    if (!strings) return found;
    // Sixteen counted strings, each a length in UTF-16 units and that many units.
    const DWORD units = data->Size / sizeof(WORD);
    DWORD at = 0;
    for (unsigned index = 0; index < id % 16; ++index) {
        if (at >= units) return found;
        at += 1 + strings[at];
    }
    if (at >= units || strings[at] == 0 || strings[at] > units - at - 1) return found;
    found.text = reinterpret_cast<const wchar_t*>(strings + at + 1);
    found.length = strings[at];
    return found;
}
