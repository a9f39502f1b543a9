# The emulator that CTest and gtest_discover_tests run Windows programs through.
set(SFX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(SFX_WINE_PREPARE ${PROJECT_SOURCE_DIR}/cmake/wine-prepare.sh)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
               @ONLY)
