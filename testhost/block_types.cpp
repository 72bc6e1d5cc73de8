// Variable signatures and the block types of the five deliverables.
#include "testhost/host_internal.h"

namespace testhost {

namespace {

size_t cellWidth(char letter) {
  switch (letter) {
    case 'S': case 'C': case 'L': return 1;
    case 'H': return 2;
    case 'I': return 4;
    case 'D': return 8;
    default: return 0;
  }
}

// Holds the twenty variables that open every argmax type, in signature order. For argmax4,
// SearchTime is the 17th letter (D), FuncIn and FuncOut are the two C letters, and InputsUpdated
// is the S that follows them.
std::vector<std::string> argmaxCommon() {
  return {"Start", "Ready", "_h2", "_h3", "Start_cmd", "ForceRestart",
          "FuncInputsReady", "FuncInputsChanged", "WorkModeVar", "ScanPassVar",
          "ResultsValid", "AllInputsReady", "SearchFinished", "SearchFailed",
          "FinishedSignal", "StartedSignal", "SearchTime", "FuncIn", "FuncOut",
          "InputsUpdated"};
}

// Takes a by value so the caller's temporary is extended in place and returned.
std::vector<std::string> joined(std::vector<std::string> a,
                                const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each signature must yield exactly as many variables as the names listed for it. An M followed by
// its element letter counts as one variable, so argmax4's 44 letters give 37 variables: the 20
// common ones and 17 of its own.
std::vector<BlockTypeInfo> makeTypes() {
  std::vector<BlockTypeInfo> t;
  t.push_back({"argmax4-model", "{SSHHSSMLSIILLLLSSDCCSDDDDDDDMDMDMDDMDDMDDMDD}",
               joined(argmaxCommon(),
                      {"y_min", "y_max", "y_step", "gamma_min", "gamma_max",
                       "gamma_step", "r", "ArgMaxTable", "MaxValueTable",
                       "MaximaMatrix", "Progress", "MaximaY", "FirstMaxY",
                       "MaximaGamma", "FirstMaxGamma", "MaximaValue",
                       "FirstMaxValue"})});
  t.push_back({"argmax5-model", "{SSHHSSMLSIILLLLSSDCCSSDDDDMDMDMDDMDDMDD}",
               joined(argmaxCommon(),
                      {"yz_updated", "gamma_min", "gamma_max", "gamma_step",
                       "lambda", "yz", "MaxValueTable", "MaximaMatrix",
                       "Progress", "MaximaGamma", "FirstMaxGamma", "MaximaValue",
                       "FirstMaxValue"})});
  t.push_back({"argmax2-model", "{SSHHSSMLSIILLLLSSDCCSDDDDDMDLMDDMDDMDD}",
               joined(argmaxCommon(),
                      {"y_min", "y_max", "y_step", "gamma", "r", "DirectTable",
                       "DirectTableWritten", "MaximaMatrix", "Progress",
                       "MaximaY", "FirstMaxY", "MaximaValue", "FirstMaxValue"})});
  // Names shared by both simplecalc types; each adds one more, so {SSHHCCDSDDD} gives 11
  // variables.
  const std::vector<std::string> calc = {"Start",    "Ready",      "_h2",
                                         "_h3",      "FuncIn",     "FuncOut",
                                         "FuncValue", "SendParams", "y",
                                         "gamma"};
  t.push_back({"simplecalc4-model", "{SSHHCCDSDDD}", joined(calc, {"r"})});
  t.push_back({"simplecalc5-model", "{SSHHCCDSDDD}", joined(calc, {"lambda"})});
  return t;
}

}  // namespace

// Gives the same widths as cellWidth, for use outside this file.
size_t elemSizeOf(char letter) { return cellWidth(letter); }

// Cells are packed with no padding. For "{SSHHCCDSDDD}" the offsets are 0, 1, 2, 4, 6, 7, 8, 16,
// 17, 25 and 33, and the area is 41 bytes. "{}" succeeds with no variables and size 0. Outputs are
// written only on success.
bool parseSignature(const std::string& signature, std::vector<VarLayout>* vars,
                    size_t* areaSize) {
  std::vector<VarLayout> out;
  size_t offset = 0;
  if (signature.size() < 2 || signature.front() != '{' || signature.back() != '}')
    return false;
  for (size_t i = 1; i + 1 < signature.size(); ++i) {
    VarLayout v;
    v.letter = signature[i];
    v.offset = offset;
    if (v.letter == 'M') {
      // An M needs an element letter before the closing brace: "{M}" fails here, "{MD}" passes.
      // The element letter cannot itself be M, since cellWidth gives it 0.
      if (i + 2 >= signature.size()) return false;
      v.elemLetter = signature[++i];
      if (!cellWidth(v.elemLetter)) return false;
      // The matrix cell holds an 8-byte pointer whatever the element type.
      v.width = 8;
    } else {
      v.width = cellWidth(v.letter);
      if (!v.width) return false;
    }
    offset += v.width;
    out.push_back(v);
  }
  if (vars) *vars = std::move(out);
  if (areaSize) *areaSize = offset;
  return true;
}

const std::vector<BlockTypeInfo>& builtinBlockTypes() {
  // Built once on first use; the pointers builtinBlockType returns into it stay valid for the rest
  // of the run.
  static const std::vector<BlockTypeInfo> types = makeTypes();
  return types;
}

const BlockTypeInfo* builtinBlockType(const std::string& name) {
  for (const BlockTypeInfo& t : builtinBlockTypes())
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace testhost
