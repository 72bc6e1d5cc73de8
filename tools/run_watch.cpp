// The runner's per-step watches and its ending reports (tools/run_watch.h).
#include "tools/run_watch.h"

#include <algorithm>
#include <ostream>

#include "tools/message_text.h"
#include "tools/models.h"

namespace w38run {

std::string steps(int64_t n) { return std::to_string(n) + (n == 1 ? " step" : " steps"); }

void RunWatch::addConnection(int32_t hostId, size_t index) { connectionOf_[hostId] = index; }

void RunWatch::start() {
  scans_.assign(blocks_.size(), ScanWatch());
  changingSince_.assign(scheme_.connections.size(), 0);
  for (size_t i = 0; i < blocks_.size(); ++i) scans_[i].observe(blocks_[i].block);
}

void RunWatch::observe(int64_t step, const std::vector<int32_t>& changedConnections) {
  for (size_t i = 0; i < blocks_.size() && i < scans_.size(); ++i) scans_[i].observe(blocks_[i].block);
  std::vector<char> changed(changingSince_.size(), 0);
  for (int32_t id : changedConnections) {
    auto it = connectionOf_.find(id);
    if (it != connectionOf_.end()) changed[it->second] = 1;
  }
  for (size_t i = 0; i < changed.size(); ++i)
    changingSince_[i] = !changed[i] ? 0 : changingSince_[i] ? changingSince_[i] : step;
}

// A table may fill only after the first copies, so only an element that no
// copy of the run found is told of.
std::vector<std::string> RunWatch::missingElements(
    const std::vector<testhost::MissingElement>& missing) const {
  std::vector<std::string> lines;
  for (const testhost::MissingElement& m : missing) {
    auto it = connectionOf_.find(m.connection);
    if (it == connectionOf_.end()) continue;
    const ConnectionSpec& c = scheme_.connections[it->second];
    const std::string end = m.atSource ? blocks_[c.from].name + "." + c.fromVar
                                       : blocks_[c.to].name + "." + c.toVar;
    const std::string head = c.place + ": element " + std::to_string(m.element) + " of " + end;
    if (m.held > static_cast<size_t>(m.element))
      lines.push_back(head + " came only after the last copy: nothing was copied");
    else
      lines.push_back(head + " was beyond its end at every copy (it holds " + std::to_string(m.held) +
                      (m.held == 1 ? " element" : " elements") + " at the end): nothing was copied");
  }
  return lines;
}

// The connections whose copies changed their destinations at every step up
// to the last: "connections[0] (agent.StartedSignal -> other.InputsUpdated)
// changed its destination at every step"; "" when the last step's copies
// changed nothing. (*signalled)[b]: one of them feeds a signal of block b,
// which the block clears when it takes it.
std::string RunWatch::restlessCopies(int64_t limit, std::vector<char>* signalled) const {
  std::vector<std::string> named;
  int64_t since = 0;
  signalled->assign(blocks_.size(), 0);
  for (size_t i = 0; i < changingSince_.size(); ++i) {
    if (!changingSince_[i]) continue;
    const ConnectionSpec& c = scheme_.connections[i];
    named.push_back(c.place + " (" + blocks_[c.from].name + "." + escaped(c.fromEnd) + " -> " +
                    blocks_[c.to].name + "." + escaped(c.toEnd) + ")");
    since = std::max(since, changingSince_[i]);
    const std::string role = varRole(blocks_[c.to].model, c.toVar).role;
    if (role == "signal in" || role == "signal in/out") (*signalled)[c.to] = 1;
  }
  if (named.empty()) return std::string();
  std::string text;
  for (size_t i = 0; i < named.size(); ++i)
    text += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + named[i];
  const int64_t run = limit - since + 1;
  return text + (named.size() == 1 ? " changed its destination" : " changed their destinations") +
         (since <= 1 ? std::string(" at every step") : " at each of the last " + steps(run));
}

// How far the searches got and how to go on. A copy into a signal its
// block clears sets it again at every step: no larger limit passes that,
// and a search such a signal restarts may begin anew at any step, so the
// phase or the scan figures its block shows at the end tell nothing.
void RunWatch::showStepLimit(int64_t limit, bool workLeft, std::ostream& out) const {
  const char* const kSignalAgain =
      "; a connection into a signal the block clears sets it again at every step, and the block "
      "takes it anew";
  if (!workLeft) {
    out << "run: " << steps(limit) << ", the step limit; a further step would have changed nothing\n";
    return;
  }
  std::vector<char> signalled;
  const std::string copies = restlessCopies(limit, &signalled);
  bool intoSignal = false;
  for (char s : signalled) intoSignal = intoSignal || s;
  std::vector<std::string> hints, restarted;
  bool onlyWorkPerStep = true;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    bool cannot = false;
    const std::string left = searchLeft(blocks_[i], scans_[i], limit, &cannot);
    if (left.empty()) continue;
    if (signalled[i]) {
      restarted.push_back(blocks_[i].name);
      continue;
    }
    hints.push_back(left);
    onlyWorkPerStep = onlyWorkPerStep && cannot;
  }
  const std::string head = "run: stopped at the step limit of " + steps(limit);
  if (hints.empty() && intoSignal) {
    std::string state;
    if (!restarted.empty()) {
      for (size_t i = 0; i < restarted.size(); ++i)
        state += (i == 0 ? "" : i + 1 == restarted.size() ? " and " : ", ") + restarted[i];
      state += restarted.size() == 1 ? " was still searching" : " were still searching";
    } else {
      bool allEnded = true;
      for (const ReportBlock& b : blocks_) {
        const BlockResult r = resultOf(b);
        allEnded = allEnded && (r == BlockResult::Finished || r == BlockResult::Failed);
      }
      state = allEnded ? "every block had finished" : "no block was searching";
    }
    out << head << ": " << state << ", but " << copies << kSignalAgain << '\n';
    return;
  }
  out << head << ", with work left\n";
  for (const std::string& left : hints) out << "  " << left << '\n';
  // A search its signal restarts at every step ends at no step limit.
  if (intoSignal) {
    out << "  but " << copies << kSignalAgain << '\n';
    return;
  }
  // Values that still change may come to rest (or not) with more steps.
  if (hints.empty() && !copies.empty()) out << "  " << copies << '\n';
  out << "  to go on, raise "
      << (hints.empty() ? "run.max_steps"
          : onlyWorkPerStep ? "tactcount_setup"
                            : "run.max_steps or tactcount_setup")
      << '\n';
}

void RunWatch::showEnd(testhost::RunEnd end, int64_t stepsMade, int64_t limit, bool workLeft,
                       const std::string& stoppedBy, std::ostream& out) const {
  switch (end) {
    case testhost::RunEnd::NothingDue:
      out << "run: " << steps(stepsMade) << ", then a step would have changed nothing\n";
      break;
    case testhost::RunEnd::StepLimit:
      showStepLimit(limit, workLeft, out);
      break;
    case testhost::RunEnd::Stopped:
      out << "run: " << steps(stepsMade) << ", the calculation was stopped by "
          << (stoppedBy.empty() ? std::string("a block") : stoppedBy) << '\n';
      break;
  }
}

}  // namespace w38run
