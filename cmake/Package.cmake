# CPack: the Debian package from the native tree, the Windows zip from the 64-bit Windows tree.
# Each gathers its layout (cmake/Install.cmake) from the trees that build its parts: sfxmake from
# this tree, the blank stubs from the Windows trees named here. scripts/package builds them all.
if(NOT SFX_BUILD_SFXMAKE)
  return()
endif()
set(SFX_PACKAGE_WIN32_TREE ${PROJECT_SOURCE_DIR}/build/win32 CACHE PATH "The built 32-bit Windows tree whose stub the packages ship")
set(SFX_PACKAGE_WIN64_TREE ${PROJECT_SOURCE_DIR}/build/win64 CACHE PATH "The built 64-bit Windows tree whose stub the packages ship")
set(SFX_PACKAGE_CONTACT "sfxstub maintainers <maintainers@users.noreply.c-seed-a77d5fc5.example>"
    CACHE STRING "Maintainer named by the packages")

set(CPACK_PACKAGE_NAME sfxstub)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sfxstub maintainers")
set(CPACK_PACKAGE_CONTACT "${SFX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting setup launcher for Windows, and the tool that packs it")
set(CPACK_PACKAGE_DESCRIPTION "sfxstub is a small Windows program that carries a signed archive behind
its own image: it checks the signature, unpacks a setup program and its files
into a private work directory, runs the setup program and cleans up. sfxmake
packs and signs such setups, lists, verifies and extracts them, and makes keys.
The package holds sfxmake, the blank 32-bit and 64-bit stubs, and a CMake
package whose function makes a product's signed setup in the product's build.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_THREADS 1)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME sfxstub-${PROJECT_VERSION}-${SFX_FLAVOUR})
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};sfxstub;ALL;/" "${SFX_PACKAGE_WIN32_TREE};sfxstub;stub;/")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_STRIP_FILES ON)
  # Every Debian package carries its changelog; a native package's is changelog.gz. Dated with the
  # launcher's release stamp, it is written when the tree is configured, as that stamp is.
  set(changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOUTPUT=${changelog} -DVERSION=${PROJECT_VERSION}
                          "-DCONTACT=${SFX_PACKAGE_CONTACT}" -DTIME=${SFX_BUILD_TIMESTAMP}
                          -P ${CMAKE_CURRENT_LIST_DIR}/package/changelog.cmake
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${changelog} DESTINATION ${SFX_INSTALL_DOC_DIR} COMPONENT tool)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};sfxstub;ALL;/" "${SFX_PACKAGE_WIN32_TREE};sfxstub;stub;/"
                                   "${SFX_PACKAGE_WIN64_TREE};sfxstub;stub;/")
endif()
include(CPack)
