# Writes OUTPUT: a short header, then each PARTS entry ("NAME=FILE", joined by "|") as a section
# holding that file's text.
#   cmake -DOUTPUT=... -DPARTS="zlib=/usr/share/doc/.../copyright|..." -P copyright.cmake
string(REPLACE "|" ";" parts "${PARTS}")
set(text "sfxstub: the self-extracting setup launcher (share/sfxstub/sfxstub-win32.exe and
sfxstub-win64.exe) and the maker's tool sfxmake.

The programs link in the libraries below. Their copyright and licence statements follow, as the
Debian packages that the programs were built from state them.
")
foreach(part IN LISTS parts)
  string(REGEX MATCH "^([^=]+)=(.*)$" unused "${part}")
  file(READ "${CMAKE_MATCH_2}" statement)
  string(APPEND text "\n==== ${CMAKE_MATCH_1} (${CMAKE_MATCH_2})\n\n${statement}")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
