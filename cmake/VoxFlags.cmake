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
  set(_vox_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VOX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VOX_SANITIZE must be empty, address or thread (got '${VOX_SANITIZE}')")
endif()
if(_vox_san)
  add_compile_options(${_vox_san})
  add_link_options(${_vox_san})
endif()

if(VOX_WERROR)
  add_compile_options(-Werror)
endif()
