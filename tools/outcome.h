#pragma once
// What a run left in each block, as the runner judges it: whether the block
// finished with a result and, when not, why; whether the grid an ArgMax
// block searched is the range the user gave; and, at the step limit, how
// far a search under way got.
#include <cstdint>
#include <string>
#include <vector>

#include "testhost/simulation.h"
#include "tools/report.h"

namespace w38run {

enum class BlockResult {
  Finished,    // a search finished with a maximum, or a value was computed
  Failed,      // a search finished without a maximum, or no value (none, NaN)
  Running,     // a search was still under way when the run ended
  NotStarted,  // no search has finished (none started, or cleared by a stop)
};

BlockResult resultOf(const ReportBlock& b);
// "finished", "finished without a result", "still running", "not finished".
std::string resultText(BlockResult r);

// For a block that finished without a result, a line naming it and why
// ("agent: no point of its grid had a value (inputs: r = 0)"), and for one
// whose search never finished ("agent: no search started (noautostart_setup
// is 1 and nothing asked for one: ...)"); "" for any other block, and for
// a search whose range named no grid (gridWarnings tells of that).
std::string noResultReason(const ReportBlock& b);

// The points of the grid W38_Parameter builds from a range (the blocks'
// rule): -1 no grid, 1 a single point, else the count.
int gridPointCount(double from, double to, double step);

// One line per maximised parameter whose searched grid differs from the
// range in the block's range variables, naming the grid used.
std::vector<std::string> gridWarnings(const ReportBlock& b);

// A line when the settings a block is given hold a tactcount_setup of 0 or
// less: its search then does not advance. "" otherwise.
std::string workPerStepWarning(const std::string& block,
                               const std::vector<testhost::SetupValue>& settings);

// What the runner sees of an ArgMax block's search from step to step: the
// steps of the grid scan under way. A block's Progress is the mean of its
// phases, not a share of its work, so the points scanned are counted from
// the phase (WorkModeVar, ScanPassVar) before and after each step: a step
// that began in the scan (or began the search with it) scanned up to
// tactcount_setup points. Progress only tells a new search in the same
// phase, as it falls then.
class ScanWatch {
 public:
  // Once before the first step, then after every step.
  void observe(testhost::Block* b);
  int64_t scanSteps() const { return scanSteps_; }

 private:
  bool started_ = false;
  int modeVar_ = -1, passVar_ = -1, progressVar_ = -1;
  int32_t mode_ = 0, pass_ = 0;
  double progress_ = 0.0;
  int64_t scanSteps_ = 0;
};

// For a block still searching when the step limit came (after `steps`
// steps), the phase it is in and, in the grid scan without deep search,
// the points scanned of the grid's and the steps that would finish the
// scan: "agent: the grid scan has run 92 steps of up to tactcount_setup =
// 100 points: about 9200 of the grid's 10201 points; about 11 more steps
// would finish the scan (run.max_steps 103), then any later phase of the
// search". When no step limit could finish the scan at this
// tactcount_setup, it names the least tactcount_setup that could, after the
// steps this run made before the scan began ("...; a
// scan of this grid needs more than 2147483647 steps (the largest
// run.max_steps) at tactcount_setup = 1; give tactcount_setup at least 5
// (points per step)") and sets *limitCannotFinish. "" for a block not
// searching.
std::string searchLeft(const ReportBlock& b, const ScanWatch& watch, int64_t steps,
                       bool* limitCannotFinish = nullptr);

}  // namespace w38run
