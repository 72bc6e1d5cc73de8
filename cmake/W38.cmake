# Shared build settings for the system's code.

# Texts of the system are the host's ANSI code page.
if(W38_FUZZ)
  # clang: the sources are compiled from their cp1251 copies (top
  # CMakeLists.txt), and the copies' headers come before the originals.
  set(W38_CHARSET_FLAGS -iquote ${W38_CP1251_ROOT} -Wno-invalid-source-encoding)
else()
  set(W38_CHARSET_FLAGS -fexec-charset=CP1251)
endif()

add_library(w38_options INTERFACE)
target_compile_options(w38_options INTERFACE
  ${W38_CHARSET_FLAGS}
  -Wall -Wextra -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-fvisibility=hidden -fvisibility-inlines-hidden>)
if(W38_KIND STREQUAL "i386" OR W38_KIND STREQUAL "win32")
  # Identical doubles in every build.
  target_compile_options(w38_options INTERFACE -msse2 -mfpmath=sse)
endif()
if(W38_SANITIZE)
  target_compile_options(w38_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(w38_options INTERFACE -fsanitize=address,undefined)
endif()
if(W38_FUZZ)
  # Coverage for libFuzzer in everything the fuzz targets reach, the
  # deliverables included.
  target_compile_options(w38_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Deliverable: a model library with one export, zelbmodBlockEntryPoint.
#   w38_add_deliverable(NAME <target> LIBS <static libs...>)
function(w38_add_deliverable)
  cmake_parse_arguments(D "" "NAME" "LIBS;SOURCES" ${ARGN})
  add_library(${D_NAME} SHARED ${D_SOURCES})
  target_link_libraries(${D_NAME} PRIVATE ${D_LIBS} w38_options)
  set_target_properties(${D_NAME} PROPERTIES PREFIX "" OUTPUT_NAME ${D_NAME})
  if(W38_KIND STREQUAL "win32")
    target_sources(${D_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/platform/export.def)
    target_link_options(${D_NAME} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
  else()
    target_link_options(${D_NAME} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/export.map -Wl,-Bsymbolic)
    # clang puts the sanitizer runtimes into executables only; a library
    # finds them in the executable that loads it.
    if(NOT W38_FUZZ)
      target_link_options(${D_NAME} PRIVATE -Wl,--no-undefined)
    endif()
    set_target_properties(${D_NAME} PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/export.map)
    # The library's own allocations go through the host's allocation hook.
    target_link_libraries(${D_NAME} PRIVATE w38_platform_new ${CMAKE_DL_LIBS})
  endif()
endfunction()

# Test executable registered with ctest.
#   w38_add_test(NAME <target> SOURCES ... LIBS ...)
function(w38_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} w38_options GTest::gtest GTest::gmock)
  w38_test_pch(${T_NAME})
  w38_discover_tests(${T_NAME})
endfunction()

# The GoogleTest cases of a test executable, one ctest test each.
#   w38_discover_tests(<target> [EXCLUDE <gtest filter patterns>...] [TIMEOUT <s>] [PROCESSORS <n>])
# Windows (the win32 build, under Wine): the cases are listed when ctest
# runs, through the emulator, and the program writes its output in binary
# mode; EXCLUDE names the cases that build leaves out (each with its reason
# where the list is given).
function(w38_discover_tests target)
  cmake_parse_arguments(D "" "TIMEOUT;PROCESSORS" "EXCLUDE" ${ARGN})
  if(NOT D_TIMEOUT)
    set(D_TIMEOUT 600)
  endif()
  set(properties TIMEOUT ${D_TIMEOUT})
  if(D_PROCESSORS)
    list(APPEND properties PROCESSORS ${D_PROCESSORS})
  endif()
  set(mode)
  set(filter)
  set(discovery 120)
  if(W38_KIND STREQUAL "win32")
    # The first listing of a build makes the Wine prefix (a minute on a
    # slow machine) while the others wait for it.
    set(discovery 300)
    target_link_libraries(${target} PRIVATE w38_binary_streams)
    set(mode DISCOVERY_MODE PRE_TEST)
    # A case that Wine itself crashed runs once more (cmake/wine-run.sh.in).
    list(APPEND properties ENVIRONMENT W38_WINE_RETRY=1)
    if(D_EXCLUDE)
      list(JOIN D_EXCLUDE ":" excluded)
      set(filter TEST_FILTER "-${excluded}")
    endif()
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${discovery} ${mode} ${filter} PROPERTIES ${properties})
endfunction()

# The test frameworks' headers are the bulk of every test file's compile:
# parse them once per test executable.
function(w38_test_pch target)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

if(W38_KIND STREQUAL "win32")
  # Linked into every test program of the Windows build (w38_discover_tests).
  add_library(w38_binary_streams OBJECT ${PROJECT_SOURCE_DIR}/testhost/gtest/win32/binary_streams.cpp)
endif()
