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

# Integer, Montgomery arithmetic and MD5, and the helpers they run through.
set(units integer algparam misc allocate cryptlib fips140 md5 iterhash)
list(TRANSFORM units PREPEND ${SFX_CRYPTOPP_SOURCE}/src/)
list(TRANSFORM units APPEND .cpp)
# With the few templates that Integer and Montgomery arithmetic refer to, instantiated by a file of
# ours rather than by the library's dll.cpp (which instantiates most of the library): inside the
# archive, references to them stay strong and bring them in.
add_library(cryptopp STATIC ${units} ${PROJECT_SOURCE_DIR}/sfxstub/verify/integer_templates.cpp)
target_include_directories(cryptopp SYSTEM PUBLIC ${SFX_CRYPTOPP_SOURCE}/include)
target_include_directories(cryptopp BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/cmake/cryptopp-include)
# Portable C++ only: no processor-specific paths to detect, and nothing beyond the base instruction
# set of the oldest processor the flavour runs on.
target_compile_definitions(cryptopp PUBLIC CRYPTOPP_DISABLE_ASM PRIVATE NDEBUG)
target_compile_options(cryptopp PRIVATE -w ${SFX_LTO})
# What the launcher never calls is resolved to the process's abort (cmake/unneeded-references.sh):
# Crypto++'s own symbols by every program that links this archive, the standard streams by the
# launcher alone (SFX_UNNEEDED_STREAMS).
set(unneeded ${CMAKE_CURRENT_BINARY_DIR}/cryptopp-unneeded.ld-options)
set(SFX_UNNEEDED_STREAMS ${CMAKE_CURRENT_BINARY_DIR}/cryptopp-unneeded-streams.ld-options)
add_custom_command(TARGET cryptopp POST_BUILD
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/unneeded-references.sh ${CMAKE_NM} $<TARGET_FILE:cryptopp> ${SFX_ABORT_SYMBOL}
          ${unneeded} ${SFX_UNNEEDED_STREAMS}
  COMMENT "Listing Crypto++'s references to what the launcher never calls")
target_link_options(cryptopp INTERFACE LINKER:@${unneeded})
# The lists are remade with the archive: a change of the script must remake it from its objects.
set_source_files_properties(${SFX_CRYPTOPP_SOURCE}/src/integer.cpp PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/unneeded-references.sh)
