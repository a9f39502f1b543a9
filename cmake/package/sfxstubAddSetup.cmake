# sfxstub_add_setup(NAME
#     OUTPUT FILE                 the setup, relative to the current binary folder
#     FLAVOUR win32|win64         which installed blank stub it starts from
#     KEY FILE                    the private key that signs the launcher (DSA, or a strong RSA key)
#     [ENTRY_KEY FILE]            the product's private DSA key that signs the entries (--entry-key);
#                                 needed for RECORDS and TEXTS when KEY is a strong key
#     MAIN [ENTRY=]FILE           the setup program the launcher runs
#     [RECORDS [ENTRY=]FILE...] [TEXTS [ENTRY=]FILE...] [RAWS [ENTRY=]FILE...]
#     [SFX_NAME TEXT] [TEMPLATE TEXT] [ICON FILE.ico] [VERSION A.B.C.D] [VERSION_INFO NAME=VALUE...]
#     [CLIP FILE.avi] [MESSAGES FILE] [SIGN_COMMAND CMD [SIGN_COMMAND CMD2]] [SIGN_TIMEOUT SECONDS] [ALL])
# adds the target NAME, whose command runs sfxmake build with these as its options. The setup is
# packed again when the stub, a key, a file, the icon, the clip, the messages file, sfxmake or an
# option changes, and not otherwise; a SIGN_COMMAND (sfxmake's --sign-command, run in the order
# given) then signs it as part of the same rule, so a setup is never signed twice or left unsigned.
# A secret the command needs comes from the environment when the build runs ("$PFX_PASSWORD" for
# sh, "%PFX_PASSWORD%" for cmd): the command is written into the build files as it is given here.
# A list separator ';' cannot stand in a command: join commands with '&&'. Files may be generator expressions ($<TARGET_FILE:...>);
# relative paths are taken from the current source folder. The entries keep their order within each
# kind: the records come first, then the texts, then the raw files.
include_guard(GLOBAL)

# A file as the command must name it: a generator expression is left as it is, a plain relative
# path is made absolute here, where its folder is known (the command runs in the binary folder).
function(_sfxstub_path value out_file)
  if(NOT value MATCHES "^\\$<")
    cmake_path(ABSOLUTE_PATH value BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  endif()
  set(${out_file} "${value}" PARENT_SCOPE)
endfunction()

# An entry as sfxmake takes it ("ENTRY=FILE" or "FILE"), and the file it reads.
function(_sfxstub_input value out_argument out_file)
  set(entry "")
  set(file "${value}")
  if(value MATCHES "^([^=/\\\\$<>]+)=(.+)$")
    set(entry "${CMAKE_MATCH_1}=")
    set(file "${CMAKE_MATCH_2}")
  endif()
  _sfxstub_path("${file}" file)
  set(${out_argument} "${entry}${file}" PARENT_SCOPE)
  set(${out_file} "${file}" PARENT_SCOPE)
endfunction()

function(sfxstub_add_setup name)
  cmake_parse_arguments(PARSE_ARGV 1 setup "ALL" "OUTPUT;FLAVOUR;KEY;ENTRY_KEY;MAIN;SFX_NAME;TEMPLATE;ICON;VERSION;CLIP;MESSAGES;SIGN_TIMEOUT"
                        "RECORDS;TEXTS;RAWS;VERSION_INFO;SIGN_COMMAND")
  set(where "sfxstub_add_setup(${name})")
  if(setup_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments: ${setup_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required OUTPUT FLAVOUR KEY MAIN)
    if(NOT setup_${required})
      message(FATAL_ERROR "${where}: ${required} is required")
    endif()
  endforeach()
  if(NOT setup_FLAVOUR MATCHES "^(win32|win64)$")
    message(FATAL_ERROR "${where}: FLAVOUR is win32 or win64, not '${setup_FLAVOUR}'")
  endif()
  if(NOT TARGET sfxstub::sfxmake)
    message(FATAL_ERROR "${where}: no sfxstub::sfxmake; call find_package(sfxstub) first")
  endif()

  # The package's own layout: this file in lib/cmake/sfxstub, the stubs in share/sfxstub.
  cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_FUNCTION_LIST_DIR NORMALIZE OUTPUT_VARIABLE config_dir)
  cmake_path(GET config_dir PARENT_PATH lib_cmake)
  cmake_path(GET lib_cmake PARENT_PATH lib)
  cmake_path(GET lib PARENT_PATH prefix)
  set(stub "${prefix}/share/sfxstub/sfxstub-${setup_FLAVOUR}.exe")
  cmake_path(ABSOLUTE_PATH setup_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE OUTPUT_VARIABLE output)
  _sfxstub_path("${setup_KEY}" key)
  _sfxstub_input("${setup_MAIN}" main main_file)
  set(arguments build --stub "${stub}" --key "${key}" --main "${main}")
  set(inputs "${stub}" "${key}" "${main_file}")
  if(setup_ENTRY_KEY)
    _sfxstub_path("${setup_ENTRY_KEY}" entry_key)
    list(APPEND arguments --entry-key "${entry_key}")
    list(APPEND inputs "${entry_key}")
  endif()
  foreach(kind RECORDS:--record TEXTS:--text RAWS:--raw)
    string(REPLACE ":" ";" kind "${kind}")
    list(GET kind 0 list)
    list(GET kind 1 option)
    foreach(value IN LISTS setup_${list})
      _sfxstub_input("${value}" argument file)
      list(APPEND arguments ${option} "${argument}")
      list(APPEND inputs "${file}")
    endforeach()
  endforeach()
  if(DEFINED setup_SFX_NAME)
    list(APPEND arguments --sfx-name "${setup_SFX_NAME}")
  endif()
  if(DEFINED setup_TEMPLATE)
    list(APPEND arguments --template "${setup_TEMPLATE}")
  endif()
  foreach(branding ICON:--icon CLIP:--clip MESSAGES:--messages)
    string(REPLACE ":" ";" branding "${branding}")
    list(GET branding 0 keyword)
    list(GET branding 1 option)
    if(setup_${keyword})
      _sfxstub_path("${setup_${keyword}}" file)
      list(APPEND arguments ${option} "${file}")
      list(APPEND inputs "${file}")
    endif()
  endforeach()
  if(setup_VERSION)
    list(APPEND arguments --version-number "${setup_VERSION}")
  endif()
  foreach(item IN LISTS setup_VERSION_INFO)
    list(APPEND arguments --version-info "${item}")
  endforeach()
  foreach(command IN LISTS setup_SIGN_COMMAND)
    list(APPEND arguments --sign-command "${command}")
  endforeach()
  if(setup_SIGN_TIMEOUT)
    list(APPEND arguments --sign-timeout "${setup_SIGN_TIMEOUT}")
  endif()

  # A release pipeline's fixed time for every entry, as it was when the build was configured.
  set(environment)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(environment "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")
  endif()
  # The options as a file that changes only when they do: a build tool that does not compare
  # command lines still packs again after a changed name, template or version.
  string(REPLACE ";" "\n" options "${environment};${arguments};-o;${output}")
  set(options_file "${CMAKE_CURRENT_BINARY_DIR}/${name}.sfxstub-options$<$<BOOL:$<CONFIG>>:-$<CONFIG>>")
  file(GENERATE OUTPUT "${options_file}" CONTENT "${options}\n")

  # sfxmake writes into a folder that exists; an OUTPUT in a subfolder of the build gets it made.
  cmake_path(GET output PARENT_PATH output_dir)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND ${environment} "$<TARGET_FILE:sfxstub::sfxmake>" ${arguments} -o "${output}"
    DEPENDS ${inputs} "$<TARGET_FILE:sfxstub::sfxmake>" "${options_file}"
    COMMENT "Packing and signing ${setup_OUTPUT}"
    VERBATIM)
  set(all)
  if(setup_ALL)
    set(all ALL)
  endif()
  add_custom_target(${name} ${all} DEPENDS "${output}")
endfunction()
