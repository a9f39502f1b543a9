#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "output/file_io.h"
#include "stub/pe_layout.h"

// The three levels of a module's resources, type, name and language, read whole into memory so
// that items can be replaced and the section written anew in one pass.
struct ResourceName {
    bool named = false;
    std::uint16_t id = 0;
    std::u16string text;  // when named

    static ResourceName Id(std::uint16_t id) { return {false, id, {}}; }
    static ResourceName Text(const std::u16string& text) { return {true, 0, text}; }
    bool operator==(const ResourceName& other) const {
        return named == other.named && (named ? text == other.text : id == other.id);
    }
    // Windows' order within a table: named entries first, by their text, then ids, ascending.
    bool operator<(const ResourceName& other) const {
        if (named != other.named) return named;
        return named ? text < other.text : id < other.id;
    }
};

struct ResourceLeaf {
    std::uint16_t language = 0;
    std::uint32_t codePage = 0;
    Bytes data;
};

struct ResourceItem {
    ResourceName name;
    std::vector<ResourceLeaf> languages;
};

struct ResourceType {
    ResourceName type;
    std::vector<ResourceItem> items;
};

struct ResourceTree {
    std::uint32_t timeDateStamp = 0;
    std::vector<ResourceType> types;

    ResourceType* FindType(const ResourceName& type);
    ResourceItem* FindItem(const ResourceName& type, const ResourceName& name);
    // Puts `item` under `type`, replacing an item of the same name (the writer sorts).
    void SetItem(const ResourceName& type, ResourceItem item);
    void RemoveItem(const ResourceName& type, const ResourceName& name);
};

constexpr std::uint16_t kResourceIcon = 3;
constexpr std::uint16_t kResourceGroupIcon = 14;
constexpr std::uint16_t kResourceVersion = 16;
constexpr std::uint16_t kResourceManifest = 24;

// The section that holds the resource directory, which must start it and hold every item's data,
// so that the section can be written anew. False with a message.
bool FindResourceSection(const Bytes& image, const PeLayout& layout, const PeSection*& section, std::string& error);
bool ReadResourceTree(const Bytes& image, const PeLayout& layout, ResourceTree& tree, std::string& error);
// The section's new content, for a section that starts at `sectionRva`: the directory tables
// breadth first, the data entries, the names, then each item's data on an 8-byte boundary.
Bytes WriteResourceTree(const ResourceTree& tree, std::uint32_t sectionRva);
