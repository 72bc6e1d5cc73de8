#pragma once
// The host's simulation loop, as tests and the runner drive a scheme:
//
//   Simulation sim;                       // options: policy, step limit, clock
//   Library* lib = sim.load(path);        // unloaded again by end()
//   Block* a = sim.add(lib, *builtinBlockType("argmax4-model"), "agent");
//   sim.connect(a, "FirstMaxY", b, "y", "InputsUpdated");
//   sim.build();                          // mode 0 + 4 each, then 17 and 25 on every block
//   sim.loadSavedText(a, text);           // optional: mode 51 (system ints 2/14 as configured)
//   sim.start();                          // mode 10 on every block
//   sim.run(progress);                    // steps until the scheme rests, the limit or zelStopCalc
//   sim.reset();                          // optional: mode 12 on every block
//   sim.end();                            // mode 1 on every block, libraries unloaded
//
// A step copies the values along the connections (source to destination, in
// the order the connections were made), then calls mode 2 on every due
// block in the order the blocks were added. The host clears a due block's
// Start just before the call; the block sets it again when it wants the
// next step. A Start set during another block's call (a received parameter)
// makes that block due at the next step. Who is due:
//   StartSignal  the blocks whose Start is 1;
//   Changes      those, and every block an input of which a copy of this
//                step changed (its signal, when the connection has one, set);
//   EveryBlock   every block.
// With Changes and EveryBlock a step in which no copy changed a value and no
// block's Start is set would change nothing: the scheme rests and the run
// ends before it. With StartSignal the run ends when no block is due. A
// zelStopCalc ends the run once the step it came in is complete.
//
// All of it goes through the Host API: the driver keeps no state the host
// does not show, so a test may inspect or change any variable between steps.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testhost/testhost.h"

namespace testhost {

enum class StepPolicy {
  StartSignal,  // blocks whose Start is 1
  Changes,      // as a block-diagram host: Start set, or an input changed by a copy
  EveryBlock,   // clock-driven: every block at every step
};

struct SimulationOptions {
  StepPolicy policy = StepPolicy::StartSignal;
  // run() ends after this many steps at the latest.
  int64_t maxSteps = 1000000;
  // When non-zero the fake clock moves on this many ms before every step.
  uint32_t clockPerStep = 0;
  // System ints 2 and 14 while loadSavedText runs; the previous values come
  // back afterwards.
  int32_t loadSystemInt2 = 0;
  int32_t loadSystemInt14 = 0;
  // At build, every block with a FuncInputsChanged variable gets it set, so
  // that a readiness matrix nobody fills counts as "all function inputs
  // ready" (an all-zero ArgMax area never passes its readiness gate).
  bool markFunctionInputsChanged = true;
};

enum class RunEnd {
  NothingDue,  // no block was due: the scheme rests
  StepLimit,   // maxSteps steps were made
  Stopped,     // a block called zelStopCalc
};

struct StepReport {
  int64_t step = 0;          // 1-based count of steps made by this simulation
  size_t calledBlocks = 0;   // blocks called in this step
  size_t changedCopies = 0;  // connections whose copy changed a value in this step
};

// A connection with an element end that no copy found: each copy of it
// so far was skipped, as the matrix at one of its ends did not hold the
// element then (a matrix that fills later is copied from once it holds it).
struct MissingElement {
  int32_t connection = 0;  // the id connect() returned
  bool atSource = false;   // the end that lacks it now (else the one that lacked it last)
  int32_t element = 0;     // the element named at that end
  size_t held = 0;         // the elements that end's matrix holds now
};

class Simulation {
 public:
  explicit Simulation(const SimulationOptions& options = SimulationOptions());
  ~Simulation();  // end()
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  SimulationOptions& options() { return options_; }

  // ---- the scheme ----------------------------------------------------------
  // A library loaded for this simulation; null (and lastLoadError) on failure.
  Library* load(const std::string& path);
  // A block of a loaded library or of an entry point in the test
  // executable, or a block created elsewhere (createTestBlock) that the
  // simulation takes over. A non-empty name is set in the scheme. Blocks are
  // added before build(); after it they are a host fault (null).
  Block* add(Library* library, const BlockTypeInfo& type, const std::string& name = "");
  Block* add(ZelBlockEntryPoint entry, const BlockTypeInfo& type, const std::string& name = "");
  Block* add(Block* created, const std::string& name = "");
  // A connection from an output end to an input end ("name" or "name[i]"
  // for one element of a matrix), made in the host's scheme (so that the
  // libraries' connection queries see it) and copied at every step. The two
  // ends must hold the same kind of value: doubles, integers (S C L H I, of
  // any width) or matrices of the same element letter; an element end pairs
  // with a scalar of its element's kind. When changedSignal names a variable
  // of the destination, it is set to 1 whenever a copy changed the
  // destination. Returns the connection id, or 0 and a host fault.
  int32_t connect(Block* from, const std::string& outEnd, Block* to, const std::string& inEnd,
                  const std::string& changedSignal = "");

  // ---- the calculation -----------------------------------------------------
  // Mode 0 and 4 on every block (in the order added), then mode 17 and then
  // mode 25 on every block. False when a block refused its variable check
  // (mode 4 gave non-zero) or the host refused a block its library could not
  // make (Host::blockRefused); every block is built all the same.
  bool build();
  // After build(): what each block's variable check answered, in the order
  // the blocks were added (0 accepted; -1 for a block the host refused).
  const std::vector<int32_t>& checkResults() const { return checks_; }
  // Mode 51 with the text, with the system ints of the options. The links
  // are refreshed (mode 17 on every block) before the next start or step.
  int32_t loadSavedText(Block* block, const std::string& text);
  // Mode 10 on every block; zelCalcProcessNeverStarted answers 1 during the
  // first start (and the first after a reset), 0 afterwards. Clears a stop
  // request.
  void start();
  // Copies the values along the connections once; the number of copies
  // that changed a value.
  size_t propagate();
  // The ids of the connections whose copy changed a value at the last
  // propagation (in a step: that step's copies), in the order made.
  const std::vector<int32_t>& changedConnections() const { return changedIds_; }
  // One step: clock, propagation, mode 2 on the due blocks. False when no
  // block was due (the step is then not counted), or when a stop was
  // requested before or during the step.
  bool step();
  // Steps until nothing is due, maxSteps steps or zelStopCalc; progress is
  // called after every step that called a block.
  RunEnd run(const std::function<void(const StepReport&)>& progress = nullptr);
  // True when a further step would have something to do: a block's Start
  // is set, or a copy would change a value. Copies nothing.
  bool workLeft();
  // The connections with an element end that no copy so far found; a
  // connection that was never copied (no step) is not among them.
  std::vector<MissingElement> missingElements() const;
  // Mode 12 on every block.
  void reset();
  // Mode 1 on every block (when it had mode 0), the blocks and then the
  // libraries of load() released. Called by the destructor; once only.
  void end();

  const std::vector<Block*>& blocks() const { return blocks_; }
  int64_t steps() const { return steps_; }

 private:
  struct Connection {
    Block* from = nullptr;
    int fromVar = -1;
    int fromElem = -1;  // -1: the whole variable
    Block* to = nullptr;
    int toVar = -1;
    int toElem = -1;
    std::string signal;
    int signalVar = -1;    // its index at the destination
    ptrdiff_t toPos = -1;  // the destination's place in blocks_; -1 when not added
    int32_t id = 0;
    bool copied = false;        // a copy found both ends
    bool missed = false;        // a copy found an element end missing
    bool missedAtSource = false;  // the end the last such copy lacked
  };
  Block* adopt(Block* block, const std::string& name);
  void refreshLinksIfStale();
  // Copies one connection; true when the destination changed. With apply
  // false only tells whether it would change.
  bool copy(Connection& c, bool apply = true);
  // The places of the destinations in blocks_, after a block or a
  // connection was added.
  void placeConnections();
  bool startSet(size_t pos);

  SimulationOptions options_;
  std::vector<Library*> libraries_;
  std::vector<Block*> blocks_;
  std::vector<int> startVars_;  // per block: the index of Start, -1 for none
  std::vector<Connection> connections_;
  bool built_ = false;
  bool ended_ = false;
  bool linksStale_ = false;
  bool placesStale_ = true;
  bool neverStarted_ = true;
  int64_t steps_ = 0;
  size_t lastCalled_ = 0;
  size_t lastChanged_ = 0;
  std::vector<char> changed_;  // per block: an input was changed by a copy of this step
  std::vector<int32_t> changedIds_;  // the connections a copy of this step changed
  std::vector<int32_t> checks_;  // per block: mode 4's answer at build()
};

// ---- saved setup texts ------------------------------------------------------
// One setup parameter as a block writes it in its saved text: an Int is
// written with zelWriteWordValueText (bool settings too), a Double with
// zelWriteWordDoubleText, a Text with zelWriteWordStringText.
struct SetupValue {
  enum Kind { Int, Double, Text };
  Kind kind = Int;
  std::string name;
  int32_t intValue = 0;
  double doubleValue = 0.0;
  std::string text;  // bytes as the block writes them (cp1251)
};

// The setup parameters the block writes in its saved text, in order, with
// their current values: a mode-53 call whose word writes are read back from
// the event log. Empty for a block that writes no setup-parameter frame.
std::vector<SetupValue> setupParameters(Block* block);

// The setup-parameter frame ("zelbmodsetupparameters", "begin", then "var"
// name value per entry, "end") in the stand-in's word format, written by the
// host's own word writers as if the block were saving (the writes appear in
// the event log). Loaded with mode 51, it sets those parameters the way a
// saved scheme does.
std::string composeSetupText(Block* block, const std::vector<SetupValue>& values);

}  // namespace testhost
