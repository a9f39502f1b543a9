// The module's resources as linked into a program: the clip, the icon and the manifest.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The tests take an AVI clip, icon group 1 and the manifest from the running program's own
// resources and check their bytes. A lookup gives a pointer into the loaded module, so nothing is
// copied or freed, and the chunks cut from the clip point into the same bytes. The clip is walked
// one level at a time with the same chunk reader: file, RIFF body, header list, stream list, frame
// list. Its frames are then decoded in full so that their corner pixels can be checked against the
// palette.
struct Resource {
    const std::uint8_t* data = nullptr;
    DWORD size = 0;
};

// A resource that is not found comes back as null data and size 0, so callers assert on the data
// before they read from it.
Resource Find(LPCSTR name, LPCSTR type) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, name, type);
    if (!found) return {};
    return {static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found))), SizeofResource(module, found)};
}

// Little-endian: bytes A0 86 01 00 give 100000. The top byte is widened to unsigned before its
// shift, because a value of 0x80 or more would not fit a signed int. The caller must know that
// four bytes are there.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The length is given because the code has no terminator. Padding spaces stay, which is why the
// tests compare with "AVI " and "RLE ".
std::string FourCc(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

// For a list, body and size leave out the four bytes of the list's type, so they can go straight
// back into Chunks to read its children.
struct Chunk {
    std::string id;      // the chunk id, or for a list the list's type
    bool list = false;
    const std::uint8_t* body = nullptr;
    std::uint32_t size = 0;
};

// The chunks directly inside [begin, end); false when one runs past the end.
bool Chunks(const std::uint8_t* begin, const std::uint8_t* end, std::vector<Chunk>& out) {
    while (begin + 8 <= end) {
        std::string id = FourCc(begin);
        std::uint32_t size = U32(begin + 4);
        // The size is compared with the bytes left after the 8-byte header, not added to the
        // pointer first, so a huge size cannot carry the pointer past the data.
        if (size > static_cast<std::uint32_t>(end - begin - 8)) return false;
        if (id == "LIST" || id == "RIFF") {
            // A list's stored size counts its type: a stored size of 100 means 96 bytes of
            // children, starting 12 bytes in.
            out.push_back({FourCc(begin + 8), true, begin + 12, size - 4});
        } else {
            out.push_back({id, false, begin + 8, size});
        }
        // RIFF pads a chunk of odd size to an even length without counting the pad: size 5 moves
        // on by 14.
        begin += 8 + size + (size & 1);
    }
    // One to seven stray bytes at the end, or a missing pad after an odd last chunk, also give
    // false.
    return begin == end;
}

// Gives the first match, list or not. The pointer is into the vector and lasts only while the
// vector is unchanged.
const Chunk* Named(const std::vector<Chunk>& chunks, const std::string& id) {
    for (const Chunk& c : chunks) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// Decodes one RLE8 frame into bottom-up rows; false unless every line is filled exactly and the
// frame ends with its end-of-bitmap code.
bool DecodeRle8(const Chunk& frame, int width, int height, std::vector<std::uint8_t>& pixels) {
    pixels.assign(static_cast<size_t>(width) * height, 0);
    const std::uint8_t* p = frame.body;
    const std::uint8_t* end = p + frame.size;
    int x = 0;
    int y = 0;
    // Refuses the first pixel beyond the line or above the last row, so a run can never spill into
    // the next line.
    auto put = [&](std::uint8_t value) {
        if (x >= width || y >= height) return false;
        pixels[static_cast<size_t>(y) * width + x++] = value;
        return true;
    };
    while (p + 2 <= end) {
        std::uint8_t count = p[0];
        std::uint8_t code = p[1];
        p += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i) {
                if (!put(code)) return false;
            }
        } else if (code == 0) {  // end of line
            if (x != width) return false;
            x = 0;
            ++y;
        } else if (code == 1) {  // end of bitmap
            // The last line must be closed by this code alone: an end-of-line before it would have
            // set x to 0 and y to the height. For 40 lines, y must be 39 here.
            return x == width && y == height - 1;
        } else if (code == 2) {  // a skip would leave pixels of the last frame showing
            return false;
        } else {
            // A code of 3 or more is a count of literal pixels, padded to an even length: 5 pixels
            // take 6 bytes.
            if (p + code > end) return false;
            for (int i = 0; i < code; ++i) {
                if (!put(p[i])) return false;
            }
            p += code + (code & 1);
        }
    }
    return false;
}

TEST(Resources, ClipIsASilentRle8AviOf17FramesAt100ms) {
    Resource clip = Find(MAKEINTRESOURCEA(129), "AVI");
    ASSERT_NE(clip.data, nullptr);
    std::vector<Chunk> file;
    ASSERT_TRUE(Chunks(clip.data, clip.data + clip.size, file));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].id, "AVI ");

    std::vector<Chunk> top;
    ASSERT_TRUE(Chunks(file[0].body, file[0].body + file[0].size, top));
    const Chunk* hdrl = Named(top, "hdrl");
    const Chunk* movi = Named(top, "movi");
    ASSERT_TRUE(hdrl && movi);
    std::vector<Chunk> headers;
    ASSERT_TRUE(Chunks(hdrl->body, hdrl->body + hdrl->size, headers));
    const Chunk* avih = Named(headers, "avih");
    // The last field read below starts at 36, so 40 bytes are enough.
    ASSERT_TRUE(avih && avih->size >= 40);
    EXPECT_EQ(U32(avih->body + 0), 100000u);  // microseconds a frame
    EXPECT_EQ(U32(avih->body + 16), 17u);     // frames
    EXPECT_EQ(U32(avih->body + 24), 1u);      // streams
    EXPECT_EQ(U32(avih->body + 32), 260u);
    EXPECT_EQ(U32(avih->body + 36), 40u);

    int streams = 0;
    // Counted by hand, since Named would hide a second stream.
    for (const Chunk& c : headers) streams += c.list && c.id == "strl";
    EXPECT_EQ(streams, 1);
    const Chunk* strl = Named(headers, "strl");
    ASSERT_NE(strl, nullptr);
    std::vector<Chunk> stream;
    ASSERT_TRUE(Chunks(strl->body, strl->body + strl->size, stream));
    const Chunk* strh = Named(stream, "strh");
    const Chunk* strf = Named(stream, "strf");
    // Room for the 40-byte bitmap header and 16 palette entries of 4 bytes, which the palette loop
    // relies on.
    ASSERT_TRUE(strh && strf && strf->size >= 40 + 16 * 4);
    EXPECT_EQ(FourCc(strh->body), "vids");
    EXPECT_EQ(FourCc(strh->body + 4), "RLE ");
    const std::uint8_t* bih = strf->body;
    EXPECT_EQ(U32(bih + 4), 260u);
    EXPECT_EQ(U32(bih + 8), 40u);
    EXPECT_EQ(U16(bih + 14), 8u);   // bits per pixel
    EXPECT_EQ(U32(bih + 16), 1u);   // BI_RLE8
    ASSERT_EQ(U32(bih + 32), 16u);  // palette entries
    const std::uint8_t* palette = bih + 40;

    std::vector<Chunk> frames;
    ASSERT_TRUE(Chunks(movi->body, movi->body + movi->size, frames));
    ASSERT_EQ(frames.size(), 17u);
    std::set<std::uint8_t> corners;
    for (const Chunk& frame : frames) {
        EXPECT_EQ(frame.id, "00dc");
        std::vector<std::uint8_t> pixels;
        ASSERT_TRUE(DecodeRle8(frame, 260, 40, pixels));
        // Rows are 260 pixels, so the corners are 0, 259, 10140 and 10399. The set gathers them
        // over all the frames, so one differing corner in one frame shows.
        for (size_t at : {size_t{0}, size_t{259}, size_t{39 * 260}, size_t{39 * 260 + 259}}) corners.insert(pixels[at]);
    }
    // The control makes the corner's colour transparent: it must be the one background entry, a
    // colour that nothing else in the picture has.
    ASSERT_EQ(corners.size(), 1u);
    std::uint8_t background = *corners.begin();
    ASSERT_LT(background, 16);
    for (int i = 0; i < 16; ++i) {
        if (i == background) continue;
        // Only the three colour bytes are compared; the fourth of an entry is reserved.
        EXPECT_NE(std::memcmp(palette + 4 * i, palette + 4 * background, 3), 0) << "palette entry " << i;
    }
}

TEST(Resources, IconOneHas32And16PixelImagesIn16Colours) {
    Resource group = Find(MAKEINTRESOURCEA(1), RT_GROUP_ICON);
    ASSERT_NE(group.data, nullptr);
    ASSERT_GE(group.size, 6u);
    ASSERT_EQ(U16(group.data + 4), 2u);
    ASSERT_GE(group.size, 6u + 2 * 14);
    std::set<int> sizes;
    for (int i = 0; i < 2; ++i) {
        // Entries are 14 bytes after a 6-byte header, so the two start at 6 and 20.
        const std::uint8_t* entry = group.data + 6 + 14 * i;
        EXPECT_EQ(entry[0], entry[1]);
        sizes.insert(entry[0]);
        EXPECT_EQ(entry[2], 16);           // colours
        EXPECT_EQ(U16(entry + 6), 4u);     // bits per pixel
        EXPECT_NE(Find(MAKEINTRESOURCEA(U16(entry + 12)), RT_ICON).data, nullptr);
    }
    // The set ignores the order of the images and fails if both have the same size.
    EXPECT_EQ(sizes, (std::set<int>{16, 32}));
}

// The side-by-side loader binds a process only to assemblies of its own processor.
#ifdef _WIN64
constexpr const char* kOwnProcessor = R"(processorArchitecture="amd64")";
#else
constexpr const char* kOwnProcessor = R"(processorArchitecture="X86")";
#endif

class ManifestText : public testing::TestWithParam<const char*> {};

TEST_P(ManifestText, IsInManifestOne) {
    Resource manifest = Find(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(manifest.data, nullptr);
    // The length is passed because resource data need not end in a zero.
    std::string text(reinterpret_cast<const char*>(manifest.data), manifest.size);
    EXPECT_NE(text.find(GetParam()), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestText,
                         testing::Values(R"(name="Pexin Software.Dremo.SfxStub")", R"(version="1.0.0.0")",
                                         R"(<description>dremo! sfxstub</description>)",
                                         R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
                                         kOwnProcessor, R"(language="*")",
                                         R"(type="win32")", R"(level="requireAdministrator")",
                                         R"(uiAccess="false")"));

}  // namespace
