# What a release says about itself, set per release in the cache (-DSFX_VERSION=4.0.1.0 ...):
# the launcher's version resource and its manifest, and sfxmake's --version.
set(SFX_VERSION "${PROJECT_VERSION}.0" CACHE STRING "Product and file version, four numbers: 1.0.0.0")
set(SFX_PRODUCT_NAME "Dremo" CACHE STRING "Product name in the launcher's version resource")
set(SFX_COMPANY_NAME "Pexin Software" CACHE STRING "Company name in the launcher's version resource")
set(SFX_FILE_DESCRIPTION "dremo! sfxstub" CACHE STRING "File description in the launcher's version resource")
set(SFX_COPYRIGHT "Copyright (C) Pexin Software" CACHE STRING "Copyright in the launcher's version resource")
if(NOT SFX_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "SFX_VERSION must be four numbers, as 1.0.0.0, not '${SFX_VERSION}'")
endif()
string(REPLACE "." "," SFX_VERSION_COMMAS "${SFX_VERSION}")

# The PE header's TimeDateStamp, so that a rebuild of the same source is the same file: the
# SOURCE_DATE_EPOCH a release pipeline sets, else the time of the commit being built (one value for
# everybody who builds it, and still a date that tells releases apart), else 0. GNU ld takes it from
# SOURCE_DATE_EPOCH at link time.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(timestamp "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE timestamp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_result)
  if(NOT git_result EQUAL 0 OR NOT timestamp MATCHES "^[0-9]+$")
    set(timestamp 0)
  endif()
endif()
set(SFX_BUILD_TIMESTAMP "${timestamp}")
# A new commit changes the stamp: configure again when git's HEAD moves.
foreach(head ${PROJECT_SOURCE_DIR}/.git/HEAD ${PROJECT_SOURCE_DIR}/.git/logs/HEAD)
  if(EXISTS ${head})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head})
  endif()
endforeach()

# Links `target` with the stamp.
function(sfx_stamp_pe target)
  set_target_properties(${target} PROPERTIES
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${SFX_BUILD_TIMESTAMP}")
endfunction()
