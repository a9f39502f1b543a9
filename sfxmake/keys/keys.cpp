/*
 * Reads, checks, creates and writes the DSA and RSA keys that sign launchers. LoadKey takes a file
 * through PEM and DER into a LoadedKey and tests its sizes and numbers; LoadSigningKey and
 * LoadPublicKey then copy it into the fixed-size form used elsewhere. The kind field says which
 * set of numbers counts, so it must be tested before either is read. GenerateSigningKey fills the
 * same SigningKey from random numbers. The PEM and DER functions go the other way, rebuilding
 * Crypto++ objects from stored keys where their encoders are needed.
 */
#include "keys/keys.h"

#include <cryptopp/asn.h>
#include <cryptopp/dsa.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "output/file_io.h"
#include "keys/pem.h"

namespace {
using CryptoPP::Integer;

constexpr unsigned kModulusBits = 1024;
constexpr unsigned kSubgroupBits = 160;
constexpr unsigned kStrongBits = 3072;
// The slot stores the modulus as bytes, so eight times its size is the longest modulus that fits.
constexpr unsigned kStrongMaxBits = 8 * kRsaModulusSlotBytes;
constexpr long kStrongExponent = 65537;

// The numbers of a DSA key, where y is g to the power x modulo p. x stays zero when only the
// public half is known.
struct KeyNumbers {
    Integer p, q, g, y, x;
};

// What a file held: its kind, and the numbers of that kind.
struct LoadedKey {
    KeyKind kind = KeyKind::Dsa;
    bool isPrivate = false;
    KeyNumbers dsa;
    CryptoPP::RSA::PrivateKey rsa;  // a public key's modulus and exponent only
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

// Encode writes big-endian and pads with leading zeros to the full field, so one number has one
// byte form and SameKey can compare memory. It would drop the top bytes of a number too long for
// its field, which is why CheckSizes has to come first.
void ToPublicKey(const KeyNumbers& key, DsaPublicKey& out) {
    key.p.Encode(out.p, sizeof out.p);
    key.q.Encode(out.q, sizeof out.q);
    key.g.Encode(out.g, sizeof out.g);
    key.y.Encode(out.y, sizeof out.y);
}

// x is left at zero because a public key does not hold it; PrivateKeyPem takes it from the
// SigningKey.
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
    // BERDecodeError throws, so any version but 0 ends the decoding here.
    if (!version.IsZero()) CryptoPP::BERDecodeError();
    key.p.BERDecode(sequence);
    key.q.BERDecode(sequence);
    key.g.BERDecode(sequence);
    key.y.BERDecode(sequence);
    key.x.BERDecode(sequence);
    // Throws if the sequence holds more than the six numbers read above.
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
    // The PKCS#8 form of a DSA key carries x and the domain parameters but not y, so y is
    // computed. With p 23, g 4 and x 3 it would be 64 mod 23 = 18.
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
        // Level 2 includes the tests that p and q are prime.
        if (!check.Validate(rng, 2)) return false;
        // A private key also needs x from 1 to q - 1 and a y that belongs to it. The last test
        // matters for the traditional form, which stores its own y; for PKCS#8, y was computed
        // from x and matches by itself.
        return !isPrivate || (!key.x.IsZero() && key.x < key.q && a_exp_b_mod_c(key.g, key.x, key.p) == key.y);
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

// The sizes the launcher's slot and check take; a shorter modulus is refused, not signed with,
// since the point of the kind is a signature no one can forge.
bool CheckRsaSizes(const std::string& path, const CryptoPP::RSA::PublicKey& key, std::string& error) {
    const unsigned bits = key.GetModulus().BitCount();
    if (bits < kRsaMinModulusBits || bits > kStrongMaxBits) {
        error = path + ": an RSA key of " + std::to_string(bits) + " bits; the launcher checks RSA keys of " +
                std::to_string(kRsaMinModulusBits) + " to " + std::to_string(kStrongMaxBits) + " bits only, " +
                (bits < kRsaMinModulusBits ? "shorter ones are not strong enough" : "longer ones do not fit its slot");
        return false;
    }
    const Integer& e = key.GetPublicExponent();
    // An even exponent has no inverse to serve as the private exponent. 65537 is odd and 17 bits
    // long, so it passes.
    if (e < Integer(3) || e.IsEven() || e.BitCount() > 32) {
        error = path + ": the RSA key's public exponent is not an odd number from 3 that fits 32 bits";
        return false;
    }
    return true;
}

bool RsaNumbersFit(const LoadedKey& key) {
    try {
        CryptoPP::AutoSeededRandomPool rng;
        // A private key is validated together with its primes. A loaded public key has no primes
        // in key.rsa, so its two numbers go into a public key object, whose check does not ask for
        // them.
        if (key.isPrivate) return key.rsa.Validate(rng, 2);
        CryptoPP::RSA::PublicKey check;
        check.Initialize(key.rsa.GetModulus(), key.rsa.GetPublicExponent());
        return check.Validate(rng, 2);
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

// The PEM block's DER as a key of either kind: DSA first, as every key was before the strong kind.
void DecodeBlock(const PemBlock& block, LoadedKey& key) {
    CryptoPP::ByteQueue queue;
    queue.Put(block.der.data(), block.der.size());
    // LoadKey lets only four labels through, and the other three are all private keys.
    key.isPrivate = block.label != "PUBLIC KEY";
    if (block.label == "DSA PRIVATE KEY") return DecodeTraditional(block.der, key.dsa);
    if (block.label == "RSA PRIVATE KEY") {
        key.kind = KeyKind::Rsa;
        // This label means the bare RSA structure without the PKCS#8 wrapper, so the inner decoder
        // is called directly and told the length of the whole queue.
        return key.rsa.BERDecodePrivateKey(queue, false, static_cast<std::size_t>(queue.MaxRetrievable()));
    }
    // The labels "PRIVATE KEY" and "PUBLIC KEY" fit both kinds, so a DSA decoder that throws is
    // taken to mean RSA. The DSA decoders fill queues of their own, which leaves this one whole
    // for the RSA attempt. If that throws too, the exception reaches LoadKey, which reports it.
    try {
        if (key.isPrivate) return DecodePkcs8(block.der, key.dsa);
        return DecodeSubjectPublicKeyInfo(block.der, key.dsa);
    } catch (const CryptoPP::Exception&) {
        key.kind = KeyKind::Rsa;
    }
    if (key.isPrivate) return key.rsa.Load(queue);
    CryptoPP::RSA::PublicKey decoded;
    decoded.Load(queue);
    key.rsa.SetModulus(decoded.GetModulus());
    key.rsa.SetPublicExponent(decoded.GetPublicExponent());
}

// Reads any of the PEM forms of either kind.
bool LoadKey(const std::string& path, LoadedKey& key, std::string& error) {
    Bytes text;
    if (!ReadWholeFile(path, text, error)) return false;
    PemBlock block;
    if (!DecodePem(std::string(text.begin(), text.end()), block)) {
        error = Describe(path, "not a PEM file (no readable BEGIN/END block)");
        return false;
    }
    // Comes before the label list, so that an encrypted key gets advice on decrypting it and not a
    // complaint about its label.
    if (block.encrypted || block.label == "ENCRYPTED PRIVATE KEY") {
        error = Describe(path, "an encrypted private key; decrypt it first (openssl pkey -in KEY -out PLAIN)");
        return false;
    }
    static const char* const kLabels[] = {"PRIVATE KEY", "DSA PRIVATE KEY", "RSA PRIVATE KEY", "PUBLIC KEY"};
    if (std::none_of(std::begin(kLabels), std::end(kLabels), [&](const char* label) { return block.label == label; })) {
        error = path + ": a PEM \"" + block.label + "\" block, not a DSA key nor an RSA key";
        return false;
    }
    try {
        DecodeBlock(block, key);
    } catch (const CryptoPP::Exception&) {
        error = Describe(path, "not a DSA key nor an RSA key that can be decoded (an EC key, or a damaged one?)");
        return false;
    }
    if (key.kind == KeyKind::Rsa) {
        // With the size test first, a wrong length is reported as such, and the slower validation
        // runs only on keys of an accepted size.
        if (!CheckRsaSizes(path, key.rsa, error)) return false;
        if (!RsaNumbersFit(key)) {
            error = Describe(path, "the RSA key's numbers do not fit together");
            return false;
        }
        return true;
    }
    if (!CheckSizes(path, key.dsa, error)) return false;
    if (!NumbersFit(key.dsa, key.isPrivate)) {
        error = Describe(path, "the DSA key's numbers do not fit together");
        return false;
    }
    return true;
}

void ToPublicKey(const CryptoPP::RSA::PublicKey& key, PublicKey& out) {
    RsaPublicKey rsa{};
    // A modulus shorter than the field gets leading zeros: 3072 bits take up the last 384 bytes of
    // n.
    key.GetModulus().Encode(rsa.n, sizeof rsa.n);
    key.GetPublicExponent().Encode(rsa.e, sizeof rsa.e);
    out = rsa;
}

// DER through the key classes' own encoders: PKCS#8 PrivateKeyInfo, X.509 SubjectPublicKeyInfo.
template <typename Material>
Bytes Save(const Material& material) {
    CryptoPP::ByteQueue queue;
    material.Save(queue);
    // The encoded length is known only after Save has filled the queue, so the buffer is sized
    // here.
    Bytes der(static_cast<std::size_t>(queue.MaxRetrievable()));
    queue.Get(der.data(), der.size());
    return der;
}

// The strong kind's numbers as Crypto++ takes them.
CryptoPP::RSA::PublicKey RsaMaterial(const RsaPublicKey& key) {
    CryptoPP::RSA::PublicKey material;
    material.Initialize(Integer(key.n, sizeof key.n), Integer(key.e, sizeof key.e));
    return material;
}
}  // namespace

namespace {
// The public half of a key of either kind, as the launcher's slot holds it.
PublicKey PublicHalf(const LoadedKey& loaded) {
    PublicKey key;
    if (loaded.kind == KeyKind::Rsa) {
        ToPublicKey(loaded.rsa, key);
        return key;
    }
    DsaPublicKey dsa;
    ToPublicKey(loaded.dsa, dsa);
    return dsa;
}
}  // namespace

bool LoadSigningKey(const std::string& path, SigningKey& key, std::string& error) {
    LoadedKey loaded;
    if (!LoadKey(path, loaded, error)) return false;
    if (!loaded.isPrivate) {
        error = Describe(path, "a public key; signing needs the private key");
        return false;
    }
    // Up to this point a failure leaves the caller's key as it was. The reset then clears the
    // private material of a former key, which may have been of the other kind.
    key = SigningKey{};
    key.publicKey = PublicHalf(loaded);
    if (loaded.kind == KeyKind::Rsa) {
        key.rsaPrivateKey = Save(loaded.rsa);
    } else {
        // For DSA only x is kept, since the domain parameters are already in publicKey; an RSA key
        // is kept whole as PKCS#8 DER.
        loaded.dsa.x.Encode(key.x, sizeof key.x);
    }
    return true;
}

// Takes a private key file as well and gives its public half.
bool LoadPublicKey(const std::string& path, PublicKey& key, std::string& error) {
    LoadedKey loaded;
    if (!LoadKey(path, loaded, error)) return false;
    key = PublicHalf(loaded);
    return true;
}

bool GenerateSigningKey(KeyKind kind, SigningKey& key, std::string& error) {
    try {
        CryptoPP::AutoSeededRandomPool rng;
        // Cleared before the new key is ready, so a failure after this line does not bring back
        // what key held before.
        key = SigningKey{};
        if (kind == KeyKind::Rsa) {
            CryptoPP::RSA::PrivateKey generated;
            generated.Initialize(rng, kStrongBits, Integer(kStrongExponent));
            ToPublicKey(generated, key.publicKey);
            key.rsaPrivateKey = Save(generated);
            return true;
        }
        CryptoPP::DSA::PrivateKey generated;
        // Both sizes are named so that the result meets CheckSizes, which still tests it below.
        generated.GenerateRandom(rng, CryptoPP::MakeParameters("ModulusSize", static_cast<int>(kModulusBits))(
                                          "SubgroupOrderSize", static_cast<int>(kSubgroupBits)));
        const auto& group = generated.GetGroupParameters();
        // The empty Integer holds the place of y, which is computed from g, x and p once the
        // struct is filled.
        KeyNumbers numbers{group.GetModulus(), group.GetSubgroupOrder(), group.GetSubgroupGenerator(), Integer(),
                           generated.GetPrivateExponent()};
        numbers.y = a_exp_b_mod_c(numbers.g, numbers.x, numbers.p);
        if (!CheckSizes("new key", numbers, error)) return false;
        DsaPublicKey dsa;
        ToPublicKey(numbers, dsa);
        key.publicKey = dsa;
        numbers.x.Encode(key.x, sizeof key.x);
        return true;
    } catch (const CryptoPP::Exception& failure) {
        error = std::string("key generation failed: ") + failure.what();
        return false;
    }
}

std::string PrivateKeyPem(const SigningKey& key) {
    // The stored RSA bytes are already PKCS#8 DER and need only the PEM armour.
    if (key.publicKey.kind == KeyKind::Rsa) return EncodePem("PRIVATE KEY", key.rsaPrivateKey);
    const KeyNumbers numbers = FromPublicKey(key.publicKey.dsa);
    CryptoPP::DSA::PrivateKey material;
    // A DSA key is rebuilt from its public fields and x. It is saved as PKCS#8 too, so LoadKey
    // reads it back through DecodePkcs8 whatever form it was first loaded from.
    material.Initialize(numbers.p, numbers.q, numbers.g, Integer(key.x, sizeof key.x));
    return EncodePem("PRIVATE KEY", Save(material));
}

std::string PublicKeyPem(const PublicKey& key) { return EncodePem("PUBLIC KEY", PublicKeyDer(key)); }

// KeyFingerprint hashes these bytes, so a change in the encoding would change the fingerprints
// users compare.
Bytes PublicKeyDer(const PublicKey& key) {
    if (key.kind == KeyKind::Rsa) return Save(RsaMaterial(key.rsa));
    const KeyNumbers numbers = FromPublicKey(key.dsa);
    CryptoPP::DSA::PublicKey material;
    material.Initialize(numbers.p, numbers.q, numbers.g, numbers.y);
    return Save(material);
}

// Only the numbers that kind selects are compared; the other set has no meaning for the key.
bool SameKey(const PublicKey& a, const PublicKey& b) {
    if (a.kind != b.kind) return false;
    return a.kind == KeyKind::Rsa ? std::memcmp(&a.rsa, &b.rsa, sizeof a.rsa) == 0
                                  : std::memcmp(&a.dsa, &b.dsa, sizeof a.dsa) == 0;
}

// Leading zero bytes do not count, so a 3072-bit modulus gives 3072 even in a longer field.
unsigned ModulusBits(const RsaPublicKey& key) { return Integer(key.n, sizeof key.n).BitCount(); }
