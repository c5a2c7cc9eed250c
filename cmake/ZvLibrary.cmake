# Precompiled headers (ZV_PCH): the standard library headers most files include, with gtest's in the
# tests and Qt's in the windows. Each kind is compiled once, in a small target of its own, and every
# target of that kind reuses it: their flags match, and the few definitions of their own never reach
# these headers. Targets take the kind of their folder (ZV_PCH_KIND: std or qt; tests add _test).
# On with g++: the windows' files spend most of their compile reading Qt's headers, and a cold build
# takes about a quarter less CPU time, for five compiled headers of 80 to 240 MB in each build folder.
# Off with clang (the sanitizer build): see below.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(zv_pch_default ON)
else()
  set(zv_pch_default OFF)
endif()
option(ZV_PCH "Precompile the standard library, gtest and Qt headers" ${zv_pch_default})
if(ZV_PCH AND CCACHE_PROGRAM)
  # ccache caches a file compiled with a precompiled header only when told to trust its definitions and
  # time macros. It hashes the header's compiled form, which g++ never writes twice alike; but that
  # compile is cached too, so a fresh clone takes the same form from the cache and hits for the files
  # that use it. Clang's files never hit (its flags name the form by its path): the clang build keeps
  # ZV_PCH off, or every build of it would be a cold one. The inode cache keeps a file's hash between
  # compiles: without it every hit hashes a compiled header of up to 200 MB again, ten times the hit.
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${ZV_CCACHE_ENV}
      CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_INODECACHE=true ${CCACHE_PROGRAM})
endif()
set(ZV_PCH_KIND std)
set(zv_pch_std <algorithm> <atomic> <cmath> <condition_variable> <cstdint> <cstdio> <cstring> <functional>
    <map> <memory> <mutex> <string> <thread> <vector>)
set(zv_pch_test <gmock/gmock.h> <gtest/gtest.h>)
set(zv_pch_qt <QAction> <QApplication> <QCheckBox> <QDialog> <QHBoxLayout> <QImage> <QKeyEvent> <QLabel>
    <QLineEdit> <QMenu> <QMouseEvent> <QPainter> <QPointer> <QPushButton> <QScreen> <QString> <QStyle>
    <QTimer> <QVBoxLayout> <QWidget>)

function(zv_precompile target kind)
  if(NOT ZV_PCH)
    return()
  endif()
  # Programs compile as position-independent executables, libraries as position-independent code: a
  # header compiled for one is refused by the other, so each has its host.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind ${kind}_program)
  endif()
  set(host zv_pch_${kind})
  if(NOT TARGET ${host})
    set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
    if(type STREQUAL "EXECUTABLE")
      file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the precompiled headers of kind ${kind} once.\nint main() { return 0; }\n")
      add_executable(${host} EXCLUDE_FROM_ALL ${source})
    else()
      file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the precompiled headers of kind ${kind} once.\n")
      add_library(${host} OBJECT ${source})
    endif()
    set(headers ${zv_pch_std})
    target_link_libraries(${host} PRIVATE Threads::Threads)
    if(kind MATCHES "^qt")
      list(APPEND headers ${zv_pch_qt})
      target_link_libraries(${host} PRIVATE Qt6::Widgets)
    endif()
    if(kind MATCHES "_test")
      list(APPEND headers ${zv_pch_test})
      target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# The test programs compile their files eight at a time in one translation unit: each test file spends
# most of its compile on the headers (and, for a window's tests, the precompiled Qt headers) it shares
# with its neighbours; a cold build of the core libraries' tests takes about half the CPU time, of the
# windows' tests three fifths. The libraries that ship stay one unit per file: a helper of one file must
# never meet a same-named helper of another in the program that ships. The sanitizer builds batch their
# libraries as well (ZV_UNITY_LIBRARIES): the windows' libraries and framework without precompiled
# headers take three fifths less CPU time batched, the thread build's core libraries two fifths less;
# the normal build still compiles each file alone.
option(ZV_UNITY_TESTS "Compile the test programs in batches (unity build)" ON)
option(ZV_UNITY_LIBRARIES "Compile the libraries in batches too (unity build)" OFF)
# Batches the target's files when the option of its kind (ZV_UNITY_TESTS or ZV_UNITY_LIBRARIES) is on.
function(zv_unity target)
  set(option ZV_UNITY_TESTS)
  if(ARGC GREATER 1)
    set(option ${ARGV1})
  endif()
  if(${option})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# A program or module that Setup ships: linked with GNU ld and its packed relocations (CMakeLists.txt).
function(zv_shipped target)
  target_link_options(${target} PRIVATE ${ZV_SHIPPED_LINK_OPTIONS})
endfunction()

# One static library per folder, made of every source file in it, so that new modules only add files.
function(zv_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    zv_precompile(${name} ${ZV_PCH_KIND})
    zv_unity(${name} ZV_UNITY_LIBRARIES)
  else()
    # A folder that holds no module yet: an interface target keeps the dependency graph in place.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake)

# One GoogleTest executable per library, made of every test file in tests/<folder>/, or of the files
# SOURCES names. Every suite may start the test driver, so it is built first; WITHOUT_DRIVER leaves it
# out for a program whose cases never start it.
function(zv_test_suite label)
  cmake_parse_arguments(ARG "WITHOUT_DRIVER" "" "LINKS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" target "tests_${label}")
  set(paths ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
  file(GENERATE OUTPUT ${paths} CONTENT "#include \"tests/support/TestPaths.h\"\n\nnamespace zv::test {\n\nstd::string TestDataDir() { return \"${PROJECT_SOURCE_DIR}/tests/data\"; }\n\n}  // namespace zv::test\n")
  add_executable(${target} ${sources} ${paths})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_WITHOUT_DRIVER)
    add_dependencies(${target} zvdriver)
  endif()
  zv_precompile(${target} ${ZV_PCH_KIND}_test)
  zv_unity(${target})
  # Starting a test program (and a window case's application) costs more than most cases: one process
  # per suite, its cases in their written order.
  zv_gtest_suites(${target} "${label}" "QT_QPA_PLATFORM=offscreen")
endfunction()
