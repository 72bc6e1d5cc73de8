// The runner's calculation (tools/runner.h).
#include "tools/runner.h"

#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <ostream>

#include "semiauto/transfer_records.h"
#include "testhost/simulation.h"
#include "testhost/paths.h"
#include "testhost/scheme.h"
#include "tools/interrupt.h"
#include "tools/message_text.h"
#include "tools/models.h"
#include "tools/outcome.h"
#include "tools/output_file.h"
#include "tools/process.h"
#include "tools/report.h"
#include "tools/result_files.h"
#include "tools/run_watch.h"
#include "tools/runner_internal.h"

namespace w38run {

namespace {

using testhost::host;

// A progress bar on one line, redrawn when the shown percentage changes.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  void update(double fraction, const std::string& label) {
    if (!enabled_) return;
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    const int percent = static_cast<int>(fraction * 100.0);
    if (drawn_ && percent == percent_ && label == label_) return;
    percent_ = percent;
    label_ = label;
    const int kWidth = 40;
    const int filled = static_cast<int>(fraction * kWidth);
    err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] ";
    err_ << (percent < 10 ? "  " : percent < 100 ? " " : "") << percent << "% " << label << std::flush;
    drawn_ = true;
  }
  // Ends the bar's line before other text (the next update draws it anew).
  void breakLine() {
    if (drawn_) err_ << '\n';
    drawn_ = false;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  bool drawn_ = false;
  int percent_ = -1;
  std::string label_;
};

// The deferred AcceptParameter calls of a transfer the runner sends, kept
// and delivered first-in first-out as a sending block does with its queue.
struct PeerQueue {
  std::vector<std::pair<ZelHandle, int32_t>> calls;
};

int32_t ZELCALL queuePeerCall(W38_DeferredCallQueue* queue, ZelHandle block, int32_t endData) {
  reinterpret_cast<PeerQueue*>(queue)->calls.push_back({block, endData});
  return 0;
}

// The next id of the shared transfer counter, by the blocks' rule: 0 is
// never an id.
int32_t nextTransferId(int32_t* counter) {
  int32_t id = static_cast<int32_t>(static_cast<uint32_t>(*counter) + 1u);
  if (id == 0) id = 1;
  *counter = id;
  return id;
}

int32_t ZELCALL noteTaker(void* taken, int32_t, int32_t, int32_t, ZelHandle) {
  *static_cast<bool*>(taken) = true;
  return 0;
}

// Whether the block takes values of the record's name and kind: a probe
// whose origin is the block itself reports back from it exactly when it
// holds the parameter under that kind and no connection of its own feeds
// it. A block that passes the probe on is not followed.
bool takesParameter(testhost::Block* b, const W38_ParamTransferData& value, int32_t accept,
                    int32_t* counter) {
  bool taken = false;
  PeerQueue passedOn;
  W38_ParamTransferData probe = {};
  probe.size = sizeof probe;
  probe.nameId = value.nameId;
  probe.kind = value.kind;
  probe.valueType = ParamValueType::Probe;
  probe.targetEndData = -1;
  probe.probeOrigin = host().handle(b);
  probe.userData = &taken;
  probe.callback = &noteTaker;
  probe.queueCall = &queuePeerCall;
  probe.queue = reinterpret_cast<W38_DeferredCallQueue*>(&passedOn);
  probe.transferId = nextTransferId(counter);
  host().callFunction(b, accept, &probe);
  return taken;
}

class Run {
 public:
  Run(const SchemeSpec& scheme, const RunOptions& options, std::ostream& out, std::ostream& err)
      : scheme_(scheme), options_(options), out_(out), err_(err), bar_(err, options.progressBar),
        watch_(scheme, blocks_) {}
  int execute();

 private:
  // A run the stand-in ran short of memory in tells nothing of the scheme:
  // what it would say may come from what the host could not record.
  bool memoryShort() const { return host().memoryShortfalls() != shortfalls_; }
  bool fail(const std::string& place, const std::string& what) {
    if (memoryShort()) return false;
    bar_.breakLine();
    err_ << escaped(scheme_.file) << ": " << place << ": " << what << '\n';
    return false;
  }
  void warn(const std::string& text) {
    if (memoryShort()) return;
    bar_.breakLine();
    err_ << "warning: " << text << '\n';
    summary_.warnings.push_back(text);
  }
  std::string nameOf(ZelHandle handle) const {
    testhost::Block* b = handle ? host().blockByHandle(handle) : nullptr;
    return b ? testhost::scheme().name(b) : std::string("the host");
  }
  int loadDeliverables();
  bool addBlocks();
  bool connect();
  bool allCreated();
  void clearFirstMaxima();
  void applyInputs();
  bool applySettings();
  testhost::RunEnd runSteps(int64_t limit);
  void sendParameters();
  void showEvents();
  bool showRefusals();
  void showProgress();
  int exitCode(testhost::RunEnd end, bool workLeft, bool outputFailed, bool hostFault);

  const SchemeSpec& scheme_;
  const RunOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  ProgressBar bar_;
  testhost::Simulation sim_;
  std::map<std::string, testhost::Library*> libraries_;
  std::vector<ReportBlock> blocks_;
  // Per block, the variables the bar reads at every step (-1: none),
  // looked up once when the block is made.
  struct ProgressVars {
    int progress = -1;
    int workMode = -1;
  };
  std::vector<ProgressVars> progressVars_;
  RunWatch watch_;
  RunSummary summary_;
  std::string stoppedBy_;
  std::string lastLabel_;  // the blocks the bar showed at the last step
  // What the stand-in could not do for memory before the run: once more
  // is counted the run is no result (runnerMain reports it).
  const uint64_t shortfalls_ = host().memoryShortfalls();
};

// kExitOk, or the exit code of the first deliverable that cannot be loaded.
int Run::loadDeliverables() {
  const std::vector<std::string> dirs = deliverableDirs(options_.libDirs);
  for (size_t i = 0; i < scheme_.deliverables.size(); ++i) {
    const std::string& name = scheme_.deliverables[i];
    const std::string place = "deliverables[" + std::to_string(i) + "]";
    const DeliverableFile file = findDeliverableFile(name, dirs);
    const std::string& path = file.path;
    if (!file.problem.empty()) {
      fail(place, file.problem);
      return kExitSchemeError;
    }
    if (path.empty()) {
      std::string where;
      for (const std::string& d : dirs) where += (where.empty() ? "" : ", ") + escaped(d);
      fail(place, name + kLibrarySuffix + " not found (looked in " + where + "; --lib-dir adds a folder)");
      return kExitSchemeError;
    }
    testhost::Library* lib = sim_.load(path);
    if (!lib) {
      const std::string what = "cannot load " + name + " from " + escaped(path) + ": ";
      if (host().lastLoadOutOfMemory()) {
        fail(place, what + "out of memory (" + escaped(host().lastLoadError()) + ")");
        if (!memoryShort()) err_ << kOutOfMemoryLine;  // else runnerMain says it
        return kExitStopped;
      }
      fail(place, what + escaped(host().lastLoadError()));
      return kExitSchemeError;
    }
    libraries_[name] = lib;
    out_ << "deliverable " << name << ": " << escaped(path) << '\n';
    LoadedDeliverable loaded;
    loaded.name = name;
    loaded.file = path;
    summary_.deliverables.push_back(loaded);
  }
  return kExitOk;
}

bool Run::addBlocks() {
  for (const BlockSpec& spec : scheme_.blocks) {
    testhost::Block* b =
        sim_.add(libraries_[spec.model], *testhost::builtinBlockType(spec.model), spec.name);
    if (!b) return fail(spec.place, "the host could not create the block");
    ReportBlock r;
    r.block = b;
    r.name = spec.name;
    r.model = spec.model;
    blocks_.push_back(r);
    ProgressVars pv;
    pv.progress = host().varIndex(b, "Progress");
    pv.workMode = host().varIndex(b, "WorkModeVar");
    progressVars_.push_back(pv);
  }
  return true;
}

bool Run::connect() {
  for (size_t i = 0; i < scheme_.connections.size(); ++i) {
    const ConnectionSpec& c = scheme_.connections[i];
    const int32_t id =
        sim_.connect(blocks_[c.from].block, c.fromEnd, blocks_[c.to].block, c.toEnd, c.signal);
    if (!id) return fail(c.place, "the host refused the connection");
    watch_.addConnection(id, i);
  }
  return true;
}

// A block the host refused at its creation has no model object: the
// library answers each of its calls with nothing.
bool Run::allCreated() {
  bool all = true;
  for (const ReportBlock& b : blocks_) {
    if (!host().blockRefused(b.block)) continue;
    bar_.breakLine();
    err_ << "block '" << b.name << "' could not be created (out of memory)\n";
    all = false;
  }
  return all;
}

// A new block's first maximum holds the host's zeros, which the block's
// publication filter takes for a maximum already shown: a true maximum
// within the filter of 0 would never appear. The runner's blocks start with
// no value there instead.
void Run::clearFirstMaxima() {
  testhost::Host& h = host();
  for (const ReportBlock& b : blocks_) {
    if (h.varIndex(b.block, "MaximaMatrix") < 0) continue;
    const testhost::BlockTypeInfo& t = h.blockType(b.block);
    for (const std::string& name : t.varNames)
      if (name.compare(0, 8, "FirstMax") == 0 && name.size() > 8) h.setDouble(b.block, name, h.hugeDouble());
  }
}

// The inputs are the block's initial values; a block given any input is
// told that its inputs were updated.
void Run::applyInputs() {
  testhost::Host& h = host();
  for (size_t i = 0; i < scheme_.blocks.size(); ++i) {
    testhost::Block* b = blocks_[i].block;
    for (const VarValue& v : scheme_.blocks[i].inputs) {
      if (v.letter == 'D')
        h.setDouble(b, v.name, v.number);
      else if (v.letter == 'M')
        h.setMatrixBytes(b, v.name, v.rows, v.cols, v.bytes);
      else
        h.setInt(b, v.name, v.integer);
      // A table input is compared by its own signal.
      const std::string own = v.name + "_updated";
      if (v.letter == 'M' && h.varIndex(b, own) >= 0) h.setVar(b, own, 1);
    }
    if (!scheme_.blocks[i].inputs.empty() && h.varIndex(b, "InputsUpdated") >= 0)
      h.setVar(b, "InputsUpdated", 1);
  }
}

// The settings go in as a saved scheme carries them: the block's whole
// setup-parameter text, with the scheme's values, loaded with mode 51.
bool Run::applySettings() {
  for (size_t i = 0; i < scheme_.blocks.size(); ++i) {
    const BlockSpec& spec = scheme_.blocks[i];
    if (spec.settings.empty()) continue;
    testhost::Block* b = blocks_[i].block;
    std::vector<testhost::SetupValue> params = testhost::setupParameters(b);
    for (const SettingValue& s : spec.settings) {
      testhost::SetupValue* p = nullptr;
      for (testhost::SetupValue& q : params)
        if (q.name == s.name) p = &q;
      if (!p) {
        std::string known;
        for (const testhost::SetupValue& q : params) known += (known.empty() ? "" : ", ") + q.name;
        return fail(s.place, spec.model + " has no setting " + quotedName(s.name) +
                                 (known.empty() ? std::string(" (it has none)")
                                                : " (settings: " + known + ")"));
      }
      std::string why;
      if (!settingValue(s, p, &why)) return fail(s.place, s.name + " " + why);
    }
    const std::string idle = workPerStepWarning(spec.name, params);
    if (!idle.empty()) warn(idle);
    sim_.loadSavedText(b, testhost::composeSetupText(b, params));
  }
  return true;
}

// Each parameter goes to its block as a peer block sends it: an
// AcceptParameter record with a new transfer id and the sender's queue, the
// calls the receivers queue delivered first-in first-out. A value that no
// block it reached takes is dropped by the blocks without a word, so the
// user is told.
void Run::sendParameters() {
  testhost::Host& h = host();
  const int32_t accept = h.functionId(W38_FN_ACCEPT_PARAMETER);
  int32_t* counter = h.globalInt(W38_TRANSFER_COUNTER_NAME);
  for (size_t i = 0; i < scheme_.blocks.size(); ++i) {
    for (const ParameterValue& p : scheme_.blocks[i].parameters) {
      std::vector<testhost::Block*> reached = {blocks_[i].block};
      double value = p.value;
      PeerQueue queue;
      W38_ParamTransferData rec = {};
      rec.size = sizeof rec;
      rec.nameId = h.userNameId(W38_PARAM_NAME_SET, p.name);
      rec.kind = p.kind;
      rec.value = &value;
      rec.valueType = ParamValueType::Double;
      rec.targetEndData = -1;
      rec.queueCall = &queuePeerCall;
      rec.queue = reinterpret_cast<W38_DeferredCallQueue*>(&queue);
      rec.transferId = nextTransferId(counter);
      h.callFunction(blocks_[i].block, accept, &rec);
      for (size_t k = 0; k < queue.calls.size(); ++k) {
        testhost::Block* target = h.blockByHandle(queue.calls[k].first);
        if (!target) continue;
        rec.targetEndData = queue.calls[k].second;
        h.callFunction(target, accept, &rec);
        reached.push_back(target);
      }
      bool taken = false;
      for (testhost::Block* b : reached) taken = taken || takesParameter(b, rec, accept, counter);
      if (!taken)
        warn(p.place + ": no block took the value (a block takes no parameter that a connection "
                       "of its own feeds, nor one it had no memory to register)");
    }
  }
}

// Message boxes are shown to the user, not answered silently; the log is
// emptied so that a long calculation does not pile it up.
void Run::showEvents() {
  testhost::Host& h = host();
  for (const testhost::Event& e : h.events()) {
    if (e.what == "zelMessageBox" || e.what == "zelBlockMessageBox") {
      bar_.breakLine();
      BlockMessage m;
      m.block = nameOf(e.block);
      m.caption = e.hasText2 ? testhost::cp1251ToUtf8(e.text2) : std::string();
      m.text = testhost::cp1251ToUtf8(e.text);
      // The texts are the libraries' and the language file's: their line
      // breaks keep the layout, anything else that is no text is escaped.
      const std::string text = escapedLines(m.text, "\n  ");
      err_ << "message from " << m.block;
      if (!m.caption.empty()) err_ << " (" << escaped(m.caption) << ")";
      err_ << ":\n  " << text << '\n';
      summary_.messages.push_back(m);
    } else if (e.what == "zelStopCalc" && stoppedBy_.empty()) {
      stoppedBy_ = nameOf(e.block);
    }
  }
  h.clearEvents();
}

// Every block whose variable check failed, with its deliverable's file and
// what the check answered; false when there was none.
bool Run::showRefusals() {
  const std::vector<int32_t>& checks = sim_.checkResults();
  bool shown = false;
  for (size_t i = 0; i < blocks_.size() && i < checks.size(); ++i) {
    if (checks[i] == 0 || host().blockRefused(blocks_[i].block)) continue;
    const BlockSpec& spec = scheme_.blocks[i];
    std::string file;
    for (const LoadedDeliverable& d : summary_.deliverables)
      if (d.name == spec.model) file = d.file;
    fail(spec.place + " (" + spec.name + ", " + spec.model + " from " + escaped(file) + ")",
         "the block refused its variable list: " + refusalReason(checks[i], spec.model));
    shown = true;
  }
  return shown;
}

// The bar follows the mean Progress of the blocks that are searching.
void Run::showProgress() {
  double sum = 0.0;
  int searching = 0;
  std::string label;
  testhost::Host& h = host();
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const ReportBlock& b = blocks_[i];
    const ProgressVars& pv = progressVars_[i];
    if (pv.progress < 0 || pv.workMode < 0) continue;
    if (h.getVar(b.block, pv.workMode) == 0) continue;
    sum += h.getVar(b.block, pv.progress);
    label += (label.empty() ? "" : ", ") + b.name;
    ++searching;
  }
  if (searching) {
    bar_.update(sum / searching, label);
    lastLabel_ = label;
  } else if (!lastLabel_.empty()) {
    bar_.update(1.0, lastLabel_);  // the search has ended
    bar_.breakLine();
    lastLabel_.clear();
  }
}

// One step at a time, so that an interruption ends the run between steps.
testhost::RunEnd Run::runSteps(int64_t limit) {
  const std::function<void(const testhost::StepReport&)> onStep = [this](const testhost::StepReport& r) {
    showEvents();
    watch_.observe(r.step, sim_.changedConnections());
    showProgress();
  };
  watch_.start();
  testhost::SimulationOptions& so = sim_.options();
  so.maxSteps = 1;
  testhost::RunEnd end = testhost::RunEnd::StepLimit;
  while (sim_.steps() < limit && !interruption() && !memoryShort()) {
    end = sim_.run(onStep);
    if (end != testhost::RunEnd::StepLimit) break;
  }
  so.maxSteps = limit;
  return end;
}

int Run::exitCode(testhost::RunEnd end, bool workLeft, bool outputFailed, bool hostFault) {
  if (hostFault) return kExitHostFault;
  if (outputFailed) return kExitOutputError;
  // A stop asked before the start (out of memory while a block's variables
  // were checked) counts too, though the start let the blocks run.
  if (end == testhost::RunEnd::Stopped || !stoppedBy_.empty()) return kExitStopped;
  if (end == testhost::RunEnd::StepLimit && workLeft) return kExitStepLimit;
  for (const ReportBlock& b : blocks_)
    if (resultOf(b) != BlockResult::Finished) return kExitNoResult;
  return kExitOk;
}

int Run::execute() {
  testhost::Host& h = host();
  h.recordEvents();  // the message boxes and stops are shown from the log
  testhost::SimulationOptions& so = sim_.options();
  so.policy = scheme_.run.policy;
  so.maxSteps = scheme_.run.maxSteps;
  if (options_.stepCap > 0 && options_.stepCap < so.maxSteps) so.maxSteps = options_.stepCap;
  so.clockPerStep = scheme_.run.clockStepMs;
  if (scheme_.run.clockStepMs)
    h.setClock(0);
  else
    h.useRealClock();
  summary_.schemeFile = scheme_.file;

  out_ << "scheme: " << escaped(scheme_.file) << '\n';
  if (!scheme_.description.empty()) out_ << "  " << escaped(scheme_.description) << '\n';
  std::string error;
  if (!useLanguage(options_.languageFile, options_.languageText, &error)) {
    err_ << error << '\n';
    return kExitOutputError;  // the stand-in's folder, not the file, failed
  }
  const int loaded = loadDeliverables();
  if (loaded != kExitOk || !addBlocks() || !connect()) {
    showEvents();
    return loaded != kExitOk ? loaded : kExitSchemeError;
  }
  const bool built = sim_.build();
  showEvents();
  if (!allCreated()) {
    // A block refused for the stand-in's own lack of memory (its table of
    // the libraries' allocations could not grow) is a shortfall too, which
    // runnerMain reports: the line is said once.
    if (!memoryShort()) err_ << kOutOfMemoryLine;
    return kExitStopped;
  }
  if (!built) {
    if (!showRefusals()) fail("blocks", "a block refused its variable list");
    return kExitSchemeError;
  }
  clearFirstMaxima();
  applyInputs();
  const bool settled = applySettings();
  showEvents();
  if (!settled) return kExitSchemeError;

  sim_.start();
  sendParameters();
  showEvents();
  const testhost::RunEnd end = runSteps(so.maxSteps);
  showEvents();
  bar_.breakLine();
  if (interruption()) {
    out_ << "run: interrupted by " << signalName(interruption()) << " after "
         << steps(sim_.steps()) << "; no results were written\n";
    sim_.end();
    showEvents();
    for (const std::string& fault : h.takeErrors()) err_ << "host: " << escaped(fault) << '\n';
    return kExitInterrupted + interruption();
  }
  if (memoryShort()) return kExitStopped;  // no results, no outputs (runnerMain says why)
  const bool workLeft = end != testhost::RunEnd::NothingDue && sim_.workLeft();
  for (const std::string& w : watch_.missingElements(sim_.missingElements())) warn(w);
  // A stop ends every search: the stop and the block's message tell why.
  const bool stopped = end == testhost::RunEnd::Stopped || !stoppedBy_.empty();
  for (const ReportBlock& b : blocks_) {
    for (const std::string& w : gridWarnings(b)) warn(w);
    const std::string why = stopped && resultOf(b) == BlockResult::NotStarted ? std::string()
                                                                              : noResultReason(b);
    if (!why.empty()) warn(why);
  }

  summary_.steps = sim_.steps();
  watch_.showEnd(end, sim_.steps(), so.maxSteps, workLeft, stoppedBy_, out_);
  summary_.end = end == testhost::RunEnd::NothingDue ? "done"
                 : end == testhost::RunEnd::StepLimit ? "step-limit"
                                                      : "stopped";
  printResults(blocks_, out_);

  // Every output is staged whole before the first takes its place, so
  // that a failure or a lack of memory leaves the earlier ones or this
  // run's; the JSON file is staged last, so that it carries the exit code
  // and the warnings.
  std::vector<std::string> faults = h.takeErrors();
  // A closed stdout ends the printing, not the run (SIGPIPE is ignored).
  bool outputFailed = !stdoutWritten(out_, err_);
  const auto failed = [&](const std::string& why) {
    err_ << why << '\n';
    outputFailed = true;
    placedOutputs().allWritten = false;
  };
  {
    ResultFiles files;
    // One output that cannot be staged whole keeps every other from its
    // place: none is staged after it, and what was is dropped.
    bool staged = true;
    if (!options_.csvDir.empty()) {
      staged = files.stageCsv(blocks_, options_.csvDir, options_.csvLanding, options_.csvTableLandings, &error);
      if (!staged) failed(error + ResultFiles::kNoneReplaced);
    }
    // Tables of the folder that are not this run's go into the document's
    // warnings now, and onto stderr only once every output was staged: a
    // run whose outputs all stay the earlier ones has no tables of its own
    // there to tell them apart from.
    std::string others;
    if (staged && !files.otherTables().empty() && !memoryShort()) {
      std::string names;
      for (const std::string& name : files.otherTables()) names += (names.empty() ? "" : ", ") + escaped(name);
      others = "--csv " + escaped(options_.csvDir) + " also holds tables this run did not write: " + names +
               " (left as they were)";
      summary_.warnings.push_back(others);
    }
    summary_.exitCode = exitCode(end, workLeft, outputFailed, !faults.empty());
    if (staged && !options_.jsonPath.empty()) {
      staged = files.stageJson(blocks_, summary_, options_.jsonPath, options_.jsonLanding, &error);
      if (!staged) failed(error + ResultFiles::kNoneReplaced);
    }
    // What the stand-in could not do for memory may be in the files.
    if (memoryShort()) return kExitStopped;
    if (staged && !others.empty()) {
      bar_.breakLine();
      err_ << "warning: " << others << '\n';
    }
    // The system without memory for a rename is the runner out of memory
    // (runnerMain tells what was placed).
    if (staged && !files.place(&error)) {
      failed(error);
      if (files.outOfMemory()) throw std::bad_alloc();
    }
  }
  // A temporary file that stayed beside an output is told, not left
  // without a word; it changes no exit code.
  for (const std::string& left : takeLeftTemporaries()) {
    bar_.breakLine();
    err_ << "warning: a temporary file of an output was left behind: " << left << " (remove it by hand)\n";
  }
  int code = exitCode(end, workLeft, outputFailed, !faults.empty());
  sim_.end();
  showEvents();
  for (const std::string& f : h.takeErrors()) faults.push_back(f);
  for (const std::string& fault : faults) err_ << "host: " << escaped(fault) << '\n';
  return faults.empty() ? code : kExitHostFault;
}

}  // namespace

int runScheme(const SchemeSpec& scheme, const RunOptions& options, std::ostream& out,
              std::ostream& err) {
  Run run(scheme, options, out, err);
  return run.execute();
}

}  // namespace w38run
