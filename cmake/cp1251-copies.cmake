# cp1251 copies of the system's sources, for a compiler without
# -fexec-charset=CP1251 (clang knows only UTF-8 there). The copies hold the
# texts as the bytes the other builds produce: clang passes the bytes of a
# narrow string literal through as they stand. Every source file is a
# configure dependency, so an edit refreshes its copy; a copy is rewritten
# only when its bytes change, so the build redoes only what changed.
#
#   w38_cp1251_copies(<destination> <folder>...)
function(w38_cp1251_copies destination)
  find_program(W38_ICONV iconv REQUIRED)
  set(wanted)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
      ${PROJECT_SOURCE_DIR}/${folder}/*)
    list(APPEND wanted ${files})
  endforeach()
  set(scratch ${CMAKE_BINARY_DIR}/CMakeFiles/cp1251-scratch)
  foreach(f IN LISTS wanted)
    # Characters cp1251 lacks can only stand in comments (the other builds
    # reject them in literals); -c drops them there.
    execute_process(
      COMMAND ${W38_ICONV} -c -f UTF-8 -t CP1251 ${PROJECT_SOURCE_DIR}/${f}
      OUTPUT_FILE ${scratch} RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0 AND NOT rc EQUAL 1)
      message(FATAL_ERROR "cp1251 copy of ${f} failed (iconv: ${rc})")
    endif()
    get_filename_component(folder ${destination}/${f} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(COPY_FILE ${scratch} ${destination}/${f} ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${f})
  endforeach()
  file(REMOVE ${scratch})
  # Copies of files that are gone would still be globbed and compiled.
  file(GLOB_RECURSE present RELATIVE ${destination} ${destination}/*)
  foreach(f IN LISTS present)
    if(NOT f IN_LIST wanted)
      file(REMOVE ${destination}/${f})
    endif()
  endforeach()
endfunction()
