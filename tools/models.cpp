// The runner's knowledge of the deliverables (tools/models.h).
#include "tools/models.h"

#include <cctype>
#include <map>
#include <set>

#include "semiauto/transfer_records.h"

namespace w38run {

namespace {

// The index of a word is the kind number: paramKindOf returns it and paramKindWord takes it back,
// so "input" is 0 and "end_step" is 5. The order here must follow ParamKind's numbering, and the
// bound 6 in both functions is this array's length.
const char* const kKindWords[] = {"input", "value", "min", "max", "step", "end_step"};

// Only the first byte is lowered, so "FirstMaxGamma" loses "FirstMax" to become "gamma". The cast
// through unsigned char keeps std::tolower in its defined range for bytes above 0x7f; an empty
// name comes back empty.
std::string lowered(std::string name) {
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

// A prefix test: every model whose name begins with "argmax" takes the ArgMax tables and rules
// below. compare on a shorter name simply reports a difference.
bool isArgMax(const std::string& model) { return model.compare(0, 6, "argmax") == 0; }

// The maximised parameter of a range variable ("y" of "y_min"), or "".
std::string rangeOwner(const std::string& model, const std::string& var, std::string* which) {
  // For "gamma_step" in argmax4-model, "y" matches no suffix, then "gamma" + "_step" matches.
  // *which gets the suffix without its underscore ("step"), and "gamma" is returned. A model
  // without maximised parameters always yields "".
  for (const std::string& p : maximisedParams(model)) {
    for (const char* end : {"_min", "_max", "_step"}) {
      if (var == p + end) {
        *which = end + 1;
        return p;
      }
    }
  }
  return std::string();
}

}  // namespace

int paramKindOf(const std::string& word) {
  // A word matches only exactly (case matters); anything else, "" included, gives -1.
  for (int k = 0; k < 6; ++k)
    if (word == kKindWords[k]) return k;
  return -1;
}

std::string paramKindWord(int kind) {
  // Out of range, the empty literal becomes the "" the header promises.
  return kind >= 0 && kind < 6 ? kKindWords[kind] : "";
}

// Both tables are static, so the returned reference stays valid for the whole run. An unknown
// model gets the shared empty list, so callers loop over the result without a check.
const std::vector<TransferParam>& transferParams(const std::string& model) {
  // As each instance registers them with its transfer table.
  const std::vector<int> ranged = {ParamKind::Value, ParamKind::Min, ParamKind::Max,
                                   ParamKind::Step, ParamKind::EndStep};
  // The local kind lists are read only when the static map below is first built.
  const std::vector<int> input = {ParamKind::Input};
  // A model's parameters stand here in their registration order. The third field marks yz as an
  // input held in a double matrix (inputsText reports its size instead of a number). argmax2-model
  // takes gamma as a plain input and maximises only y.
  static const std::map<std::string, std::vector<TransferParam>> params = {
      {"argmax4-model", {{"r", input}, {"y", ranged}, {"gamma", ranged}}},
      {"argmax5-model", {{"lambda", input}, {"yz", input, true}, {"gamma", ranged}}},
      {"argmax2-model", {{"gamma", input}, {"r", input}, {"y", ranged}}},
      {"simplecalc4-model", {{"y", input}, {"gamma", input}, {"r", input}}},
      {"simplecalc5-model", {{"y", input}, {"gamma", input}, {"lambda", input}}},
  };
  static const std::vector<TransferParam> none;
  auto it = params.find(model);
  return it == params.end() ? none : it->second;
}

// The order of each list is the order in which rangeOwner, gridWarnings and the point count in
// searchLeft visit the parameters.
const std::vector<std::string>& maximisedParams(const std::string& model) {
  static const std::map<std::string, std::vector<std::string>> params = {
      {"argmax4-model", {"y", "gamma"}},
      {"argmax5-model", {"gamma"}},
      {"argmax2-model", {"y"}},
  };
  static const std::vector<std::string> none;
  auto it = params.find(model);
  return it == params.end() ? none : it->second;
}

// The lookup runs in a fixed order. Empty and underscore names come first, then the model's table,
// then the ArgMax names derived from a pattern. An unknown SimpleCalc name stops at the table with
// an empty role.
VarRole varRole(const std::string& model, const std::string& var) {
  static const std::map<std::string, VarRole> argmax = {
      {"Start", {"signal in/out", "run request: set by the block when it wants the next step"}},
      {"Ready", {"signal out", "the step has done its work"}},
      {"Start_cmd", {"signal in", "start command: with noautostart_setup a search starts only on it"}},
      {"ForceRestart", {"signal in", "restart the search at the next step"}},
      {"FuncInputsReady", {"input", "readiness of every function input, one byte per cell"}},
      {"FuncInputsChanged", {"signal in", "FuncInputsReady changed"}},
      {"WorkModeVar", {"state", "phase of the search: 0 idle, 1 to 6 searching"}},
      {"ScanPassVar", {"state", "pass of the grid scan"}},
      {"ResultsValid", {"output", "the results of the last search are published"}},
      {"AllInputsReady", {"output", "every cell of FuncInputsReady is set"}},
      {"SearchFinished", {"output", "the last search has ended"}},
      {"SearchFailed", {"output", "the last search ended without a result"}},
      {"FinishedSignal", {"signal out", "set at the end of a search"}},
      {"StartedSignal", {"signal out", "set at the start of a search"}},
      {"SearchTime", {"output", "seconds the running search has taken"}},
      {"FuncIn", {"connection point", "function input"}},
      {"FuncOut", {"connection point", "function output"}},
      {"InputsUpdated", {"signal in", "the inputs were updated: compared at the next step"}},
      {"yz_updated", {"signal in", "yz was updated: compared at the next step"}},
      {"r", {"input", "input r of the target function"}},
      {"lambda", {"input", "input lambda of the target function"}},
      {"yz", {"input", "the function yz(gamma) as a table: column 0 gamma, column 1 yz"}},
      {"ArgMaxTable", {"output", "for each gamma of the grid the best y (gamma, y)"}},
      {"MaxValueTable", {"output", "for each gamma of the grid the best value (gamma, value)"}},
      {"DirectTable", {"output", "the target function along the grid of y (y, value)"}},
      {"DirectTableWritten", {"output", "DirectTable was written"}},
      {"MaximaMatrix", {"output", "every maximum within EqualMaxDelta_setup of the best, best first"}},
      {"Progress", {"output", "progress of the running search, 0 to 1"}},
  };
  static const std::map<std::string, VarRole> simplecalc = {
      {"Start", {"signal in", "run request: the block is called at the next step"}},
      {"Ready", {"unused", ""}},
      {"FuncIn", {"connection point", "function input"}},
      {"FuncOut", {"connection point", "function output"}},
      {"FuncValue", {"output", "the value of the function, written at every call"}},
      {"SendParams", {"signal in", "pass changed arguments on to the blocks on FuncOut"}},
      {"y", {"input", "argument y"}},
      {"gamma", {"input", "argument gamma"}},
      {"r", {"input", "argument r"}},
      {"lambda", {"input", "argument lambda"}},
  };
  // Checked first, so that var[0] is never read on an empty name.
  if (var.empty() || var[0] == '_') return {"unused", ""};
  const auto& table = isArgMax(model) ? argmax : simplecalc;
  // Exact names win over the patterns below: "MaximaMatrix" is found here and never reaches the
  // "Maxima" prefix test.
  auto it = table.find(var);
  if (it != table.end()) return it->second;
  // SimpleCalc has no range, FirstMax or Maxima variables, so nothing below applies to it.
  if (!isArgMax(model)) return {};
  std::string which;
  const std::string p = rangeOwner(model, var, &which);
  // "y_max" in argmax4-model gives {"input", "grid maximum of y"}; a suffix other than min or max
  // can only be "step".
  if (!p.empty()) return {"input", "grid " + (which == "min" ? std::string("minimum") : which == "max" ? std::string("maximum") : std::string("step")) + " of " + p};
  // In argmax2-model gamma is not maximised, so rangeOwner missed it; it is the target function's
  // input, as transferParams lists it.
  if (model == "argmax2-model" && var == "gamma") return {"input", "input gamma of the target function"};
  // The 8-byte prefix "FirstMax" is cut off: "FirstMaxY" gives "the first maximum's y (republished
  // only when it moved)".
  if (var.compare(0, 8, "FirstMax") == 0)
    return {"output", "the first maximum's " + lowered(var.substr(8)) + " (republished only when it moved)"};
  // "MaximaValue" gives "column value of MaximaMatrix as one row". Any other ArgMax name falls
  // through to the empty role.
  if (var.compare(0, 6, "Maxima") == 0)
    return {"output", "column " + lowered(var.substr(6)) + " of MaximaMatrix as one row"};
  return {};
}

// The TR_ settings are looked up first, for every model; the rest only for ArgMax models, so a
// SimpleCalc setting other than TR_ gets "".
std::string settingMeaning(const std::string& model, const std::string& setting) {
  static const std::map<std::string, std::string> argmax = {
      {"deepsearch_setup", "1: deep search: the grid's local maxima are refined by half steps "
                           "(see PrecToEndSteps_setup, PrecToDf_setup); 0: the maxima are grid points"},
      {"noautostart_setup", "1: a search starts only on Start_cmd; 0: changed inputs and a "
                            "received parameter restart it"},
      {"ChunkSizeMb_setup", "megabytes for deep search's table of grid values (at least 1); a "
                            "larger grid is scanned in chunks"},
      {"tactcount_setup", "units of work (mostly evaluations of the function) per simulation step"},
      {"EqualMaxDelta_setup", "values within this distance of the best are equal maxima (the rows "
                              "of MaximaMatrix)"},
      {"PrecToEndSteps_setup", "1: refine a maximum until every step is at most its parameter's "
                               "end step (transfer kind end_step)"},
      {"PrecToDf_setup", "1: refine a maximum until its value changed by less than DfDelta_setup "
                         "in DfCycles_setup cycles in a row"},
      {"DfCycles_setup", "cycles in a row for PrecToDf_setup"},
      {"DfDelta_setup", "value tolerance for PrecToDf_setup"},
      {"PrecGridSize_setup", "refinement grid around a point: 0 offsets -2 to 2 half steps, "
                             "otherwise -1 to 1"},
      {"NoPlateau_setup", "1: deep search drops the local maxima whose neighbours all have "
                          "their value (inside a plateau)"},
      {"TabAfterCalc_setup", "1: with deep search, the refined maxima are added to the output "
                             "tables as rows"},
      {"TabPrecCalc_setup", "1: refine the best point of each row of the arg-max tables (the "
                            "row's own argument stays)"},
      {"Tab_PrecToEndSteps_setup", "as PrecToEndSteps_setup, for the rows of TabPrecCalc_setup"},
      {"Tab_PrecToDf_setup", "as PrecToDf_setup, for the rows of TabPrecCalc_setup"},
      {"Tab_DfCycles_setup", "as DfCycles_setup, for the rows of TabPrecCalc_setup"},
      {"Tab_DfDelta_setup", "as DfDelta_setup, for the rows of TabPrecCalc_setup"},
      {"Tab_PrecGridSize_setup", "as PrecGridSize_setup, for the rows of TabPrecCalc_setup"},
      {"DfFilter_setup", "a later search republishes the first maximum when its value moved by "
                         "more than this (or a coordinate by more than 1.1 end steps)"},
      {"StartCycles_setup", "steps to wait before a search, as the setup dialog shows it (0 "
                            "off); kept and saved, no search waits"},
  };
  static const std::map<std::string, std::string> both = {
      {"TR_params", "the text rectangle on the block's picture: 0 left to the host, 1 title "
                    "then TR_text, 2 TR_text then title, any other TR_text only"},
      {"TR_text", "the user's text of that rectangle (see TR_params)"},
  };
  auto it = both.find(setting);
  if (it != both.end()) return it->second;
  if (!isArgMax(model)) return std::string();
  it = argmax.find(setting);
  return it == argmax.end() ? std::string() : it->second;
}

// Only the nine listed ArgMax settings are switches. Integers such as ChunkSizeMb_setup or
// tactcount_setup are not, and no SimpleCalc setting is.
bool switchSetting(const std::string& model, const std::string& setting) {
  static const std::set<std::string> switches = {
      "deepsearch_setup",   "noautostart_setup",  "PrecToEndSteps_setup",
      "PrecToDf_setup",     "NoPlateau_setup",    "TabAfterCalc_setup",
      "TabPrecCalc_setup",  "Tab_PrecToEndSteps_setup", "Tab_PrecToDf_setup"};
  return isArgMax(model) && switches.count(setting) > 0;
}

// Only Input depends on the model: ArgMax blocks hold inputs as variables, SimpleCalc treats them
// as function arguments.
std::string paramKindMeaning(const std::string& model, int kind) {
  switch (kind) {
    case ParamKind::Input:
      return isArgMax(model) ? "a value for the block's input of that name"
                             : "a value for the argument of that name";
    case ParamKind::Value:
      return "the maximised parameter's value while it is not varied; these blocks vary every "
             "one, so nothing reads it";
    case ParamKind::Min: return "the grid minimum of the maximised parameter (<name>_min)";
    case ParamKind::Max: return "the grid maximum of the maximised parameter (<name>_max)";
    case ParamKind::Step: return "the grid step of the maximised parameter (<name>_step)";
    case ParamKind::EndStep:
      return "the precision refinement goes down to (PrecToEndSteps_setup, "
             "Tab_PrecToEndSteps_setup); a first maximum that moved by more than 1.1 of it is "
             "republished; default 0.01";
    default: return std::string();
  }
}

// A label set applies only when its model, variable and column count all match. An argmax4-model
// MaximaMatrix of 2 columns gets "column 0", "column 1" instead of its three names, and cols of 0
// or less gives an empty list.
std::vector<std::string> columnLabels(const std::string& model, const std::string& var, int cols) {
  struct Labels {
    const char* model;
    const char* var;
    std::vector<std::string> columns;
  };
  static const std::vector<Labels> labels = {
      {"argmax4-model", "MaximaMatrix", {"y", "gamma", "value"}},
      {"argmax4-model", "ArgMaxTable", {"gamma", "y"}},
      {"argmax4-model", "MaxValueTable", {"gamma", "value"}},
      {"argmax5-model", "MaximaMatrix", {"gamma", "value"}},
      {"argmax5-model", "MaxValueTable", {"gamma", "value"}},
      {"argmax5-model", "yz", {"gamma", "yz"}},
      {"argmax2-model", "MaximaMatrix", {"y", "value"}},
      {"argmax2-model", "DirectTable", {"y", "value"}},
  };
  for (const Labels& l : labels)
    if (model == l.model && var == l.var && static_cast<int>(l.columns.size()) == cols)
      return l.columns;
  std::vector<std::string> out;
  for (int c = 0; c < cols; ++c) out.push_back("column " + std::to_string(c));
  return out;
}

// FuncInputsReady is answered before the letter is looked at, so it gets FuncInputsChanged
// whatever the letter.
std::string defaultSignal(const std::string& model, const std::string& var, char letter) {
  if (!isArgMax(model)) return std::string();  // SimpleCalc evaluates at every call
  if (var == "FuncInputsReady") return "FuncInputsChanged";
  if (letter != 'D' && letter != 'M') return std::string();  // a signal end itself
  // yz is named before varRole, because its own signal is yz_updated rather than the shared
  // InputsUpdated.
  if (var == "yz") return "yz_updated";
  const VarRole r = varRole(model, var);
  // Every variable whose role is "input" is covered, derived ones included: in argmax4-model, "r"
  // and "y_min" both give InputsUpdated.
  return r.role == "input" ? "InputsUpdated" : std::string();
}

}  // namespace w38run
