# Build settings shared by every library, and the one function that declares a library.

add_compile_options(-Wall -Wextra)
# The test command builds with warnings as errors, so that the tree stays free of them in both
# compilers; a developer's own build only shows them.
option(MV_WERROR "Treat compiler warnings as errors" OFF)
if(MV_WERROR)
  add_compile_options(-Werror)
endif()

# Files written by other tools, read by some tests, checks and benchmarks; they skip without it.
set(MV_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata" CACHE PATH "Folder of test data written by other tools")
# Trace lines name source files relative to the source tree, never the build machine's path.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(MV_TSAN AND (MV_SANITIZE OR MV_FUZZ))
  message(FATAL_ERROR "MV_TSAN cannot be combined with MV_SANITIZE or MV_FUZZ")
endif()
if((MV_FUZZ OR MV_TSAN) AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "MV_FUZZ and MV_TSAN need clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(MV_SANITIZE OR MV_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' reports need only file and line. The programs are linked at a fixed address: the
  # instrumentation's tables hold a pointer for every global and edge, over a million relocations that
  # a position-independent test program would apply at each of its many starts.
  add_compile_options(-gline-tables-only)
  add_link_options(-no-pie)
elseif(MV_TSAN)
  # ThreadSanitizer slows a program down several times at -O0; -O1 keeps the tests' run short and the
  # reports' stacks whole.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()

# Precompiled headers for the outside headers most files of a target include (the standard library's,
# GoogleTest's, Qt's): mv_precompile(target header...) builds them once for the target instead of in
# each of its files. A target of one or two files gains nothing by it.
option(MV_PCH "Precompile the standard library's, GoogleTest's and Qt's headers" ON)
set(MV_STD_HEADERS <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <functional>
                   <map> <memory> <mutex> <optional> <string> <string_view> <type_traits> <utility> <vector>)
function(mv_precompile target)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(MV_PCH AND count GREATER 2)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# How long one test may take before CTest counts it as hung: a test of a minute on a quiet machine
# takes six at a load of four times the cores, and ThreadSanitizer's slowdown is several times the
# other sanitizers'.
if(MV_TSAN)
  set(MV_TEST_TIMEOUT 1800)
else()
  set(MV_TEST_TIMEOUT 900)
endif()

# One GoogleTest program over the given sources, linked with the library under test; CTest runs
# its cases one by one.
function(mv_add_test_program program library test_deps)
  add_executable(${program} ${ARGN})
  target_link_libraries(${program} PRIVATE ${library} ${test_deps} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${program} PRIVATE
    MV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MV_TESTDATA_DIR="${MV_TESTDATA_DIR}")
  mv_precompile(${program} ${MV_STD_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  # A test that changes a file the program's other tests read (a shader moved aside, say) belongs to a
  # suite whose name ends in RunsAlone: CTest never runs it beside another test.
  # Each test carries its program's name as a label, by which scripts pick the tests of a program.
  gtest_discover_tests(${program} TEST_FILTER "-*RunsAlone.*" DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${MV_TEST_TIMEOUT} LABELS ${program})
  gtest_discover_tests(${program} TEST_FILTER "*RunsAlone.*" DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${MV_TEST_TIMEOUT} RUN_SERIAL TRUE LABELS ${program})
endfunction()

# mv_add_library(NAME [DEPS lib...] [TEST_DEPS lib...])
# Every .cpp of the calling folder becomes library NAME; every .cpp under its tests/ folder
# becomes the test program NAME_tests, and each .cpp under tests/standalone/ a program of its own.
function(mv_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    # The fuzz targets link the libraries the tests link: every library carries the fuzzer's coverage
    # instrumentation, which costs the tests little, and only the fuzz targets link the fuzzer's main.
    if(MV_FUZZ)
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link
                             -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/cmake/FuzzCoverageIgnore.txt)
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    mv_precompile(${name} ${MV_STD_HEADERS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  set_property(GLOBAL APPEND PROPERTY MV_ALL_LIBRARIES ${name})

  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    mv_add_test_program(${name}_tests ${name} "${ARG_TEST_DEPS}" ${test_sources})
  endif()
  # A test that replaces process-wide machinery (the global allocator, say) gets a program of its own,
  # so the other tests keep every check of the sanitizers.
  file(GLOB standalone_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/*.cpp)
  foreach(source ${standalone_sources})
    get_filename_component(program ${source} NAME_WE)
    mv_add_test_program(${name}_${program} ${name} "${ARG_TEST_DEPS}" ${source})
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Shaders.cmake)
