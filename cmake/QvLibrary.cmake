# qv_library(<name> [PUBLIC <targets>...] [PRIVATE <targets>...]
#            [TEST_DEPS <targets>...])
#
# One static library per source directory: sources under src/main/cpp,
# public headers under src/main/include. PUBLIC names what the public
# headers include, PRIVATE what only the sources do, so a library that
# includes a header of one it did not name fails to build. Tests under
# src/test/cpp become one GoogleTest executable <name>_tests, linked with
# the library and its PRIVATE ones, whose cases CTest runs one by one, so
# every case gets a process of its own. With QV_FUZZ, each
# src/fuzz/cpp/<unit>_fuzz.cpp becomes the libFuzzer target <unit>_fuzz in
# <build>/fuzz; it may use the test helpers of its library. The target
# qv_cpp_tests builds every GoogleTest executable (the sanitizer builds
# build nothing else).
set(QV_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(QV_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a unity batch every source is an included file, so GCC takes a test
  # fixture in an anonymous namespace for one declared in a header.
  list(APPEND QV_WARNINGS -Wno-subobject-linkage)
endif()
add_custom_target(qv_cpp_tests)

# Tests that start data-server simulators fork them from one zygote per test
# run (simulator/CMakeLists.txt): every test requires its fixture and is told
# its socket. Without it (a test binary run by hand) each simulator starts
# its own interpreter, as in the private network namespace, whose loopback
# the zygote's children could not serve.
set(QV_SIMULATOR_ZYGOTE ${CMAKE_BINARY_DIR}/qvsim-zygote.sock)
set(QV_TEST_FIXTURE_PROPERTIES FIXTURES_REQUIRED qv_simulator_zygote)

function(qv_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/main/cpp/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/main/include)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    target_compile_options(${name} PRIVATE ${QV_FUZZ_COVERAGE})
    qv_warnings(${name})
  else()
    # Headers only, so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src/main/include)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/test/cpp/*.cpp)
  if(QV_BUILD_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_PRIVATE} ${ARG_TEST_DEPS}
      qvTestSupport GTest::gmock GTest::gtest_main)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/test/include)
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/test/include)
    endif()
    target_compile_definitions(${name}_tests PRIVATE
      QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/src/test/data"
      QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      QV_PYTHON="${Python3_EXECUTABLE}")
    qv_warnings(${name}_tests)
    qv_test_optimization(${name}_tests)
    add_dependencies(qv_cpp_tests ${name}_tests)
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST NO_PRETTY_TYPES NO_PRETTY_VALUES
      PROPERTIES LABELS ${name} TIMEOUT 120 ${QV_TEST_FIXTURE_PROPERTIES}
        ENVIRONMENT QV_SIMULATOR_ZYGOTE=${QV_SIMULATOR_ZYGOTE})
  endif()

  if(QV_FUZZ)
    file(GLOB_RECURSE fuzzers CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/src/fuzz/cpp/*_fuzz.cpp)
    foreach(src ${fuzzers})
      get_filename_component(fuzzer ${src} NAME_WE)
      add_executable(${fuzzer} ${src})
      target_link_libraries(${fuzzer} PRIVATE ${name} ${ARG_PRIVATE} ${ARG_TEST_DEPS} qvTestSupport)
      target_include_directories(${fuzzer} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/test/cpp)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/test/include)
        target_include_directories(${fuzzer} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/test/include)
      endif()
      target_compile_options(${fuzzer} PRIVATE ${QV_FUZZ_COVERAGE})
      target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
      set_target_properties(${fuzzer} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
      add_dependencies(qv_fuzz_targets ${fuzzer})
    endforeach()
  endif()
endfunction()

function(qv_warnings target)
  target_compile_options(${target} PRIVATE ${QV_WARNINGS})
  if(QV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# qv_pytest(<name> <dir> [PYTHONPATH_FIRST <dir>]): one CTest entry per
# test file in <dir>; PYTHONPATH_FIRST goes in front of the build's python
# directory.
function(qv_pytest name dir)
  cmake_parse_arguments(ARG "" "PYTHONPATH_FIRST" "" ${ARGN})
  if(QV_SANITIZE)
    return()
  endif()
  set(pythonpath ${PROJECT_SOURCE_DIR}/simulator:${PROJECT_SOURCE_DIR}/testing/python:${CMAKE_BINARY_DIR}/python)
  if(ARG_PYTHONPATH_FIRST)
    set(pythonpath ${ARG_PYTHONPATH_FIRST}:${pythonpath})
  endif()
  file(GLOB test_files CONFIGURE_DEPENDS ${dir}/test_*.py)
  foreach(f ${test_files})
    get_filename_component(stem ${f} NAME_WE)
    add_test(NAME py.${name}.${stem}
      COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${f}
      WORKING_DIRECTORY ${dir})
    set_tests_properties(py.${name}.${stem} PROPERTIES
      LABELS "python;${name}" TIMEOUT 600 ${QV_TEST_FIXTURE_PROPERTIES}
      ENVIRONMENT "PYTHONPATH=${pythonpath};PYTHONDONTWRITEBYTECODE=1;QV_BUILD_DIR=${CMAKE_BINARY_DIR};QV_SIMULATOR_ZYGOTE=${QV_SIMULATOR_ZYGOTE}")
  endforeach()
endfunction()

# qv_private_network_tests(<name> [DEPS <targets>...]): the GoogleTest cases
# under src/test/netns, for traffic that must not leave the machine (the
# multicast group, fixed ports). One executable, run as one CTest entry in a
# private network namespace by testing/private-network.sh; skipped where no
# namespace can be made.
function(qv_private_network_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/test/netns/*.cpp)
  if(NOT QV_BUILD_TESTS OR NOT sources)
    return()
  endif()
  add_executable(${name}_netns_tests ${sources})
  target_link_libraries(${name}_netns_tests PRIVATE ${name} ${ARG_DEPS}
    qvTestSupport GTest::gmock GTest::gtest_main)
  qv_warnings(${name}_netns_tests)
  qv_test_optimization(${name}_netns_tests)
  add_dependencies(qv_cpp_tests ${name}_netns_tests)
  add_test(NAME ${name}.private_network
    COMMAND ${PROJECT_SOURCE_DIR}/testing/private-network.sh $<TARGET_FILE:${name}_netns_tests>)
  set_tests_properties(${name}.private_network PROPERTIES
    LABELS "${name};private_network" SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()
