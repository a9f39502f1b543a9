# zlib, Crypto++ and GoogleTest for whichever tree this is.
if(WIN32)
  # No Windows has zlib1.dll: the import library would leave the launcher unable to start, and
  # looking for that DLL in its own folder, the user's Downloads. The package's static library is
  # sfxmake.exe's; the launcher and its tests compile zlib's sources (cmake/ZlibSources.cmake).
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# Test programs in a Windows tree build with the posix-thread compiler (see cmake/posix-threads).
function(sfx_use_posix_threads)
  if(WIN32)
    set(wrapper ${PROJECT_SOURCE_DIR}/cmake/posix-threads)
    set_target_properties(${ARGN} PROPERTIES C_COMPILER_LAUNCHER ${wrapper} CXX_COMPILER_LAUNCHER ${wrapper}
                                             CXX_LINKER_LAUNCHER ${wrapper} C_LINKER_LAUNCHER ${wrapper})
  endif()
endfunction()

# sfxmake builds natively and in the 64-bit Windows tree. Not in the 32-bit one: this machine
# cannot run its programs, so nothing there would test it, and it would compile Crypto++ again.
set(SFX_BUILD_SFXMAKE ON)
if(WIN32 AND NOT SFX_WINDOWS_ARCH STREQUAL x86_64)
  set(SFX_BUILD_SFXMAKE OFF)
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/CryptoppSources.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/ZlibSources.cmake)
  set(SFX_ZLIB sfx_zlib)
  if(SFX_BUILD_SFXMAKE)
    include(${CMAKE_CURRENT_LIST_DIR}/CryptoppLibrary.cmake)
  endif()
else()
  set(SFX_ZLIB ZLIB::ZLIB)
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
sfx_use_posix_threads(gtest gtest_main gmock gmock_main)
include(GoogleTest)
