# Writes OUTPUT: the Debian changelog of a package built from this source, gzip-compressed without
# a name or time in its header, dated TIME (seconds since 1970), so that it is the same every build.
#   cmake -DOUTPUT=changelog.gz -DVERSION=1.0.0 -DCONTACT="Name <mail>" -DTIME=... -P changelog.cmake
set(ENV{SOURCE_DATE_EPOCH} "${TIME}")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${OUTPUT}.txt" "sfxstub (${VERSION}) unstable; urgency=medium

  * Release ${VERSION}: sfxmake, the blank stubs of both flavours and the
    CMake package.

 -- ${CONTACT}  ${date}
")
execute_process(COMMAND gzip -9 -n -c INPUT_FILE "${OUTPUT}.txt" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
file(REMOVE "${OUTPUT}.txt")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip: ${result}")
endif()
