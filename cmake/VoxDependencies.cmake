# Every outside library of the system, all from Debian packages (scripts/setup).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Sql Xml OpenGL Concurrent Test LinguistTools)
find_package(Qt5 5.15 QUIET COMPONENTS Multimedia)
find_package(OpenMP REQUIRED)
find_package(Threads REQUIRED)
find_package(TBB REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(Ceres REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenEXR REQUIRED)
find_package(exiv2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(GLEW REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
pkg_check_modules(LAPACKE REQUIRED IMPORTED_TARGET lapacke)

# SuiteSparse 5 ships no CMake package: one imported target over the library
# the sparse solver calls (UMFPACK; it brings its own AMD and configuration
# libraries, and Debian's build its CHOLMOD, as dependencies of its own).
find_path(SUITESPARSE_INCLUDE_DIR umfpack.h PATH_SUFFIXES suitesparse REQUIRED)
set(_ss_libs)
foreach(lib umfpack)
  find_library(SS_${lib}_LIBRARY ${lib} REQUIRED)
  list(APPEND _ss_libs ${SS_${lib}_LIBRARY})
endforeach()
add_library(SuiteSparse::SuiteSparse INTERFACE IMPORTED)
set_target_properties(SuiteSparse::SuiteSparse PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${SUITESPARSE_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "${_ss_libs}")
