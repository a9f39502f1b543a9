# Crypto++ for sfxmake.exe (key generation, PEM and DER, random numbers, DSA and RSA signing,
# SHA-256, MD5), from the same cached Debian source as the launcher's part (CryptoppSources.cmake),
# which stays as it is. Only the units that the tool's link takes from the whole library are
# compiled: the link map's "archive member included" list of sfxmake.exe against all of it. dll.cpp
# instantiates the DSA templates the tool uses, and brings the elliptic-curve and GF(2^n) units in
# with it; rsa and pkcspad hold the strong kind's keys and its PKCS #1 v1.5 signatures. A unit
# missing here shows as an undefined reference when sfxmake.exe links.
# Compiled with the posix-thread compiler, as sfxmake.exe is (it runs worker threads).
set(units algparam allocate asn base64 basecode cpu cryptlib dll ec2n ecp filters fips140 gf2n gfpcrypt
          hex hmac hrtimer integer iterhash md5 misc modes mqueue nbtheory oaep osrng pkcspad pubkey queue
          randpool rdtables rijndael rng rsa sha)
list(TRANSFORM units PREPEND ${SFX_CRYPTOPP_SOURCE}/src/)
list(TRANSFORM units APPEND .cpp)
add_library(cryptopp_tool STATIC EXCLUDE_FROM_ALL ${units})
target_include_directories(cryptopp_tool SYSTEM PUBLIC ${SFX_CRYPTOPP_SOURCE}/include)
target_compile_definitions(cryptopp_tool PUBLIC CRYPTOPP_DISABLE_ASM PRIVATE NDEBUG)
target_compile_options(cryptopp_tool PRIVATE -w)
sfx_use_posix_threads(cryptopp_tool)
