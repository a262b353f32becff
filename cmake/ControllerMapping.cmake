# The default controller-mapping file "MarovindleController.INI" beside the program, made at build time
# by the project's own generator (tools/controller-mapping).
include_guard(GLOBAL)

add_executable(mv_controller_mapping ${CMAKE_SOURCE_DIR}/tools/controller-mapping/ControllerMapping.cpp)
target_link_libraries(mv_controller_mapping PRIVATE Settings)

function(mv_add_controller_mapping target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(file ${folder}/MarovindleController.INI)
  add_custom_command(
    OUTPUT ${file}
    COMMAND mv_controller_mapping ${file}
    DEPENDS mv_controller_mapping
    COMMENT "Making the default controller mapping for ${target}"
    VERBATIM)
  add_custom_target(${target}_controller_mapping DEPENDS ${file})
  add_dependencies(${target} ${target}_controller_mapping)
endfunction()
