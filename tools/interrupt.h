#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run cleanly: the handler only
// notes the signal, the run stops after the step under way, and the runner
// returns as usual, so that the stand-in's temporary folder is removed when
// the process ends. A step is bounded (an ArgMax step does at most
// tactcount_setup units of work, the scan and the refinement of maxima also
// stop after about 2 s), so a check between steps is soon enough. A second
// of these signals ends the process at once by that signal, for a user who
// will not wait: it removes the temporary files of the outputs being
// written in the user's folders first (the stand-in's temporary folder
// stays). A signal ignored when the runner starts (nohup, a background job)
// stays ignored. Every other thread of the process (the stand-in's ticker,
// testhost/tick_record.cpp) blocks these signals, so that the handler runs
// on the runner's thread only, never beside the run or another handler.
//
// While the inputs are read, a signal breaks a wait for one (a named pipe
// without a writer, a terminal): the call fails with EINTR and the reader
// gives up (tools/input_file.h). Once they are read, interrupted calls go
// on, so that a run whose steps are over prints and writes its results
// whole although a signal came during a write.
//
// SIGPIPE and SIGXFSZ are ignored: a closed stdout or a file-size limit is
// a write error the runner reports, not the end of the process.
//
// On Windows (tools/win32/interrupt.cpp) the console's events take the
// signals' places, with their exit codes: Ctrl-C as SIGINT (130),
// Ctrl-Break as SIGQUIT (131), the console closed as SIGHUP (129), the
// user logging off or the system shutting down as SIGTERM (143). The
// system calls the handler on a thread of its own: "held" is a lock there,
// which the handler takes before it reads the table. A wait for an input
// is broken by cancelling the main thread's read. After a closed console
// the system ends the process a few seconds later whatever it does: the
// handler waits for the run to end until shortly before, then removes the
// temporary files.

namespace w38run {

// Installs the handlers (the w38-run executable; tests that call the
// runner in their own process leave the signals alone).
void catchInterruptions();

// Interrupted calls go on from now (nothing when the handlers are not
// installed, or a signal has already come).
void restartInterruptedCalls();

// The signal that asked the run to end (its number on POSIX: 1 SIGHUP,
// 2 SIGINT, 3 SIGQUIT, 15 SIGTERM, the same for their Windows events);
// 0 for none.
int interruption();

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT" ("a signal" for another); on
// Windows "Ctrl-C", "Ctrl-Break", "the console's closing", "the end of the
// session".
const char* signalName(int signal);

// The four signals held for the life of the object, so that a file and the
// table of names a second signal removes change in one moment: the
// handler, which only reads the table, finds every such file there and no
// name of another.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  // What the system needs to restore when the object goes: the signal
  // mask before (POSIX), nothing but the lock (Windows).
  alignas(16) unsigned char before_[128];
};

// Puts the path of a file about to be made in the table, with the signals
// held; its slot for forgetRemovable, or -1 for a path no file has
// (longer than PATH_MAX; on Windows also one that is no UTF-8). The table
// grows here, never in the handler (std::bad_alloc when it cannot).
int keepRemovable(const char* path);

// Takes the slot's name out of the table, with the signals held, once the
// file is removed or renamed (or was not made); -1 is no slot.
void forgetRemovable(int slot);

}  // namespace w38run
