# Sourced by sanitize.sh and fuzz.sh: configures and builds one instrumented
# build directory, beside the normal build/.
#
#   sanitizer_build address <targets...>   clang, AddressSanitizer + UBSan and
#       libFuzzer coverage in build-asan/: the C++ tests and the fuzz targets
#       come from one build
#   sanitizer_build thread <targets...>    ThreadSanitizer in build-tsan/
#
# Sets `build` to the directory.
sanitizer_build() {
  local kind="$1"
  shift
  local options=(-DQV_BUILD_BENCHMARKS=OFF -DQV_WERROR=OFF)
  case "$kind" in
    address)
      build="$here/build-asan"
      options+=(-DQV_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
      # A directory configured for another compiler cannot switch.
      if [[ -f "$build/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$build/CMakeCache.txt"; then
        rm -rf "$build"
      fi
      ;;
    thread)
      build="$here/build-tsan"
      options+=(-DQV_SANITIZE=thread)
      ;;
    *)
      echo "unknown sanitizer build: $kind" >&2
      return 2
      ;;
  esac
  # Warnings are the normal build's business; these builds look for reports.
  cmake -S "$here" -B "$build" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$build" --target "$@"
}
