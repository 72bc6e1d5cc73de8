# Strong stubs of the host services the stand-in does not implement, for its
# Windows executables (an executable cannot export a weak symbol, so the
# stub of a service must be there exactly when no file defines it). The
# services defined are read from the stand-in's own object files.
#   cmake -DNM=<nm> -DSERVICES=<hostapi/services.def> -DOBJECTS=<a|b|...>
#         -DOUTPUT=<file.cpp> -P win32-stubs.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" objects "${OBJECTS}")
set(defined)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${NM} -g --defined-only ${object}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "win32-stubs: ${NM} ${object} failed: ${err}")
  endif()
  # Functions of the C calling convention carry one leading underscore.
  string(REGEX MATCHALL "[0-9a-fA-F]+ T _zel[A-Za-z0-9_]+" found "${symbols}")
  foreach(entry IN LISTS found)
    string(REGEX REPLACE ".* T _" "" name "${entry}")
    list(APPEND defined ${name})
  endforeach()
endforeach()

file(STRINGS ${SERVICES} lines REGEX "^ZEL_SERVICE\\(")
set(text "// Made by cmake/win32-stubs.cmake from hostapi/services.def: the services
// no file of the stand-in defines (testhost/service_stub.h).
#include \"testhost/host_internal.h\"
#include \"testhost/service_stub.h\"

#define ZEL_SERVICE(num, name, ret, params) ret ZELCALL name params W38_SERVICE_STUB_BODY(num, ret)

extern \"C\" {
")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^ZEL_SERVICE\\([0-9]+, *([A-Za-z0-9_]+),.*" "\\1" name "${line}")
  if(NOT name IN_LIST defined)
    string(APPEND text "${line}\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
string(APPEND text "}\n")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
