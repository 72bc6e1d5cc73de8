#pragma once
// What the runner knows of the five deliverables beyond their signatures:
// the role of each variable, what each setting does, the parameters a
// block takes by transfer and what each kind of them does, the
// maximised parameters and their range variables, the column labels of the
// output matrices, and the signal a block watches for each of its inputs.
#include <string>
#include <vector>

namespace w38run {

// One parameter a block accepts by transfer: a name in the blocks' shared
// parameter name set and the kinds it is registered under.
struct TransferParam {
  std::string name;
  std::vector<int> kinds;  // ParamKind values
  bool matrix = false;     // an input held in a double-matrix variable
};

// The scheme's words for the kinds ("input", "value", "min", "max", "step",
// "end_step"); -1 for another word, "" for another kind.
int paramKindOf(const std::string& word);
std::string paramKindWord(int kind);

const std::vector<TransferParam>& transferParams(const std::string& model);

// The maximised parameters of an ArgMax model, in order ("y", "gamma");
// each has the variables <name>_min, <name>_max and <name>_step.
const std::vector<std::string>& maximisedParams(const std::string& model);

// What a variable is to a user: "input", "output", "signal in", ...; and a
// line saying what it holds. "" for a variable the runner has no word for.
struct VarRole {
  std::string role;
  std::string meaning;
};
VarRole varRole(const std::string& model, const std::string& var);

// What a setting does, in one line; "" for a setting the runner has no
// word for.
std::string settingMeaning(const std::string& model, const std::string& setting);

// Whether an integer setting is a switch (1 on, 0 off), which a scheme
// may give as a boolean too.
bool switchSetting(const std::string& model, const std::string& setting);

// What a value sent under a transfer kind (ParamKind) does to a block of
// the model, in one line; "" for another kind.
std::string paramKindMeaning(const std::string& model, int kind);

// Column labels of an output matrix with cols columns; "column k" where the
// runner knows none.
std::vector<std::string> columnLabels(const std::string& model, const std::string& var, int cols);

// The signal a connection into the variable sets by default when its copy
// changed the value: the variable the block watches for that input ("" none).
std::string defaultSignal(const std::string& model, const std::string& var, char letter);

}  // namespace w38run
