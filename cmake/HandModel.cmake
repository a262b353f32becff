# The hand model Hand/Hand.pmx and its finger motion Hand/Hand.vmd that the program ships beside its
# executables, made at build time by the project's own generator (tools/hand-model).
include_guard(GLOBAL)

add_executable(mv_hand_model ${CMAKE_SOURCE_DIR}/tools/hand-model/HandModel.cpp)
target_link_libraries(mv_hand_model PRIVATE File Doc)

# Writes both files into the Hand folder beside the target's executable.
function(mv_add_hand_model target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(files ${folder}/Hand/Hand.pmx ${folder}/Hand/Hand.vmd)
  add_custom_command(
    OUTPUT ${files}
    COMMAND mv_hand_model ${folder}/Hand
    DEPENDS mv_hand_model
    COMMENT "Making the hand model for ${target}"
    VERBATIM)
  add_custom_target(${target}_hand_model DEPENDS ${files})
  add_dependencies(${target} ${target}_hand_model)
endfunction()
