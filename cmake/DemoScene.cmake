# The demo scene Demo/Demo.vkd (with its model, motion and texture) that the program opens when it is
# started without a file, made at build time by the project's own generator (tools/demo-scene).
include_guard(GLOBAL)

add_executable(mv_demo_scene ${CMAKE_SOURCE_DIR}/tools/demo-scene/DemoScene.cpp)
target_link_libraries(mv_demo_scene PRIVATE File Doc)

# Writes the scene into the Demo folder beside the target's executable.
function(mv_add_demo_scene target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(files ${folder}/Demo/Demo.pmx ${folder}/Demo/Demo.vmd ${folder}/Demo/Cloth.bmp ${folder}/Demo/Demo.vkd)
  add_custom_command(
    OUTPUT ${files}
    COMMAND mv_demo_scene ${folder}/Demo
    DEPENDS mv_demo_scene
    COMMENT "Making the demo scene for ${target}"
    VERBATIM)
  # The benchmarks' larger character beside it, from the same generator.
  set(large ${folder}/Demo/Large.pmx ${folder}/Demo/Large.vkd)
  add_custom_command(
    OUTPUT ${large}
    COMMAND mv_demo_scene ${folder}/Demo --large
    DEPENDS mv_demo_scene ${files}
    COMMENT "Making the large character for ${target}"
    VERBATIM)
  add_custom_target(${target}_demo_scene DEPENDS ${files} ${large})
  add_dependencies(${target} ${target}_demo_scene)
endfunction()
