# Instrumented builds, each in a build directory of its own
# (scripts/sanitize.sh, scripts/fuzz.sh):
#
#   -DQV_SANITIZE=address,undefined   AddressSanitizer and UBSan
#   -DQV_SANITIZE=thread              ThreadSanitizer
#   -DQV_FUZZ=ON                      libFuzzer targets (clang only), with
#                                     AddressSanitizer and UBSan
#
# Every library, test and fuzz target is instrumented; a report ends the
# process (no recovery). Python extension modules are not loadable into the
# uninstrumented interpreter, so their tests are not registered here.
set(QV_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined or thread")
option(QV_FUZZ "Build the libFuzzer targets src/fuzz/cpp/*_fuzz.cpp (needs clang)" OFF)

if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  if(NOT QV_SANITIZE)
    set(QV_SANITIZE address,undefined)
  endif()
  # Coverage feedback is read only from what a fuzz target runs: the
  # libraries and the targets themselves (qv_library). Test programs, which
  # share this build, are not instrumented for it.
  set(QV_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
  add_custom_target(qv_fuzz_targets)
endif()

if(QV_SANITIZE)
  # -O1 is what the sanitizers are tuned for, and cheaper to compile.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 ${QV_DEBUG_INFO} -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 ${QV_DEBUG_INFO} -DNDEBUG")
  add_compile_options(-fsanitize=${QV_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QV_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis misreads instrumented code (std::regex, Boost).
    add_compile_options(-Wno-maybe-uninitialized)
    if(QV_SANITIZE MATCHES "thread")
      # Boost.Asio closes each handler with a standalone fence, which
      # ThreadSanitizer does not model; GCC says so at every handler.
      add_compile_options(-Wno-tsan)
    endif()
  endif()
endif()
