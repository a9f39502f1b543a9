// Instantiates here the few Crypto++ templates that its Integer and Montgomery code refer to.
// Crypto++ declares them extern and instantiates them in its dll.o, together with most of the
// library; linking that member would grow the launcher by a third for nothing it calls.
#define CRYPTOPP_MANUALLY_INSTANTIATE_TEMPLATES
#include <cryptopp/integer.h>
#include <cryptopp/algebra.h>
#include <cryptopp/algparam.h>
#include <cryptopp/modarith.h>
