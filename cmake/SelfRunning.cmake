# vel_self_running_carrier(TARGET): after every link of TARGET, move a program-header entry
# whose offset field the loader ignores to index 1, so that ELF bytes 128..135 can hold the
# marker and offset of an appended album (albums made self-running from this program).
add_executable(vel_elf_reserve ${CMAKE_CURRENT_LIST_DIR}/elf_reserve.cpp)
set_target_properties(vel_elf_reserve PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/buildtools)

function(vel_self_running_carrier target)
  add_dependencies(${target} vel_elf_reserve)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:vel_elf_reserve> $<TARGET_FILE:${target}>
    COMMENT "Keeping ELF bytes 128..135 of ${target} free for an appended album"
    VERBATIM)
endfunction()
