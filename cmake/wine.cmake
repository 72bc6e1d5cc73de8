# The win32 build's test programs run under Wine: the wrapper
# (wine-run.sh.in) is the cross-compiling emulator, with a prefix of its own
# inside the build tree.
find_program(W38_WINE wine REQUIRED)
find_program(W38_WINESERVER wineserver REQUIRED)
find_program(W38_FLOCK flock REQUIRED)
set(W38_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
