#pragma once
// What the runner asks of its own process, one file per operating system
// (tools/posix/process.cpp, tools/win32/process.cpp): where its executable
// lies, the command line as UTF-8, whether stderr is a terminal, the name a
// deliverable's file has, and what the system lets the stand-in's test
// clock reach.
#include <string>

namespace w38run {

// The folder of the running executable; "" when the system does not say.
std::string runnerFolder();

// The arguments as UTF-8 (on Windows from the wide command line, which is
// what the user typed; argv is in the ANSI code page there). The pointers
// stay valid for the life of the process.
char** utf8Arguments(int argc, char** argv);

// stderr is a terminal (a console), where a progress bar may be drawn.
bool stderrIsTerminal();

// A number no other running process has, for names of temporary files.
unsigned long processNumber();

// The end of a deliverable's file name: ".so", ".dll".
extern const char kLibrarySuffix[];

// Writes the line to stderr and ends the process with the code, running
// nothing more (no static destructor, no handler): for the start of the
// process, before anything was made.
[[noreturn]] void endAtStart(const char* line, int code);

// Why run.clock_step_ms cannot be honoured on this system; nullptr when it
// can (the libraries read the platform layer's clock, which the stand-in
// steps).
const char* clockStepUnavailable();

}  // namespace w38run
