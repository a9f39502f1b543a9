#include <cryptopp/asn.h>
#include <cryptopp/dsa.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>

#include <cstring>

#include "fixtures.h"
#include "keys/pem.h"

namespace {
using namespace sfxtest;

class KeysTest : public ScratchTest {};

Bytes DerOf(const CryptoPP::ByteQueue& queue) {
    Bytes der(static_cast<std::size_t>(queue.MaxRetrievable()));
    queue.Peek(der.data(), der.size());
    return der;
}

// PKCS#8 or SubjectPublicKeyInfo, as the key's own class writes it.
template <typename Key>
std::string PemOf(const char* label, const Key& key) {
    CryptoPP::ByteQueue queue;
    key.Save(queue);
    return EncodePem(label, DerOf(queue));
}

std::string PrivateKeyPemOf(const CryptoPP::DSA::PrivateKey& key) { return PemOf("PRIVATE KEY", key); }

// The committed strong key as Crypto++ reads it.
CryptoPP::RSA::PrivateKey StrongTestKeyNumbers() {
    CryptoPP::RSA::PrivateKey key;
    PemBlock block;
    EXPECT_TRUE(DecodePem(ReadText(StrongTestKeyPath()), block));
    CryptoPP::ByteQueue queue;
    queue.Put(block.der.data(), block.der.size());
    key.Load(queue);
    return key;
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
// The strong kind's files: openssl's PKCS#8 and public key, the traditional "RSA PRIVATE KEY"
// form, and what sfxmake writes, all the same key.
TEST_F(KeysTest, LoadsTheStrongKeyInEachForm) {
    const CryptoPP::RSA::PrivateKey numbers = StrongTestKeyNumbers();
    CryptoPP::ByteQueue traditional;
    numbers.DEREncodePrivateKey(traditional);
    Write(Path("traditional.pem"), Text(EncodePem("RSA PRIVATE KEY", DerOf(traditional))));
    SigningKey key;
    PublicKey pub;
    std::string error;
    ASSERT_TRUE(LoadSigningKey(StrongTestKeyPath(), key, error)) << error;
    ASSERT_TRUE(LoadPublicKey(StrongTestPublicKeyPath(), pub, error)) << error;
    EXPECT_EQ(key.publicKey.kind, KeyKind::Rsa);
    EXPECT_EQ(ModulusBits(key.publicKey.rsa), 3072u);
    EXPECT_TRUE(SameKey(key.publicKey, pub));
    EXPECT_FALSE(SameKey(key.publicKey, TestKey().publicKey));
    EXPECT_EQ(PublicKeyPem(pub), ReadText(StrongTestPublicKeyPath()));
    Write(Path("written.pem"), Text(PrivateKeyPem(key)));
    for (const char* name : {"traditional.pem", "written.pem"}) {
        SigningKey again;
        ASSERT_TRUE(LoadSigningKey(Path(name), again, error)) << name << ": " << error;
        EXPECT_TRUE(SameKey(again.publicKey, pub)) << name;
        EXPECT_EQ(again.rsaPrivateKey, key.rsaPrivateKey) << name;
    }
}

TEST_F(KeysTest, GeneratedStrongKeyIsRsa3072WithE65537) {
    SigningKey key;
    std::string error;
    ASSERT_TRUE(GenerateSigningKey(KeyKind::Rsa, key, error)) << error;
    EXPECT_EQ(key.publicKey.kind, KeyKind::Rsa);
    EXPECT_EQ(ModulusBits(key.publicKey.rsa), 3072u);
    const std::uint8_t e65537[4] = {0x00, 0x01, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(key.publicKey.rsa.e, e65537, 4), 0);
    Write(Path("strong.pem"), Text(PrivateKeyPem(key)));
    SigningKey loaded;
    ASSERT_TRUE(LoadSigningKey(Path("strong.pem"), loaded, error)) << error;
    EXPECT_TRUE(SameKey(loaded.publicKey, key.publicKey));
}

TEST_F(KeysTest, RefusesStrongKeysTheLauncherCannotTrust) {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSA::PrivateKey short2048;
    short2048.Initialize(rng, 2048, 65537);
    const CryptoPP::RSA::PrivateKey good = StrongTestKeyNumbers();
    CryptoPP::RSA::PrivateKey otherD = good;
    otherD.SetPrivateExponent(good.GetPrivateExponent() + 2);
    CryptoPP::RSA::PublicKey evenE;
    evenE.Initialize(good.GetModulus(), 4);
    CryptoPP::RSA::PublicKey hugeE;
    hugeE.Initialize(good.GetModulus(), CryptoPP::Integer::Power2(33) + 1);
    const struct {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        {"short.pem", PemOf("PRIVATE KEY", short2048), "an RSA key of 2048 bits; the launcher checks RSA keys of 3072"},
        {"short.pub.pem", PemOf("PUBLIC KEY", CryptoPP::RSA::PublicKey(short2048)), "an RSA key of 2048 bits"},
        {"other-d.pem", PemOf("PRIVATE KEY", otherD), "the RSA key's numbers do not fit together"},
        {"even-e.pub.pem", PemOf("PUBLIC KEY", evenE), "public exponent"},
        {"huge-e.pub.pem", PemOf("PUBLIC KEY", hugeE), "public exponent"},
    };
    for (const auto& c : cases) {
        Write(Path(c.name), Text(c.text));
        PublicKey key;
        std::string error;
        EXPECT_FALSE(LoadPublicKey(Path(c.name), key, error)) << c.name;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
}
}  // namespace
