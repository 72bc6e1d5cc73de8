#pragma once
// SIGINT and SIGTERM end a run cleanly: the handler only notes the signal,
// the run stops after the step under way, and the runner returns as usual,
// so that the stand-in's temporary folder is removed when the process ends.
// A step is bounded (an ArgMax step does at most tactcount_setup units of
// work, the scan and the refinement of maxima also stop after about 2 s), so
// a check between steps is soon enough. The handler is reset by its first
// signal: a second one ends the process at once, as the default action
// does, for a user who will not wait (the temporary folder then stays).

namespace w38run {

// Installs the handlers (the w38-run executable; tests that call the
// runner in their own process leave the signals alone).
void catchInterruptions();

// The signal that asked the run to end; 0 for none.
int interruption();

}  // namespace w38run
