// The stub editor on real mingw images with a stub's resources: stamping the blank key slot,
// branding icon, version, clip and texts, growing the resource section, and the inputs it refuses.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/launcher_texts.h"
#include "fixtures.h"
#include "stub/avi_clip.h"
#include "stub/icon_file.h"
#include "stub/pe_layout.h"
#include "stub/resource_section.h"
#include "stub/resource_tree.h"
#include "stub/stub_edits.h"
#include "stub/version_info.h"
#include "keys/stub_checks.h"
#include "stub/stub_key.h"

namespace {
using namespace sfxtest;

// Builds a path below the data directory that the build passes in as a macro. Nothing here checks
// that the file exists, so a wrong name shows only when the path is read.
std::string DataPath(const std::string& name) { return std::string(SFX_TEST_DATA_DIR) + "/" + name; }

// One parse of an image: where things lie in it, and its resources. The offsets describe the bytes
// as they were when parsed, so a test that compares sections or resources after an edit parses the
// edited image again.
struct Image {
    PeLayout layout;
    ResourceTree tree;
};

// The layout is read first because the tree is found through it. The checks are EXPECT and not
// ASSERT, since gtest's ASSERT returns without a value and cannot stand in a function that returns
// one. After a failure the caller therefore still gets an Image, perhaps half filled, in a test
// already marked failed.
Image Parse(const Bytes& bytes) {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadPeLayout(bytes, image.layout, error)) << error;
    EXPECT_TRUE(ReadResourceTree(bytes, image.layout, image.tree, error)) << error;
    return image;
}

// Gives the data of the item's first language and ignores any others; an item that is not there,
// or has no language, gives null. The pointer reaches into the tree, so it must not outlive the
// tree or a change to its items.
const Bytes* Leaf(ResourceTree& tree, const ResourceName& type, std::uint16_t id) {
    ResourceItem* item = tree.FindItem(type, ResourceName::Id(id));
    return item && !item->languages.empty() ? &item->languages.front().data : nullptr;
}

// The reference points into the given layout, which must outlive it; a caller that passes a
// temporary has to copy the section.
const PeSection& SectionNamed(const PeLayout& layout, const std::string& name) {
    for (const PeSection& section : layout.sections) {
        if (section.name == name) return section;
    }
    ADD_FAILURE() << "no section " << name;
    // A reference must be returned even when the name is not found. The failure is already
    // recorded, so the test fails whatever it goes on to compare. This relies on the layout having
    // at least one section.
    return layout.sections.front();
}

// The parameter is the file name of a stub image in the data directory, so each test in this suite
// runs once for each name given where the suite is instantiated. The scratch directory and the
// file helpers come from the base class.
class StubEditsTest : public ScratchTest, public ::testing::WithParamInterface<std::string> {
protected:
    // Reads the file again on each call, so a test may change what it gets and still call this for
    // the untouched bytes to compare with.
    Bytes Blank() const { return Read(DataPath(GetParam())); }

    // Sets icon, version number, version texts and clip together, but no messages; a test that
    // wants those adds them. The values are the ones the branding test looks for afterwards, so a
    // change here must be made there too.
    StubBranding FullBranding(const std::string& icon = "product.ico") const {
        StubBranding branding;
        branding.icon = {icon, Read(DataPath(icon))};
        branding.versionNumber = std::array<std::uint16_t, 4>{4, 0, 1, 0};
        // The product name mixes Latin, a symbol and Japanese, so a conversion that loses anything
        // outside ASCII shows up. The comment's 3000 characters take 6000 bytes as UTF-16, which
        // makes the version resource grow well beyond a few short strings.
        branding.versionStrings = {{"ProductName", "Pröduct ✓ 製品"}, {"CompanyName", "Acme Ltd"},
                                   {"Comments", std::string(3000, 'c')}};
        branding.clip = {"clip.avi", Read(DataPath("clip.avi"))};
        return branding;
    }

    // Edits the image in place and passes the parameter as the name of the stub.
    bool Edit(Bytes& image, const StubEdits& edits, std::string& error) const {
        return EditStubImage(GetParam(), image, edits, error);
    }
};

TEST_P(StubEditsTest, NoEditsLeaveTheImageByteForByte) {
    Bytes image = Blank();
    std::string error;
    // Default-made edits carry neither key nor branding. The whole image is compared, so even a
    // resource section rewritten with equal content but another arrangement would fail.
    ASSERT_TRUE(Edit(image, StubEdits{}, error)) << error;
    EXPECT_EQ(image, Blank());
}

// Each kind into its own slot: the other slot stays blank, so the key found is the one stamped.
TEST_P(StubEditsTest, StampingWritesTheKeyIntoTheBlankSlotOfItsKindAndNothingElse) {
    // Runs the whole check once for each kind of key, each time on a fresh blank image, so the
    // second stamp does not meet the first one's slot already filled.
    for (const SigningKey& key : {TestKey(), StrongTestKey()}) {
        const bool strong = key.publicKey.kind == KeyKind::Rsa;
        SCOPED_TRACE(strong ? "strong key" : "DSA key");
        const Bytes blank = Blank();
        Bytes image = blank;
        StubEdits edits;
        edits.stampKey = key.publicKey;
        std::string error;
        ASSERT_TRUE(Edit(image, edits, error)) << error;
        MemoryStream stream;
        ASSERT_TRUE(stream.Open(image.data(), static_cast<std::uint32_t>(image.size())));
        PublicKey found{};
        StubKeySlots slots;
        // The search reports the offsets of both slots as well as the key. The offset of the
        // stamped kind then bounds the bytes that were allowed to change.
        ASSERT_EQ(FindStubKeySlots(stream, found, slots), StubKeySearch::Found);
        EXPECT_TRUE(SameKey(found, key.publicKey));
        const std::uint32_t slot = strong ? slots.strong : slots.dsa;
        const std::size_t slotBytes = strong ? sizeof(RsaPublicKey) : sizeof(DsaPublicKey);
        ASSERT_EQ(image.size(), blank.size());
        // The checksum, which the linker set, follows the new bytes.
        const std::uint32_t checksumAt = Parse(blank).layout.checksumAt;
        // The stored value must equal the sum worked out over an image that already contains it.
        // That holds because a PE checksum leaves its own field out, which is why the function is
        // told where the field lies.
        EXPECT_EQ(GetU32(image, checksumAt), PeChecksum(image, checksumAt));
        // Compares each byte with the blank image except those in two ranges: the slot, as long as
        // the key structure of its kind, and the four checksum bytes. ASSERT stops at the first
        // difference, so a shifted image gives one message and not one for each byte.
        for (std::size_t i = 0; i < image.size(); ++i) {
            const bool checksum = i >= checksumAt && i < checksumAt + 4;
            if ((i < slot || i >= slot + slotBytes) && !checksum) {
                ASSERT_EQ(image[i], blank[i]) << "byte " << i;
            }
        }
        // A stamped stub is no longer blank: a second stamp, of either kind, is refused rather than
        // written over it or beside it.
        for (const PublicKey& again : {TestKey().publicKey, StrongTestKey().publicKey}) {
            // Only the key in the edits changes; the image is still the one stamped above. Both
            // kinds are tried, so one of the two rounds asks for the slot that is still empty, and
            // that must be refused as well.
            edits.stampKey = again;
            EXPECT_FALSE(Edit(image, edits, error));
            EXPECT_NE(error.find("no blank key slot"), std::string::npos) << error;
        }
    }
}

TEST_P(StubEditsTest, BrandingReplacesIconVersionAndClip) {
    Bytes image = Blank();
    StubEdits edits;
    edits.branding = FullBranding();
    std::string error;
    ASSERT_TRUE(Edit(image, edits, error)) << error;
    Image branded = Parse(image);

    // Icon group 1 names exactly the file's images, each stored as it is in the file; no icon item
    // is left that no group names.
    std::vector<IconImage> expected;
    // The icon file is read with the editor's own reader to get the expected images in file order.
    // The group's ids are then matched to them by position, so a group that lists the right images
    // in another order fails.
    ASSERT_TRUE(ReadIconFile(Read(DataPath("product.ico")), expected, error)) << error;
    const Bytes* group = Leaf(branded.tree, ResourceName::Id(kResourceGroupIcon), 1);
    ASSERT_NE(group, nullptr);
    std::vector<std::uint16_t> ids;
    ASSERT_TRUE(GroupIconIds(*group, ids));
    ASSERT_EQ(ids.size(), expected.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Bytes* icon = Leaf(branded.tree, ResourceName::Id(kResourceIcon), ids[i]);
        ASSERT_NE(icon, nullptr) << "icon " << ids[i];
        EXPECT_EQ(*icon, expected[i].data) << "image " << i;
    }
    // Equal counts show that no icon of the stub's old group was left behind. The loop above has
    // already found an item for each id in the group, so a surplus item would be one the group
    // does not name.
    EXPECT_EQ(branded.tree.FindType(ResourceName::Id(kResourceIcon))->items.size(), ids.size());

    VersionBlock version;
    ASSERT_TRUE(ReadVersionInfo(*Leaf(branded.tree, ResourceName::Id(kResourceVersion), 1), version, error)) << error;
    EXPECT_EQ(VersionString(version, "ProductName"), "Pröduct ✓ 製品");
    EXPECT_EQ(VersionString(version, "CompanyName"), "Acme Ltd");
    EXPECT_EQ(VersionString(version, "Comments"), std::string(3000, 'c'));
    EXPECT_EQ(VersionString(version, "FileVersion"), "4.0.1.0");
    EXPECT_EQ(VersionString(version, "ProductVersion"), "4.0.1.0");
    EXPECT_EQ(VersionString(version, "FileDescription"), "tiny stub");  // not given: kept
    EXPECT_EQ(GetU32(version.value, 8), 0x00040000u);
    EXPECT_EQ(GetU32(version.value, 12), 0x00010000u);

    const Bytes* manifest = Leaf(branded.tree, ResourceName::Id(kResourceManifest), 1);
    ASSERT_NE(manifest, nullptr);
    const std::string text(manifest->begin(), manifest->end());
    EXPECT_NE(text.find("name=\"Tiny.Stub\" version=\"4.0.1.0\""), std::string::npos) << text;
    EXPECT_NE(text.find("Common-Controls\" version=\"6.0.0.0\""), std::string::npos) << text;
    // The clip sits under a type given by name, not by number, so this also covers looking up a
    // named type. Its bytes must be those of the file, with nothing converted.
    EXPECT_EQ(*Leaf(branded.tree, ResourceName::Text(u"AVI"), 129), Read(DataPath("clip.avi")));

    // The same inputs give the same bytes.
    Bytes again = Blank();
    // Runs the same edits on a second blank image, so anything that varies between runs, such as a
    // clock value or leftover padding bytes, would make the two images differ.
    ASSERT_TRUE(Edit(again, edits, error)) << error;
    EXPECT_EQ(again, image);
}

TEST_P(StubEditsTest, AVersionTextGivenOverridesTheNumbersText) {
    Bytes image = Blank();
    StubEdits edits;
    edits.branding.versionNumber = std::array<std::uint16_t, 4>{2, 5, 0, 0};
    edits.branding.versionStrings = {{"ProductVersion", "2.5 beta"}};
    std::string error;
    ASSERT_TRUE(Edit(image, edits, error)) << error;
    Image branded = Parse(image);
    VersionBlock version;
    ASSERT_TRUE(ReadVersionInfo(*Leaf(branded.tree, ResourceName::Id(kResourceVersion), 1), version, error));
    EXPECT_EQ(VersionString(version, "ProductVersion"), "2.5 beta");
    EXPECT_EQ(VersionString(version, "FileVersion"), "2.5.0.0");
}

TEST_P(StubEditsTest, AnIconTooLargeForTheSectionGrowsItAndMovesTheRelocations) {
    const Bytes blank = Blank();
    const Image before = Parse(blank);
    Bytes image = blank;
    StubEdits edits;
    // Only the icon is given, so the growth of the section comes from it alone.
    edits.branding.icon = {"noisy.ico", Read(DataPath("noisy.ico"))};
    std::string error;
    ASSERT_TRUE(Edit(image, edits, error)) << error;
    const Image after = Parse(image);

    const PeSection& oldResources = SectionNamed(before.layout, ".rsrc");
    const PeSection& newResources = SectionNamed(after.layout, ".rsrc");
    const PeSection& oldRelocations = SectionNamed(before.layout, ".reloc");
    const PeSection& newRelocations = SectionNamed(after.layout, ".reloc");
    // Makes sure that the data really is large. With a small icon the new resources might fit in
    // the old section, and the checks on moved relocations below would then have nothing to show.
    EXPECT_GT(newResources.virtualSize, 256u * 1024);
    // Once loaded, the relocations must start at or after the end of the resources and on a
    // section boundary. In the file they follow the resources' raw data directly, with no gap.
    EXPECT_GE(newRelocations.virtualAddress, newResources.virtualAddress + newResources.virtualSize);
    EXPECT_EQ(newRelocations.virtualAddress % after.layout.sectionAlignment, 0u);
    EXPECT_EQ(newRelocations.rawOffset, newResources.rawOffset + newResources.rawSize);
    EXPECT_GT(newRelocations.virtualAddress, oldRelocations.virtualAddress);
    // The relocations move whole, and their directory entry with them.
    EXPECT_EQ(Bytes(image.begin() + newRelocations.rawOffset, image.begin() + newRelocations.rawOffset + newRelocations.rawSize),
              Bytes(blank.begin() + oldRelocations.rawOffset, blank.begin() + oldRelocations.rawOffset + oldRelocations.rawSize));
    // Compares the directory's distance from the start of its section before and after. Equal
    // distances mean that the entry moved by just as much as the section did, whatever that amount
    // was.
    EXPECT_EQ(after.layout.DirectoryRva(image, kRelocationDirectory) - newRelocations.virtualAddress,
              before.layout.DirectoryRva(blank, kRelocationDirectory) - oldRelocations.virtualAddress);
    EXPECT_EQ(after.layout.DirectorySize(image, kRelocationDirectory),
              before.layout.DirectorySize(blank, kRelocationDirectory));
    // Sections before the resources are untouched, the image ends with its last section, and the
    // loader's sizes follow.
    EXPECT_EQ(Bytes(image.begin() + after.layout.sizeOfHeaders, image.begin() + oldResources.rawOffset),
              Bytes(blank.begin() + before.layout.sizeOfHeaders, blank.begin() + oldResources.rawOffset));
    EXPECT_EQ(after.layout.rawEnd, image.size());
    const std::uint32_t alignment = after.layout.sectionAlignment;
    // Rounds the end of the last section up to a whole number of alignment units. With an
    // alignment of 0x1000 and an end at 0x5234 this gives (0x5234 + 0xFFF) / 0x1000 * 0x1000 =
    // 0x6000; an end already at 0x5000 stays 0x5000.
    EXPECT_EQ(GetU32(image, after.layout.sizeOfImageAt),
              (newRelocations.virtualAddress + newRelocations.virtualSize + alignment - 1) / alignment * alignment);
    // The header's total of initialized data must rise by the raw growth of the resource section
    // and no more, since the relocations moved without changing size.
    EXPECT_EQ(GetU32(image, after.layout.initializedDataAt) - GetU32(blank, before.layout.initializedDataAt),
              newResources.rawSize - oldResources.rawSize);
    EXPECT_EQ(after.layout.DirectorySize(image, kResourceDirectory), newResources.virtualSize);
}

TEST_P(StubEditsTest, ASetChecksumIsSetAgainAndAZeroOneStaysZero) {
    std::string error;
    for (const bool set : {false, true}) {
        Bytes image = Blank();
        const Image parsed = Parse(image);
        // Puts the image into one of two starting states, zero or a correct checksum, whatever the
        // file came with. The sum is worked out before the field is written, which is harmless
        // because the field is not part of it.
        PutU32(image, parsed.layout.checksumAt, set ? PeChecksum(image, parsed.layout.checksumAt) : 0);
        StubEdits edits;
        edits.stampKey = TestKey().publicKey;
        // Adds branding to the stamp, so the checksum has to be taken after both edits; one set
        // between them would no longer match the final bytes.
        edits.branding.versionStrings = {{"ProductName", "Checked"}};
        ASSERT_TRUE(Edit(image, edits, error)) << error;
        // The offset from the parse before the edit still holds, because the field lies in the
        // headers and the edit does not move those.
        const std::uint32_t checksum = GetU32(image, parsed.layout.checksumAt);
        EXPECT_EQ(checksum, set ? PeChecksum(image, parsed.layout.checksumAt) : 0u) << (set ? "set" : "zero");
    }
}

// Each broken stub or input gives one clear error, and a build from it writes nothing.
TEST_P(StubEditsTest, BrokenStubsAndInputsAreRefusedAndNothingIsWritten) {
    // The icon and the clip are read once and stay whole. Each row below spoils its own copies, so
    // the rows do not affect each other.
    const Bytes ico = Read(DataPath("product.ico"));
    const Bytes clip = Read(DataPath("clip.avi"));
    const Image parsed = Parse(Blank());
    const PeSection& resources = SectionNamed(parsed.layout, ".rsrc");
    // Offset 60 of the file holds the position of the PE signature; its 4 bytes and the 20 of the
    // COFF header come before the optional header, hence 24. In that header the rows use offset 36
    // for the file alignment and 60 for the size of the headers, which are the same in 32-bit and
    // 64-bit images.
    const std::uint32_t optional = GetU32(Blank(), 60) + 24;
    // The root table's entries: the types, named ones first, then ids.
    const std::uint32_t root = resources.rawOffset;
    // A resource table is a header of 16 bytes followed by entries of 8: first the name or id,
    // then the offset of what it leads to. Entry 2 of the root is thus at root + 32, and its
    // offset field at root + 36.
    const auto rootEntry = [root](std::uint32_t index) { return root + 16 + 8 * index; };
    // The header counts its named entries at offset 12 and its id entries at 14. Their sum is the
    // length of the whole list, so the last entry has the index sum - 1.
    const auto rootCount = [root](const Bytes& s) { return GetU16(s, root + 12) + GetU16(s, root + 14); };
    // The first language entry below the first item of type `index`, and the data entry it names.
    const auto firstLanguage = [&](const Bytes& s, std::uint32_t index) {
        // The top bit of an offset only marks it as leading to another table, so it is masked off
        // before the offset is used. Offsets count from the start of the resource section, hence
        // the added root.
        const std::uint32_t names = root + (GetU32(s, rootEntry(index) + 4) & 0x7FFFFFFF);
        // Reads the offset field of the item table's first entry, at 16 + 4, and follows it to the
        // language table. The final 16 steps over that table's header, so the result is its first
        // entry and not the table itself.
        return root + (GetU32(s, names + 16 + 4) & 0x7FFFFFFF) + 16;
    };
    // No mask is needed here: a language entry leads to a data entry and not to a table, so its
    // top bit is clear. The data entry starts with the RVA of the data, followed by its size.
    const auto firstData = [&](const Bytes& s, std::uint32_t index) { return root + GetU32(s, firstLanguage(s, index) + 4); };
    // One row: what is spoiled, how, and a part of the error it must give. The name matters beyond
    // the trace, since its first word, "icon" or "clip" or otherwise, decides which file the error
    // has to name.
    struct Case {
        const char* name;
        std::function<void(Bytes& stub, Bytes& icon, Bytes& avi)> spoil;
        const char* says;
    };
    // Icon rows count from a header of 6 bytes and directory entries of 16, with an image's size
    // at 8 and its offset at 12 in its entry; 6 + 3 * 16 + 12 is the fourth image's offset. In a
    // bitmap header, width is at 4, height at 8 and bits a pixel at 14. The height counts colour
    // and mask rows together, so 31 cannot be halved.
    const std::vector<Case> cases = {
        {"icon cut in its header", [](Bytes&, Bytes& i, Bytes&) { i.resize(4); }, "not an icon file"},
        {"icon cut in its directory", [](Bytes&, Bytes& i, Bytes&) { i.resize(6 + 16 * 2); }, "cut short"},
        {"icon with no images", [](Bytes&, Bytes& i, Bytes&) { PutU16(i, 4, 0); }, "no images"},
        {"icon image past the file's end", [](Bytes&, Bytes& i, Bytes&) { i.resize(i.size() - 1); },
         "lies outside the file"},
        {"icon image of zero bytes", [](Bytes&, Bytes& i, Bytes&) { PutU32(i, 6 + 8, 0); }, "is empty"},
        {"icon image offset into the directory", [](Bytes&, Bytes& i, Bytes&) { PutU32(i, 6 + 12, 6); },
         "lies outside the file"},
        {"icon bitmap of zero width", [](Bytes&, Bytes& i, Bytes&) { PutU32(i, GetU32(i, 6 + 12) + 4, 0); },
         "zero, negative or impossible size"},
        {"icon bitmap header not 40 bytes", [](Bytes&, Bytes& i, Bytes&) { PutU32(i, GetU32(i, 6 + 12), 12); },
         "header size"},
        {"icon bitmap taller than its pixels", [](Bytes&, Bytes& i, Bytes&) { PutU32(i, GetU32(i, 6 + 12) + 8, 64); },
         "run past"},
        {"icon bitmap one byte short of its mask", [](Bytes&, Bytes& i, Bytes&) { PutU32(i, 6 + 8, GetU32(i, 6 + 8) - 1); },
         "run past"},
        // A bitmap of 8 bits or fewer a pixel carries its palette, 256 colours of 4 bytes at 8 bits:
        // 40 + 1024 + 16 rows of 16 and of 4 bytes, the size given one byte short of that.
        {"icon bitmap of 8 bits one byte short of its palette and pixels",
         [](Bytes&, Bytes& i, Bytes&) {
             PutU16(i, GetU32(i, 6 + 12) + 14, 8);
             // The sum is 40 + 1024 + 256 + 64 = 1384 bytes, and the directory entry is told 1383.
             // A check that forgot the 1024 bytes of palette would find more than enough room and
             // let the image pass.
             PutU32(i, 6 + 8, 40 + 1024 + 16 * 16 + 16 * 4 - 1);
         },
         "run past"},
        {"icon bitmap of odd height", [](Bytes&, Bytes& i, Bytes&) { PutU32(i, GetU32(i, 6 + 12) + 8, 31); },
         "impossible size"},
        {"icon PNG without its header chunk",
         [](Bytes&, Bytes& i, Bytes&) { std::memcpy(i.data() + GetU32(i, 6 + 3 * 16 + 12) + 12, "IHDX", 4); },
         "PNG image without its header"},
        {"clip with a sound stream",
         [](Bytes&, Bytes&, Bytes& a) {
             const auto at = std::search(a.begin(), a.end(), std::begin("vids"), std::end("vids") - 1);
             // Changes the stream's type in place, so each length in the file still holds and the
             // parser gets as far as looking at the type.
             std::memcpy(&*at, "auds", 4);
         },
         "sound"},
        {"clip compressed otherwise",
         [](Bytes&, Bytes&, Bytes& a) {
             const auto at = std::search(a.begin(), a.end(), std::begin("strf"), std::end("strf") - 1);
             // The chunk's name and size take 8 bytes, and the compression field lies 16 bytes
             // into the bitmap header that follows.
             PutU32(a, static_cast<std::size_t>(at - a.begin()) + 8 + 16, 0x47504A4D);  // 'MJPG'
         },
         "uncompressed or RLE8"},
        {"clip in RLE8 of 4 bits a pixel",
         [](Bytes&, Bytes&, Bytes& a) {
             const auto at = std::search(a.begin(), a.end(), std::begin("strf"), std::end("strf") - 1);
             // Leaves the compression alone and sets the bits a pixel, at offset 14 of the bitmap
             // header, to 4. RLE8 is defined for 8 bits, so accepting the compression code alone
             // is not enough.
             PutU16(a, static_cast<std::size_t>(at - a.begin()) + 8 + 14, 4);
         },
         "uncompressed or RLE8"},
        {"clip with two video streams",
         [](Bytes&, Bytes&, Bytes& a) {
             // Its stream list given twice, in the header list and the file grown by the copy.
             const auto list = std::search(a.begin(), a.end(), std::begin("strl"), std::end("strl") - 1) - a.begin() - 8;
             // The position found is that of the list's type, and the list itself starts 8 bytes
             // earlier with its tag and size. The size counts the type and the contents, but
             // neither those 8 bytes nor the pad.
             const std::uint32_t size = GetU32(a, list + 4);
             // Takes the pad byte along when the size is odd, so the copy begins on an even
             // offset: a size of 173 gives 8 + 173 + 1 = 182 bytes, one of 172 gives 180.
             const Bytes copy(a.begin() + list, a.begin() + list + 8 + size + (size & 1));
             // The place is kept as an offset and not as an iterator, because the insertion may
             // move the whole buffer.
             a.insert(a.begin() + list + static_cast<std::ptrdiff_t>(copy.size()), copy.begin(), copy.end());
             const auto headers = std::search(a.begin(), a.end(), std::begin("hdrl"), std::end("hdrl") - 1) - a.begin() - 8;
             // The list that holds the streams and the RIFF chunk around it must both grow by the
             // copy. Otherwise the clip would be refused for its damaged lengths before its
             // streams were counted.
             PutU32(a, headers + 4, GetU32(a, headers + 4) + static_cast<std::uint32_t>(copy.size()));
             PutU32(a, 4, GetU32(a, 4) + static_cast<std::uint32_t>(copy.size()));
         },
         "2 video streams"},
        {"clip that is no AVI", [](Bytes&, Bytes&, Bytes& a) { a[8] = 'W'; }, "not an AVI file"},
        {"clip cut short", [](Bytes&, Bytes&, Bytes& a) { a.resize(a.size() / 2); }, "cut short"},
        {"stub that is no PE", [](Bytes& s, Bytes&, Bytes&) { s[0] = 'X'; }, "not a Windows executable"},
        {"stub for another processor", [&](Bytes& s, Bytes&, Bytes&) { PutU16(s, GetU32(s, 60) + 4, 0xAA64); },
         "another processor"},
        {"stub with data appended", [](Bytes& s, Bytes&, Bytes&) { s.push_back(0); }, "after its last section"},
        {"stub with a file alignment of 256", [&](Bytes& s, Bytes&, Bytes&) { PutU32(s, optional + 36, 256); },
         "alignment is not one Windows loads"},
        {"stub whose section table runs past its headers",
         [&](Bytes& s, Bytes&, Bytes&) { PutU32(s, optional + 60, parsed.layout.sections.back().headerAt + 39); },
         "section table runs past its headers"},
        {"stub with a section off the section alignment",
         [&](Bytes& s, Bytes&, Bytes&) {
             const PeSection& first = parsed.layout.sections.front();
             // Offset 12 of a section header is its virtual address. Eight bytes further on is no
             // multiple of the section alignment, though the section still comes first.
             PutU32(s, first.headerAt + 12, first.virtualAddress + 8);
         },
         "ascending, aligned order"},
        {"stub whose sections overlap in the file",
         [&](Bytes& s, Bytes&, Bytes&) {
             // Offset 20 of a section header is where its raw data starts, so both sections now
             // claim the same bytes of the file while their addresses in memory stay in order.
             PutU32(s, SectionNamed(parsed.layout, ".data").headerAt + 20, SectionNamed(parsed.layout, ".text").rawOffset);
         },
         "overlaps another"},
        {"stub with a debug directory",
         [&](Bytes& s, Bytes&, Bytes&) { PutU32(s, parsed.layout.directoriesAt + 8 * kDebugDirectory, resources.virtualAddress); },
         "symbols or debug data"},
        {"stub with a COFF symbol table", [&](Bytes& s, Bytes&, Bytes&) { PutU32(s, GetU32(s, 60) + 12, resources.rawOffset); },
         "symbols or debug data"},
        {"stub with a certificate table",
         [&](Bytes& s, Bytes&, Bytes&) { PutU32(s, parsed.layout.directoriesAt + 8 * kCertificateDirectory + 4, 8); },
         "certificate table"},
        {"stub whose resource table counts past its section",
         [&](Bytes& s, Bytes&, Bytes&) { PutU16(s, resources.rawOffset + 14, 0xFFFF); }, "resources are damaged"},
        {"stub whose resource data lies outside its section",
         [&](Bytes& s, Bytes&, Bytes&) {
             // The clip's data entry is the one that holds the RVA of its "RIFF".
             const char riff[] = "RIFF";
             const auto clipAt = std::search(s.begin() + resources.rawOffset, s.end(), riff, riff + 4) - s.begin();
             // Turns a file offset into an RVA: the distance from the section's raw start, added
             // to its virtual address. With raw data at 0x600, an address of 0x4000 and the clip
             // found at 0x700, the result is 0x4100.
             const std::uint32_t rva = resources.virtualAddress + static_cast<std::uint32_t>(clipAt) - resources.rawOffset;
             // Searches the section for that value instead of walking the tree, in steps of 4
             // because data entries are aligned to 4 bytes.
             for (std::uint32_t at = resources.rawOffset; at + 4 <= resources.rawOffset + resources.rawSize; at += 4) {
                 if (GetU32(s, at) == rva) PutU32(s, at, 0x10);  // an RVA in the headers
             }
         },
         "outside the resource section"},
        {"stub whose resource types share one table",
         [&](Bytes& s, Bytes&, Bytes&) {
             // Every type entry of the root pointed at the first type's table.
             const std::uint32_t root = resources.rawOffset;
             const std::uint32_t count = GetU16(s, root + 12) + GetU16(s, root + 14);
             // Starts at 1, so the first type keeps its own table and each later one is led to it
             // as well. The offset is copied with its top bit and so still marks a table.
             for (std::uint32_t i = 1; i < count; ++i) PutU32(s, root + 16 + 8 * i + 4, GetU32(s, root + 16 + 4));
         },
         "reached twice"},
        {"stub with a resource id past 65535",
         [&](Bytes& s, Bytes&, Bytes&) { PutU32(s, rootEntry(rootCount(s) - 1), 0x10000 + 24); }, "past 65535"},
        {"stub whose resource table names one type twice",
         [&](Bytes& s, Bytes&, Bytes&) {
             // Copies the name field of the last entry but one over that of the last. Their
             // offsets stay different, so nothing is reached twice and the repeated name alone is
             // at fault.
             PutU32(s, rootEntry(rootCount(s) - 1), GetU32(s, rootEntry(rootCount(s) - 2)));
         },
         "names one entry twice"},
        {"stub whose resources nest a fourth table",
         [&](Bytes& s, Bytes&, Bytes&) {
             // The first language entry of the first item of the first type points at a table.
             PutU32(s, firstLanguage(s, 0) + 4, GetU32(s, firstLanguage(s, 0) + 4) | 0x80000000u);
         },
         "nested deeper"},
        // Two leaves on one data entry would be two resources that are one: its data written twice.
        {"stub whose two resources share one data entry",
         [&](Bytes& s, Bytes&, Bytes&) { PutU32(s, firstLanguage(s, 1) + 4, GetU32(s, firstLanguage(s, 0) + 4)); },
         "data entry reached twice"},
        // Data in another section is another section's bytes, whatever the loader makes of it; the
        // editor would copy it into the resources, and the section it lies in would keep it too.
        {"stub whose resource data lies in its code section",
         [&](Bytes& s, Bytes&, Bytes&) {
             PutU32(s, firstData(s, 0), SectionNamed(parsed.layout, ".text").virtualAddress);
             // A size of 16 keeps the range short and inside the section it points into. The
             // refusal then rests on which section that is, not on data running past an end.
             PutU32(s, firstData(s, 0) + 4, 16);
         },
         "outside the resource section"},
        {"stub whose resource data lies in its data section",
         [&](Bytes& s, Bytes&, Bytes&) {
             PutU32(s, firstData(s, 0), SectionNamed(parsed.layout, ".data").virtualAddress);
             PutU32(s, firstData(s, 0) + 4, 16);
         },
         "outside the resource section"},
        // A language is a number; a named one is no language a resource call asks for.
        {"stub whose resource language is given by name",
         [&](Bytes& s, Bytes&, Bytes&) { PutU32(s, firstLanguage(s, 1), GetU32(s, rootEntry(0))); },
         "a language given by name"},
        {"stub whose resource types share one empty table",
         [&](Bytes& s, Bytes&, Bytes&) {
             // No data entry below it is reached twice: only the table itself tells.
             const std::uint32_t names = GetU32(s, rootEntry(0) + 4);
             // Writes 4 bytes and so clears both 16-bit counts at once, named entries and ids. The
             // table is then empty, whatever still follows its header.
             PutU32(s, root + (names & 0x7FFFFFFF) + 12, 0);
             // The offset was read with its top bit still set and is written back whole, so the
             // second type also leads to a table; the bit is masked off only to find the table's
             // header.
             PutU32(s, rootEntry(1) + 4, names);
         },
         "table reached twice"},
        {"stub without resources",
         [&](Bytes& s, Bytes&, Bytes&) { PutU32(s, parsed.layout.directoriesAt + 8 * kResourceDirectory, 0); },
         "no resources"},
    };
    const SigningKey key = TestKey();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies of all three inputs for each row, of which the row spoils one. The other
        // two stay valid, so the error can come only from the spoiled one.
        Bytes stub = Blank(), icon = ico, avi = clip;
        c.spoil(stub, icon, avi);
        Write(Path("stub.exe"), stub);
        Write(Path("setup.exe"), Text("setup"));
        BuildOptions options;
        options.stubPath = Path("stub.exe");
        options.inputs = {{EntryKind::Main, Path("setup.exe"), ""}};
        // A fixed time keeps the build's input the same in each run.
        options.time = 1700000000;
        options.stubEdits.stampKey = key.publicKey;
        options.stubEdits.branding = FullBranding();
        // Replaces the icon and the clip from the full branding with this row's copies. The names
        // given here are the ones the error must begin with.
        options.stubEdits.branding.icon = {"icon.ico", icon};
        options.stubEdits.branding.clip = {"clip.avi", avi};
        std::string error;
        EXPECT_FALSE(BuildLauncher(options, key, Path("out.exe"), error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The file that is wrong is named first, the bytes handed over by their name.
        const std::string input = c.name;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the row's name begins with the word. A row that begins with neither is a stub row, and
        // its error starts with the stub's path.
        const std::string named = input.rfind("icon", 0) == 0   ? "icon.ico: "
                                  : input.rfind("clip", 0) == 0 ? "clip.avi: "
                                                                : Path("stub.exe") + ": ";
        EXPECT_EQ(error.rfind(named, 0), 0u) << error;
        // The error must be a single line, so a failure that passes through several layers may not
        // pile up one message on another.
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 0) << error;
        EXPECT_FALSE(std::filesystem::exists(Path("out.exe")));
        // A row wrongly built must not fail the rows after it.
        std::filesystem::remove(Path("out.exe"));
    }
}

// Old linkers leave a section's VirtualSize 0, and the loader then maps its raw size: such a
// section is read, and written, as one that long.
TEST_P(StubEditsTest, ASectionWithoutAVirtualSizeIsItsRawSize) {
    Bytes image = Blank();
    // Copies the section instead of keeping a reference, because the parsed image it comes from is
    // a temporary that is gone at the end of this statement.
    const PeSection resources = SectionNamed(Parse(image).layout, ".rsrc");
    // Offset 8 of a section header is its VirtualSize. The raw size stays, and is then the only
    // length the section has.
    PutU32(image, resources.headerAt + 8, 0);
    StubEdits edits;
    edits.branding.versionStrings = {{"ProductName", "Unsized"}};
    std::string error;
    ASSERT_TRUE(Edit(image, edits, error)) << error;
    Image branded = Parse(image);
    VersionBlock version;
    ASSERT_TRUE(ReadVersionInfo(*Leaf(branded.tree, ResourceName::Id(kResourceVersion), 1), version, error)) << error;
    EXPECT_EQ(VersionString(version, "ProductName"), "Unsized");
    // The rewritten header must state a real size, so the section does not depend on the loader's
    // rule for zero any longer.
    EXPECT_NE(SectionNamed(branded.layout, ".rsrc").virtualSize, 0u);
}

// What an edit does not change stays as it was: the tree's time stamp and each item's code page,
// those of the items it replaces too.
TEST_P(StubEditsTest, TheTreesTimeStampAndCodePagesAreKept) {
    Bytes image = Blank();
    Image stamped = Parse(image);
    // Marks the tree before the edit: a time stamp here and one code page on each leaf below. If
    // the editor built any of them anew with its own defaults, the checks at the end would find
    // the difference.
    stamped.tree.timeDateStamp = 0x5F5E1000;
    for (ResourceType& type : stamped.tree.types) {
        for (ResourceItem& item : type.items) {
            for (ResourceLeaf& leaf : item.languages) leaf.codePage = 1252;
        }
    }
    std::string error;
    // The marked tree has to be written into the image first, since the editor takes the image and
    // reads its resources from there.
    ASSERT_TRUE(WriteResourceSection(image, stamped.tree, error)) << error;
    StubEdits edits;
    edits.branding = FullBranding();
    // Full branding has no messages, so they are added here; the edit then touches each kind of
    // resource that branding can change.
    edits.branding.messages = {"messages.txt", Text("[de]\nProgressTitle = Installation\n")};
    ASSERT_TRUE(Edit(image, edits, error)) << error;
    const Image branded = Parse(image);
    EXPECT_EQ(branded.tree.timeDateStamp, 0x5F5E1000u);
    for (const ResourceType& type : branded.tree.types) {
        for (const ResourceItem& item : type.items) {
            for (const ResourceLeaf& leaf : item.languages) {
                EXPECT_EQ(leaf.codePage, 1252u) << "type " << type.type.id << ", item " << item.name.id;
            }
        }
    }
}

// Explorer's Details page looks a string table up by the language and code page that the
// translation entry names; a table the editor adds to a stub that has none must bear that name.
TEST_P(StubEditsTest, AStringTableAddedIsTheOneTheTranslationNames) {
    Bytes image = Blank();
    Image stripped = Parse(image);
    // A reference into the tree and not a copy: the shortened version resource is written back
    // through it, and the section written afterwards then contains it.
    Bytes& resource = stripped.tree.FindItem(ResourceName::Id(kResourceVersion), ResourceName::Id(1))->languages.front().data;
    VersionBlock root;
    std::string error;
    ASSERT_TRUE(ReadVersionInfo(resource, root, error)) << error;
    // Drops the block of string tables but keeps the translation entry, which gives a stub that
    // names a table it does not have.
    root.children.erase(std::remove_if(root.children.begin(), root.children.end(),
                                       [](const VersionBlock& info) { return info.key == u"StringFileInfo"; }),
                        root.children.end());
    ASSERT_TRUE(WriteVersionInfo(root, resource, error)) << error;
    ASSERT_TRUE(WriteResourceSection(image, stripped.tree, error)) << error;
    StubEdits edits;
    edits.branding.versionStrings = {{"ProductName", "Added"}};
    ASSERT_TRUE(Edit(image, edits, error)) << error;
    Image branded = Parse(image);
    ASSERT_TRUE(ReadVersionInfo(*Leaf(branded.tree, ResourceName::Id(kResourceVersion), 1), root, error)) << error;
    std::vector<std::u16string> tables, translations;
    for (const VersionBlock& info : root.children) {
        for (const VersionBlock& child : info.children) {
            if (info.key == u"StringFileInfo") tables.push_back(child.key);
            if (info.key != u"VarFileInfo" || child.key != u"Translation") continue;
            // The entry's value is a list of pairs, 16 bits of language and then 16 of code page.
            // The bound stops before an incomplete pair at the end.
            for (std::size_t at = 0; at + 4 <= child.value.size(); at += 4) {
                char name[9];
                // A table's key is the same pair as eight upper-case hex digits: language 0x0409
                // and code page 0x04B0 become "040904B0". The ninth char of the buffer holds the
                // terminating zero.
                std::snprintf(name, sizeof name, "%04X%04X", GetU16(child.value, at), GetU16(child.value, at + 2));
                // The digits are plain ASCII, so widening them one by one to 16 bits gives the
                // same text in the type of the block keys.
                translations.emplace_back(name, name + 8);
            }
        }
    }
    EXPECT_EQ(translations, std::vector<std::u16string>{u"040904B0"}) << "the stub's own translation entry";
    // Compares the whole lists, so a table with the right name beside a second one would fail too.
    EXPECT_EQ(tables, translations);
    EXPECT_EQ(VersionString(root, "ProductName"), "Added");
}

// Every length in a version resource is 16 bits, the whole resource's too: the longest one a
// comment can make (its size a multiple of 4) is written, one 4 bytes longer is refused.
TEST_P(StubEditsTest, VersionInformationOfAtMost65535BytesIsWritten) {
    const Bytes blank = Blank();
    Image parsed = Parse(blank);
    VersionBlock root;
    std::string error;
    ASSERT_TRUE(ReadVersionInfo(*Leaf(parsed.tree, ResourceName::Id(kResourceVersion), 1), root, error)) << error;
    std::size_t longest = 0;  // the comment's length that makes 65,532 bytes
    // Finds the length by trying, because names, headers and padding add to the size. The loop
    // ends at the first length that gives 65,532, the greatest multiple of 4 not above 65,535, and
    // each try starts from an unedited copy of the block.
    for (std::size_t length = 30000; length < 33000 && !longest; ++length) {
        VersionBlock edited = root;
        SetVersionString(edited, "Comments", std::string(length, 'c'));
        Bytes written;
        WriteVersionInfo(edited, written, error);
        if (written.size() == 65532) longest = length;
    }
    ASSERT_NE(longest, 0u);
    // A character takes two bytes as UTF-16, so two more make the resource 4 bytes longer: 65,536,
    // one past what 16 bits can hold.
    for (const std::size_t length : {longest, longest + 2}) {
        Bytes image = blank;
        StubEdits edits;
        edits.branding.versionStrings = {{"Comments", std::string(length, 'c')}};
        // The string is shared between the rounds and is searched after a success too, so text
        // left from earlier would be taken for this round's error.
        error.clear();
        EXPECT_EQ(Edit(image, edits, error), length == longest) << length;
        EXPECT_EQ(error.find("Windows reads at most 65,535") != std::string::npos, length != longest) << error;
    }
}

// Ids run to 65535, the most an id entry names: a type of that id is read and kept.
TEST_P(StubEditsTest, AResourceIdOf65535IsKept) {
    Bytes image = Blank();
    const PeSection resources = SectionNamed(Parse(image).layout, ".rsrc");
    const std::uint32_t root = resources.rawOffset;
    // The root's last entry, the type of the highest id.
    PutU32(image, root + 16 + 8 * (GetU16(image, root + 12) + GetU16(image, root + 14) - 1), 0xFFFF);
    StubEdits edits;
    // Some edit is needed to have the resources read and written again, since without any the
    // image is left as it is.
    edits.branding.versionStrings = {{"ProductName", "Kept"}};
    std::string error;
    ASSERT_TRUE(Edit(image, edits, error)) << error;
    Image branded = Parse(image);
    EXPECT_NE(branded.tree.FindType(ResourceName::Id(0xFFFF)), nullptr);
}

// Without this line the tests above would have no parameter and would not run. The names are
// looked up in the data directory, so each file here must be there.
INSTANTIATE_TEST_SUITE_P(BothImageKinds, StubEditsTest, ::testing::Values("blank.exe", "blank64.exe"));

// RIFF pads a chunk of odd size with a byte that its size does not count.
TEST(AnimationClip, AChunkOfOddSizeIsFollowedByItsPadByte) {
    Bytes clip = Read(DataPath("clip.avi"));
    // The size says 3 and the chunk carries 3 bytes and a zero after them, 12 bytes in all with
    // its header. A reader that steps by the size alone would look for the next chunk one byte too
    // early.
    const Bytes junk = {'J', 'U', 'N', 'K', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 12 is just behind the RIFF tag, its size and the form type, so the new chunk becomes
    // the first in the file. The outer size then grows by all 12 bytes, pad included.
    clip.insert(clip.begin() + 12, junk.begin(), junk.end());
    PutU32(clip, 4, GetU32(clip, 4) + static_cast<std::uint32_t>(junk.size()));
    std::string error;
    EXPECT_TRUE(CheckAnimationClip(clip, error)) << error;
}

TEST(VersionOptions, NumbersAndNamesAreCheckedBeforeAnythingIsRead) {
    struct Case {
        const char* text;
        bool valid;
        std::array<std::uint16_t, 4> version;
    };
    // The valid rows show that absent numbers become 0 and that each number may go up to 65535.
    // The others are refused for one value too many, a number out of range, an empty part, or a
    // character that is no digit, a leading space included.
    for (const Case& c : std::vector<Case>{{"4", true, {4, 0, 0, 0}},
                                          {"4.0.1", true, {4, 0, 1, 0}},
                                          {"65535.0.0.65535", true, {65535, 0, 0, 65535}},
                                          {"65536", false, {}},
                                          {"1.2.3.4.5", false, {}},
                                          {"", false, {}},
                                          {"1..2", false, {}},
                                          {"1.2.", false, {}},
                                          {"-1", false, {}},
                                          {"1.a", false, {}},
                                          {" 1", false, {}}}) {
        std::array<std::uint16_t, 4> version{};
        std::string error;
        EXPECT_EQ(ParseVersionNumber(c.text, version, error), c.valid) << c.text;
        // The numbers are compared only for valid texts; what a refused text leaves in the array
        // is not laid down here.
        if (c.valid) {
            EXPECT_EQ(version, c.version) << c.text;
        }
    }
    std::pair<std::string, std::string> entry;
    std::string error;
    // Only the first equals sign separates name from value, so the one in "Acme=Corp" belongs to
    // the text.
    EXPECT_TRUE(ParseVersionString("LegalCopyright=© 2026 Acme=Corp", entry, error));
    EXPECT_EQ(entry.second, "© 2026 Acme=Corp");
    // A name outside the known set is refused, and the error lists the names that are accepted.
    EXPECT_FALSE(ParseVersionString("Product=Acme", entry, error));
    EXPECT_NE(error.find("ProductName CompanyName"), std::string::npos) << error;
    EXPECT_FALSE(ParseVersionString("ProductName", entry, error));
    // The byte C3 opens a sequence of two bytes in UTF-8, and the bracket after it cannot be the
    // second.
    EXPECT_FALSE(ParseVersionString("ProductName=\xC3(", entry, error));
    EXPECT_NE(error.find("not UTF-8"), std::string::npos) << error;
}

// The version resource's 16-bit lengths bound its texts; past them the build says so.
TEST(VersionOptions, VersionInformationPast64KiBIsRefused) {
    // Builds the root block by hand instead of reading a stub: 52 bytes of fixed version
    // information, which begin with the signature written below.
    VersionBlock root{u"VS_VERSION_INFO", false, Bytes(52, 0), {}};
    PutU32(root.value, 0, 0xFEEF04BD);
    // 40,000 characters take 80,000 bytes as UTF-16, which no 16-bit length can state.
    SetVersionString(root, "Comments", std::string(40000, 'x'));
    Bytes out;
    std::string error;
    EXPECT_FALSE(WriteVersionInfo(root, out, error));
    EXPECT_NE(error.find("65,535"), std::string::npos) << error;
    // Setting the same name again has to replace the text. The 60,000 bytes of this one fit, but
    // not if the longer one were still there beside it.
    SetVersionString(root, "Comments", std::string(30000, 'x'));
    EXPECT_TRUE(WriteVersionInfo(root, out, error)) << error;
    VersionBlock back;
    ASSERT_TRUE(ReadVersionInfo(out, back, error)) << error;
    EXPECT_EQ(VersionString(back, "Comments"), std::string(30000, 'x'));
}

TEST(StubChecks, ABlankStubIsStampedUnlessAllowedAsItIs) {
    const SigningKey key = TestKey();
    for (const bool allowForeign : {false, true}) {
        // Starts as the opposite of what the first round expects, so that round passes only if the
        // check really sets the plan.
        StubKeyPlan plan = StubKeyPlan::UseAsItIs;
        std::string error;
        ASSERT_TRUE(CheckStub(DataPath("blank.exe"), key.publicKey, allowForeign, plan, error)) << error;
        // A blank stub is accepted either way. Allowing a foreign stub means that it is used
        // unchanged; otherwise the plan is to stamp the key into it.
        EXPECT_EQ(plan, allowForeign ? StubKeyPlan::UseAsItIs : StubKeyPlan::StampBlank);
    }
}
}  // namespace
