#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "verify/sha256.h"

namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Hashes `data` fed in pieces of `piece` bytes (0: all at once).
std::string Digest(const std::vector<std::uint8_t>& data, std::size_t piece = 0) {
    Sha256 hash;
    if (piece == 0) piece = data.size() + 1;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        hash.Update(data.data() + at, std::min(piece, data.size() - at));
    }
    std::uint8_t digest[Sha256::kDigestBytes];
    hash.Final(digest);
    return Hex(digest, sizeof digest);
}

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Runs each test once through the portable code and once as this processor chooses; on one with SHA
// instructions that is the second way, and the two must agree.
class Sha256Paths : public testing::TestWithParam<Sha256Path> {
protected:
    void SetUp() override { SetSha256Path(GetParam()); }
    void TearDown() override { SetSha256Path(Sha256Path::Detected); }
};

TEST_P(Sha256Paths, MatchesTheStandardsExamples) {
    const struct {
        std::vector<std::uint8_t> message;
        const char* digest;
    } table[] = {
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::vector<std::uint8_t>(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(Digest(row.message), row.digest) << row.message.size() << " bytes";
        EXPECT_EQ(Digest(row.message, 7), row.digest) << row.message.size() << " bytes in pieces of 7";
    }
}

// Every length around the block and padding boundaries, fed whole and in pieces that straddle
// them, gives what the other way of hashing gives.
TEST_P(Sha256Paths, AgreesWithTheOtherWayAtEveryBoundary) {
    const Sha256Path other = GetParam() == Sha256Path::Portable ? Sha256Path::Detected : Sha256Path::Portable;
    for (std::size_t length = 0; length <= 200; ++length) {
        std::vector<std::uint8_t> data(length);
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 151 + length);
        SetSha256Path(other);
        const std::string expected = Digest(data);
        SetSha256Path(GetParam());
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{64}, std::size_t{65}}) {
            ASSERT_EQ(Digest(data, piece), expected) << length << " bytes in pieces of " << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, Sha256Paths, testing::Values(Sha256Path::Portable, Sha256Path::Detected),
                         [](const testing::TestParamInfo<Sha256Path>& info) {
                             return info.param == Sha256Path::Portable ? "Portable" : "AsDetected";
                         });

TEST(Sha256, SaysWhichWayItHashes) {
    SetSha256Path(Sha256Path::Portable);
    EXPECT_FALSE(Sha256UsesShaInstructions());
    SetSha256Path(Sha256Path::Detected);
    // Which way depends on the processor; the suite's log says which one ran.
    std::printf("SHA-256 here: %s\n", Sha256UsesShaInstructions() ? "SHA instructions" : "portable code");
}

}  // namespace
