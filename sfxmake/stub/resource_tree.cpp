/*
 * Converts between the bytes of a resource section and a ResourceTree of types, items and
 * languages. ReadResourceTree finds the section and walks its three levels of tables through a
 * TreeReader, which checks ranges and refuses a table or data entry reached twice. The tree's own
 * methods then look up, replace or remove items without regard to order. WriteResourceTree sorts a
 * copy, gives every piece its offset in a first pass and fills the buffer in a second; both passes
 * must visit the tree in the same order.
 */
#include "stub/resource_tree.h"

#include <algorithm>
#include <set>

namespace {
constexpr std::uint32_t kTableBytes = 16;
constexpr std::uint32_t kEntryBytes = 8;
constexpr std::uint32_t kDataEntryBytes = 16;
// In an entry's first field this bit marks an offset to a name instead of an id; in its second, an
// offset to another table instead of a data entry.
constexpr std::uint32_t kHighBit = 0x80000000u;

// `alignment` must be a power of two for the mask to work: Align(94, 8) is 101 & ~7 = 96.
std::uint32_t Align(std::uint32_t value, std::uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Reads the resource section's bytes, [start, end) of the file, offsets counted from `start`.
class TreeReader {
public:
    // Keeps references, so the image, layout and section must outlive the reader. The section has
    // to be an element of the layout's list, because ReadLeaf compares it by address.
    TreeReader(const Bytes& image, const PeLayout& layout, const PeSection& section)
        : image_(image), layout_(layout), section_(section), start_(section.rawOffset),
          size_(section.rawSize) {}

    // Appends the table's entries to `entries` with their targets undecoded, since what a target
    // means depends on the level. The caller passes an empty vector, or older entries would count
    // in the test for duplicates.
    bool ReadTable(std::uint32_t offset, std::vector<std::pair<ResourceName, std::uint32_t>>& entries,
                   std::string& error) {
        if (!Fits(offset, kTableBytes)) return Fail("a resource table runs past the section", error);
        // A tree whose tables are shared would be read (and its data copied) once per way to them.
        if (!seen_.insert(offset).second) return Fail("a resource table reached twice", error);
        // The header counts named entries and id entries separately, and both kinds follow it in
        // one array. Two 16-bit counts times 8 bytes cannot overflow 32 bits.
        const std::uint32_t count = GetU16(image_, start_ + offset + 12) + GetU16(image_, start_ + offset + 14);
        if (!Fits(offset + kTableBytes, count * kEntryBytes)) return Fail("a resource table runs past the section", error);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t at = start_ + offset + kTableBytes + i * kEntryBytes;
            const std::uint32_t nameField = GetU32(image_, at), target = GetU32(image_, at + 4);
            ResourceName name;
            // 0x80000120 means a name stored at offset 0x120 of the section, while 0x00000010 is
            // the id 16.
            if (nameField & kHighBit) {
                if (!ReadName(nameField & ~kHighBit, name.text, error)) return false;
                name.named = true;
            } else if (nameField > 0xFFFF) {
                return Fail("a resource id past 65535", error);
            } else {
                name.id = static_cast<std::uint16_t>(nameField);
            }
            // FindType and FindItem return the first match, so a second entry of the same name
            // would be out of their reach.
            for (const auto& seen : entries) {
                if (seen.first == name) return Fail("a resource table names one entry twice", error);
            }
            entries.emplace_back(name, target);
        }
        return true;
    }

    // The table an entry of the level above points at; `missing` names what an entry without one is.
    bool ReadChildTable(std::uint32_t target, const char* missing,
                        std::vector<std::pair<ResourceName, std::uint32_t>>& entries, std::string& error) {
        // The target's high bit must be set here, and must be clear in ReadLeaf; this fixes the
        // depth at three levels.
        if (!(target & kHighBit)) return Fail(missing, error);
        return ReadTable(target & ~kHighBit, entries, error);
    }

    bool ReadLeaf(std::uint32_t target, ResourceLeaf& leaf, std::string& error) {
        if (target & kHighBit) return Fail("a resource table nested deeper than type, name and language", error);
        if (!Fits(target, kDataEntryBytes)) return Fail("a resource data entry runs past the section", error);
        // Tables and data entries share `seen_`, so an offset already read as a table cannot serve
        // as a data entry either. This also bounds how much data a small section can make the
        // reader copy.
        if (!seen_.insert(target).second) return Fail("a resource data entry reached twice", error);
        const std::uint32_t rva = GetU32(image_, start_ + target), size = GetU32(image_, start_ + target + 4);
        leaf.codePage = GetU32(image_, start_ + target + 8);
        std::uint32_t offset = 0;
        // Unlike the other offsets in the tree, the one in a data entry is an RVA counted from the
        // image base, so it goes through the layout. RawOffset makes sure that the bytes exist in
        // the file, and the section test that they are in the part a rewrite replaces.
        if (!layout_.RawOffset(rva, size, offset) || layout_.SectionAt(rva) != &section_) {
            return Fail("a resource's data lies outside the resource section", error);
        }
        leaf.data.assign(image_.begin() + offset, image_.begin() + offset + size);
        return true;
    }

private:
    // Both tests are written without a sum, so a large offset or count from the file cannot wrap
    // around and pass.
    bool Fits(std::uint32_t offset, std::uint32_t count) const { return offset <= size_ && count <= size_ - offset; }

    // A name is a 16-bit count of UTF-16 units followed by the units, with no terminator. Names
    // are not entered in `seen_`, so several entries may share one text.
    bool ReadName(std::uint32_t offset, std::u16string& text, std::string& error) {
        if (!Fits(offset, 2)) return Fail("a resource name runs past the section", error);
        const std::uint32_t length = GetU16(image_, start_ + offset);
        if (!Fits(offset + 2, 2 * length)) return Fail("a resource name runs past the section", error);
        for (std::uint32_t i = 0; i < length; ++i) text += static_cast<char16_t>(GetU16(image_, start_ + offset + 2 + 2 * i));
        return true;
    }

    // Returns false so that a caller can set the message and leave in one statement.
    static bool Fail(const char* what, std::string& error) {
        error = std::string("its resources are damaged: ") + what;
        return false;
    }

    const Bytes& image_;
    const PeLayout& layout_;
    const PeSection& section_;
    const std::uint32_t start_;
    const std::uint32_t size_;
    std::set<std::uint32_t> seen_;
};
}  // namespace

// The pointer leads into `types` and is void once a type is added or removed. A null result means
// that there is no such type.
ResourceType* ResourceTree::FindType(const ResourceName& type) {
    for (ResourceType& entry : types) {
        if (entry.type == type) return &entry;
    }
    return nullptr;
}

// The result is null when either the type or the item is missing. It points into the type's
// vector, so adding or removing items or types can invalidate it.
ResourceItem* ResourceTree::FindItem(const ResourceName& type, const ResourceName& name) {
    ResourceType* entry = FindType(type);
    if (!entry) return nullptr;
    for (ResourceItem& item : entry->items) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

// Replaces the whole item with all its languages; they are not merged. A new item goes to the end
// of its type, since WriteResourceTree does the sorting.
void ResourceTree::SetItem(const ResourceName& type, ResourceItem item) {
    if (ResourceItem* existing = FindItem(type, item.name)) {
        *existing = std::move(item);
        return;
    }
    if (!FindType(type)) types.push_back({type, {}});
    // Looked up again because the push_back above may have moved the vector's elements.
    FindType(type)->items.push_back(std::move(item));
}

// Removing an item or type that is not there does nothing.
void ResourceTree::RemoveItem(const ResourceName& type, const ResourceName& name) {
    ResourceType* entry = FindType(type);
    if (!entry) return;
    entry->items.erase(std::remove_if(entry->items.begin(), entry->items.end(),
                                      [&](const ResourceItem& item) { return item.name == name; }),
                       entry->items.end());
    // A type without items would still be written as an entry with an empty table, so it goes
    // along with its last item.
    if (entry->items.empty()) {
        types.erase(std::remove_if(types.begin(), types.end(), [&](const ResourceType& t) { return t.type == type; }),
                    types.end());
    }
}

// Sets `section` to an element of `layout.sections`, valid as long as that list is unchanged, or
// to null when there is no resource directory in a section.
bool FindResourceSection(const Bytes& image, const PeLayout& layout, const PeSection*& section, std::string& error) {
    const std::uint32_t rva = layout.DirectoryRva(image, kResourceDirectory);
    section = rva != 0 ? layout.SectionAt(rva) : nullptr;
    if (!section) {
        error = "it has no resources (no icon, version or manifest: not a launcher stub?)";
        return false;
    }
    // The writer replaces the section from its first byte, so anything ahead of the tree would be
    // lost. The reader also relies on this start, as it takes the root table at offset 0.
    if (section->virtualAddress != rva || section->rawSize == 0) {
        error = "its resources do not start a section of their own";
        return false;
    }
    return true;
}

// The three nested loops are the levels type, item and language. Types are added once they are
// complete, so after a failure `tree` holds those read up to then and should not be used.
bool ReadResourceTree(const Bytes& image, const PeLayout& layout, ResourceTree& tree, std::string& error) {
    tree = ResourceTree();
    const PeSection* section = nullptr;
    if (!FindResourceSection(image, layout, section, error)) return false;
    TreeReader reader(image, layout, *section);
    std::vector<std::pair<ResourceName, std::uint32_t>> types;
    if (!reader.ReadTable(0, types, error)) return false;
    // Read after ReadTable has shown that the root table fits. The stamps of the lower tables are
    // not kept; WriteResourceTree puts this one into every table.
    tree.timeDateStamp = GetU32(image, section->rawOffset + 4);
    for (const auto& [typeName, typeTarget] : types) {
        ResourceType type{typeName, {}};
        std::vector<std::pair<ResourceName, std::uint32_t>> names;
        if (!reader.ReadChildTable(typeTarget, "a type without a table of names", names, error)) return false;
        for (const auto& [itemName, itemTarget] : names) {
            ResourceItem item{itemName, {}};
            std::vector<std::pair<ResourceName, std::uint32_t>> languages;
            if (!reader.ReadChildTable(itemTarget, "an item without a table of languages", languages, error)) {
                return false;
            }
            for (const auto& [language, leafTarget] : languages) {
                // A leaf stores its language as a 16-bit id, so an entry with a text name cannot
                // be represented.
                if (language.named) {
                    error = "its resources are damaged: a language given by name";
                    return false;
                }
                ResourceLeaf leaf;
                leaf.language = language.id;
                if (!reader.ReadLeaf(leafTarget, leaf, error)) return false;
                item.languages.push_back(std::move(leaf));
            }
            type.items.push_back(std::move(item));
        }
        tree.types.push_back(std::move(type));
    }
    return true;
}

// Offsets inside the tree count from the section's start, but data entries hold RVAs, so the
// result fits one address alone: `sectionRva` must be where the section will be mapped.
Bytes WriteResourceTree(const ResourceTree& input, std::uint32_t sectionRva) {
    // Sorted copies: the loader looks entries up by binary search.
    ResourceTree tree = input;
    std::sort(tree.types.begin(), tree.types.end(),
              [](const ResourceType& a, const ResourceType& b) { return a.type < b.type; });
    for (ResourceType& type : tree.types) {
        std::sort(type.items.begin(), type.items.end(),
                  [](const ResourceItem& a, const ResourceItem& b) { return a.name < b.name; });
        for (ResourceItem& item : type.items) {
            std::sort(item.languages.begin(), item.languages.end(),
                      [](const ResourceLeaf& a, const ResourceLeaf& b) { return a.language < b.language; });
        }
    }

    // Where everything goes, breadth first.
    std::uint32_t at = kTableBytes + kEntryBytes * static_cast<std::uint32_t>(tree.types.size());
    // The order is root, type tables, item tables, data entries, names, data. With one type, one
    // item and one language, all by id, the root takes 16 + 8 = 24 bytes, the type's table is at
    // 24, the item's at 48, the data entry at 72 and the data at 88. If the type is named "AB",
    // its 6 bytes go to 88 and the data to Align(94, 8) = 96.
    std::vector<std::uint32_t> typeTables, itemTables;
    for (const ResourceType& type : tree.types) {
        typeTables.push_back(at);
        at += kTableBytes + kEntryBytes * static_cast<std::uint32_t>(type.items.size());
    }
    // Item tables for all types go into one flat list, and so do data entries, item names and data
    // further down. The position in a list is the link back to the tree.
    for (const ResourceType& type : tree.types) {
        for (const ResourceItem& item : type.items) {
            itemTables.push_back(at);
            at += kTableBytes + kEntryBytes * static_cast<std::uint32_t>(item.languages.size());
        }
    }
    std::vector<std::uint32_t> dataEntries;
    for (const ResourceType& type : tree.types) {
        for (const ResourceItem& item : type.items) {
            for (std::size_t i = 0; i < item.languages.size(); ++i) {
                dataEntries.push_back(at);
                at += kDataEntryBytes;
            }
        }
    }
    std::vector<std::uint32_t> typeNames, itemNames;
    // An id gets a placeholder 0 so that the list stays in step with the tree; putEntry does not
    // use it. What comes before is a multiple of 8 and names have even sizes, so each name starts
    // at an even offset.
    auto placeName = [&](const ResourceName& name, std::vector<std::uint32_t>& where) {
        where.push_back(name.named ? at : 0);
        if (name.named) at += 2 + 2 * static_cast<std::uint32_t>(name.text.size());
    };
    for (const ResourceType& type : tree.types) placeName(type.type, typeNames);
    for (const ResourceType& type : tree.types) {
        for (const ResourceItem& item : type.items) placeName(item.name, itemNames);
    }
    std::vector<std::uint32_t> dataAt;
    for (const ResourceType& type : tree.types) {
        for (const ResourceItem& item : type.items) {
            for (const ResourceLeaf& leaf : item.languages) {
                // Raises `at` before the offset is recorded, so the gap falls ahead of the data
                // and the last leaf gets no padding behind it.
                at = Align(at, 8);
                dataAt.push_back(at);
                at += static_cast<std::uint32_t>(leaf.data.size());
            }
        }
    }

    // `at` is now the total size. The zero fill stands for the padding and for the header and data
    // entry fields that are not written below.
    Bytes out(at, 0);
    auto putTable = [&](std::uint32_t offset, std::size_t named, std::size_t ids) {
        PutU32(out, offset + 4, tree.timeDateStamp);
        PutU16(out, offset + 12, static_cast<std::uint16_t>(named));
        PutU16(out, offset + 14, static_cast<std::uint16_t>(ids));
    };
    // Entry `index` of the table at `tableAt`: the name (an id, or where its text is, which goes
    // there too) and the subtable below it.
    auto putEntry = [&](std::uint32_t tableAt, std::size_t index, const ResourceName& name, std::uint32_t textAt,
                        std::uint32_t target) {
        const auto entry = static_cast<std::uint32_t>(tableAt + kTableBytes + kEntryBytes * index);
        PutU32(out, entry, name.named ? (textAt | kHighBit) : name.id);
        PutU32(out, entry + 4, target);
        if (!name.named) return;
        PutU16(out, textAt, static_cast<std::uint16_t>(name.text.size()));
        for (std::size_t i = 0; i < name.text.size(); ++i) PutU16(out, textAt + 2 + 2 * i, name.text[i]);
    };

    // The table header states how many named entries come first and how many ids follow, so the
    // sort must have put named ones ahead of ids.
    const auto namedTypes = static_cast<std::size_t>(std::count_if(
        tree.types.begin(), tree.types.end(), [](const ResourceType& type) { return type.type.named; }));
    putTable(0, namedTypes, tree.types.size() - namedTypes);
    // These two run on across types and are not reset, because the lists they index are flat. They
    // advance in the order in which the lists were filled.
    std::size_t itemIndex = 0, leafIndex = 0;
    for (std::size_t t = 0; t < tree.types.size(); ++t) {
        const ResourceType& type = tree.types[t];
        putEntry(0, t, type.type, typeNames[t], typeTables[t] | kHighBit);
        const auto namedItems = static_cast<std::size_t>(std::count_if(
            type.items.begin(), type.items.end(), [](const ResourceItem& item) { return item.name.named; }));
        putTable(typeTables[t], namedItems, type.items.size() - namedItems);
        for (std::size_t i = 0; i < type.items.size(); ++i, ++itemIndex) {
            const ResourceItem& item = type.items[i];
            putEntry(typeTables[t], i, item.name, itemNames[itemIndex], itemTables[itemIndex] | kHighBit);
            // Languages are ids throughout, so the count of named entries is 0.
            putTable(itemTables[itemIndex], 0, item.languages.size());
            for (std::size_t l = 0; l < item.languages.size(); ++l, ++leafIndex) {
                const ResourceLeaf& leaf = item.languages[l];
                // Without the high bit the target is a data entry, which ends the descent.
                putEntry(itemTables[itemIndex], l, ResourceName::Id(leaf.language), 0, dataEntries[leafIndex]);
                // An RVA, not a section offset: data at 0x60 in a section mapped at 0x4000 is
                // entered as 0x4060.
                PutU32(out, dataEntries[leafIndex], sectionRva + dataAt[leafIndex]);
                PutU32(out, dataEntries[leafIndex] + 4, static_cast<std::uint32_t>(leaf.data.size()));
                PutU32(out, dataEntries[leafIndex] + 8, leaf.codePage);
                std::copy(leaf.data.begin(), leaf.data.end(), out.begin() + dataAt[leafIndex]);
            }
        }
    }
    return out;
}
