# This machine cannot execute 32-bit x86 code: the tree's Wine runs under qemu-i386 in a namespace
# of its own (namespace.sh), with the trap-number fix preloaded into every 32-bit process. The fix
# is built here, at configure time, so that it is there before the first test program is listed.
set(namespace ${CMAKE_CURRENT_LIST_DIR}/namespace.sh)
execute_process(COMMAND ${namespace} ${SFX_WINE} --version RESULT_VARIABLE emulated OUTPUT_QUIET
                ERROR_VARIABLE why)
if(NOT emulated EQUAL 0)
  message(WARNING "This machine executes no 32-bit x86 code, and 32-bit Wine does not run under qemu-i386 "
                  "either (${why}): scripts/bootstrap win32 installs qemu-user 10. The tree builds, but its "
                  "Wine tests cannot run.")
  return()
endif()
find_program(SFX_HOST_CC NAMES gcc cc REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(preload ${CMAKE_BINARY_DIR}/qemu-i386)
set(twin_source ${preload}/empty.c)
file(WRITE ${twin_source} "/* What the native processes of an emulated Wine session preload: nothing. */\nvoid SfxNoTrapFix(void) {}\n")
set(fix_flags -O2 -Wall -Wextra -Werror -nostdlib -ffreestanding -fPIC -shared)
foreach(pair "i386-linux-gnu;-m32;${CMAKE_CURRENT_LIST_DIR}/trap_number.c" "x86_64-linux-gnu;-m64;${twin_source}")
  list(GET pair 0 lib)
  list(GET pair 1 bits)
  list(GET pair 2 source)
  file(MAKE_DIRECTORY ${preload}/lib/${lib})
  execute_process(COMMAND ${SFX_HOST_CC} ${bits} ${fix_flags} -o ${preload}/lib/${lib}/libsfx-trap-number.so ${source}
                  RESULT_VARIABLE built ERROR_VARIABLE why)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "The trap-number fix for qemu-i386 did not build:\n${why}")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/trap_number.c)
set(SFX_WINE_NAMESPACE ${namespace})
set(SFX_QEMU_PRELOAD "${preload}/$LIB/libsfx-trap-number.so")
