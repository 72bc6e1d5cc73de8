#pragma once
// The function a block computes, as the block itself holds it: the block
// is given a receiver on its FuncOut, a block of the stand-in's own, and
// asked to send its function (the send command a user gives in the host);
// the text that arrives is the block's, the received one when it has one,
// else the one its library was built with. Its title is the line the text
// gives its main function. Used by --describe; the texts are the host's
// code page (cp1251), as the block sends them.
#include <memory>
#include <string>

namespace testhost {
class Block;
class Simulation;
}  // namespace testhost

namespace w38run {

class FunctionProbe {
 public:
  FunctionProbe();
  ~FunctionProbe();
  FunctionProbe(const FunctionProbe&) = delete;
  FunctionProbe& operator=(const FunctionProbe&) = delete;

  // Before sim.build(): the receiver is added and FuncOut of block is
  // connected to it. False when the host could not (the block has no
  // FuncOut, or no memory for the receiver).
  bool attach(testhost::Simulation& sim, testhost::Block* block);
  // After sim.build(): the block is asked to send its function; false when
  // nothing arrived. *text is the first text sent. No memory to keep it is
  // std::bad_alloc (the runner's own lack of memory).
  bool take(std::string* text);

 private:
  struct Receiver;
  std::unique_ptr<Receiver> receiver_;
};

// The title of a function text's main function: its first "T" line after
// the line "F"; "" when it has none.
std::string functionTitle(const std::string& text);

}  // namespace w38run
