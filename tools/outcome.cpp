// How a run ended for each block (tools/outcome.h).
#include "tools/outcome.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>

#include "semiauto/transfer_records.h"
#include "tools/models.h"
#include "tools/scheme_file.h"

namespace w38run {

namespace {

using testhost::host;

// The work mode of the grid scan (WorkModeVar).
constexpr int32_t kGridScan = 2;

// The host's missing value; a NaN counts as missing too, as in the blocks.
bool missing(double v) { return !(v < host().hugeDouble()) && !(v > host().hugeDouble()); }

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

bool holdsRows(const ReportBlock& b, const std::string& var) {
  const VarArrayBlock* m = host().matrixBlock(b.block, var);
  return m && m->rows > 0 && m->cols > 0;
}

// Whether an output table of an ArgMax block holds a value beyond its
// argument column: the scan writes one only at a point with a value.
bool tablesHoldAValue(const ReportBlock& b) {
  testhost::Host& h = host();
  for (const std::string& name : h.blockType(b.block).varNames) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, "Table") != 0) continue;
    const testhost::MatrixValue m = h.getMatrix(b.block, name);
    if (m.elemType != 'D') continue;
    for (int32_t r = 0; r < m.rows; ++r)
      for (int32_t c = 1; c < m.cols; ++c)
        if (!missing(m.at(r, c))) return true;
  }
  return false;
}

// The function's inputs as the block held them: "r = 0, yz empty".
std::string inputsText(const ReportBlock& b) {
  testhost::Host& h = host();
  std::string text;
  for (const TransferParam& p : transferParams(b.model)) {
    if (p.kinds.size() != 1 || p.kinds[0] != ParamKind::Input || h.varIndex(b.block, p.name) < 0)
      continue;
    std::string value;
    if (p.matrix) {
      const VarArrayBlock* m = h.matrixBlock(b.block, p.name);
      value = m && m->rows > 0 && m->cols > 0
                  ? " " + std::to_string(m->rows) + " x " + std::to_string(m->cols)
                  : " empty";
    } else {
      value = " = " + showNumber(h.getVar(b.block, p.name));
    }
    text += (text.empty() ? "" : ", ") + p.name + value;
  }
  return text;
}

// a / b rounded up, for a >= 0 and b > 0, without overflow.
int64_t ceilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0); }

int setting(const std::vector<testhost::SetupValue>& settings, const std::string& name) {
  for (const testhost::SetupValue& s : settings)
    if (s.name == name && s.kind == testhost::SetupValue::Int) return s.intValue;
  return 0;
}

// Why an ArgMax block has no finished search, from what it shows: the
// readiness gate comes first in its step, then the start on command.
std::string notStartedReason(const ReportBlock& b) {
  testhost::Host& h = host();
  if (h.varIndex(b.block, "AllInputsReady") >= 0 && h.getVar(b.block, "AllInputsReady") == 0)
    return b.name + ": no search started (its function inputs are not all ready: not every "
                    "cell of FuncInputsReady is set)";
  if (setting(testhost::setupParameters(b.block), "noautostart_setup") != 0 &&
      h.getVar(b.block, "StartedSignal") == 0)
    return b.name + ": no search started (noautostart_setup is 1 and nothing asked for one: a "
                    "search then starts only on Start_cmd)";
  return b.name + ": no search finished (SearchFinished is 0)";
}

}  // namespace

BlockResult resultOf(const ReportBlock& b) {
  testhost::Host& h = host();
  if (h.varIndex(b.block, "SearchFinished") >= 0) {
    if (h.getVar(b.block, "WorkModeVar") != 0) return BlockResult::Running;
    if (h.getVar(b.block, "SearchFinished") == 0) return BlockResult::NotStarted;
    // A search's result is its maxima: one that kept none has no result,
    // whatever the first maximum still shows of an earlier search.
    return h.getVar(b.block, "SearchFailed") != 0 || !holdsRows(b, "MaximaMatrix")
               ? BlockResult::Failed
               : BlockResult::Finished;
  }
  if (h.varIndex(b.block, "FuncValue") >= 0)
    return missing(h.getVar(b.block, "FuncValue")) ? BlockResult::Failed : BlockResult::Finished;
  return BlockResult::Finished;
}

std::string noResultReason(const ReportBlock& b) {
  const BlockResult result = resultOf(b);
  if (result == BlockResult::NotStarted) return notStartedReason(b);
  if (result != BlockResult::Failed) return std::string();
  testhost::Host& h = host();
  const std::string inputs = inputsText(b);
  if (h.varIndex(b.block, "FuncValue") >= 0)
    return b.name + ": the function has no value" + (inputs.empty() ? "" : " at " + inputs) +
           " (FuncValue = " + showNumber(h.getVar(b.block, "FuncValue")) + ")";
  // A failed search: its range named no grid (told by gridWarnings), or it
  // was stopped (told by its message).
  if (h.getVar(b.block, "SearchFailed") != 0) return std::string();
  std::string text;
  if (!tablesHoldAValue(b)) {
    text = b.name + ": no point of its grid had a value" +
           (inputs.empty() ? "" : " (inputs: " + inputs + ")");
  } else {
    const std::vector<testhost::SetupValue> settings = testhost::setupParameters(b.block);
    const bool plateaus = setting(settings, "deepsearch_setup") != 0 &&
                          setting(settings, "NoPlateau_setup") != 0;
    text = b.name + ": the search kept no maximum, though points of its grid had values" +
           (plateaus ? " (with NoPlateau_setup, deep search drops a maximum inside a plateau)" : "");
  }
  // The block republishes its first maximum only when a search finds one.
  for (const std::string& name : h.blockType(b.block).varNames)
    if (name.compare(0, 8, "FirstMax") == 0 && name.size() > 8 && !missing(h.getVar(b.block, name)))
      return text + "; its first maximum is an earlier search's";
  return text;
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

void ScanWatch::observe(testhost::Block* b) {
  testhost::Host& h = host();
  if (!started_) {
    started_ = true;
    modeVar_ = h.varIndex(b, "WorkModeVar");
    passVar_ = h.varIndex(b, "ScanPassVar");
    progressVar_ = h.varIndex(b, "Progress");
    if (passVar_ < 0 || progressVar_ < 0) modeVar_ = -1;
  }
  if (modeVar_ < 0) return;
  const int32_t mode = static_cast<int32_t>(h.getVar(b, modeVar_));
  const int32_t pass = static_cast<int32_t>(h.getVar(b, passVar_));
  const double progress = h.getVar(b, progressVar_);
  const bool wasScanning = mode_ == kGridScan && pass_ == 0;
  if (mode != kGridScan || pass != 0)
    scanSteps_ = 0;
  else if (wasScanning)
    scanSteps_ = progress < progress_ ? 1 : scanSteps_ + 1;
  else
    scanSteps_ = mode_ == 0 ? 1 : 0;  // a search begun with the scan scanned at once
  mode_ = mode;
  pass_ = pass;
  progress_ = progress;
}

std::string searchLeft(const ReportBlock& b, const ScanWatch& watch, int64_t steps,
                       bool* limitCannotFinish) {
  if (limitCannotFinish) *limitCannotFinish = false;
  if (resultOf(b) != BlockResult::Running) return std::string();
  testhost::Host& h = host();
  const std::vector<testhost::SetupValue> settings = testhost::setupParameters(b.block);
  const int perStep = setting(settings, "tactcount_setup");
  const bool deep = setting(settings, "deepsearch_setup") != 0;
  const int32_t mode = static_cast<int32_t>(h.getVar(b.block, "WorkModeVar"));
  const int32_t pass = static_cast<int32_t>(h.getVar(b.block, "ScanPassVar"));
  const std::string budget = "tactcount_setup = " + std::to_string(perStep);
  if (mode == kGridScan && pass == 0 && !deep && perStep > 0) {
    // Without deep search the scan walks the whole grid once, a step
    // taking up to tactcount_setup points of it. Counted in 64 bits: a
    // grid's points are at most 2147483647 per parameter.
    int64_t points = 1;
    for (const std::string& p : maximisedParams(b.model)) {
      double step = h.getVar(b.block, p + "_step");
      if (missing(step)) step = 1.0;
      const int n = gridPointCount(h.getVar(b.block, p + "_min"), h.getVar(b.block, p + "_max"), step);
      if (n > 1) points = points > INT64_MAX / n ? INT64_MAX : points * n;
    }
    const int64_t ran = watch.scanSteps();
    const int64_t done = ran >= ceilDiv(points, perStep) ? points : ran * perStep;
    const int64_t more = std::max<int64_t>(1, ceilDiv(points - done, perStep));
    const std::string head = b.name + ": the grid scan has run " + std::to_string(ran) +
                             (ran == 1 ? " step" : " steps") + " of up to " + budget +
                             (perStep == 1 ? " point" : " points") + ": about " +
                             std::to_string(done) + " of the grid's " + std::to_string(points) +
                             " points; ";
    if (more <= kMaxStepLimit - steps)
      return head + "about " + std::to_string(more) + (more == 1 ? " more step" : " more steps") +
             " would finish the scan (run.max_steps " + std::to_string(steps + more) +
             "), then any later phase of the search";
    // No step limit is enough: a run needs more points per step, enough
    // for the whole scan in the steps the largest limit leaves after those
    // this run made before the scan began. That is more than perStep.
    if (limitCannotFinish) *limitCannotFinish = true;
    const int64_t before = std::max<int64_t>(0, steps - ran);
    const int64_t least = ceilDiv(points, std::max<int64_t>(1, kMaxStepLimit - before));
    const std::string needs = "a scan of this grid needs more than " +
                              std::to_string(kMaxStepLimit) + " steps (the largest run.max_steps)";
    if (least > INT32_MAX)
      return head + needs + " even at the largest tactcount_setup, " + std::to_string(INT32_MAX) +
             ": give the grid fewer points";
    return head + needs + " at " + budget + "; give tactcount_setup at least " +
           std::to_string(least) + " (points per step)";
  }
  static const char* const kPhases[] = {
      "",
      "the tabulation of its direct table",
      "the grid scan",
      "the refinement of the maxima",
      "the direct table's rows at the maxima",
      "the arg-max tables' rows at the maxima",
      "the refinement of the arg-max tables' rows",
  };
  std::string phase = mode >= 1 && mode <= 6 ? kPhases[mode] : "";
  if (mode == kGridScan && deep)
    phase += pass == 1 ? " of deep search (pass 1: the local maxima)"
                       : " of deep search (pass 0: the values)";
  return b.name + ": the search is in phase WorkModeVar = " + std::to_string(mode) +
         (phase.empty() ? "" : ", " + phase) + "; a step does up to " + budget +
         (perStep == 1 ? " unit" : " units") + " of work, mostly evaluations of the function";
}

}  // namespace w38run
