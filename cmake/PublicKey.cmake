# The public key the launcher trusts is a build setting; the default is the committed test key.
set(SFX_TEST_PUBLIC_KEY ${PROJECT_SOURCE_DIR}/tests/keys/test-key.pub.pem)
set(SFX_PUBLIC_KEY ${SFX_TEST_PUBLIC_KEY} CACHE FILEPATH "PEM public key the launcher trusts: DSA (1024/160), or RSA of 3072 to 4096 bits (the strong kind)")

if(SFX_PUBLIC_KEY STREQUAL SFX_TEST_PUBLIC_KEY)
  message(WARNING "This build trusts the public test key in tests/keys, whose private half is in the "
                  "repository. Set SFX_PUBLIC_KEY to your own key for a release.")
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SFX_PUBLIC_KEY_SOURCE ${CMAKE_BINARY_DIR}/generated/builtin_public_key.cpp)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/public_key.py ${SFX_PUBLIC_KEY} ${SFX_PUBLIC_KEY_SOURCE}
  RESULT_VARIABLE key_result ERROR_VARIABLE key_error)
if(NOT key_result EQUAL 0)
  message(FATAL_ERROR "SFX_PUBLIC_KEY: ${key_error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SFX_PUBLIC_KEY})

# A blank stub's slot: the same tagged object with zeros, which sfxmake fills when it packs.
set(SFX_BLANK_KEY_SOURCE ${CMAKE_BINARY_DIR}/generated/blank_public_key.cpp)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/public_key.py --blank ${SFX_BLANK_KEY_SOURCE}
  RESULT_VARIABLE key_result ERROR_VARIABLE key_error)
if(NOT key_result EQUAL 0)
  message(FATAL_ERROR "blank key slot: ${key_error}")
endif()

# The strong test key's slots, for the test and benchmark programs that trust a key of that kind
# from build time: linked into a program, the object takes the place of the tree's key.
set(SFX_STRONG_TEST_KEY_SOURCE ${CMAKE_BINARY_DIR}/generated/strong_test_key.cpp)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/public_key.py
          ${PROJECT_SOURCE_DIR}/tests/keys/strong-test-key.pub.pem ${SFX_STRONG_TEST_KEY_SOURCE}
  RESULT_VARIABLE key_result ERROR_VARIABLE key_error)
if(NOT key_result EQUAL 0)
  message(FATAL_ERROR "strong test key: ${key_error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/keys/strong-test-key.pub.pem)

# sfxmake's built-in key, as a source defining kSfxmakeBuiltInKey: KEY, or none when KEY is empty.
# IS_TEST is set to whether KEY holds the test key, whatever the file is called.
function(sfx_sfxmake_key_source output key is_test)
  set(key_args)
  if(key)
    set(key_args ${key})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${key})
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/public_key.py --sfxmake ${output}
            ${SFX_TEST_PUBLIC_KEY} ${key_args}
    RESULT_VARIABLE key_result OUTPUT_VARIABLE kind ERROR_VARIABLE key_error)
  if(NOT key_result EQUAL 0)
    message(FATAL_ERROR "SFXMAKE_BUILT_IN_KEY: ${key_error}")
  endif()
  if(kind MATCHES "test key")
    set(${is_test} ON PARENT_SCOPE)
  else()
    set(${is_test} OFF PARENT_SCOPE)
  endif()
endfunction()

# What sfxmake checks a file with that names no key, when no --pubkey is given either: none unless
# a build names one, and then verify and extract say that they used it. A checking tool must not
# vouch for a file with a key its user did not choose, so what is installed or packaged never
# falls back on the test key (cmake/Install.cmake, scripts/package).
if(SFX_BUILD_SFXMAKE)
  set(SFXMAKE_BUILT_IN_KEY "" CACHE FILEPATH
      "PEM public key sfxmake checks a file with that names none, when no --pubkey is given (default: none)")
  set(SFXMAKE_BUILT_IN_KEY_SOURCE ${CMAKE_BINARY_DIR}/generated/sfxmake_built_in_key.cpp)
  sfx_sfxmake_key_source(${SFXMAKE_BUILT_IN_KEY_SOURCE} "${SFXMAKE_BUILT_IN_KEY}" SFXMAKE_BUILT_IN_TEST_KEY)
  if(SFXMAKE_BUILT_IN_TEST_KEY)
    message(WARNING "This tree's sfxmake checks a file that names no key with the public test key in tests/keys, "
                    "whose private half is in the repository, and says so. It is for this tree's own use: "
                    "installing or packaging it fails. Configure with -DSFXMAKE_BUILT_IN_KEY= to build one "
                    "without.")
  endif()
endif()
