# vemidrak_library(name SOURCES ... DEPS ...): one library per subsystem folder.
function(vemidrak_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# vemidrak_test(name SOURCES ... DEPS ...): a GoogleTest program registered with CTest.
# Tests find the source tree (examples, fixtures) and the build tree through two macros.
function(vemidrak_test name)
  if(NOT VEMIDRAK_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE VEMIDRAK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VEMIDRAK_BUILD_DIR="${CMAKE_BINARY_DIR}")
  # A test that skipped shows as skipped in CTest's summary, not as passed.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# vemidrak_subsystem(name DEPS ... [TEST_DEPS ...]): the library of one source folder. Every
# .cpp in the folder belongs to the library except *_test.cpp, which together form the
# folder's test program <name>_test.
function(vemidrak_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  vemidrak_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  if(tests)
    vemidrak_test(${name}_test SOURCES ${tests} DEPS ${name} ${ARG_TEST_DEPS})
  endif()
endfunction()
