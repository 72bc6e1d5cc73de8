#pragma once
// The runner's scheme file (JSON): the deliverables to load, the blocks with
// their settings and input values, the connections and the run options.
// Reading checks everything that can be checked without loading a library;
// the settings are checked against a block's own list once the block
// exists (runner.cpp). Every message names the file and the place in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testhost/simulation.h"

namespace w38run {

// One variable value given in "inputs", converted for the block's layout.
struct VarValue {
  std::string place;  // e.g. "blocks[0].inputs.r"
  std::string name;
  char letter = 0;      // S C L H I D, or 'M'
  char elemLetter = 0;  // of a matrix
  double number = 0.0;  // a double (JSON null: the host's huge double)
  int32_t integer = 0;  // an integer cell
  int32_t rows = 0, cols = 0;
  std::vector<uint8_t> bytes;  // a matrix's elements as the host stores them
};

// One entry of "settings": checked once the block exists. The value is
// kept as the plain value it is, not as a piece of the parsed document.
struct SettingValue {
  enum Type { Null, Boolean, Number, Text };
  std::string place;
  std::string name;
  Type type = Null;
  double number = 0.0;  // Boolean: 0 or 1
  std::string text;     // UTF-8 as in the file
  std::string shown;    // the value as a message shows it ("1.5", "true")
  bool booleans = false;  // a switch of the block (1 on, 0 off): true and false stand for 1 and 0
};

// One entry of "parameters": a value a peer block could send, delivered to
// the block as a transfer record.
struct ParameterValue {
  std::string place;  // e.g. "blocks[0].parameters.y.end_step"
  std::string name;   // the parameter's name ("y")
  int kind = 0;       // ParamKind
  double value = 0.0;
};

struct BlockSpec {
  std::string place;  // "blocks[i]"
  std::string name;
  std::string model;  // a block type of one of the deliverables
  std::vector<VarValue> inputs;
  std::vector<SettingValue> settings;
  std::vector<ParameterValue> parameters;
};

// A connection goes from a variable its block writes (an output, signal
// out, signal in/out or state) to one its destination reads (an input,
// signal in or signal in/out), both holding the same kind of value; a
// connection point is linked only to a connection point. A variable, or an
// element of a matrix, takes one connection (connection points any number),
// and its signal is one the destination reads (signal in, signal in/out).
struct ConnectionSpec {
  std::string place;  // "connections[i]"
  size_t from = 0, to = 0;  // block indices
  std::string fromEnd, toEnd;  // "name" or "name[i]"
  std::string fromVar, toVar;  // the variables of the ends
  int64_t fromElement = -1, toElement = -1;  // the element of an end, -1 the whole variable
  std::string signal;          // set on the destination when a copy changed it ("" none)
};

// The largest step limit a scheme may give (run.max_steps).
constexpr int64_t kMaxStepLimit = 2147483647;

struct RunSpec {
  int64_t maxSteps = 1000000;  // 1 to kMaxStepLimit
  testhost::StepPolicy policy = testhost::StepPolicy::Changes;
  uint32_t clockStepMs = 0;  // 0: the real clock
};

struct SchemeSpec {
  std::string file;  // as named on the command line, for messages
  std::string description;
  std::vector<std::string> deliverables;
  std::vector<BlockSpec> blocks;
  std::vector<ConnectionSpec> connections;
  RunSpec run;
};

// The host's huge double as a scheme's null stands for it.
double hugeDouble();

// Nesting of arrays and objects a scheme may have; a deeper document is
// refused at the place where it goes deeper.
constexpr int kMaxNesting = 32;

// Reads and checks a scheme. False with *error = "<file>: <place>: <what>";
// a lack of memory is std::bad_alloc, the runner's own and no fault of the
// file.
bool parseScheme(const std::string& file, const std::string& text, SchemeSpec* scheme,
                 std::string* error);
// A scheme file is read once, in pieces up to maxBytes: a larger file, or
// an endless stream, is refused once it passes the bound, as are a folder
// and a file that cannot be opened (with the system's reason); a signal
// ends a wait for it (tools/input_file.h).
constexpr size_t kMaxSchemeBytes = size_t{256} << 20;
bool readSchemeFile(const std::string& path, SchemeSpec* scheme, std::string* error,
                    size_t maxBytes = kMaxSchemeBytes);

// A setting's value as the block's list types it; false with a message
// (without the place) when the JSON value does not fit the kind.
bool settingValue(const SettingValue& value, testhost::SetupValue* setting, std::string* why);

}  // namespace w38run
