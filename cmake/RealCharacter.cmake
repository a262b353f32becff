# The real-size character of the scene benchmarks with its textures, dance and scenes of 1, 10 and 50
# copies, and the large model of the memory benchmark with its scene (tools/real-character), made at
# build time by the project's own generator. Only an optimised build makes them: they are fixtures of
# the benchmarks, and the textures, the scenes of 50 dancing copies and the large model (about 600 MB)
# would take the test command's build longer than they are worth there.
include_guard(GLOBAL)

# Writes the files into the RealCharacter folder beside the target's executable, for it and for the
# further targets given, whose executables stand in the same folder.
function(mv_add_real_character target)
  if(MV_SANITIZE OR MV_FUZZ OR MV_TSAN OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    return()
  endif()
  if(NOT TARGET mv_real_character)
    add_executable(mv_real_character ${CMAKE_SOURCE_DIR}/tools/real-character/RealCharacter.cpp
                                     ${CMAKE_SOURCE_DIR}/tools/real-character/LargeModel.cpp)
    target_link_libraries(mv_real_character PRIVATE File Doc)
  endif()
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(files ${folder}/RealCharacter/Character.pmx ${folder}/RealCharacter/Dance.vmd
            ${folder}/RealCharacter/LargeModel.pmx)
  foreach(scene Scene1 Scene10 Scene50 Scene10OneSpot Scene50OneSpot LargeModel)
    list(APPEND files ${folder}/RealCharacter/${scene}.vkd)
  endforeach()
  add_custom_command(
    OUTPUT ${files}
    COMMAND mv_real_character ${folder}/RealCharacter
    DEPENDS mv_real_character
    COMMENT "Making the real-size character for ${target}"
    VERBATIM)
  add_custom_target(${target}_real_character DEPENDS ${files})
  foreach(user ${target} ${ARGN})
    add_dependencies(${user} ${target}_real_character)
  endforeach()
endfunction()
