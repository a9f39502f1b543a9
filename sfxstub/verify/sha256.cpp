#include "verify/sha256.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define SFX_SHA_INSTRUCTIONS 1
#endif

namespace {
alignas(16) const std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t LoadBigEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

inline std::uint32_t SmallSigma0(std::uint32_t x) { return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t SmallSigma1(std::uint32_t x) { return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10); }

// One round, with the eight words named in their roles for it: the caller passes them rotated, so
// that no word is ever moved. The portable code is compiled for speed rather than size: it is what
// most processors in use run, over the whole launcher, and costs about 1 KiB more.
inline void Round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t constantPlusWord) {
    const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + constantPlusWord;
    d += t1;
    h = t1 + (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));
}

__attribute__((optimize("O2"))) void CompressPortable(std::uint32_t state[8], const std::uint8_t* data,
                                                    std::size_t blocks) {
    for (; blocks != 0; --blocks, data += 64) {
        std::uint32_t w[16];
        for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(data + 4 * t);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        // The schedule's words are made in place in a ring of 16 as the rounds reach them, so that
        // the processor works on the next word while a round waits on the one before.
        const auto word = [&w](int t) {
            std::uint32_t& next = w[t & 15];
            if (t >= 16) next += SmallSigma0(w[(t + 1) & 15]) + w[(t + 9) & 15] + SmallSigma1(w[(t + 14) & 15]);
            return kRoundConstants[t] + next;
        };
        for (int t = 0; t < 64; t += 8) {
            Round(a, b, c, d, e, f, g, h, word(t));
            Round(h, a, b, c, d, e, f, g, word(t + 1));
            Round(g, h, a, b, c, d, e, f, word(t + 2));
            Round(f, g, h, a, b, c, d, e, word(t + 3));
            Round(e, f, g, h, a, b, c, d, word(t + 4));
            Round(d, e, f, g, h, a, b, c, word(t + 5));
            Round(c, d, e, f, g, h, a, b, word(t + 6));
            Round(b, c, d, e, f, g, h, a, word(t + 7));
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef SFX_SHA_INSTRUCTIONS
// Four rounds at a time, the state kept as ABEF and CDGH as the instructions want it. Windows keeps
// the stack 4-byte aligned on i686, so the function aligns its own for the 16-byte spills.
__attribute__((target("sha,sse4.1"), force_align_arg_pointer)) void CompressSha(std::uint32_t state[8],
                                                                                 const std::uint8_t* data,
                                                                                 std::size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; blocks != 0; --blocks, data += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i message[4];
        for (int group = 0; group < 16; ++group) {
            __m128i& current = message[group & 3];
            if (group < 4) {
                current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)),
                                           byteSwap);
            } else {
                // W[t-16] + σ0(W[t-15]), then + W[t-7], then + σ1(W[t-2]).
                const __m128i& previous = message[(group - 1) & 3];
                __m128i next = _mm_sha256msg1_epu32(current, message[(group - 3) & 3]);
                next = _mm_add_epi32(next, _mm_alignr_epi8(previous, message[(group - 2) & 3], 4));
                current = _mm_sha256msg2_epu32(next, previous);
            }
            __m128i rounds = _mm_add_epi32(
                current, _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, rounds);
            rounds = _mm_shuffle_epi32(rounds, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, rounds);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

// SHA instructions (with SSSE3 and SSE4.1 beside them), and a system that saves the XMM registers
// across a thread switch: one that says so through XSAVE. A system too old for that (Windows XP
// on a new processor) gets the portable code.
bool HasShaInstructions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const unsigned ssse3 = 1u << 9, sse41 = 1u << 19, osxsave = 1u << 27;
    if ((c & (ssse3 | sse41 | osxsave)) != (ssse3 | sse41 | osxsave)) return false;
    unsigned xcr0 = 0, high = 0;
    asm volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0), "=d"(high) : "c"(0));  // xgetbv
    if ((xcr0 & 2) == 0) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;
}
#else
bool HasShaInstructions() { return false; }
#endif

using Compress = void (*)(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);
Compress g_compress = nullptr;

Compress ChosenCompress() {
#ifdef SFX_SHA_INSTRUCTIONS
    if (!g_compress) g_compress = HasShaInstructions() ? CompressSha : CompressPortable;
#else
    if (!g_compress) g_compress = CompressPortable;
#endif
    return g_compress;
}
}  // namespace

void SetSha256Path(Sha256Path path) { g_compress = path == Sha256Path::Portable ? CompressPortable : nullptr; }

bool Sha256UsesShaInstructions() { return ChosenCompress() != CompressPortable; }

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      block_{} {}

void Sha256::Update(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return;
    const Compress compress = ChosenCompress();
    length_ += length;
    if (used_ != 0) {
        const std::size_t take = length < 64 - used_ ? length : 64 - used_;
        std::memcpy(block_ + used_, data, take);
        used_ += take;
        data += take;
        length -= take;
        if (used_ < 64) return;
        compress(state_, block_, 1);
        used_ = 0;
    }
    compress(state_, data, length / 64);
    data += length & ~std::size_t{63};
    used_ = length % 64;
    if (used_ != 0) std::memcpy(block_, data, used_);
}

void Sha256::Final(std::uint8_t digest[kDigestBytes]) {
    const std::uint64_t bits = length_ * 8;
    std::uint8_t padding[72] = {0x80};
    const std::size_t padBytes = (used_ < 56 ? 56 : 120) - used_;
    for (int i = 0; i < 8; ++i) padding[padBytes + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Update(padding, padBytes + 8);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
}
