#include <cryptopp/asn.h>
#include <cryptopp/dsa.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>

#include <cstring>

#include "fixtures.h"
#include "keys/pem.h"

namespace {
using namespace sfxtest;

class KeysTest : public ScratchTest {};

std::string PrivateKeyPemOf(const CryptoPP::DSA::PrivateKey& key) {
    CryptoPP::ByteQueue queue;
    key.Save(queue);
    Bytes der(static_cast<std::size_t>(queue.MaxRetrievable()));
    queue.Get(der.data(), der.size());
    return EncodePem("PRIVATE KEY", der);
}

// A DSA key of another size, made here so that the test does not wait on OpenSSL.
std::string OtherSizeKeyPem(int modulusBits, int subgroupBits) {
    CryptoPP::AutoSeededRandomPool rng;
    // Crypto++'s DSA keys come in the standard sizes only; the generic group takes any.
    CryptoPP::DL_GroupParameters_GFP group;
    group.GenerateRandom(rng, CryptoPP::MakeParameters("ModulusSize", modulusBits)("SubgroupOrderSize", subgroupBits));
    CryptoPP::DSA::PrivateKey key;
    key.Initialize(group.GetModulus(), group.GetSubgroupOrder(), group.GetSubgroupGenerator(),
                   CryptoPP::Integer(rng, CryptoPP::Integer::One(), group.GetSubgroupOrder() - 1));
    return PrivateKeyPemOf(key);
}

// The test key's p and q with a generator that is not of order q.
std::string MismatchedKeyPem() {
    const SigningKey good = TestKey();
    CryptoPP::DSA::PrivateKey key;
    key.Initialize(CryptoPP::Integer(good.publicKey.dsa.p, 128), CryptoPP::Integer(good.publicKey.dsa.q, 20),
                   CryptoPP::Integer::Two(), CryptoPP::Integer(good.x, 20));
    return PrivateKeyPemOf(key);
}

// OpenSSL's traditional form, SEQUENCE { 0, p, q, g, y, x }, of the test key with y as given, x
// added to as given, and the version as given.
std::string TraditionalTestKeyPem(const CryptoPP::Integer& y, const CryptoPP::Integer& xAdded = CryptoPP::Integer::Zero(),
                                  long version = 0) {
    const SigningKey good = TestKey();
    CryptoPP::ByteQueue queue;
    CryptoPP::DERSequenceEncoder sequence(queue);
    CryptoPP::Integer(version).DEREncode(sequence);
    CryptoPP::Integer(good.publicKey.dsa.p, 128).DEREncode(sequence);
    CryptoPP::Integer(good.publicKey.dsa.q, 20).DEREncode(sequence);
    CryptoPP::Integer(good.publicKey.dsa.g, 128).DEREncode(sequence);
    y.DEREncode(sequence);
    (CryptoPP::Integer(good.x, 20) + xAdded).DEREncode(sequence);
    sequence.MessageEnd();
    Bytes der(static_cast<std::size_t>(queue.MaxRetrievable()));
    queue.Get(der.data(), der.size());
    return EncodePem("DSA PRIVATE KEY", der);
}

TEST_F(KeysTest, LoadsTheOpenSslMadeTestKeyAndItsPublicHalf) {
    SigningKey key;
    PublicKey pub;
    std::string error;
    ASSERT_TRUE(LoadSigningKey(TestKeyPath(), key, error)) << error;
    ASSERT_TRUE(LoadPublicKey(TestPublicKeyPath(), pub, error)) << error;
    EXPECT_TRUE(SameKey(key.publicKey, pub));
    EXPECT_EQ(PublicKeyPem(pub), ReadText(TestPublicKeyPath()));
}

// Key files saved on Windows, or by an editor there, end their lines in CR LF.
TEST_F(KeysTest, KeyFilesWithCrLfLineEndsLoadAlike) {
    for (const std::string& path : {TestKeyPath(), TestPublicKeyPath()}) {
        std::string crlf;
        for (const char c : ReadText(path)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        ASSERT_NE(crlf.find("=\r\n"), std::string::npos) << "no body line ends in CR LF";
        Write(Path("crlf.pem"), Text(crlf));
        PublicKey pub;
        std::string error;
        ASSERT_TRUE(LoadPublicKey(Path("crlf.pem"), pub, error)) << path << ": " << error;
        EXPECT_TRUE(SameKey(pub, TestKey().publicKey)) << path;
        if (path != TestKeyPath()) continue;
        SigningKey key;
        ASSERT_TRUE(LoadSigningKey(Path("crlf.pem"), key, error)) << error;
        EXPECT_EQ(std::memcmp(key.x, TestKey().x, sizeof key.x), 0);
    }
}

TEST_F(KeysTest, GeneratedKeyHasTheLauncherSizesAndSurvivesPem) {
    SigningKey key;
    std::string error;
    ASSERT_TRUE(GenerateSigningKey(KeyKind::Dsa, key, error)) << error;
    EXPECT_GE(key.publicKey.dsa.p[0], 0x80);
    EXPECT_GE(key.publicKey.dsa.q[0], 0x80);
    Write(Path("key.pem"), Text(PrivateKeyPem(key)));
    Write(Path("pub.pem"), Text(PublicKeyPem(key.publicKey)));
    SigningKey loaded;
    PublicKey pub;
    ASSERT_TRUE(LoadSigningKey(Path("key.pem"), loaded, error)) << error;
    ASSERT_TRUE(LoadPublicKey(Path("pub.pem"), pub, error)) << error;
    EXPECT_TRUE(SameKey(loaded.publicKey, key.publicKey));
    EXPECT_EQ(std::memcmp(loaded.x, key.x, sizeof key.x), 0);
    EXPECT_TRUE(SameKey(pub, key.publicKey));
}

TEST_F(KeysTest, PublicKeyOfAPrivateKeyFileIsItsPublicHalf) {
    PublicKey pub;
    std::string error;
    ASSERT_TRUE(LoadPublicKey(TestKeyPath(), pub, error)) << error;
    EXPECT_TRUE(SameKey(pub, TestKey().publicKey));
    // The traditional form of the same key, whose y is read rather than worked out.
    Write(Path("traditional.pem"), Text(TraditionalTestKeyPem(CryptoPP::Integer(TestKey().publicKey.dsa.y, 128))));
    SigningKey traditional;
    ASSERT_TRUE(LoadSigningKey(Path("traditional.pem"), traditional, error)) << error;
    EXPECT_TRUE(SameKey(traditional.publicKey, TestKey().publicKey));
}

TEST_F(KeysTest, RefusesWhatIsNotAUsableSigningKey) {
    struct Case {
        const char* name;
        std::string text;  // empty: the file does not exist
        const char* expected;
    };
    const std::string pem = ReadText(TestKeyPath());
    std::string damaged = pem;
    damaged[damaged.find('\n') + 20] = '*';
    std::string truncated = EncodePem("PRIVATE KEY", Text("\x30\x82\x01\x4b\x02\x01\x00"));
    // A block must end with the label it began with.
    std::string otherEnd = pem.substr(0, pem.rfind("-----END ")) + "-----END PUBLIC KEY-----\n";
    std::string encrypted = "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIB\n-----END ENCRYPTED PRIVATE KEY-----\n";
    std::string certificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    std::string traditionalEncrypted =
        "-----BEGIN DSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
        "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\nMIIB\n-----END DSA PRIVATE KEY-----\n";
    const std::vector<Case> cases = {
        {"missing.pem", "", "No such file"},
        {"empty.pem", " ", "not a PEM file"},
        {"damaged.pem", damaged, "not a PEM file"},
        {"other-end.pem", otherEnd, "not a PEM file"},
        {"truncated.pem", truncated, "not a DSA key"},
        {"encrypted.pem", encrypted, "decrypt it first"},
        {"certificate.pem", certificate, "not a DSA key"},
        {"public.pem", ReadText(TestPublicKeyPath()),
         "signing needs the private key"},
        {"small.pem", OtherSizeKeyPem(512, 160), "512-bit p and a 160-bit q"},
        {"big-q.pem", OtherSizeKeyPem(1024, 256), "1024-bit p and a 256-bit q"},
        {"mismatched.pem", MismatchedKeyPem(), "do not fit together"},
        // A y of the group, so that the public half alone checks out, but not g^x: the launcher
        // would trust y and refuse everything x signs.
        {"other-y.pem", TraditionalTestKeyPem(CryptoPP::Integer(TestKey().publicKey.dsa.g, 128)), "do not fit together"},
        // x + q gives the same y, but is no exponent below q: it does not fit the 20 bytes signing
        // takes, and cut to them it is another key.
        {"x-plus-q.pem",
         TraditionalTestKeyPem(CryptoPP::Integer(TestKey().publicKey.dsa.y, 128), CryptoPP::Integer(TestKey().publicKey.dsa.q, 20)),
         "do not fit together"},
        // Version 0 is the only form there is; anything else is not read as one.
        {"version-1.pem",
         TraditionalTestKeyPem(CryptoPP::Integer(TestKey().publicKey.dsa.y, 128), CryptoPP::Integer::Zero(), 1),
         "not a DSA key"},
        // The traditional form encrypts under RFC 1421 headers rather than a label of its own.
        {"encrypted-traditional.pem", traditionalEncrypted, "decrypt it first"},
    };
    for (const Case& c : cases) {
        if (!c.text.empty()) Write(Path(c.name), Text(c.text));
        SigningKey key;
        std::string error;
        EXPECT_FALSE(LoadSigningKey(Path(c.name), key, error)) << c.name;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
}
}  // namespace
