# Small wrappers so that each unit declares its target and dependencies
# beside its sources, and a test or benchmark takes three lines.

# Units that use no Qt; the fuzz build compiles only these.
set(FOCISCOPE_QT_FREE_UNITS qvBasic qvTiffImage qvMath qvMathMorph qvSystem)
# The folders of app/ whose Qt-free units a fuzz target reads.
set(FOCISCOPE_FUZZED_APP_UNITS roifiles)

# fociscope_library(NAME name SOURCES ... DEPENDS ...)
# Headers beside the sources are the unit's public ones. Headers in an
# internal/ subfolder are the unit's own: on its private include path only.
# Tests (and fuzz targets) of those internals ask for them explicitly by
# depending on <name>Internal.
function(fociscope_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DEPENDS)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS})
  endif()
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/internal)
    target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/internal)
    add_library(${ARG_NAME}Internal INTERFACE)
    target_include_directories(${ARG_NAME}Internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/internal)
    target_link_libraries(${ARG_NAME}Internal INTERFACE ${ARG_NAME})
  endif()
  _fociscope_qt_automoc(${ARG_NAME} ${ARG_DEPENDS})
endfunction()

# Runs moc only for targets that use Qt directly.
function(_fociscope_qt_automoc target)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^Qt6::")
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
  endforeach()
endfunction()

# fociscope_test(NAME name SOURCES ... DEPENDS ... [GUI])
# Without GUI the test is a GoogleTest binary; with GUI it is a QtTest binary
# whose main() comes from tests/support/OffscreenMain.h.
function(fociscope_test)
  if(FOCISCOPE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "NAME" "SOURCES;DEPENDS" ${ARGN})
  set(target tst_${ARG_NAME})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} fociscopeTestSupport)
  if(ARG_GUI)
    target_link_libraries(${target} PRIVATE Qt6::Test Qt6::Widgets)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${target})
  set_tests_properties(${ARG_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FOCISCOPE_SOURCE_DIR=${PROJECT_SOURCE_DIR};FOCISCOPE_BINARY_DIR=${PROJECT_BINARY_DIR}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# fociscope_bench(NAME name SOURCES ... DEPENDS ...)
function(fociscope_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  add_executable(bench_${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(bench_${ARG_NAME} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
  _fociscope_qt_automoc(bench_${ARG_NAME} ${ARG_DEPENDS})
endfunction()

# fociscope_fuzzer(NAME name SOURCES ... DEPENDS ... [CORPUS dir])
# Only the FOCISCOPE_FUZZ build (clang) makes these.
function(fociscope_fuzzer)
  if(NOT FOCISCOPE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;CORPUS" "SOURCES;DEPENDS" ${ARGN})
  add_executable(fuzz_${ARG_NAME} ${ARG_SOURCES})
  target_compile_options(fuzz_${ARG_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${ARG_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${ARG_NAME} PRIVATE ${ARG_DEPENDS})
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, in name order,
# so that a new unit or test folder needs no edit of its parent.
function(fociscope_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
