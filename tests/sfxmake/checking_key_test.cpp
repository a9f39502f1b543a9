// Which key verify and extract check a file with: --pubkey's, else the one a launcher's image
// trusts, else the one sfxmake's build names; with none of them the commands refuse. This program
// links the source that SFXMAKE_BUILT_IN_KEY gives when it names the test key.
#include <algorithm>
#include <cstring>

#include "keys/checking_key.h"
#include "fixtures.h"
#include "keys/key_fingerprint.h"
#include "keys/keys.h"

namespace {
using namespace sfxtest;

PublicKey LoadKey(const std::string& path) {
    PublicKey key{};
    std::string error;
    EXPECT_TRUE(LoadPublicKey(path, key, error)) << error;
    return key;
}

// The generator knows the test key by its numbers, whatever its file is called, and --version then
// says whose key it is.
TEST(BuiltInKeyTest, TheTestKeyIsToldAsSuch) {
    const PublicKey test = LoadKey(TestPublicKeyPath());
    ASSERT_NE(kSfxmakeBuiltInKey.key, nullptr);
    EXPECT_TRUE(SameKey(*kSfxmakeBuiltInKey.key, test));
    EXPECT_TRUE(kSfxmakeBuiltInKey.testKey);
    const struct {
        BuiltInKey builtIn;
        std::string text;
    } table[] = {
        {BuiltInKey{}, "none: a file that names no key is checked only with --pubkey"},
        {kSfxmakeBuiltInKey, KeyFingerprint(test) + " (the repository's test key, whose private half is public)"},
        {BuiltInKey{&test, false}, KeyFingerprint(test) + " (named by its build)"},
    };
    for (const auto& row : table) EXPECT_EQ(BuiltInKeyText(row.builtIn), row.text);
}

class CheckingKeyTest : public ScratchTest {};

// Every file kind against every combination of --pubkey and a built-in key: the key chosen and the
// words of its key line, or the refusal.
TEST_F(CheckingKeyTest, TheGivenKeyThenTheImagesThenTheBuiltInOneElseNone) {
    Bytes keyless = Read(StubPath());
    const Bytes tag(kPublicKeyTag, kPublicKeyTag + kPublicKeyTagBytes);
    const auto at = std::search(keyless.begin(), keyless.end(), tag.begin(), tag.end());
    ASSERT_NE(at, keyless.end());
    at[kPublicKeyTagBytes - 1] ^= 1;
    Write(Path("keyless.exe"), keyless);
    const PublicKey test = LoadKey(TestPublicKeyPath());
    const PublicKey image = kBuiltInPublicKey;  // what the tree's stub trusts
    const std::string builtInWords = "built into sfxmake, the repository's test key, whose private half is public: ";
    enum class File { Stub, Keyless, Blank, Single };
    const struct {
        const char* name;
        File file;
        bool pubkey, builtIn;
        bool chosen;
        const PublicKey* key;
        std::string source;
    } table[] = {
        {"stub", File::Stub, false, false, true, &image, "trusted by the launcher's own image"},
        {"stub, built-in", File::Stub, false, true, true, &image, "trusted by the launcher's own image"},
        {"stub, --pubkey", File::Stub, true, true, true, &test, "--pubkey given.pem"},
        {"keyless", File::Keyless, false, false, false, nullptr, "its image names no key to check with"},
        {"keyless, built-in", File::Keyless, false, true, true, &test,
         builtInWords + "its image names no key to check with"},
        {"keyless, --pubkey", File::Keyless, true, false, true, &test, "--pubkey given.pem"},
        {"blank", File::Blank, false, false, false, nullptr, "the launcher's image is a blank stub"},
        {"blank, --pubkey", File::Blank, true, false, true, &test, "--pubkey given.pem"},
        {"single", File::Single, false, false, false, nullptr,
         "a file other than a launcher names no key to check with"},
        {"single, built-in", File::Single, false, true, true, &test,
         builtInWords + "a file other than a launcher names no key to check with"},
        {"single, --pubkey", File::Single, true, true, true, &test, "--pubkey given.pem"},
    };
    for (const auto& row : table) {
        GivenKey given;
        given.given = row.pubkey;
        given.key = test;
        given.path = "given.pem";
        if (row.builtIn) given.builtIn = kSfxmakeBuiltInKey;
        const std::string path = row.file == File::Stub      ? StubPath()
                                 : row.file == File::Keyless ? Path("keyless.exe")
                                                             : std::string(SFX_TEST_DATA_DIR) + "/blank.exe";
        FileStream stream;
        ASSERT_TRUE(stream.OpenRead(path.c_str())) << row.name;
        const CheckingKey choice = row.file == File::Single ? ChooseSingleFileKey(given) : ChooseCheckingKey(stream, given);
        EXPECT_EQ(choice.chosen, row.chosen) << row.name;
        if (row.key) {
            EXPECT_TRUE(SameKey(choice.key, *row.key)) << row.name;
        }
        EXPECT_EQ(choice.source, row.source) << row.name;
        EXPECT_EQ(choice.imageBlank, row.file == File::Blank) << row.name;
        const std::string fingerprint = row.chosen ? KeyFingerprint(*row.key) : "none";
        EXPECT_EQ(CheckingKeyLine(choice), "key         " + fingerprint + " (" + row.source + ")") << row.name;
        if (!row.chosen) {
            EXPECT_EQ(NoKeyRefusal("file.exe", choice),
                      "file.exe: " + row.source +
                          ", and this sfxmake has none built in: give the signer's public key with --pubkey")
                << row.name;
        }
    }
}
}  // namespace
