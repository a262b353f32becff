# The ten shared toon ramps Data/toon01.bmp .. Data/toon10.bmp that the program ships beside its
# executables, made at build time by the project's own generator (tools/toon-ramps).
include_guard(GLOBAL)

add_executable(mv_toon_ramps ${CMAKE_SOURCE_DIR}/tools/toon-ramps/ToonRamps.cpp)

# Writes the ramps into the Data folder beside the target's executable.
function(mv_add_toon_ramps target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(ramps)
  foreach(number 01 02 03 04 05 06 07 08 09 10)
    list(APPEND ramps ${folder}/Data/toon${number}.bmp)
  endforeach()
  add_custom_command(
    OUTPUT ${ramps}
    COMMAND mv_toon_ramps ${folder}/Data
    DEPENDS mv_toon_ramps
    COMMENT "Making the shared toon ramps for ${target}"
    VERBATIM)
  add_custom_target(${target}_toon_ramps DEPENDS ${ramps})
  add_dependencies(${target} ${target}_toon_ramps)
endfunction()
