# vel_self_running_carrier(TARGET [INSTALL]): after every link of TARGET, move a program-header
# entry whose offset field the loader ignores to index 1, so that ELF bytes 128..135 can hold
# the marker and offset of an appended album (albums made self-running from this program).
# Beside TARGET it also writes TARGET-embed, the copy that self-running albums carry: the
# same program without debug information and symbols (a fraction of the size), prepared the
# same way. INSTALL installs that copy with the programs; NO_EMBED makes no such copy (the
# viewer's copy is a leaner program of its own, leafturn-embed).
add_executable(vel_elf_reserve ${CMAKE_CURRENT_LIST_DIR}/elf_reserve.cpp)
set_target_properties(vel_elf_reserve PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/buildtools)
if(NOT CMAKE_OBJCOPY)
  find_program(CMAKE_OBJCOPY NAMES objcopy REQUIRED)
endif()

function(vel_self_running_carrier target)
  cmake_parse_arguments(C "INSTALL;NO_EMBED" "" "" ${ARGN})
  set(embed $<TARGET_FILE_DIR:${target}>/${target}-embed)
  add_dependencies(${target} vel_elf_reserve)
  if(C_NO_EMBED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND $<TARGET_FILE:vel_elf_reserve> $<TARGET_FILE:${target}>
      COMMENT "Keeping ELF bytes 128..135 of ${target} free for an appended album"
      VERBATIM)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:vel_elf_reserve> $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${target}> ${embed}
    COMMAND $<TARGET_FILE:vel_elf_reserve> ${embed}
    COMMENT "Keeping ELF bytes 128..135 of ${target} free for an appended album; ${target}-embed"
    VERBATIM)
  if(C_INSTALL)
    install(PROGRAMS ${embed} DESTINATION ${VELLORIA_PROGRAM_DIR})
  endif()
endfunction()
