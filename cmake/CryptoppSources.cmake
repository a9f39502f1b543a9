# Crypto++ for a Windows tree: the sources of Debian's package (unpacked and cached by
# scripts/bootstrap), of which only what the signature check and MD5 reach is compiled, with this
# tree's compiler and flags. Linking the whole library would bring code the launcher never calls.
set(cache_root /var/cache/sfxstub)
if(DEFINED ENV{SFX_CACHE})
  set(cache_root $ENV{SFX_CACHE})
endif()
set(SFX_CRYPTOPP_SOURCE "${cache_root}/cryptopp-source" CACHE PATH "Crypto++ source tree (Debian's source package)")
if(NOT EXISTS ${SFX_CRYPTOPP_SOURCE}/src/integer.cpp OR NOT EXISTS ${SFX_CRYPTOPP_SOURCE}/include/cryptopp/integer.h)
  message(FATAL_ERROR "No Crypto++ sources under ${SFX_CRYPTOPP_SOURCE}: run scripts/bootstrap")
endif()

# Integer, Montgomery arithmetic and MD5, and what their objects refer to (the ASN.1 and filter
# code behind Integer's encoders, the allocators, SHA-1 behind a key-derivation helper).
set(units integer nbtheory algparam misc allocate cryptlib md5 iterhash queue mqueue asn filters sha fips140 pubkey)
list(TRANSFORM units PREPEND ${SFX_CRYPTOPP_SOURCE}/src/)
list(TRANSFORM units APPEND .cpp)
add_library(cryptopp STATIC ${units})
target_include_directories(cryptopp SYSTEM PUBLIC ${SFX_CRYPTOPP_SOURCE}/include)
# Portable C++ only: no processor-specific paths to detect, and nothing beyond the base instruction
# set of the oldest processor the flavour runs on.
target_compile_definitions(cryptopp PUBLIC CRYPTOPP_DISABLE_ASM PRIVATE NDEBUG)
target_compile_options(cryptopp PRIVATE -w)
