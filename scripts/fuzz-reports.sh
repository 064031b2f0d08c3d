# Sourced by fuzz.sh (and its tests): tells whether a sanitizer report in a
# fuzz target's log is a fault of libhdf5's own, where the faulting (or
# allocating, or hanging) code and the memory it touched are the library's:
# its global-heap reads (H5T__conv_vlen, H5HG_read), its object-header walk
# and its metadata cache reach such faults through offsets inside a damaged
# file that no check before the call can see. A report with any frame of the
# project's first, a buffer the loader allocated among them, is the
# project's.

library_faults='libhdf5[^ /]*\.so'

# Prints the first frame of each stack in a report that is not the
# sanitizer's (its allocator and its interceptors of the C library's string
# and memory functions), libFuzzer's or the C library's: where the fault is,
# and where the memory it touched came from. libFuzzer's frames are its
# namespace, its own copy of the C++ library and the fuzz binary's main and
# _start, which call LLVMFuzzerTestOneInput: a buffer libFuzzer allocated
# for its corpus is no more the project's than the sanitizer's are.
report_frames() {
  awk '
    /^ *#[0-9]+ / {
      if (done) next
      if ($0 ~ / in (__interceptor_|__asan|__sanitizer|__lsan|__ubsan|__libc_|fuzzer::|std::__Fuzzer::|malloc|calloc|realloc|free|operator new|operator delete)/ ||
          $0 ~ / in (main|_start|strdup|strndup|strlen|strnlen|strcmp|strncmp|strcpy|strncpy|strcat|strchr|strrchr|strstr|memcpy|memmove|memset|memcmp|memchr) / ||
          $0 ~ /(libc\.so|crtstuff\.c)/) next
      print; done = 1; next
    }
    /^$/ || /^[A-Za-z=]/ { done = 0 }
  ' "$1"
}

# Whether the report in the log is a fault of libhdf5's own.
library_fault() {
  local frames
  frames="$(report_frames "$1")"
  [[ -n "$frames" ]] && ! grep -Evq "$library_faults" <<<"$frames"
}
