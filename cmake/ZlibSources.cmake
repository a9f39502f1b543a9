# zlib for a Windows tree: the sources of Debian's package (unpacked and cached by scripts/bootstrap),
# compiled with this tree's compiler and flags. libz-mingw-w64-dev's libz.a is the same zlib built
# for speed, with unwind tables and without a section per function: its members come in whole,
# functions the launcher never calls included (inflateSync, inflateCopy, ...), about 15 KB more.
set(SFX_ZLIB_SOURCE "${cache_root}/zlib-source/src" CACHE PATH "zlib source tree (Debian's source package)")
if(NOT EXISTS ${SFX_ZLIB_SOURCE}/inflate.c OR NOT EXISTS ${SFX_ZLIB_SOURCE}/zlib.h)
  message(FATAL_ERROR "No zlib sources under ${SFX_ZLIB_SOURCE}: run scripts/bootstrap")
endif()

# The library without its gzip file functions, which read and write through the C runtime.
set(units adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
list(TRANSFORM units PREPEND ${SFX_ZLIB_SOURCE}/)
list(TRANSFORM units APPEND .c)
add_library(sfx_zlib STATIC ${units})
# Only zlib.h and zconf.h for its users: the source folder's other headers have common names.
set(zlib_include ${CMAKE_BINARY_DIR}/zlib-include)
file(MAKE_DIRECTORY ${zlib_include})
foreach(header zlib.h zconf.h)
  file(CREATE_LINK ${SFX_ZLIB_SOURCE}/${header} ${zlib_include}/${header} SYMBOLIC)
endforeach()
target_include_directories(sfx_zlib SYSTEM PUBLIC ${zlib_include})
target_compile_options(sfx_zlib PRIVATE -w ${SFX_NO_UNWIND})
# The two loops every byte of a setup goes through stay optimised for speed.
set_source_files_properties(${SFX_ZLIB_SOURCE}/inffast.c ${SFX_ZLIB_SOURCE}/adler32.c PROPERTIES COMPILE_OPTIONS -O2)
