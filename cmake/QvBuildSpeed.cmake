# The build's fast path, taken by every target of the project (docs/development.md, "How
# the build stays fast"). CI builds the libraries and their tests three times
# (normal, AddressSanitizer, ThreadSanitizer) on as few as two cores, so the
# cost of a clean build is kept low by:
#
# - unity builds: each target's sources are compiled as batches of
#   QV_UNITY_BATCH_SIZE files, so Boost, the standard library and GoogleTest
#   are parsed and their templates instantiated once per batch, not per file.
#   Names with internal linkage must therefore be unique within a target.
# - line tables as the only debug information: enough for stack traces of
#   failures and sanitizer reports, a fraction of the cost of full -g.
# - lld in place of the BFD linker.
# - test programs compiled for debugging (qv_test_optimization).
option(QV_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
set(QV_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch")
set(CMAKE_UNITY_BUILD ${QV_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})

set(QV_DEBUG_INFO "-g1" CACHE STRING "Debug information of the RelWithDebInfo build")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 ${QV_DEBUG_INFO} -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 ${QV_DEBUG_INFO} -DNDEBUG")

find_program(QV_LLD ld.lld)
if(QV_LLD)
  add_link_options(-fuse-ld=lld)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 may leave the cold part split off a function empty, with an
    # unwind record of length 0 at the start of the next function's; lld
    # lists both in the unwind search table, and an exception thrown there
    # can find the empty record and end the program. Unsplit functions have
    # no empty parts.
    add_compile_options(-fno-reorder-blocks-and-partition)
  endif()
endif()

# Boost 1.74 announces deprecations from inside its own headers (Property
# Tree's parsers include <boost/bind.hpp>, Boost.Python includes
# <boost/detail/iterator.hpp>); the project's code uses neither, so these
# notes would only hide real warnings.
add_compile_definitions(BOOST_BIND_GLOBAL_PLACEHOLDERS BOOST_ALLOW_DEPRECATED_HEADERS)

# Test programs start once per test case, and a position-independent test
# binary spends most of its start (under AddressSanitizer about a third of a
# second) in the dynamic loader relocating itself. Libraries stay
# position-independent for the Python extension modules; executables are
# linked as position-dependent programs by qv_position_dependent_executables,
# called once after every target exists.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

function(qv_position_dependent_executables dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    qv_position_dependent_executables(${subdir})
  endforeach()
endfunction()

# The test programs' own code is GoogleTest's assertions, fixtures and typed
# cases; optimising it costs most of the build (GCC -O2 twice the time of
# -Og, clang -O1 with AddressSanitizer four times that of -O0) and buys
# nothing, since the tests spend their time in the libraries, which stay
# optimised, or waiting on simulators. clang's -Og is its -O1.
function(qv_test_optimization target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE -Og)
  endif()
endfunction()
