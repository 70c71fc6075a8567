# quorvel_library(NAME SOURCES ... [WIN32_SOURCES ...] [POSIX_SOURCES ...]
#                 [DEPS ...] [WIN32_LIBS ...])
# One static library per subsystem folder. WIN32_SOURCES and WIN32_LIBS join
# only the Windows build, POSIX_SOURCES only the native one.
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;WIN32_SOURCES;POSIX_SOURCES;DEPS;WIN32_LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  set(deps ${ARG_DEPS})
  if(WIN32)
    list(APPEND sources ${ARG_WIN32_SOURCES})
    list(APPEND deps ${ARG_WIN32_LIBS})
  else()
    list(APPEND sources ${ARG_POSIX_SOURCES})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${deps} PRIVATE quorvel_warnings)
    # One compiler run per library instead of one per file: most of a file's
    # time goes to the standard headers it shares with its neighbours. Names in
    # a source's anonymous namespace must therefore differ across the library.
    if(QUORVEL_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${deps})
  endif()
endfunction()

# quorvel_test(NAME SOURCES ... [DEPS ...] [WINDOWS_ONLY] [NATIVE_ONLY] [NO_UNITY])
# A GoogleTest executable; its cases are listed at test time (under Wine for
# the Windows build). Portable tests build and run in both configurations.
function(quorvel_test name)
  cmake_parse_arguments(ARG "WINDOWS_ONLY;NATIVE_ONLY;NO_UNITY" "" "SOURCES;DEPS" ${ARGN})
  if((ARG_WINDOWS_ONLY AND NOT WIN32) OR (ARG_NATIVE_ONLY AND WIN32) OR QUORVEL_NO_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock_main quorvel_warnings)
  # A test program's sources compile as one: each would otherwise instantiate
  # the same GoogleTest templates again, about two thirds of a test build.
  # Names in a test file's anonymous namespace must therefore differ across
  # the files of one program (or the program says NO_UNITY).
  if(QUORVEL_UNITY AND NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  quorvel_windows_crt_stat(${name})
  quorvel_register_gtest(${name} 120)
endfunction()

# quorvel_test_support_objects(TARGET LIBRARY SOURCE [DEPS...])
# tests/support/SOURCE compiled once, as the object library LIBRARY, for every
# TARGET that takes it.
function(quorvel_test_support_objects target library source)
  if(NOT TARGET ${library})
    add_library(${library} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/${source})
    target_link_libraries(${library} PRIVATE ${ARGN} quorvel_warnings)
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
endfunction()

# quorvel_windows_crt_stat(TARGET)
# Windows' own C runtime refuses every "\\?\" name in _wstat64 (which the
# standard library's status queries call) before it asks the system; Wine's
# does not. Windows programs of the tests are linked with a wrap of that
# import that behaves as Windows' does (tests/support/crt_stat_win32.cpp), so
# their runs under Wine meet Windows' behaviour. Nothing natively.
function(quorvel_windows_crt_stat target)
  if(NOT WIN32)
    return()
  endif()
  quorvel_test_support_objects(${target} quorvel_windows_crt_stat crt_stat_win32.cpp)
  target_link_options(${target} PRIVATE -Wl,--wrap=__imp__wstat64)
endfunction()

# quorvel_windows_test_program(TARGET [TEST])
# Wine reports exit 0 for a program ended from outside (its server ended, a
# signal): a Windows test program records its own end
# (tests/support/run_end_record_win32.cpp), and cmake/wine_run.sh fails TEST's
# run without that record. TEST's TIMEOUT must be set before. Nothing natively.
function(quorvel_windows_test_program target)
  if(NOT WIN32)
    return()
  endif()
  quorvel_test_support_objects(${target} quorvel_run_end_record run_end_record_win32.cpp GTest::gtest)
  set(test ${target})
  if(ARGC GREATER 1)
    set(test ${ARGV1})
  endif()
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT QUORVEL_WINE_TEST_PROGRAM=1)
  # The wrapper's own bound, a little inside CTest's, so that a program still
  # running then is ended by the wrapper and its output comes back; CTest's
  # bound is the one for a hang (a loaded machine takes several times as long).
  get_test_property(${test} TIMEOUT timeout)
  if(timeout)
    math(EXPR wine_timeout "${timeout} - 30")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT QUORVEL_WINE_TIMEOUT=${wine_timeout})
  endif()
endfunction()

# Natively each case is its own CTest test. Under Wine every process start
# costs about a second of CPU, so the Windows build runs each program once
# (GoogleTest still reports every case in the output).
function(quorvel_register_gtest name case_timeout)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
    quorvel_windows_test_program(${name})
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES TIMEOUT ${case_timeout})
  endif()
endfunction()

# The host path of a source-tree file as a Windows program under Wine sees it
# (Wine maps the Unix root to drive Z:); unchanged for native programs.
function(quorvel_test_path out path)
  if(WIN32)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# quorvel_fuzz_target(NAME SOURCE file.cpp [DEPS ...])
# SOURCE defines LLVMFuzzerTestOneInput. Normal builds turn it into a test
# that replays every file of tests/fuzz/corpus/NAME/ (so a crash once found
# stays fixed); the clang "fuzz" preset (QUORVEL_FUZZ) builds the libFuzzer
# program NAME_fuzzer instead (target quorvel_fuzzers builds them all), with a
# test NAME_fuzzer_corpus that replays the corpus through it. See scripts/fuzz.
function(quorvel_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  if(QUORVEL_FUZZ)
    add_executable(${name}_fuzzer ${ARG_SOURCE})
    target_include_directories(${name}_fuzzer PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_DEPS} quorvel_warnings)
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    add_dependencies(quorvel_fuzzers ${name}_fuzzer)
    # The same corpus replayed by the libFuzzer program itself: given files,
    # not folders, it runs each input once and stops.
    add_test(NAME ${name}_fuzzer_corpus
      COMMAND sh -c "exec \"$0\" \"$1\"/*" $<TARGET_FILE:${name}_fuzzer>
        ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
    set_tests_properties(${name}_fuzzer_corpus PROPERTIES TIMEOUT 300)
    return()
  endif()
  if(QUORVEL_NO_TESTS)
    return()
  endif()
  # The replay test itself is compiled once for all targets; each target adds
  # only a one-line source naming its corpus folder.
  if(NOT TARGET quorvel_corpus_replay)
    add_library(quorvel_corpus_replay OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus_replay.cpp)
    target_link_libraries(quorvel_corpus_replay PRIVATE GTest::gtest quorvel_warnings)
  endif()
  quorvel_test_path(corpus "${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name}")
  set(corpus_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus_folder.cpp)
  file(CONFIGURE OUTPUT ${corpus_source}
    CONTENT "extern const char kFuzzCorpusFolder[];\nconst char kFuzzCorpusFolder[] = \"${corpus}\";\n")
  add_executable(${name}_replay_test ${ARG_SOURCE} ${corpus_source} $<TARGET_OBJECTS:quorvel_corpus_replay>)
  target_include_directories(${name}_replay_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_replay_test PRIVATE ${ARG_DEPS} GTest::gtest_main quorvel_warnings)
  quorvel_windows_crt_stat(${name}_replay_test)
  quorvel_register_gtest(${name}_replay_test 300)
endfunction()
