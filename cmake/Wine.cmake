# The emulator that CTest and gtest_discover_tests run Windows programs through: the flavour's own
# Wine loader and a prefix of the same kind, one per build tree.
set(SFX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(SFX_WINE_PREPARE ${PROJECT_SOURCE_DIR}/cmake/wine-prepare.sh)
# Debian's loaders themselves: /usr/bin/wine prefers the 32-bit one whenever it is installed, even
# where this machine cannot execute it, and the 64-bit one is not on PATH.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(SFX_WINEARCH win64)
  find_program(SFX_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
else()
  set(SFX_WINEARCH win32)
  find_program(SFX_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
               @ONLY)
