# The public key the launcher trusts is a build setting; the default is the committed test key.
set(SFX_TEST_PUBLIC_KEY ${PROJECT_SOURCE_DIR}/tests/keys/test-key.pub.pem)
set(SFX_PUBLIC_KEY ${SFX_TEST_PUBLIC_KEY} CACHE FILEPATH "PEM DSA public key (1024/160) that the launcher trusts")

if(SFX_PUBLIC_KEY STREQUAL SFX_TEST_PUBLIC_KEY)
  message(WARNING "This build trusts the public test key in tests/keys, whose private half is in the "
                  "repository. Set SFX_PUBLIC_KEY to your own key for a release.")
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SFX_PUBLIC_KEY_SOURCE ${CMAKE_BINARY_DIR}/generated/builtin_public_key.cpp)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/dsa_public_key.py ${SFX_PUBLIC_KEY} ${SFX_PUBLIC_KEY_SOURCE}
  RESULT_VARIABLE key_result ERROR_VARIABLE key_error)
if(NOT key_result EQUAL 0)
  message(FATAL_ERROR "SFX_PUBLIC_KEY: ${key_error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SFX_PUBLIC_KEY})

# A blank stub's slot: the same tagged object with zeros, which sfxmake fills when it packs.
set(SFX_BLANK_KEY_SOURCE ${CMAKE_BINARY_DIR}/generated/blank_public_key.cpp)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/dsa_public_key.py --blank ${SFX_BLANK_KEY_SOURCE}
  RESULT_VARIABLE key_result ERROR_VARIABLE key_error)
if(NOT key_result EQUAL 0)
  message(FATAL_ERROR "blank key slot: ${key_error}")
endif()
