# The emulator that CTest and gtest_discover_tests run Windows programs through: the flavour's own
# Wine loader and a prefix of the same kind, one per build tree.
set(SFX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(SFX_WINE_PREPARE ${PROJECT_SOURCE_DIR}/cmake/wine-prepare.sh)
set(SFX_WINE_ONCE_MORE ${PROJECT_SOURCE_DIR}/cmake/wine-once-more.py)
# Debian's own interpreter, whichever is first on PATH: a version manager's shim there costs
# seconds a call, and wine-run is called for every Windows program a test starts.
find_program(SFX_DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
# Debian's loaders themselves: /usr/bin/wine prefers the 32-bit one whenever it is installed, even
# where this machine cannot execute it, and the 64-bit one is not on PATH.
set(SFX_WINE_NAMESPACE "")
set(SFX_QEMU_PRELOAD "")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(SFX_WINEARCH win64)
  find_program(SFX_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
else()
  set(SFX_WINEARCH win32)
  find_program(SFX_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
  # Asked every time the tree is configured: the same folder may move to another machine.
  execute_process(COMMAND ${SFX_WINE} --version RESULT_VARIABLE native OUTPUT_QUIET ERROR_QUIET)
  if(NOT native EQUAL 0)
    include(${PROJECT_SOURCE_DIR}/cmake/qemu/Qemu.cmake)
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
               @ONLY)
