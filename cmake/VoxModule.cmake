# vox_module(NAME [FOLDER dir] [PUBLIC libs...] [PRIVATE libs...] [EXCLUDE files...])
# One shared library per module or platform layer. Sources are every
# .cpp/.h/.qrc/.ui below the folder, so adding a file needs no edit here.
# EXCLUDE names files (relative to the folder) that belong to a program
# instead, such as its main().
function(vox_module NAME)
  cmake_parse_arguments(ARG "" "FOLDER" "PUBLIC;PRIVATE;EXCLUDE" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
    ${ARG_FOLDER}/*.cpp ${ARG_FOLDER}/*.c ${ARG_FOLDER}/*.h ${ARG_FOLDER}/*.qrc ${ARG_FOLDER}/*.ui)
  foreach(_x ${ARG_EXCLUDE})
    list(REMOVE_ITEM _src ${ARG_FOLDER}/${_x})
  endforeach()
  # Headers stay in the list so AUTOMOC sees every Q_OBJECT class, even one
  # whose header has no source file of the same name.
  set(_compiled ${_src})
  list(FILTER _compiled INCLUDE REGEX ".*\\.(cpp|c|qrc|ui)$")
  if(NOT _compiled)
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_empty.cpp)
    file(WRITE ${_empty} "// no sources yet\n")
    set(_src ${_empty})
  endif()
  add_library(${NAME} SHARED ${_src})
  # Every globbed file is a dependency of the moc step, so a header that gains
  # a Q_OBJECT (or arrives with a merge) is moc'ed without a fresh build folder.
  set_target_properties(${NAME} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON AUTOGEN_TARGET_DEPENDS "${_src}")
  # Headers are included by folder: #include "ZTools/ZException.h".
  get_filename_component(_parent ${ARG_FOLDER} DIRECTORY)
  target_include_directories(${NAME} PUBLIC ${_parent} PRIVATE ${ARG_FOLDER})
  # A class that derives from its Designer form has the form's header in its
  # own header: the generated forms are visible to the module's users.
  set(_forms ${_src})
  list(FILTER _forms INCLUDE REGEX ".*\\.ui$")
  if(_forms)
    target_include_directories(${NAME} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_autogen/include)
  endif()
  target_link_libraries(${NAME} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# The shared folder of real photographs and peer files, beside the checkout
# unless told otherwise (a worktree elsewhere points it at the real one).
set(VOX_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared" CACHE PATH "Folder holding data/ with the shared test files")

# vox_program(TARGET): what every program of the build needs. Under the thread
# sanitizer that is the announcements of Qt's mutexes and the OpenMP runtime's
# regions, barriers and locks (tests/sanitizers/TsanAnnotations.cpp), without
# which every OpenMP region of a test, benchmark or tool reports races.
function(vox_program TARGET)
  if(VOX_SANITIZE STREQUAL "thread")
    target_sources(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/sanitizers/TsanAnnotations.cpp)
    target_link_libraries(${TARGET} PRIVATE Qt5::Core OpenMP::OpenMP_CXX)
  endif()
endfunction()

# vox_tests(MODULE [ENVIRONMENT k=v...] [LINKS libs...] [XCB_TESTS filter] [OWN_TESTS filter])
# The GoogleTest executable <MODULE>_tests from every .cpp below tests/<MODULE>.
# Every test runs with TZ=UTC; suites whose name holds "Locale" run a second
# time under LC_ALL=de_DE.UTF-8 to prove numbers never follow the user's locale.
# Tests run on Qt's offscreen platform, except those the XCB_TESTS filter (a
# GoogleTest filter: Suite.Name:Suite.*) names: their OpenGL windows need a
# real window system, so they run on X11 (xcb, under the virtual X server of
# scripts/test), registered with the suffix ".xcb" and the label "xcb"; not
# under AddressSanitizer, where the X platform's keyboard library (strndup of
# unterminated names) and D-Bus report at start-up, and the texture manager's
# deliveries still queued when it is destroyed are reported as leaks. The
# OWN_TESTS filter names tests left out of both, which the module registers in
# entries of its own (a screen of a given size, a scale factor).
function(vox_tests MODULE)
  cmake_parse_arguments(ARG "" "XCB_TESTS;OWN_TESTS" "ENVIRONMENT;LINKS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  # The test folder's headers join the sources, so AUTOMOC sees a Q_OBJECT
  # helper class the moment it appears, also in an existing build folder.
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(APPEND _src ${_headers})
  set(_exe ${MODULE}_tests)
  add_executable(${_exe} ${_src} ${CMAKE_SOURCE_DIR}/tests/common/TestMain.cpp)
  set_property(GLOBAL APPEND PROPERTY VOX_TEST_PROGRAMS ${_exe})
  vox_program(${_exe})
  set_target_properties(${_exe} PROPERTIES AUTOMOC ON AUTORCC ON AUTOGEN_TARGET_DEPENDS "${_src}")
  target_include_directories(${_exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${_exe} PRIVATE
    VOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOX_SHARED_DIR="${VOX_SHARED_DIR}")
  target_link_libraries(${_exe} PRIVATE ${MODULE} ${ARG_LINKS} GTest::gtest GTest::gmock Qt5::Widgets Qt5::Test)
  set(_env ${VOX_TEST_ENV} "QT_QPA_PLATFORM=offscreen" ${ARG_ENVIRONMENT})
  # The environment goes through env(1) as the test launcher, which both the
  # discovery run and every discovered test use.
  set_target_properties(${_exe} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${_env}")
  # The offscreen tests leave out the X11 ones (which fail there when OpenGL is
  # required); the X11 ones get Qt's own -platform argument, which wins over
  # the environment.
  set(_left_out ${ARG_XCB_TESTS})
  if(ARG_OWN_TESTS)
    list(APPEND _left_out ${ARG_OWN_TESTS})
  endif()
  set(_offscreen_filter "")
  if(_left_out)
    string(REPLACE ";" ":" _left_out "${_left_out}")
    set(_offscreen_filter "-${_left_out}")
  endif()
  # The same command line, one argument a line, for runs of the whole program
  # outside CTest (scripts/shuffle): one for the offscreen tests, one for the
  # X11 ones.
  set(_launch "/usr/bin/env;${_env};$<TARGET_FILE:${_exe}>")
  set(_xcb_runs ${ARG_XCB_TESTS})
  if(VOX_SANITIZE STREQUAL "address")
    set(_xcb_runs "")
  endif()
  if(_xcb_runs)
    string(REPLACE ";" "\n" _launch_xcb "${_launch};-platform;xcb;--gtest_filter=${ARG_XCB_TESTS}")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-programs/${_exe}.xcb CONTENT "${_launch_xcb}\n")
  endif()
  if(_offscreen_filter)
    list(APPEND _launch "--gtest_filter=${_offscreen_filter}")
  endif()
  string(REPLACE ";" "\n" _launch "${_launch}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-programs/${_exe} CONTENT "${_launch}\n")
  gtest_discover_tests(${_exe}
    TEST_FILTER "${_offscreen_filter}"
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    PROPERTIES TIMEOUT 600)
  if(_xcb_runs)
    gtest_discover_tests(${_exe}
      TEST_FILTER "${ARG_XCB_TESTS}"
      TEST_SUFFIX .xcb
      EXTRA_ARGS -platform xcb
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES NO_PRETTY_TYPES
      PROPERTIES TIMEOUT 600 LABELS xcb)
  endif()
  add_test(NAME ${_exe}_de_DE COMMAND ${_exe} --gtest_filter=*Locale*${_offscreen_filter})
  set_tests_properties(${_exe}_de_DE PROPERTIES
    ENVIRONMENT "${VOX_TEST_ENV};QT_QPA_PLATFORM=offscreen;LC_ALL=de_DE.UTF-8;LANG=de_DE.UTF-8;${ARG_ENVIRONMENT}"
    TIMEOUT 600)
endfunction()

# vox_umask_tests(MODULE FILTER): the module's tests that FILTER names once
# more under umask 002 (a group per user, as USERGROUPS_ENAB gives), where
# every file and folder the tests and the program make is group-writable:
# the trust rule's and the start's cases must hold there too.
function(vox_umask_tests MODULE FILTER)
  if(NOT TARGET ${MODULE}_tests)
    return()
  endif()
  add_test(NAME ${MODULE}_tests_umask002
    COMMAND sh -c "umask 002 && exec \"$0\" \"$@\"" $<TARGET_FILE:${MODULE}_tests> "--gtest_filter=${FILTER}")
  set_tests_properties(${MODULE}_tests_umask002 PROPERTIES
    ENVIRONMENT "${VOX_TEST_ENV};QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

# vox_bench(NAME sources... LINKS libs... [OPENCV_BASELINE]): one Google
# Benchmark program in build/bin. OPENCV_BASELINE compiles the program's OpenCV
# comparison (VOX_BENCH_OPENCV) only when OpenCV happens to be installed; the
# program never depends on it.
function(vox_bench NAME)
  cmake_parse_arguments(ARG "OPENCV_BASELINE" "" "LINKS" ${ARGN})
  add_executable(${NAME} ${ARG_UNPARSED_ARGUMENTS})
  vox_program(${NAME})
  # bench/common/BenchSupport.h: start-up, scratch folder, fixtures.
  target_include_directories(${NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  target_compile_definitions(${NAME} PRIVATE VOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOX_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  target_link_libraries(${NAME} PRIVATE ${ARG_LINKS} ZTools Qt5::Core benchmark::benchmark)
  if(ARG_OPENCV_BASELINE)
    find_package(OpenCV QUIET COMPONENTS core imgproc)
    if(OpenCV_FOUND)
      target_compile_definitions(${NAME} PRIVATE VOX_BENCH_OPENCV=1)
      target_include_directories(${NAME} PRIVATE ${OpenCV_INCLUDE_DIRS})
      target_link_libraries(${NAME} PRIVATE ${OpenCV_LIBS})
    endif()
  endif()
endfunction()
