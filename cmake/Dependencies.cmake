# zlib, Crypto++ and GoogleTest for whichever tree this is.
find_package(ZLIB REQUIRED)

if(WIN32)
  # Cross-built by scripts/bootstrap; the link points at the build keyed by version, compiler and flags.
  set(cache_root /var/cache/sfxstub)
  if(DEFINED ENV{SFX_CACHE})
    set(cache_root $ENV{SFX_CACHE})
  endif()
  set(CRYPTOPP_MINGW_ROOT "${cache_root}/cryptopp-mingw" CACHE PATH "Crypto++ built for mingw")
  if(NOT EXISTS ${CRYPTOPP_MINGW_ROOT}/lib/libcryptopp.a)
    message(FATAL_ERROR "No Crypto++ for mingw under ${CRYPTOPP_MINGW_ROOT}: run scripts/bootstrap")
  endif()
  add_library(cryptopp STATIC IMPORTED GLOBAL)
  set_target_properties(cryptopp PROPERTIES
    IMPORTED_LOCATION ${CRYPTOPP_MINGW_ROOT}/lib/libcryptopp.a
    INTERFACE_INCLUDE_DIRECTORIES ${CRYPTOPP_MINGW_ROOT}/include)
else()
  find_library(CRYPTOPP_LIBRARY NAMES libcryptopp.a cryptopp REQUIRED)
  find_path(CRYPTOPP_INCLUDE_DIR cryptopp/integer.h REQUIRED)
  add_library(cryptopp UNKNOWN IMPORTED GLOBAL)
  set_target_properties(cryptopp PROPERTIES
    IMPORTED_LOCATION ${CRYPTOPP_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${CRYPTOPP_INCLUDE_DIR})
endif()

set(SFX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${SFX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)
