# The runner's tests on Windows (the win32 build, under Wine): the tests
# that run the runner in the test's own process and need nothing of POSIX,
# the Windows forms of its system calls, and every example through
# w38-run.exe against the native runner.
#
# Left out, each for its reason:
#   command_test, outputs_test, deliverable_file_test, reading_test,
#   interrupt_test: symbolic links, named pipes, /dev and /proc paths,
#     permissions and signals to child processes, which the Windows forms
#     of these cases do not have (the Windows forms of what they guard are
#     in win32_runner_test.cpp);
#   lib_dir_test: the kinds of entry a --lib-dir folder may hold under a
#     deliverable's name (symbolic links, named pipes, devices) and folders
#     an unprivileged user may not search (seteuid, modes), which the
#     Windows forms of these cases do not have;
#   examples_test: its cases draw the tables with tools/plot.py, a Python
#     program of this machine; every example is compared with the native
#     runner's outputs by w38_examples_under_wine instead;
#   alloc_sweep_test, out_of_memory_test, placing_test, memory_faults_test,
#   c_allocator_test, c_alloc_sweep_test: they fail the libraries' own
#     allocations or the C allocator through the POSIX platform layer's
#     hooks and a preloaded allocator, which do not exist on Windows.
#   folder_removal_test: it fails the C library's own openat, getdents64,
#     unlinkat and rmdir, which the stand-in's POSIX removal calls.
set(w38_win32_tools_tests runner_test.cpp chains_test.cpp outcome_test.cpp language_test.cpp
  scheme_test.cpp run_end_test.cpp kept_outputs_test.cpp result_files_test.cpp
  file_system_test.cpp options_test.cpp win32_runner_test.cpp)
w38_add_host_executable(NAME w38_tools_test SOURCES ${w38_win32_tools_tests}
  LIBS w38_runner w38_testhost_gtest GTest::gtest GTest::gmock GTest::gtest_main)
w38_test_pch(w38_tools_test)
add_dependencies(w38_tools_test argmax4-model w38-run-deliverables)
target_compile_definitions(w38_tools_test PRIVATE
  ARGMAX4_PATH="$<TARGET_FILE:argmax4-model>"
  DELIVERABLES_DIR="$<TARGET_FILE_DIR:w38-run>"
  EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
  SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  W38_PROJECT_VERSION="${PROJECT_VERSION}" W38_TESTED_KIND="${W38_KIND}")
# Cases of the lists above that have no Windows form:
#   file names with control characters or bytes that are no UTF-8, which
#     Windows does not allow in a name (the escaping of such texts is
#     checked in the Linux builds and by MessageTextTest here);
#   /dev/zero as a scheme file, a device Windows does not have.
w38_discover_tests(w38_tools_test EXCLUDE
  RunnerTest.AJsonTextThatIsNoPlainUtf8IsEscapedAndReplaced
  SchemeTest.NoMessageHoldsAControlCharacter
  SchemeTest.TheSchemeFileIsAReadableFileOfBoundedSize)

# Every example through w38-run.exe under Wine against the native runner
# of the native-release build (scripts/test builds it first); skipped
# without it.
set(W38_NATIVE_RUNNER ${PROJECT_SOURCE_DIR}/build/native-release/tools/w38-run CACHE FILEPATH
  "the native runner the examples under Wine are compared with")
add_test(NAME w38_examples_under_wine
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/examples_under_wine.sh ${CMAKE_BINARY_DIR}/wine-run.sh
    $<TARGET_FILE:w38-run> ${W38_NATIVE_RUNNER} ${PROJECT_SOURCE_DIR}/examples
    ${CMAKE_CURRENT_BINARY_DIR}/examples-under-wine)
set_tests_properties(w38_examples_under_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)

# Ctrl-C during a run of w38-run.exe, once and twice (Wine makes the
# console's event from the SIGINT the script sends). Alone: it looks for
# the stand-in's folder in the prefix's temporary folder, which every test
# program of the prefix shares.
add_test(NAME w38_interrupt_under_wine
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/interrupt_under_wine.sh ${CMAKE_BINARY_DIR}/wine-run.sh
    $<TARGET_FILE:w38-run> ${CMAKE_CURRENT_BINARY_DIR}/interrupt-under-wine)
set_tests_properties(w38_interrupt_under_wine PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)

# Outputs onto the files w38-run.exe's stdout and stderr go to.
add_test(NAME w38_streams_under_wine
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/streams_under_wine.sh ${CMAKE_BINARY_DIR}/wine-run.sh
    $<TARGET_FILE:w38-run> ${PROJECT_SOURCE_DIR}/examples/simplecalc4.json
    ${CMAKE_CURRENT_BINARY_DIR}/streams-under-wine)
set_tests_properties(w38_streams_under_wine PROPERTIES TIMEOUT 120)

# --lib-dir entries under a deliverable's name that are no DLL.
add_test(NAME w38_lib_dir_under_wine
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/lib_dir_under_wine.sh ${CMAKE_BINARY_DIR}/wine-run.sh
    $<TARGET_FILE:w38-run> ${PROJECT_SOURCE_DIR}/examples/argmax4-incentive.json
    ${CMAKE_CURRENT_BINARY_DIR}/lib-dir-under-wine)
set_tests_properties(w38_lib_dir_under_wine PROPERTIES TIMEOUT 120)

# The room a large-address-aware 32-bit process has: a table of about
# 1.3 GB.
add_test(NAME w38_large_table_under_wine
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/large_table_under_wine.sh ${CMAKE_BINARY_DIR}/wine-run.sh
    $<TARGET_FILE:w38-run> ${CMAKE_CURRENT_BINARY_DIR}/large-table-under-wine)
set_tests_properties(w38_large_table_under_wine PROPERTIES TIMEOUT 300)
