# Small helpers shared by every module's CMakeLists.txt.

# kes_library(NAME SOURCES a.cpp b.cpp DEPS other_lib Qt6::Core)
# A static library whose include root is src/ (includes read "engine/base/status.h").
function(kes_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# kes_test(NAME SOURCES x_test.cpp DEPS lib [LABELS l] [TIMEOUT seconds])
# A GoogleTest executable registered with CTest; test names are Suite.Case. TIMEOUT bounds each
# test case (CTest's default otherwise).
function(kes_test name)
  if(NOT KES_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KES_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KES_CORPUS_DIR="${PROJECT_SOURCE_DIR}/tests/corpus"
    KES_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(A_TIMEOUT)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()
