#include "verify/verify.h"

namespace {
// The keys' bytes are the image's, not the compiler's: sfxmake writes them into a blank stub after
// the link. Hiding where the pointer leads keeps the optimiser from folding the values it saw at
// build time (a blank stub's zeros) into the check.
template <typename Key>
const Key& AsTheImageHoldsIt(const Key& key) {
    const Key* at = &key;
    asm("" : "+r"(at));
    return *at;
}
}  // namespace

bool HoldsKey(const RsaPublicKey& key) {
    for (std::uint8_t byte : key.n) {
        if (byte != 0) return true;
    }
    return false;
}

const DsaPublicKey& TrustedDsaKey() { return AsTheImageHoldsIt(kBuiltInPublicKey); }

PublicKey TrustedPublicKey() {
    const RsaPublicKey& strong = AsTheImageHoldsIt(kBuiltInStrongKey);
    if (HoldsKey(strong)) return PublicKey(strong);
    return PublicKey(TrustedDsaKey());
}
