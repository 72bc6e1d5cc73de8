// How a run ended for each block (tools/outcome.h).
#include "tools/outcome.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "tools/models.h"

namespace w38run {

namespace {

using testhost::host;

// The host's missing value; a NaN counts as missing too, as in the blocks.
bool missing(double v) { return !(v < host().hugeDouble()) && !(v > host().hugeDouble()); }

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

BlockResult resultOf(const ReportBlock& b) {
  testhost::Host& h = host();
  if (h.varIndex(b.block, "SearchFinished") >= 0) {
    if (h.getVar(b.block, "WorkModeVar") != 0) return BlockResult::Running;
    if (h.getVar(b.block, "SearchFinished") == 0) return BlockResult::NotStarted;
    return h.getVar(b.block, "SearchFailed") != 0 ? BlockResult::Failed : BlockResult::Finished;
  }
  if (h.varIndex(b.block, "FuncValue") >= 0)
    return h.getVar(b.block, "FuncValue") == h.hugeDouble() ? BlockResult::Failed
                                                             : BlockResult::Finished;
  return BlockResult::Finished;
}

std::string resultText(BlockResult r) {
  switch (r) {
    case BlockResult::Finished: return "finished";
    case BlockResult::Failed: return "finished without a result";
    case BlockResult::Running: return "still running";
    case BlockResult::NotStarted: return "not finished";
  }
  return "";
}

int gridPointCount(double from, double to, double step) {
  if (missing(from)) return -1;
  if (missing(to) || missing(step) || step <= 0 || from + 0.5 * step > to) return 1;
  const double whole = std::trunc((to - from) / step);
  if (!(whole < static_cast<double>(INT_MAX))) return -1;
  int n = static_cast<int>(whole) + 1;
  if (n < 2) return -1;
  if (to - (from + (n - 1) * step) > 0.1 * step) {
    if (n == INT_MAX) return -1;
    ++n;
  }
  return n;
}

std::vector<std::string> gridWarnings(const ReportBlock& b) {
  std::vector<std::string> out;
  testhost::Host& h = host();
  for (const std::string& p : maximisedParams(b.model)) {
    const double from = h.getVar(b.block, p + "_min");
    const double to = h.getVar(b.block, p + "_max");
    double step = h.getVar(b.block, p + "_step");
    const std::string head = b.name + ": " + p + ": ";
    // The block's own range check first: these searches end without a result.
    if (missing(from)) {
      out.push_back(head + "no minimum (" + p + "_min): nothing was searched");
      continue;
    }
    if (!missing(to) && to < from) {
      out.push_back(head + "the maximum " + number(to) + " lies below the minimum " + number(from) +
                    ": nothing was searched");
      continue;
    }
    std::string why;
    if (missing(step)) {
      step = 1.0;
      why = "no step (" + p + "_step), so the step 1";
    }
    const int n = gridPointCount(from, to, step);
    const std::string range = "the range " + number(from) + " to " + number(to) + " step " + number(step);
    if (n < 1) {
      const double quotient = (to - from) / step;
      out.push_back(head + range +
                    (quotient < 1.0 ? " is longer than half a step but shorter than one"
                                    : " has more points than the grid can count") +
                    ": the grid searched is the single point " + p + " = 0");
    } else if (n == 1) {
      std::string cause = missing(to) ? "no maximum (" + p + "_max)"
                          : step <= 0 ? range + " has a step of 0 or less"
                                      : range + " is shorter than half a step";
      if (from == to) continue;  // a single point was asked for
      out.push_back(head + cause + ": the grid searched is the single point " + p + " = " +
                    number(from));
    } else if (!why.empty()) {
      out.push_back(head + why + ": the grid searched is " + number(from) + " to " + number(to) +
                    " in " + std::to_string(n) + " points");
    }
  }
  return out;
}

std::string workPerStepWarning(const std::string& block,
                               const std::vector<testhost::SetupValue>& settings) {
  for (const testhost::SetupValue& s : settings)
    if (s.name == "tactcount_setup" && s.kind == testhost::SetupValue::Int && s.intValue <= 0)
      return block + ": tactcount_setup is " + std::to_string(s.intValue) +
             ": a step evaluates no points, so the search does not advance (give it 1 or more)";
  return std::string();
}

std::string searchLeft(const ReportBlock& b) {
  if (resultOf(b) != BlockResult::Running) return std::string();
  char done[32];
  std::snprintf(done, sizeof done, "%.1f", host().getVar(b.block, "Progress") * 100.0);
  std::string text = b.name + ": the search is " + done + " % done";
  for (const testhost::SetupValue& s : testhost::setupParameters(b.block))
    if (s.name == "tactcount_setup" && s.kind == testhost::SetupValue::Int)
      text += "; a step evaluates up to tactcount_setup = " + std::to_string(s.intValue) + " points";
  return text;
}

}  // namespace w38run
