// The runner's calculation and its command line (tools/runner.h).
#include "tools/runner.h"

#include <filesystem>
#include <map>
#include <ostream>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "testhost/simulation.h"
#include "testhost/testhost_files.h"
#include "testhost/testhost_scheme.h"
#include "tools/report.h"

namespace w38run {

namespace {

using testhost::host;

// Where a deliverable's library is: the first folder that holds
// "<name>.so"; "" when none does.
std::string findDeliverable(const std::string& name, const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::path(dir) / (name + ".so");
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  }
  return std::string();
}

std::string runnerFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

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

class Run {
 public:
  Run(const SchemeSpec& scheme, const RunOptions& options, std::ostream& out, std::ostream& err)
      : scheme_(scheme), options_(options), out_(out), err_(err), bar_(err, options.progressBar) {}
  int execute();

 private:
  bool fail(const std::string& place, const std::string& what) {
    bar_.breakLine();
    err_ << scheme_.file << ": " << place << ": " << what << '\n';
    return false;
  }
  std::string nameOf(ZelHandle handle) const {
    testhost::Block* b = handle ? host().blockByHandle(handle) : nullptr;
    return b ? testhost::scheme().name(b) : std::string("the host");
  }
  bool loadDeliverables();
  bool addBlocks();
  bool connect();
  void applyInputs();
  bool applySettings();
  void showEvents();
  void showProgress();

  const SchemeSpec& scheme_;
  const RunOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  ProgressBar bar_;
  testhost::Simulation sim_;
  std::map<std::string, testhost::Library*> libraries_;
  std::vector<ReportBlock> blocks_;
  std::string stoppedBy_;
  std::string lastLabel_;  // the blocks the bar showed at the last step
};

bool Run::loadDeliverables() {
  std::vector<std::string> dirs = options_.libDirs;
  const std::string own = runnerFolder();
  if (!own.empty()) dirs.push_back(own);
  for (size_t i = 0; i < scheme_.deliverables.size(); ++i) {
    const std::string& name = scheme_.deliverables[i];
    const std::string place = "deliverables[" + std::to_string(i) + "]";
    const std::string path = findDeliverable(name, dirs);
    if (path.empty()) {
      std::string where;
      for (const std::string& d : dirs) where += (where.empty() ? "" : ", ") + d;
      return fail(place, name + ".so not found (looked in " + where + "; --lib-dir adds a folder)");
    }
    testhost::Library* lib = sim_.load(path);
    if (!lib) return fail(place, "cannot load " + path + ": " + host().lastLoadError());
    libraries_[name] = lib;
  }
  return true;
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
    for (const VarValue& v : spec.inputs) r.inputs.insert(v.name);
    blocks_.push_back(r);
  }
  return true;
}

bool Run::connect() {
  for (const ConnectionSpec& c : scheme_.connections) {
    if (!sim_.connect(blocks_[c.from].block, c.fromEnd, blocks_[c.to].block, c.toEnd, c.signal))
      return fail(c.place, "the host refused the connection");
    const std::string end = c.toEnd.substr(0, c.toEnd.find('['));
    blocks_[c.to].inputs.insert(end);
  }
  return true;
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
        return fail(s.place, spec.model + " has no setting '" + s.name + "'" +
                                 (known.empty() ? std::string(" (it has none)")
                                                : " (settings: " + known + ")"));
      }
      std::string why;
      if (!settingValue(s.value, p, &why)) return fail(s.place, s.name + " " + why);
    }
    sim_.loadSavedText(b, testhost::composeSetupText(b, params));
  }
  return true;
}

// Message boxes are shown to the user, not answered silently; the log is
// emptied so that a long calculation does not pile it up.
void Run::showEvents() {
  testhost::Host& h = host();
  for (const testhost::Event& e : h.events()) {
    if (e.what == "zelMessageBox" || e.what == "zelBlockMessageBox") {
      bar_.breakLine();
      std::string text = testhost::cp1251ToUtf8(e.text);
      for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 3))
        text.replace(p, 1, "\n  ");
      err_ << "message from " << nameOf(e.block);
      if (e.hasText2 && !e.text2.empty()) err_ << " (" << testhost::cp1251ToUtf8(e.text2) << ")";
      err_ << ":\n  " << text << '\n';
    } else if (e.what == "zelStopCalc" && stoppedBy_.empty()) {
      stoppedBy_ = nameOf(e.block);
    }
  }
  h.clearEvents();
}

// The bar follows the mean Progress of the blocks that are searching.
void Run::showProgress() {
  double sum = 0.0;
  int searching = 0;
  std::string label;
  for (const ReportBlock& b : blocks_) {
    testhost::Host& h = host();
    if (h.varIndex(b.block, "Progress") < 0 || h.varIndex(b.block, "WorkModeVar") < 0) continue;
    if (h.getVar(b.block, "WorkModeVar") == 0) continue;
    sum += h.getVar(b.block, "Progress");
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

int Run::execute() {
  testhost::Host& h = host();
  testhost::SimulationOptions& so = sim_.options();
  so.policy = scheme_.run.policy;
  so.maxSteps = scheme_.run.maxSteps;
  so.clockPerStep = scheme_.run.clockStepMs;
  if (scheme_.run.clockStepMs)
    h.setClock(0);
  else
    h.useRealClock();

  out_ << "scheme: " << scheme_.file << '\n';
  if (!scheme_.description.empty()) out_ << "  " << scheme_.description << '\n';
  if (!loadDeliverables() || !addBlocks() || !connect()) {
    showEvents();
    return kExitSchemeError;
  }
  const bool built = sim_.build();
  showEvents();
  if (!built) {
    fail("blocks", "a block refused its variable list");
    return kExitSchemeError;
  }
  applyInputs();
  const bool settled = applySettings();
  showEvents();
  if (!settled) return kExitSchemeError;

  sim_.start();
  showEvents();
  const testhost::RunEnd end = sim_.run([this](const testhost::StepReport&) {
    showEvents();
    showProgress();
  });
  showEvents();
  bar_.breakLine();

  std::string endText;
  switch (end) {
    case testhost::RunEnd::NothingDue:
      out_ << "run: " << sim_.steps() << " steps, then nothing was left to do\n";
      endText = "done";
      break;
    case testhost::RunEnd::StepLimit:
      out_ << "run: stopped at the step limit of " << scheme_.run.maxSteps << " steps\n";
      endText = "step-limit";
      break;
    case testhost::RunEnd::Stopped:
      out_ << "run: " << sim_.steps() << " steps, the calculation was stopped by "
           << (stoppedBy_.empty() ? std::string("a block") : stoppedBy_) << '\n';
      endText = "stopped";
      break;
  }
  printResults(blocks_, out_);

  int status = kExitOk;
  std::string error;
  if (!options_.jsonPath.empty() &&
      !writeJson(blocks_, options_.jsonPath, scheme_.file, sim_.steps(), endText, &error)) {
    err_ << error << '\n';
    status = kExitOutputError;
  }
  if (!options_.csvDir.empty() && !writeCsv(blocks_, options_.csvDir, &error)) {
    err_ << error << '\n';
    status = kExitOutputError;
  }
  sim_.end();
  showEvents();
  for (const std::string& fault : h.takeErrors()) {
    err_ << "host: " << fault << '\n';
    status = kExitHostFault;
  }
  return status;
}

}  // namespace

int runScheme(const SchemeSpec& scheme, const RunOptions& options, std::ostream& out,
              std::ostream& err) {
  Run run(scheme, options, out, err);
  return run.execute();
}

int runnerMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Runs a scheme of W38 blocks in the stand-in host and prints their results."};
  std::string schemePath;
  RunOptions options;
  app.add_option("scheme", schemePath, "scheme file (JSON)")->required();
  app.add_option("--lib-dir", options.libDirs,
                 "folder holding the deliverables (<name>.so); may be repeated; the runner's own "
                 "folder is searched last");
  app.add_option("--json", options.jsonPath, "write every variable of every block to FILE");
  app.add_option("--csv", options.csvDir, "write every matrix output as DIR/<block>.<variable>.csv");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err);
  }
  options.progressBar = isatty(2) != 0;
  SchemeSpec scheme;
  std::string error;
  if (!readSchemeFile(schemePath, &scheme, &error)) {
    err << error << '\n';
    return kExitSchemeError;
  }
  return runScheme(scheme, options, out, err);
}

}  // namespace w38run
