# Helpers shared by every folder: tests, fuzz targets and benchmarks are
# declared the same way everywhere.

# The sanitizer and fuzz builds keep line tables only: that is all their
# reports use, and full debug information made them the slowest part of CI.
if(RUVI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RUVI_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=thread)
endif()
if(RUVI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RUVI_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Every sanitizer report ends the run: a recovered one left the target
  # running on and its exit status 0.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()
if(RUVI_TSAN)
  add_custom_target(tsan-tests)
endif()

# Test programs are compiled unoptimised with line tables: the code under
# test lives in the libraries and keeps the build's flags, and the test
# sources at -O2 with full debug information took most of the build's time.
function(ruvi_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0 -g1)
endfunction()

# ruvi_add_test_pch()
# The test framework's headers, precompiled once for every test program, and
# once more with Qt's for the widget tests (those whose libraries pass Qt
# Widgets on): parsing them was half of each test source's compile time.  A
# program whose flags differ simply parses them as before.
function(ruvi_add_test_pch)
  set(source ${CMAKE_BINARY_DIR}/ruvi_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  add_executable(ruvi_test_pch ${source})
  target_link_libraries(ruvi_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(ruvi_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  set(holders ruvi_test_pch)
  find_package(Qt6 QUIET COMPONENTS Widgets)
  if(Qt6Widgets_FOUND)
    add_executable(ruvi_widget_test_pch ${source})
    target_link_libraries(ruvi_widget_test_pch PRIVATE GTest::gtest GTest::gmock Qt6::Widgets)
    target_precompile_headers(ruvi_widget_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <QtWidgets>)
    list(APPEND holders ruvi_widget_test_pch)
  endif()
  foreach(holder IN LISTS holders)
    set_property(TARGET ${holder} PROPERTY RUVI_NO_VERSION_NOTE ON)
    ruvi_test_compile_options(${holder})
  endforeach()
endfunction()

# ruvi_separate_units(<target>...)
# Libraries whose sources keep file-local names that their neighbours keep
# too (the class name of each file's log lines, system headers that clash):
# they compile file by file in the unity build as well.
function(ruvi_separate_units)
  set_target_properties(${ARGN} PROPERTIES UNITY_BUILD OFF)
endfunction()

# ruvi_add_test(<name> SOURCES ... [LIBS ...] [TSAN] [LABELS ...] [ENVIRONMENT ...])
# A gtest program; each of its tests becomes a CTest test.  TSAN marks the
# multi-threaded tests that the ThreadSanitizer run builds and runs.
# ENVIRONMENT: VAR=value pairs the tests run with (widget tests:
# QT_QPA_PLATFORM=offscreen, so they need no display anywhere).
function(ruvi_add_test name)
  cmake_parse_arguments(T "TSAN" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  if(RUVI_TSAN AND NOT T_TSAN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  set_property(TARGET ${name} PROPERTY RUVI_NO_VERSION_NOTE ON)
  ruvi_test_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Its precompiled headers are chosen by ruvi_finish, once every library is known.
  set_property(GLOBAL APPEND PROPERTY RUVI_TEST_TARGETS ${name})
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
    if(RUVI_TSAN)
      add_dependencies(tsan-tests ${name})
    endif()
  endif()
  set(props TIMEOUT 120)
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# ruvi_add_fuzz(<name> SOURCES ... [LIBS ...] CORPUS <dir>)
# A libFuzzer target with its seed corpus; the CI runs each one for a bounded time.
function(ruvi_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT RUVI_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  set_property(TARGET ${name} PROPERTY RUVI_NO_VERSION_NOTE ON)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY RUVI_FUZZ_LIST "${name} ${F_CORPUS}")
endfunction()

# ruvi_add_bench(<name> SOURCES ... [LIBS ...])
# A Google Benchmark program; never run by CTest.
function(ruvi_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND OR RUVI_SANITIZE OR RUVI_TSAN OR RUVI_FUZZ)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  set_property(TARGET ${name} PROPERTY RUVI_NO_VERSION_NOTE ON)
  # Optimised like the code they time, without debug information: the plain
  # build only keeps them compiling, and it was a third of their compile time.
  target_compile_options(${name} PRIVATE -g0)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# ruvi_add_exports(<name> SOURCES ... MAP <version script> [LIBS ...])
# A shared library <name>.so that a program loads by name from its own folder.
# Only the functions the version script lists are visible, not even the C++
# library's template code.
function(ruvi_add_exports name)
  cmake_parse_arguments(E "" "MAP" "SOURCES;LIBS" ${ARGN})
  cmake_path(ABSOLUTE_PATH E_MAP BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name} SHARED ${E_SOURCES})
  target_link_libraries(${name} PRIVATE ${E_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${E_MAP})
  target_link_options(${name} PRIVATE -Wl,--version-script=${E_MAP})
endfunction()

# The version of project(VERSION) as the two 32-bit words of a version
# resource: major and minor, patch and tweak.
foreach(part MAJOR MINOR PATCH TWEAK)
  set(part_${part} "${PROJECT_VERSION_${part}}")
  if(part_${part} STREQUAL "")
    set(part_${part} 0)
  endif()
endforeach()
math(EXPR RUVI_VERSION_MS "(${part_MAJOR} << 16) | ${part_MINOR}")
math(EXPR RUVI_VERSION_LS "(${part_PATCH} << 16) | ${part_TWEAK}")

# ruvi_add_version_note(<target>)
# The target's version resource as an ELF note (owner "RUVI"), from
# project(VERSION): FileVersion 1.0.0 reads "1.00.0000", FileType 1 for a
# program and 2 for a shared library, translation 0409/1252. The optional
# target property RUVI_FILE_DESCRIPTION gives its "FileDescription".
function(ruvi_add_version_note target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(RUVI_NOTE_FILE_TYPE 1)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(RUVI_NOTE_FILE_TYPE 2)
  else()
    return()
  endif()
  set(RUVI_NOTE_TARGET ${target})
  get_target_property(RUVI_NOTE_DESCRIPTION ${target} RUVI_FILE_DESCRIPTION)
  if(NOT RUVI_NOTE_DESCRIPTION)
    set(RUVI_NOTE_DESCRIPTION ${target})
  endif()
  set(dir ${CMAKE_BINARY_DIR}/version-notes)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionNote.cpp.in ${dir}/${target}.cpp.in @ONLY)
  file(GENERATE OUTPUT ${dir}/${target}.cpp INPUT ${dir}/${target}.cpp.in)
  target_sources(${target} PRIVATE ${dir}/${target}.cpp)
endfunction()

# Every program and shared library of the tree (tests, fuzz targets and
# benchmarks aside) gets its version note.
function(ruvi_add_version_notes dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(skip ${target} RUVI_NO_VERSION_NOTE)
    if(NOT skip)
      ruvi_add_version_note(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    ruvi_add_version_notes(${subdir})
  endforeach()
endfunction()

# ruvi_qt_settings_of(<out> <library>...)
# Which Qt compile settings the libraries pass on, themselves or through the
# libraries they link publicly: "Widgets", "Core" (Qt without Widgets) or
# nothing.
function(ruvi_qt_settings_of out)
  set(pending ${ARGN})
  set(seen)
  set(found)
  while(pending)
    list(POP_FRONT pending lib)
    # What is not a target (a file, a LINK_ONLY expression) passes nothing on.
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    if(lib STREQUAL "Qt6::Widgets")
      set(${out} Widgets PARENT_SCOPE)
      return()
    endif()
    if(lib STREQUAL "Qt6::Core")
      set(found Core)
    endif()
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Each test program reuses the precompiled headers that match its libraries.
# Qt Core alone compiles with -fPIC where the plain holder has -fPIE, so
# such a program parses the headers itself rather than meet a header it
# may not use.
function(ruvi_choose_test_pch)
  get_property(tests GLOBAL PROPERTY RUVI_TEST_TARGETS)
  foreach(test IN LISTS tests)
    get_target_property(libs ${test} LINK_LIBRARIES)
    ruvi_qt_settings_of(qt ${libs})
    if(qt STREQUAL "Widgets" AND TARGET ruvi_widget_test_pch)
      target_precompile_headers(${test} REUSE_FROM ruvi_widget_test_pch)
    elseif(NOT qt STREQUAL "Core")
      target_precompile_headers(${test} REUSE_FROM ruvi_test_pch)
    endif()
  endforeach()
endfunction()

function(ruvi_finish)
  ruvi_choose_test_pch()
  ruvi_add_version_notes(${PROJECT_SOURCE_DIR})
  if(RUVI_FUZZ)
    get_property(list GLOBAL PROPERTY RUVI_FUZZ_LIST)
    string(REPLACE ";" "\n" text "${list}")
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${text}\n")
  endif()
endfunction()
