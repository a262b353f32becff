# The GLSL shaders of Shader/: each is checked with glslangValidator when it changes (the name says
# the stage: VS_ vertex, PS_ pixel), and mv_copy_shaders(target) puts them in a Shader folder beside
# the target's executable, where the shader loader looks for them.

find_program(MV_GLSLANG_VALIDATOR glslangValidator REQUIRED)
file(GLOB MV_SHADER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Shader/*.glsl)

set(shader_stamps)
foreach(source ${MV_SHADER_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  if(name MATCHES "^VS_")
    set(stage vert)
  elseif(name MATCHES "^PS_")
    set(stage frag)
  else()
    message(FATAL_ERROR "Shader ${source}: the name must begin with VS_ or PS_")
  endif()
  set(stamp ${CMAKE_BINARY_DIR}/ShaderCheck/${name}.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${MV_GLSLANG_VALIDATOR} -S ${stage} ${source}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${source}
    COMMENT "Checking shader ${name}"
    VERBATIM)
  list(APPEND shader_stamps ${stamp})
endforeach()
# A vertex and a pixel shader of one name (VS_X, PS_X) are drawn together: they must link as one
# program, which needs, among others, blocks of distinct names in the two stages.
foreach(source ${MV_SHADER_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "^VS_" "PS_" pixel_name ${name})
  set(pixel_source ${CMAKE_SOURCE_DIR}/Shader/${pixel_name}.glsl)
  if(NOT name MATCHES "^VS_" OR NOT EXISTS ${pixel_source})
    continue()
  endif()
  # The validator takes each stage from a file's extension when it links several.
  set(check ${CMAKE_BINARY_DIR}/ShaderCheck)
  set(stamp ${check}/${name}+${pixel_name}.linked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${check}/${name}.vert
    COMMAND ${CMAKE_COMMAND} -E copy ${pixel_source} ${check}/${pixel_name}.frag
    COMMAND ${MV_GLSLANG_VALIDATOR} -l ${check}/${name}.vert ${check}/${pixel_name}.frag
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${source} ${pixel_source}
    COMMENT "Linking shaders ${name} and ${pixel_name}"
    VERBATIM)
  list(APPEND shader_stamps ${stamp})
endforeach()
add_custom_target(mv_shaders ALL DEPENDS ${shader_stamps})

# Copies every shader beside the target's executable whenever a shader changes.
function(mv_copy_shaders target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(copies)
  foreach(source ${MV_SHADER_SOURCES})
    get_filename_component(file ${source} NAME)
    set(copy ${folder}/Shader/${file})
    add_custom_command(
      OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${copy}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND copies ${copy})
  endforeach()
  add_custom_target(${target}_shaders DEPENDS ${copies} mv_shaders)
  add_dependencies(${target} ${target}_shaders)
endfunction()
