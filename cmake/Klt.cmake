# Shared build helpers.

# klt_gtest(<name> [SERIAL] SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>]
#           [LABELS <labels...>])
# One GoogleTest program, registered with CTest as KLT_TEST_SHARDS shards:
# each shard is one process that runs every n-th case of the program. A
# process per case spent more on starting Qt, the sanitizer runtimes and the
# forms than most cases take. Each shard carries the program's name as a
# label, so a run can pick whole programs (scripts/test.sh --sanitize does).
# Tests run at clock scale 0 and on Qt's offscreen platform unless they say
# otherwise. At scale 0 the clock runs at wall speed between its jumps, so
# programs whose cases hold a chip's busy time against the clock run SERIAL:
# alone, not slowed by the others.
set(KLT_TEST_SHARDS 4 CACHE STRING "Processes each test program is split into")
function(klt_gtest name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # One translation unit per program: the test sources share their heavy
  # headers (Qt, GoogleTest), which is most of what a test costs to build.
  # A fixture in an anonymous namespace is fine in a test file that the
  # unity source includes.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin
                                           INSTALL_RPATH "${KLT_BIN_DIR};$ORIGIN")
  set(env "KLT_CLOCK_SCALE=0;QT_QPA_PLATFORM=offscreen;KLT_BIN_DIR=${KLT_BIN_DIR};KLT_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
  set(labels ${name} ${T_LABELS})
  math(EXPR last "${KLT_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.${shard} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    set_tests_properties(${name}.${shard} PROPERTIES
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${KLT_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
      LABELS "${labels}"
      TIMEOUT 900
      RUN_SERIAL ${T_SERIAL})
  endforeach()
endfunction()

# klt_fuzz(<name> SOURCES <files...> LIBS <targets...> [CORPUS <dir>])
# A libFuzzer target. With clang it links libFuzzer; with g++ it links a
# small driver that replays the corpus and a fixed run of generated inputs,
# so every target also runs as a test. The corpora keep each input that
# reached new code under libFuzzer: a few hundred generated inputs past them
# reach no more.
function(klt_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin
                                           INSTALL_RPATH "${KLT_BIN_DIR};$ORIGIN")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/corpus/${name}.txt "${F_CORPUS}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND KLT_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_link_libraries(${name} PRIVATE klt_fuzz_driver)
    if(KLT_BUILD_TESTS)
      set(corpus "")
      if(F_CORPUS)
        set(corpus ${F_CORPUS})
      endif()
      add_test(NAME fuzz.${name} COMMAND ${name} ${corpus})
      set_tests_properties(fuzz.${name} PROPERTIES
        ENVIRONMENT "KLT_CLOCK_SCALE=0;QT_QPA_PLATFORM=offscreen;KLT_FUZZ_RUNS=500"
        TIMEOUT 300 LABELS fuzz)
    endif()
  endif()
endfunction()

find_package(Threads REQUIRED)
if(KLT_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# klt_bench(<name> SOURCES <files...> LIBS <targets...>)
# A benchmark program in bench/bin beside the program's shared libraries.
function(klt_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin
                                           INSTALL_RPATH "${KLT_BIN_DIR}")
endfunction()
