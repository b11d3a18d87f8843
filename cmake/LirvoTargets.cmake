# Helpers that give every library, test and benchmark the same settings.

set(LIRVO_WARNING_FLAGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wimplicit-fallthrough -Wcast-qual -Wformat=2 -Wundef)
if(LIRVO_WARNINGS_AS_ERRORS)
  list(APPEND LIRVO_WARNING_FLAGS -Werror)
endif()

# g++'s full vectoriser cost model, for the files whose loops need it; clang has no such switch.
set(LIRVO_GCC_FULL_COST_MODEL "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>")

# Independent data the tests may read: the project's own small files and the public suites in ../shared.
set(LIRVO_TESTDATA_DIR "${PROJECT_SOURCE_DIR}/testdata")
get_filename_component(LIRVO_SHARED_TESTDATA_DIR "${PROJECT_SOURCE_DIR}/../shared/testdata" ABSOLUTE)

function(lirvo_warnings target)
  target_compile_options(${target} PRIVATE ${LIRVO_WARNING_FLAGS})
endfunction()

# lirvo_library(NAME SOURCES ... [DEPS ...]): one static library for one folder.
# Its headers are included by their path from the project root ("pelorin/core/Var.h").
# Every such library is also part of the 'libraries' target, which builds the code without tests or benchmarks.
if(NOT TARGET libraries)
  add_custom_target(libraries)
endif()
function(lirvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_dependencies(libraries ${name})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  lirvo_warnings(${name})
endfunction()

# lirvo_test(NAME [SERIAL] SOURCES ... [DEPS ...]): a GoogleTest executable registered case by case with CTest.
# SERIAL runs its cases with no other test beside them (for those that take gigabytes of disk).
function(lirvo_test name)
  if(NOT LIRVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} lirvo_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  lirvo_warnings(${name})
  set(serial "")
  if(ARG_SERIAL)
    set(serial PROPERTIES RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" ${serial})
endfunction()

# lirvo_benchmark(NAME SOURCES ... [DEPS ...]): a Google Benchmark executable run by the 'bench' target.
function(lirvo_benchmark name)
  if(NOT LIRVO_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  lirvo_warnings(${name})
  add_custom_target(${name}_run COMMAND ${name} DEPENDS ${name} USES_TERMINAL)
  add_dependencies(bench ${name}_run)
endfunction()
