#include "keys/keys.h"

#include <cryptopp/asn.h>
#include <cryptopp/dsa.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>

#include "output/file_io.h"
#include "keys/pem.h"

namespace {
using CryptoPP::Integer;

constexpr unsigned kModulusBits = 1024;
constexpr unsigned kSubgroupBits = 160;

struct KeyNumbers {
    Integer p, q, g, y, x;
};

std::string Describe(const std::string& path, const char* what) { return path + ": " + what; }

bool CheckSizes(const std::string& path, const KeyNumbers& key, std::string& error) {
    if (key.p.BitCount() != kModulusBits || key.q.BitCount() != kSubgroupBits) {
        error = path + ": a DSA key with a " + std::to_string(key.p.BitCount()) + "-bit p and a " +
                std::to_string(key.q.BitCount()) + "-bit q; the launcher checks 1024-bit p and 160-bit q only";
        return false;
    }
    return true;
}

void ToPublicKey(const KeyNumbers& key, DsaPublicKey& out) {
    key.p.Encode(out.p, sizeof out.p);
    key.q.Encode(out.q, sizeof out.q);
    key.g.Encode(out.g, sizeof out.g);
    key.y.Encode(out.y, sizeof out.y);
}

KeyNumbers FromPublicKey(const DsaPublicKey& key) {
    return {Integer(key.p, sizeof key.p), Integer(key.q, sizeof key.q), Integer(key.g, sizeof key.g),
            Integer(key.y, sizeof key.y), Integer::Zero()};
}

// SEQUENCE { 0, p, q, g, y, x }: OpenSSL's traditional DSA private key.
void DecodeTraditional(const Bytes& der, KeyNumbers& key) {
    CryptoPP::ByteQueue queue;
    queue.Put(der.data(), der.size());
    CryptoPP::BERSequenceDecoder sequence(queue);
    Integer version;
    version.BERDecode(sequence);
    if (!version.IsZero()) CryptoPP::BERDecodeError();
    key.p.BERDecode(sequence);
    key.q.BERDecode(sequence);
    key.g.BERDecode(sequence);
    key.y.BERDecode(sequence);
    key.x.BERDecode(sequence);
    sequence.MessageEnd();
}

// Loads a DER key of either half and takes its domain parameters.
template <typename DsaKey>
void LoadDerKey(const Bytes& der, DsaKey& decoded, KeyNumbers& key) {
    CryptoPP::ByteQueue queue;
    queue.Put(der.data(), der.size());
    decoded.Load(queue);
    const auto& group = decoded.GetGroupParameters();
    key.p = group.GetModulus();
    key.q = group.GetSubgroupOrder();
    key.g = group.GetSubgroupGenerator();
}

void DecodePkcs8(const Bytes& der, KeyNumbers& key) {
    CryptoPP::DSA::PrivateKey decoded;
    LoadDerKey(der, decoded, key);
    key.x = decoded.GetPrivateExponent();
    key.y = a_exp_b_mod_c(key.g, key.x, key.p);
}

void DecodeSubjectPublicKeyInfo(const Bytes& der, KeyNumbers& key) {
    CryptoPP::DSA::PublicKey decoded;
    LoadDerKey(der, decoded, key);
    key.y = decoded.GetPublicElement();
}

// A key that fails these checks would sign files that nothing accepts.
bool NumbersFit(const KeyNumbers& key, bool isPrivate) {
    try {
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::DSA::PublicKey check;
        check.Initialize(key.p, key.q, key.g, key.y);
        if (!check.Validate(rng, 2)) return false;
        return !isPrivate || (!key.x.IsZero() && key.x < key.q && a_exp_b_mod_c(key.g, key.x, key.p) == key.y);
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

// Reads any of the three PEM forms; `isPrivate` tells which one it was.
bool LoadKeyNumbers(const std::string& path, KeyNumbers& key, bool& isPrivate, std::string& error) {
    Bytes text;
    if (!ReadWholeFile(path, text, error)) return false;
    PemBlock block;
    if (!DecodePem(std::string(text.begin(), text.end()), block)) {
        error = Describe(path, "not a PEM file (no readable BEGIN/END block)");
        return false;
    }
    if (block.encrypted || block.label == "ENCRYPTED PRIVATE KEY") {
        error = Describe(path, "an encrypted private key; decrypt it first (openssl pkey -in KEY -out PLAIN)");
        return false;
    }
    try {
        if (block.label == "PRIVATE KEY") {
            DecodePkcs8(block.der, key);
            isPrivate = true;
        } else if (block.label == "DSA PRIVATE KEY") {
            DecodeTraditional(block.der, key);
            isPrivate = true;
        } else if (block.label == "PUBLIC KEY") {
            DecodeSubjectPublicKeyInfo(block.der, key);
            isPrivate = false;
        } else {
            error = path + ": a PEM \"" + block.label + "\" block, not a DSA key";
            return false;
        }
    } catch (const CryptoPP::Exception&) {
        error = Describe(path, "not a DSA key that can be decoded (an RSA or EC key, or a damaged one?)");
        return false;
    }
    if (!CheckSizes(path, key, error)) return false;
    if (!NumbersFit(key, isPrivate)) {
        error = Describe(path, "the DSA key's numbers do not fit together");
        return false;
    }
    return true;
}

// DER through the key classes' own encoders: PKCS#8 PrivateKeyInfo, X.509 SubjectPublicKeyInfo.
template <typename Material>
Bytes Save(const Material& material) {
    CryptoPP::ByteQueue queue;
    material.Save(queue);
    Bytes der(static_cast<std::size_t>(queue.MaxRetrievable()));
    queue.Get(der.data(), der.size());
    return der;
}
}  // namespace

bool LoadSigningKey(const std::string& path, SigningKey& key, std::string& error) {
    KeyNumbers numbers;
    bool isPrivate = false;
    if (!LoadKeyNumbers(path, numbers, isPrivate, error)) return false;
    if (!isPrivate) {
        error = Describe(path, "a public key; signing needs the private key");
        return false;
    }
    ToPublicKey(numbers, key.publicKey);
    numbers.x.Encode(key.x, sizeof key.x);
    return true;
}

bool LoadPublicKey(const std::string& path, DsaPublicKey& key, std::string& error) {
    KeyNumbers numbers;
    bool isPrivate = false;
    if (!LoadKeyNumbers(path, numbers, isPrivate, error)) return false;
    ToPublicKey(numbers, key);
    return true;
}

bool GenerateSigningKey(SigningKey& key, std::string& error) {
    try {
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::DSA::PrivateKey generated;
        generated.GenerateRandom(rng, CryptoPP::MakeParameters("ModulusSize", static_cast<int>(kModulusBits))(
                                          "SubgroupOrderSize", static_cast<int>(kSubgroupBits)));
        const auto& group = generated.GetGroupParameters();
        KeyNumbers numbers{group.GetModulus(), group.GetSubgroupOrder(), group.GetSubgroupGenerator(), Integer(),
                           generated.GetPrivateExponent()};
        numbers.y = a_exp_b_mod_c(numbers.g, numbers.x, numbers.p);
        if (!CheckSizes("new key", numbers, error)) return false;
        ToPublicKey(numbers, key.publicKey);
        numbers.x.Encode(key.x, sizeof key.x);
        return true;
    } catch (const CryptoPP::Exception& failure) {
        error = std::string("key generation failed: ") + failure.what();
        return false;
    }
}

std::string PrivateKeyPem(const SigningKey& key) {
    const KeyNumbers numbers = FromPublicKey(key.publicKey);
    CryptoPP::DSA::PrivateKey material;
    material.Initialize(numbers.p, numbers.q, numbers.g, Integer(key.x, sizeof key.x));
    return EncodePem("PRIVATE KEY", Save(material));
}

std::string PublicKeyPem(const DsaPublicKey& key) { return EncodePem("PUBLIC KEY", PublicKeyDer(key)); }

Bytes PublicKeyDer(const DsaPublicKey& key) {
    const KeyNumbers numbers = FromPublicKey(key);
    CryptoPP::DSA::PublicKey material;
    material.Initialize(numbers.p, numbers.q, numbers.g, numbers.y);
    return Save(material);
}
