# The whole of Crypto++ for sfxmake.exe (key generation, PEM and DER, random numbers, signing),
# from the same cached Debian source as the launcher's trimmed part (CryptoppSources.cmake), which
# stays as it is. Compiling some two hundred files takes minutes, so the archive is kept under the
# cache root, keyed by processor, compiler and source version and by the flags below: a later
# configure, of this tree or of a fresh clone, links the kept archive and compiles nothing.
# Built with the posix-thread compiler, as sfxmake.exe is (it runs worker threads).
set(cryptopp_full_flags -Os -ffunction-sections -fdata-sections -DNDEBUG -DCRYPTOPP_DISABLE_ASM)
file(GLOB cryptopp_full_sources ${SFX_CRYPTOPP_SOURCE}/src/*.cpp)
# The library's own test and benchmark programs, its precompiled-header stub and its sample.
list(FILTER cryptopp_full_sources EXCLUDE REGEX
     "/(test|bench[0-9]|validat[0-9]+|regtest[0-9]|datatest|dlltest|fipsalgt|pch|simple)\\.cpp$")

file(REAL_PATH ${SFX_CRYPTOPP_SOURCE} cryptopp_source_real)
get_filename_component(cryptopp_source_version ${cryptopp_source_real} NAME)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/cmake/posix-threads ${CMAKE_CXX_COMPILER} --version
                OUTPUT_VARIABLE cryptopp_compiler_version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "\n.*" "" cryptopp_compiler_version "${cryptopp_compiler_version}")
string(SHA256 cryptopp_full_key
       "${SFX_WINDOWS_ARCH};${cryptopp_compiler_version};${cryptopp_source_version};${cryptopp_full_flags};${cryptopp_full_sources}")
string(SUBSTRING ${cryptopp_full_key} 0 16 cryptopp_full_key)
set(SFX_CRYPTOPP_LIBRARY_CACHE "${cache_root}/cryptopp-library/${SFX_WINDOWS_ARCH}-${cryptopp_full_key}"
    CACHE PATH "Where the whole Crypto++ library built for this tree's processor and compiler is kept")
set(cached_archive ${SFX_CRYPTOPP_LIBRARY_CACHE}/libcryptopp.a)

add_library(cryptopp_full INTERFACE)
target_include_directories(cryptopp_full SYSTEM INTERFACE ${SFX_CRYPTOPP_SOURCE}/include)
target_compile_definitions(cryptopp_full INTERFACE CRYPTOPP_DISABLE_ASM)
if(EXISTS ${cached_archive})
  message(STATUS "Crypto++ library: kept archive ${cached_archive}")
  target_link_libraries(cryptopp_full INTERFACE ${cached_archive})
  return()
endif()

message(STATUS "Crypto++ library: compiled in this tree, then kept in ${SFX_CRYPTOPP_LIBRARY_CACHE}")
add_library(cryptopp_full_build STATIC EXCLUDE_FROM_ALL ${cryptopp_full_sources})
target_include_directories(cryptopp_full_build SYSTEM PRIVATE ${SFX_CRYPTOPP_SOURCE}/include)
target_compile_options(cryptopp_full_build PRIVATE -w ${cryptopp_full_flags})
sfx_use_posix_threads(cryptopp_full_build)
# Copied under a temporary name and renamed, so that a build cut short never leaves half an archive
# that a later configure would take; a cache root this user cannot write only means no keeping.
add_custom_command(TARGET cryptopp_full_build POST_BUILD
  COMMAND sh -c "mkdir -p '${SFX_CRYPTOPP_LIBRARY_CACHE}' && cp \"$1\" '${cached_archive}.tmp' && mv '${cached_archive}.tmp' '${cached_archive}' || echo 'Crypto++ library: not kept (cache not writable)'"
          sh $<TARGET_FILE:cryptopp_full_build>
  COMMENT "Keeping the Crypto++ library in ${SFX_CRYPTOPP_LIBRARY_CACHE}"
  VERBATIM)
target_link_libraries(cryptopp_full INTERFACE cryptopp_full_build)
