#pragma once
// What a run left in each block, as the runner judges it: whether the block
// finished with a result, and whether the grid an ArgMax block searched is
// the range the user gave.
#include <string>
#include <vector>

#include "testhost/simulation.h"
#include "tools/report.h"

namespace w38run {

enum class BlockResult {
  Finished,    // a search finished with a result, or a value was computed
  Failed,      // a search finished without a result, or no value
  Running,     // a search was still under way when the run ended
  NotStarted,  // no search has finished (none started, or cleared by a stop)
};

BlockResult resultOf(const ReportBlock& b);
// "finished", "finished without a result", "still running", "not finished".
std::string resultText(BlockResult r);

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

// For a block still searching when the step limit came, how far it got and
// the work a step does: "agent: the search is 12.5 % done; a step evaluates
// up to tactcount_setup = 1000 points". "" for a block not searching.
std::string searchLeft(const ReportBlock& b);

}  // namespace w38run
