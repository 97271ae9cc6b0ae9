# Warnings and sanitizers for the system's own code. Outside headers (Qt, Eigen,
# Ceres...) come in as system includes, so these flags judge only our sources.

option(VOX_WERROR "Treat every compiler warning as an error" ON)
set(VOX_SANITIZE "" CACHE STRING "Build under a sanitizer: empty, address (address + undefined behaviour) or thread")
set_property(CACHE VOX_SANITIZE PROPERTY STRINGS "" address thread)

# Exact numbers must hold: no contraction into FMA, no fast-math.
add_compile_options(-Wall -Wextra -Wno-unused-parameter
  -Wshadow -Wnon-virtual-dtor -Wnull-dereference
  -ffp-contract=off)

if(VOX_SANITIZE STREQUAL "address")
  # Undefined behaviour aborts like a memory error, so a test cannot pass over it.
  set(_vox_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(VOX_SANITIZE STREQUAL "thread")
  # The thread sanitizer's instrumentation makes GCC see null paths that are
  # not there (in Qt's QVector copy, inlined into our code); the ordinary
  # build keeps judging null dereferences.
  set(_vox_san -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(-Wno-null-dereference)
elseif(NOT VOX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VOX_SANITIZE must be empty, address or thread (got '${VOX_SANITIZE}')")
endif()
if(_vox_san)
  add_compile_options(${_vox_san})
  add_link_options(${_vox_san})
endif()

# How the sanitizer runtimes behave in every test run (test discovery included):
# the first fault ends the program, and the suppressions name outside code only.
set(_vox_supp ${CMAKE_SOURCE_DIR}/tests/sanitizers)
if(VOX_SANITIZE STREQUAL "address")
  set(VOX_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:strict_string_checks=1:check_initialization_order=1"
    "LSAN_OPTIONS=suppressions=${_vox_supp}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${_vox_supp}/ubsan.supp")
elseif(VOX_SANITIZE STREQUAL "thread")
  set(VOX_SANITIZER_ENV
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:detect_deadlocks=0:allocator_may_return_null=1:suppressions=${_vox_supp}/tsan.supp")
endif()

# Every test run (test discovery, CTest's entries and the programs they start)
# keeps its temporary files, and the program its scratch folders, in the build
# folder's own temporary folder, never in the system's.
set(VOX_TEST_TMPDIR ${CMAKE_BINARY_DIR}/tmp)
file(MAKE_DIRECTORY ${VOX_TEST_TMPDIR})
set(VOX_TEST_ENV "TZ=UTC" "TMPDIR=${VOX_TEST_TMPDIR}" ${VOX_SANITIZER_ENV})

if(VOX_WERROR)
  add_compile_options(-Werror)
endif()
