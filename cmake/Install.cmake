# What `cmake --install` puts where. Each tree installs its own part, and the parts of several
# trees installed into one prefix make the layout that the packages ship:
#   bin/sfxmake (sfxmake.exe on Windows)            the native tree, or the 64-bit Windows tree
#   share/man/man1/sfxmake.1.gz                     the native tree
#   share/sfxstub/sfxstub-win32.exe, -win64.exe     each Windows tree (component "stub")
#   lib/cmake/sfxstub/                              beside sfxmake: package configuration, function
#   share/doc/sfxstub/                              beside sfxmake: README, licences
#   share/doc/sfxstub/docs/                         beside sfxmake: the manual's files the README links to
# The trees are built before they are installed: installing builds nothing.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(SFX_INSTALL_STUB_DIR share/sfxstub)
set(SFX_INSTALL_CONFIG_DIR lib/cmake/sfxstub)
set(SFX_INSTALL_DOC_DIR share/doc/sfxstub)
# Builds what this tree installs, and nothing else.
add_custom_target(sfx_install_parts)

if(WIN32)
  if(SFX_WINDOWS_ARCH STREQUAL x86_64)
    set(SFX_FLAVOUR win64)
  else()
    set(SFX_FLAVOUR win32)
  endif()
  # The stub that a product's release stamps with its own key.
  set(SFX_SHIPPED_STUB sfxstub_blank)
  install(FILES $<TARGET_FILE:${SFX_SHIPPED_STUB}> DESTINATION ${SFX_INSTALL_STUB_DIR}
          RENAME sfxstub-${SFX_FLAVOUR}.exe COMPONENT stub)
  add_dependencies(sfx_install_parts ${SFX_SHIPPED_STUB})
endif()

if(NOT SFX_BUILD_SFXMAKE)
  return()
endif()

# An sfxmake that vouches for files signed with the test key, whose private half anyone can read,
# stays in its tree: installing it, and so packaging it, fails before anything is written.
if(SFXMAKE_BUILT_IN_TEST_KEY)
  install(CODE "message(FATAL_ERROR \"This tree's sfxmake checks files that name no key with the test key \"
                \"(SFXMAKE_BUILT_IN_KEY); configure it with -DSFXMAKE_BUILT_IN_KEY= to install or package it.\")"
          COMPONENT tool)
endif()
install(TARGETS sfxmake EXPORT sfxstubTargets RUNTIME DESTINATION bin COMPONENT tool)
install(EXPORT sfxstubTargets NAMESPACE sfxstub:: DESTINATION ${SFX_INSTALL_CONFIG_DIR} COMPONENT tool)
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_BINARY_DIR}/package)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/sfxstubConfig.cmake.in
                              ${package_dir}/sfxstubConfig.cmake
                              INSTALL_DESTINATION ${SFX_INSTALL_CONFIG_DIR} PATH_VARS SFX_INSTALL_STUB_DIR)
# sfxmake runs on the machine that builds, whatever the product's processor.
write_basic_package_version_file(${package_dir}/sfxstubConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${package_dir}/sfxstubConfig.cmake ${package_dir}/sfxstubConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/package/sfxstubAddSetup.cmake
        DESTINATION ${SFX_INSTALL_CONFIG_DIR} COMPONENT tool)

# The licences of what the programs link in, as the Debian packages they come from state them.
set(SFX_ZLIB_COPYRIGHT /usr/share/doc/libz-mingw-w64-dev/copyright
    CACHE FILEPATH "zlib's copyright statement (the mingw-w64 zlib the Windows programs link)")
set(SFX_CRYPTOPP_COPYRIGHT /usr/share/doc/libcrypto++-dev/copyright
    CACHE FILEPATH "Crypto++'s copyright statement")
set(copyright ${package_dir}/copyright)
set(copyright_script ${CMAKE_CURRENT_LIST_DIR}/package/copyright.cmake)
add_custom_command(OUTPUT ${copyright}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${copyright} "-DPARTS=zlib=${SFX_ZLIB_COPYRIGHT}|Crypto++=${SFX_CRYPTOPP_COPYRIGHT}"
          -P ${copyright_script}
  DEPENDS ${copyright_script} ${SFX_ZLIB_COPYRIGHT} ${SFX_CRYPTOPP_COPYRIGHT}
  COMMENT "Gathering the licences of zlib and Crypto++"
  VERBATIM)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${copyright} DESTINATION ${SFX_INSTALL_DOC_DIR} COMPONENT tool)
# The manual's files go beside the README as they stand in the source, so that its links hold.
file(GLOB manual_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB manual_pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${manual_files} ${manual_pictures} DESTINATION ${SFX_INSTALL_DOC_DIR}/docs COMPONENT tool)
set(docs ${copyright})
if(NOT WIN32)
  # A manual page, as every program of a Debian package has one: help2man writes it from sfxmake's
  # --help and --version (dated SOURCE_DATE_EPOCH when that is set), with a SEE ALSO section that
  # points to the README and to each file of docs/, by its title, where the Debian package has them.
  find_program(SFX_HELP2MAN help2man REQUIRED)
  set(see_also "[SEE ALSO]\nThe manual: the README and, beside it, docs/, in\n.I /usr/share/doc/sfxstub/\n")
  string(APPEND see_also "(in the Debian package; elsewhere in\n.I share/doc/sfxstub/\nunder the prefix sfxmake is installed in).\n")
  string(APPEND see_also ".TP\n.B README.md\nwhat sfxstub is, its commands, installing, a first signed setup\n")
  foreach(file ${manual_files})
    get_filename_component(name ${file} NAME)
    file(STRINGS ${file} title LIMIT_COUNT 1 REGEX "^# ")
    string(REGEX REPLACE "^# " "" title "${title}")
    string(REPLACE "-" "\\-" name "${name}")
    string(APPEND see_also ".TP\n.B docs/${name}\n${title}\n")
  endforeach()
  set(see_also_file ${package_dir}/see-also.h2m)
  file(GENERATE OUTPUT ${see_also_file} CONTENT "${see_also}")
  set(manual ${package_dir}/sfxmake.1)
  add_custom_command(OUTPUT ${manual}.gz
    COMMAND ${SFX_HELP2MAN} --no-info --name "make keys, pack and sign self-extracting setup launchers, inspect them"
            --include ${see_also_file} --output ${manual} $<TARGET_FILE:sfxmake>
    COMMAND gzip -9 -n -f ${manual}
    DEPENDS sfxmake ${see_also_file}
    COMMENT "Writing sfxmake's manual page"
    VERBATIM)
  install(FILES ${manual}.gz DESTINATION share/man/man1 COMPONENT tool)
  list(APPEND docs ${manual}.gz)
endif()
add_custom_target(sfx_package_docs ALL DEPENDS ${docs})
add_dependencies(sfx_install_parts sfxmake sfx_package_docs)
