// The host's simulation loop (testhost/simulation.h).
#include "testhost/simulation.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "testhost/host_internal.h"
#include "testhost/scheme.h"

namespace testhost {

namespace {

bool isIntegerLetter(char letter) {
  return letter == 'S' || letter == 'C' || letter == 'L' || letter == 'H' || letter == 'I';
}

// What one end of a connection holds: 'D' a double, 'I' an integer of any
// width, 'M' a whole matrix.
char valueKind(const VarLayout& v, bool element) {
  if (element) {
    if (v.letter != 'M') return 0;
    return v.elemLetter == 'D' ? 'D' : (isIntegerLetter(v.elemLetter) ? 'I' : 0);
  }
  if (v.letter == 'M') return 'M';
  if (v.letter == 'D') return 'D';
  return isIntegerLetter(v.letter) ? 'I' : 0;
}

// "name" or "name[i]": the variable's index and the element (-1 for the
// whole variable); false when the end is malformed or names no variable.
bool parseEnd(const Block* b, const std::string& end, int* var, int* elem) {
  std::string name = end;
  *elem = -1;
  const size_t open = end.find('[');
  if (open != std::string::npos) {
    name = end.substr(0, open);
    const std::string rest = end.substr(open + 1);
    char* stop = nullptr;
    const long index = std::strtol(rest.c_str(), &stop, 10);
    if (rest.empty() || stop == rest.c_str() || index < 0 || index > 0x7fffffff ||
        std::strcmp(stop, "]") != 0)
      return false;
    *elem = static_cast<int>(index);
  }
  for (size_t i = 0; i < b->type.varNames.size() && i < b->vars.size(); ++i) {
    if (!name.empty() && b->type.varNames[i] == name) {
      *var = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

uint8_t* cellOf(Block* b, int var) { return b->area + b->vars[var].offset; }

// Elements of the matrix a variable holds (null when it has none).
uint8_t* elementsOf(VarArrayBlock* m) {
  return reinterpret_cast<uint8_t*>(m) + sizeof(VarArrayBlock);
}

size_t elementCount(const VarArrayBlock* m) {
  if (!m || m->rows <= 0 || m->cols <= 0) return 0;
  return static_cast<size_t>(m->rows) * static_cast<size_t>(m->cols);
}

void writeInt(uint8_t* p, char letter, int32_t v) {
  switch (letter) {
    case 'H': {
      const int16_t h = static_cast<int16_t>(v);
      std::memcpy(p, &h, 2);
      break;
    }
    case 'I': std::memcpy(p, &v, 4); break;
    default: *p = static_cast<uint8_t>(v); break;
  }
}

// The bytes of one scalar end: the variable's cell, or an element of the
// matrix it holds (null when that element does not exist).
uint8_t* scalarBytes(Block* b, int var, int elem, char* letter) {
  const VarLayout& v = b->vars[var];
  if (elem < 0) {
    *letter = v.letter;
    return cellOf(b, var);
  }
  *letter = v.elemLetter;
  VarArrayBlock* m = cellMatrix(cellOf(b, var));
  if (static_cast<size_t>(elem) >= elementCount(m)) return nullptr;
  return elementsOf(m) + static_cast<size_t>(elem) * elemSizeOf(v.elemLetter);
}

}  // namespace

Simulation::Simulation(const SimulationOptions& options) : options_(options) {}

// The end may come while a lack of memory unwinds the owner: what it could
// not do for memory is counted, not thrown out of the destructor.
Simulation::~Simulation() {
  try {
    end();
  } catch (...) {
    absorbException();
  }
}

Library* Simulation::load(const std::string& path) {
  roomForOneMore(libraries_);  // a library loaded is one the end unloads
  Library* lib = host().loadLibrary(path);
  if (lib) libraries_.push_back(lib);
  return lib;
}

Block* Simulation::adopt(Block* block, const std::string& name) {
  if (!block) return nullptr;
  if (built_ || ended_) {
    hostFault("Simulation::add: blocks are added before build");
    host().destroyBlock(block);
    return nullptr;
  }
  // A block that cannot join for memory is destroyed, not left live with
  // no end to destroy it.
  try {
    if (!name.empty()) scheme().setName(block, name);
    roomForOneMore(blocks_);
    roomForOneMore(startVars_);
  } catch (...) {
    host().destroyBlock(block);
    throw;
  }
  blocks_.push_back(block);
  // A block's variables are fixed when it is made: its Start is looked up
  // once, not at every step.
  startVars_.push_back(findVarIndex(block, "Start"));
  placesStale_ = true;
  return block;
}

Block* Simulation::add(Library* library, const BlockTypeInfo& type, const std::string& name) {
  return adopt(host().createBlock(library, type), name);
}

Block* Simulation::add(ZelBlockEntryPoint entry, const BlockTypeInfo& type,
                       const std::string& name) {
  return adopt(host().createBlock(entry, type), name);
}

Block* Simulation::add(Block* created, const std::string& name) {
  for (Block* b : blocks_) {
    if (b == created) {
      hostFault("Simulation::add: the block was added before");
      return nullptr;
    }
  }
  return adopt(created, name);
}

int32_t Simulation::connect(Block* from, const std::string& outEnd, Block* to,
                            const std::string& inEnd, const std::string& changedSignal) {
  Connection c;
  if (!from || !to || !parseEnd(from, outEnd, &c.fromVar, &c.fromElem) ||
      !parseEnd(to, inEnd, &c.toVar, &c.toElem)) {
    hostFault("Simulation::connect: no end " + outEnd + " -> " + inEnd);
    return 0;
  }
  const VarLayout& fv = from->vars[c.fromVar];
  const VarLayout& tv = to->vars[c.toVar];
  const char fk = valueKind(fv, c.fromElem >= 0);
  const char tk = valueKind(tv, c.toElem >= 0);
  if (!fk || fk != tk || (fk == 'M' && fv.elemLetter != tv.elemLetter)) {
    hostFault("Simulation::connect: " + outEnd + " and " + inEnd + " hold different kinds of values");
    return 0;
  }
  if (!changedSignal.empty()) {
    const int s = host().varIndex(to, changedSignal);
    if (s < 0 || !isIntegerLetter(to->vars[s].letter)) {
      hostFault("Simulation::connect: " + changedSignal + " is no signal of " + to->type.name);
      return 0;
    }
    c.signal = changedSignal;
    c.signalVar = s;
  }
  const int32_t id = scheme().connect(from, outEnd, to, inEnd);
  if (!id) return 0;
  c.from = from;
  c.to = to;
  c.id = id;
  connections_.push_back(c);
  linksStale_ = built_;
  placesStale_ = true;
  return id;
}

bool Simulation::build() {
  if (built_ || ended_) {
    hostFault("Simulation::build: the scheme was built before");
    return false;
  }
  built_ = true;
  bool ok = true;
  checks_.clear();
  for (Block* b : blocks_) {
    checks_.push_back(host().initBlock(b));
    if (checks_.back() != 0) ok = false;
    if (options_.markFunctionInputsChanged && host().varIndex(b, "FuncInputsChanged") >= 0)
      host().setVar(b, "FuncInputsChanged", 1);
  }
  for (Block* b : blocks_) host().call(b, 17);
  for (Block* b : blocks_) host().call(b, 25);
  linksStale_ = false;
  return ok;
}

int32_t Simulation::loadSavedText(Block* block, const std::string& text) {
  Host& h = host();
  const int32_t old2 = h.systemInt(2);
  const int32_t old14 = h.systemInt(14);
  h.setSystemInt(2, options_.loadSystemInt2);
  h.setSystemInt(14, options_.loadSystemInt14);
  const int32_t result = h.loadText(block, text);
  h.setSystemInt(2, old2);
  h.setSystemInt(14, old14);
  linksStale_ = true;
  return result;
}

void Simulation::refreshLinksIfStale() {
  if (!linksStale_) return;
  linksStale_ = false;
  for (Block* b : blocks_) host().call(b, 17);
}

void Simulation::start() {
  Host& h = host();
  refreshLinksIfStale();
  h.clearStopRequest();
  h.setCalcProcessNeverStarted(neverStarted_ ? 1 : 0);
  for (Block* b : blocks_) h.call(b, 10);
  neverStarted_ = false;
  h.setCalcProcessNeverStarted(0);
}

bool Simulation::copy(Connection& c, bool apply) {
  const VarLayout& fv = c.from->vars[c.fromVar];
  if (fv.letter == 'M' && c.fromElem < 0) {
    VarArrayBlock* src = cellMatrix(cellOf(c.from, c.fromVar));
    VarArrayBlock* dst = cellMatrix(cellOf(c.to, c.toVar));
    // Both ends were checked to be matrices of one element letter when the
    // connection was made: the copy goes by index, without the names.
    if (!src) {
      if (!dst) return false;
      if (apply) setVarMatrix(c.to, c.toVar, nullptr);
      return true;
    }
    const size_t bytes = elementCount(src) * elemSizeOf(fv.elemLetter);
    if (dst && dst->rows == src->rows && dst->cols == src->cols &&
        (bytes == 0 || std::memcmp(elementsOf(dst), elementsOf(src), bytes) == 0))
      return false;
    if (apply) fillMatrix(c.to, c.toVar, src->rows, src->cols, elementsOf(src), bytes,
                          "setMatrixBytes");
    return true;
  }
  char fl = 0, tl = 0;
  const uint8_t* src = scalarBytes(c.from, c.fromVar, c.fromElem, &fl);
  uint8_t* dst = scalarBytes(c.to, c.toVar, c.toElem, &tl);
  if (!src || !dst) {
    // An element the matrix does not hold: nothing to copy, but the scheme
    // names a value that is not there, which the driver's user hears of
    // when no copy ever found it.
    if (apply) {
      c.missed = true;
      c.missedAtSource = !src;
    }
    return false;
  }
  if (apply) c.copied = true;
  if (fl == 'D') {
    // The same bits are the same value (a NaN included), and so are 0 and
    // -0: a sign of zero alone changes nothing a block computes.
    if (std::memcmp(src, dst, 8) == 0) return false;
    double a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, dst, 8);
    if (a == 0.0 && b == 0.0) return false;
    if (apply) std::memcpy(dst, src, 8);
    return true;
  }
  uint8_t written[4] = {0, 0, 0, 0};
  writeInt(written, tl, cellInt(src, fl));
  const bool changes = cellInt(written, tl) != cellInt(dst, tl);
  if (apply) writeInt(dst, tl, cellInt(src, fl));
  return changes;
}

void Simulation::placeConnections() {
  if (!placesStale_) return;
  placesStale_ = false;
  std::unordered_map<const Block*, ptrdiff_t> places;
  for (size_t i = 0; i < blocks_.size(); ++i) places[blocks_[i]] = static_cast<ptrdiff_t>(i);
  for (Connection& c : connections_) {
    auto it = places.find(c.to);
    c.toPos = it == places.end() ? -1 : it->second;
  }
}

size_t Simulation::propagate() {
  placeConnections();
  changed_.assign(blocks_.size(), 0);
  changedIds_.clear();
  size_t changed = 0;
  for (Connection& c : connections_) {
    if (!copy(c)) continue;
    ++changed;
    changedIds_.push_back(c.id);
    if (c.signalVar >= 0) host().setVar(c.to, c.signalVar, 1);
    if (c.toPos >= 0) changed_[static_cast<size_t>(c.toPos)] = 1;
  }
  return changed;
}

bool Simulation::startSet(size_t pos) {
  Block* b = blocks_[pos];
  if (!liveBlock(b, "varIndex") || startVars_[pos] < 0) return false;
  return host().getVar(b, startVars_[pos]) != 0;
}

bool Simulation::step() {
  Host& h = host();
  if (h.stopRequested()) return false;
  refreshLinksIfStale();
  if (options_.clockPerStep) h.advanceClock(options_.clockPerStep);
  lastChanged_ = propagate();
  std::vector<size_t> dueBlocks;
  bool asked = false;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const bool start = startSet(i);
    asked = asked || start;
    bool due = start;
    if (options_.policy == StepPolicy::EveryBlock) {
      due = true;
    } else if (options_.policy == StepPolicy::Changes) {
      due = due || changed_[i];
    }
    if (due) dueBlocks.push_back(i);
  }
  // A step that copied nothing new and that no block asked for would find
  // every block as the last step left it.
  if (options_.policy != StepPolicy::StartSignal && lastChanged_ == 0 && !asked) dueBlocks.clear();
  lastCalled_ = dueBlocks.size();
  if (dueBlocks.empty()) return false;
  ++steps_;
  for (size_t i : dueBlocks) {
    if (startSet(i)) h.setVar(blocks_[i], startVars_[i], 0);
    h.call(blocks_[i], 2);
  }
  return !h.stopRequested();
}

RunEnd Simulation::run(const std::function<void(const StepReport&)>& progress) {
  Host& h = host();
  for (int64_t made = 0; made < options_.maxSteps; ++made) {
    if (h.stopRequested()) return RunEnd::Stopped;
    const int64_t before = steps_;
    const bool more = step();
    if (steps_ == before) return h.stopRequested() ? RunEnd::Stopped : RunEnd::NothingDue;
    if (progress) {
      StepReport r;
      r.step = steps_;
      r.calledBlocks = lastCalled_;
      r.changedCopies = lastChanged_;
      progress(r);
    }
    if (!more) return RunEnd::Stopped;
  }
  return h.stopRequested() ? RunEnd::Stopped : RunEnd::StepLimit;
}

bool Simulation::workLeft() {
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (startSet(i)) return true;
  for (Connection& c : connections_)
    if (copy(c, false)) return true;
  return false;
}

std::vector<MissingElement> Simulation::missingElements() const {
  std::vector<MissingElement> out;
  for (const Connection& c : connections_) {
    if (!c.missed || c.copied) continue;
    // The end that lacks the element now, else the one the last copy lacked.
    char letter = 0;
    const bool sourceLacks =
        c.fromElem >= 0 && !scalarBytes(c.from, c.fromVar, c.fromElem, &letter);
    const bool destLacks = c.toElem >= 0 && !scalarBytes(c.to, c.toVar, c.toElem, &letter);
    MissingElement m;
    m.connection = c.id;
    m.atSource = sourceLacks || (!destLacks && c.missedAtSource);
    m.element = m.atSource ? c.fromElem : c.toElem;
    m.held = m.atSource ? elementCount(cellMatrix(cellOf(c.from, c.fromVar)))
                        : elementCount(cellMatrix(cellOf(c.to, c.toVar)));
    out.push_back(m);
  }
  return out;
}

void Simulation::reset() {
  for (Block* b : blocks_) host().call(b, 12);
  neverStarted_ = true;
}

void Simulation::end() {
  if (ended_) return;
  ended_ = true;
  Host& h = host();
  for (Block* b : blocks_) h.destroyBlock(b);
  blocks_.clear();
  startVars_.clear();
  connections_.clear();
  changed_.clear();
  changedIds_.clear();
  for (Library* lib : libraries_) h.unloadLibrary(lib);
  libraries_.clear();
}

// ---- saved setup texts ------------------------------------------------------

std::vector<SetupValue> setupParameters(Block* block) {
  std::vector<SetupValue> out;
  Host& h = host();
  const ZelHandle handle = h.handle(block);
  if (!handle) return out;
  // The words come from the log of the save: kept for it whether or not
  // the caller records events, and the log as it was afterwards, also when
  // the copy runs out of memory.
  struct LogAsItWas {
    bool recording;
    size_t mark;
    ~LogAsItWas() {
      if (recording) return;
      state().events.resize(mark);
      host().recordEvents(false);
    }
  };
  const LogAsItWas restore{h.recordingEvents(), state().events.size()};
  h.recordEvents(true);
  h.saveText(block);
  const std::vector<Event> events(state().events.begin() + static_cast<std::ptrdiff_t>(restore.mark),
                                  state().events.end());
  bool inFrame = false;
  for (const Event& e : events) {
    if (e.block != handle) continue;
    if (e.what == "zelWriteBlockDataText") {
      if (e.text == "zelbmodsetupparameters") inFrame = true;
      if (e.text == "end" && inFrame) break;
      continue;
    }
    if (!inFrame) continue;
    SetupValue v;
    v.name = e.text;
    if (e.what == "zelWriteWordValueText") {
      v.kind = SetupValue::Int;
      v.intValue = e.n1;
    } else if (e.what == "zelWriteWordDoubleText") {
      v.kind = SetupValue::Double;
      v.doubleValue = std::strtod(e.text2.c_str(), nullptr);
    } else if (e.what == "zelWriteWordStringText") {
      v.kind = SetupValue::Text;
      v.text = e.text2;
    } else {
      continue;
    }
    out.push_back(v);
  }
  return out;
}

std::string composeSetupText(Block* block, const std::vector<SetupValue>& values) {
  HostState& s = state();
  if (!host().handle(block)) return std::string();
  // The writers append to the text of the innermost mode-53 frame.
  Frame f;
  f.block = block;
  f.handle = block->handle;
  f.mode = 53;
  s.frames.push_back(f);
  ++block->activeFrames;
  zelWriteBlockDataText("zelbmodsetupparameters", 0);
  zelWriteBlockDataText("begin", 1);
  for (const SetupValue& v : values) {
    zelWriteBlockDataText("var", 1);
    switch (v.kind) {
      case SetupValue::Int: zelWriteWordValueText(v.name.c_str(), v.intValue); break;
      case SetupValue::Double: zelWriteWordDoubleText(v.name.c_str(), v.doubleValue); break;
      case SetupValue::Text: zelWriteWordStringText(v.name.c_str(), v.text.c_str()); break;
    }
  }
  zelWriteBlockDataText("end", 1);
  std::string text = std::move(s.frames.back().saved);
  s.frames.pop_back();
  --block->activeFrames;
  return text;
}

}  // namespace testhost
