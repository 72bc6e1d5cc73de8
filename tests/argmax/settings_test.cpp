// The 22 settings in the saved text, and parameter values received from
// another block.
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "semiauto/transfer_records.h"
#include "tests/argmax/scenario.h"

namespace argmax_test {
namespace {

// The "var" name value entries of a saved setup text, in order.
std::vector<std::pair<std::string, std::string>> Entries(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::istringstream in(text);
  std::string word, name, value;
  in >> word;
  // The header word must come first; everything after it up to "end" is scanned for entries.
  EXPECT_EQ(word, "zelbmodsetupparameters");
  // Reading stops at "end" or at the end of the text; words other than "var", such as "begin", are
  // skipped.
  while (in >> word && word != "end") {
    if (word != "var") continue;
    in >> name >> value;
    entries.push_back({name, value});
  }
  return entries;
}

// One saved setting: its name, its default as a number and a non-default value spelled the way the
// block saves it.
struct Setting {
  const char* name;
  double byDefault;
  const char* other;  // a value different from the default, as saved
};

// The order is the order of the saved text: the first test compares entry k with kSettings[k], so
// entries cannot be reordered.
const Setting kSettings[] = {
    {"deepsearch_setup", 0, "1"},          {"noautostart_setup", 0, "1"},
    {"ChunkSizeMb_setup", 4.0, "16.5"},    {"tactcount_setup", 1000, "77"},
    {"EqualMaxDelta_setup", 0.001, "0.25"}, {"PrecToEndSteps_setup", 1, "0"},
    {"PrecToDf_setup", 1, "0"},            {"DfCycles_setup", 5, "9"},
    {"DfDelta_setup", 1e-05, "0.125"},     {"PrecGridSize_setup", 0, "1"},
    {"NoPlateau_setup", 0, "1"},           {"TabAfterCalc_setup", 1, "0"},
    {"TabPrecCalc_setup", 1, "0"},         {"Tab_PrecToEndSteps_setup", 1, "0"},
    {"Tab_PrecToDf_setup", 1, "0"},        {"Tab_DfCycles_setup", 5, "11"},
    {"Tab_DfDelta_setup", 1e-05, "0.5"},   {"Tab_PrecGridSize_setup", 0, "1"},
    {"DfFilter_setup", 1e-05, "1e+300"},   {"TR_params", 0, "3"},
    {"TR_text", 0, "\"a\\ttext\\\"q\\\"\""}, {"StartCycles_setup", 20, "4"},
};

TEST_F(ArgMaxTest, SettingsAreSavedInOrderWithTheirDefaults) {
  testhost::Block* b = NewBlock();
  const auto entries = Entries(h.saveText(b));
  ASSERT_EQ(entries.size(), 22u);
  for (size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(entries[k].first, kSettings[k].name);
    // The text setting defaults to an empty quoted string, which strtod cannot compare, so it is
    // checked as text.
    if (entries[k].first == "TR_text")
      EXPECT_EQ(entries[k].second, "\"\"");
    else
      EXPECT_EQ(std::strtod(entries[k].second.c_str(), nullptr), kSettings[k].byDefault)
          << kSettings[k].name;
  }
}

// Loads every non-default value, checks each as saved, then loads the saved text into a fresh
// block and expects the same text back.
TEST_F(ArgMaxTest, SettingsComeBackFromTheSavedText) {
  std::string settings;
  // Builds one pairs string such as " deepsearch_setup 1 noautostart_setup 1 ChunkSizeMb_setup
  // 16.5 ...", all 22 values at once.
  for (const Setting& s : kSettings) settings += std::string(" ") + s.name + " " + s.other;
  testhost::Block* a = NewBlock(settings);
  const std::string saved = h.saveText(a);
  const auto entries = Entries(saved);
  ASSERT_EQ(entries.size(), 22u);
  for (size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].first == "TR_text")
      EXPECT_EQ(entries[k].second, kSettings[k].other);  // tab and quotes kept
    else
      EXPECT_EQ(std::strtod(entries[k].second.c_str(), nullptr),
                std::strtod(kSettings[k].other, nullptr))
          << kSettings[k].name;
  }
  testhost::Block* b = NewBlock();
  h.loadText(b, saved);
  EXPECT_EQ(h.saveText(b), saved);
}

// What a search publishes.
struct Outcome {
  // Rows of the three published matrices, the failure flag and the messages logged during the
  // search.
  std::vector<std::vector<double>> maxima, argMax, maxValue;
  double failed;
  std::vector<std::string> messages;
  // Every field must match; EXPECT_EQ and ASSERT_FALSE below use this to compare whole searches.
  bool operator==(const Outcome& o) const {
    return maxima == o.maxima && argMax == o.argMax && maxValue == o.maxValue &&
           failed == o.failed && messages == o.messages;
  }
};
// Used by gtest to print a failed comparison; each maxima row is read at columns 0 and 1, so each
// needs at least two.
void PrintTo(const Outcome& o, std::ostream* out) {
  *out << o.maxima.size() << " maxima";
  for (const auto& row : o.maxima) *out << " (" << row[0] << ", " << row[1] << ")";
  *out << ", failed " << o.failed << ", " << o.messages.size() << " messages";
}

TEST_F(ArgMaxTest, SettingsChangedDuringASearchTakeEffectAtTheNextOne) {
  // The probe's maximum lies off the grid, so that deep search and its
  // refinements show in the result. A setting loaded while the search is in
  // the given mode leaves that search as it would have run; the next search
  // runs with it.
  struct Case {
    const char* settings;
    const char* change;
    // The WorkModeVar value at which the change is loaded.
    int mode;
  } cases[] = {
      {"deepsearch_setup 0", "deepsearch_setup 1", 2},
      {"deepsearch_setup 1", "deepsearch_setup 0", 2},
      {"deepsearch_setup 1", "PrecToEndSteps_setup 0 PrecToDf_setup 0", 3},
      {"deepsearch_setup 1", "PrecGridSize_setup 1 DfCycles_setup 1", 3},
      {"deepsearch_setup 0", "Tab_PrecToEndSteps_setup 0 Tab_PrecToDf_setup 0", 6},
  };
  testhost::Library* probe = Load(ARGMAX_PROBE_PATH);
  // y takes 0, 0.3, 0.6, 0.9 and gamma 0 to 1 in quarters, with r 0.3.
  const Grid grid{0.0, 1.0, 0.3, 0.0, 1.0, 0.25, 0.3};
  // Clears the log after reading, so each Outcome holds only the messages of its own search.
  auto outcome = [&](testhost::Block* b) {
    Outcome o{Rows(b, "MaximaMatrix"), Rows(b, "ArgMaxTable"), Rows(b, "MaxValueTable"),
              Var(b, "SearchFailed"), Messages()};
    h.clearEvents();
    return o;
  };
  // A fresh block on the probe with five iterations per step, run to its end and destroyed.
  auto search = [&](const std::string& settings) {
    testhost::Block* b = NewBlock("tactcount_setup 5 " + settings, probe);
    SetGrid(b, grid);
    Run(b);
    const Outcome o = outcome(b);
    h.destroyBlock(b);
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + " -> " + c.change);
    const Outcome before = search(c.settings);
    const Outcome after = search(std::string(c.change) + " " + c.settings);
    // The change must alter the result, otherwise the checks below could not tell which settings a
    // search used.
    ASSERT_FALSE(before == after);
    EXPECT_TRUE(before.messages.empty());

    testhost::Block* b = NewBlock(std::string("tactcount_setup 5 ") + c.settings, probe);
    SetGrid(b, grid);
    Start(b);
    while (Var(b, "Start") != 0 && Var(b, "WorkModeVar") != c.mode) Step(b);
    ASSERT_EQ(Var(b, "WorkModeVar"), c.mode);
    Step(b);  // the mode has done some of its work
    ASSERT_EQ(Var(b, "WorkModeVar"), c.mode);
    LoadSettings(b, c.change);
    RunWhileStarted(b);
    // The search that was under way finishes as if nothing had been loaded.
    EXPECT_EQ(outcome(b), before);

    // ForceRestart and Start together begin a new search, which reads the loaded change.
    SetVar(b, "ForceRestart", 1);
    SetVar(b, "Start", 1);
    RunWhileStarted(b);
    EXPECT_EQ(outcome(b), after);
    h.destroyBlock(b);
  }
}

TEST_F(ArgMaxTest, ReceivedParameterValueWakesTheBlock) {
  struct Case {
    int noAutoStart;
    int forceRestart;
  } cases[] = {{0, 1}, {1, 0}};
  // Each transfer gets a new id; the pre-increment makes the first one 1001.
  int32_t transferId = 1000;
  for (const Case& c : cases) {
    testhost::Block* b = NewBlock("noautostart_setup " + std::to_string(c.noAutoStart));
    W38_ParamTransferData rec = {};
    double value = 2.5;
    // size is filled in with the record's own size.
    rec.size = sizeof rec;
    // The record names the input r of the receiving block.
    rec.nameId = h.userNameId(W38_PARAM_NAME_SET, "r");
    rec.kind = ParamKind::Input;
    rec.value = &value;
    rec.valueType = ParamValueType::Double;
    rec.targetEndData = -1;
    rec.transferId = ++transferId;
    const int32_t id = h.functionId(W38_FN_ACCEPT_PARAMETER);
    EXPECT_EQ(h.callFunction(b, id, &rec), 0);
    EXPECT_EQ(Var(b, "r"), 2.5);
    EXPECT_EQ(Var(b, "Start"), 1);
    // The expected ForceRestart is 1 when autostart is on and 0 when noautostart_setup is 1.
    EXPECT_EQ(Var(b, "ForceRestart"), c.forceRestart);

    // The same transfer again is ignored.
    SetVar(b, "Start", 0);
    SetVar(b, "ForceRestart", 0);
    // The value changes but the transfer id does not, so a kept 2.5 shows the repeat was dropped
    // rather than applied again.
    value = 3.5;
    h.callFunction(b, id, &rec);
    EXPECT_EQ(Var(b, "r"), 2.5);
    EXPECT_EQ(Var(b, "Start"), 0);
    EXPECT_EQ(Var(b, "ForceRestart"), 0);
    h.destroyBlock(b);
  }
}

TEST_F(ArgMaxTest, ReceivedEndStepBelowZeroStillEndsTheRefinement) {
  // The steps halve towards zero and never fall below such an end step;
  // maxima and table rows (whose argument step is zero) must finish anyway.
  testhost::Block* b = NewBlock("deepsearch_setup 1 PrecToDf_setup 0 Tab_PrecToDf_setup 0");
  // y runs 0 to 4 in steps of 1 with gamma and r fixed at 1, so Objective(y, 1, 1) gives 0, 0.5,
  // 0, -1.5, -4 and the peak is at y = 1.
  SetGrid(b, Grid{0.0, 4.0, 1.0, 1.0, 1.0, 1.0, 1.0});
  // The same end step of -1 is sent for both y and gamma by the loop below, each with its own
  // transfer id.
  double endStep = -1.0;
  W38_ParamTransferData rec = {};
  rec.size = sizeof rec;
  rec.kind = ParamKind::EndStep;
  rec.value = &endStep;
  rec.valueType = ParamValueType::Double;
  rec.targetEndData = -1;
  const int32_t id = h.functionId(W38_FN_ACCEPT_PARAMETER);
  int32_t transferId = 2000;
  for (const char* name : {"y", "gamma"}) {
    rec.nameId = h.userNameId(W38_PARAM_NAME_SET, name);
    rec.transferId = ++transferId;
    EXPECT_EQ(h.callFunction(b, id, &rec), 0);
  }
  // The 20000-step cap turns a refinement that never ends into a failed Start check instead of a
  // hang.
  Run(b, 20000);
  EXPECT_EQ(Var(b, "Start"), 0);
  EXPECT_EQ(Var(b, "SearchFinished"), 1);
  EXPECT_EQ(Var(b, "SearchFailed"), 0);
  EXPECT_EQ(Var(b, "FirstMaxY"), 1.0);
  // 0.5 is Objective(1, 1, 1).
  EXPECT_EQ(Var(b, "FirstMaxValue"), 0.5);
  h.destroyBlock(b);
}

}  // namespace
}  // namespace argmax_test
