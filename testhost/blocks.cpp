// Blocks of the scheme: their records and variable areas, calls into them
// through the host's call stack, and the test API over their variables.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "testhost/host_internal.h"
#include "testhost/pointer_table.h"

namespace testhost {

namespace {

// The live blocks by address, so that checking a block does not cost a walk
// over the scheme at every call.
PointerTable<char>& liveSet() {
  // The stored value is only a marker; being in the set is what counts.
  static PointerTable<char> set;
  return set;
}

// Null is never live, so every checked service turns a null block into a fault.
bool isLive(const Block* b) { return b && liveSet().contains(b); }

// Gives back a non-const pointer so const services can share it. When hostFault returns, the
// result is null and callers must stop there.
Block* checked(const Block* b, const char* what) {
  if (isLive(b)) return const_cast<Block*>(b);
  hostFault(std::string(what) + ": not a block of the host");
  return nullptr;
}

// Searches the names in order and returns the first match, or -1.
int findVar(const Block* b, const std::string& name) {
  for (size_t i = 0; i < b->type.varNames.size(); ++i)
    if (b->type.varNames[i] == name) return static_cast<int>(i);
  return -1;
}

// The variable's index, or -1 and a fault.
int varOf(const Block* b, const std::string& name, const char* what) {
  if (!checked(b, what)) return -1;
  int v = findVar(b, name);
  if (v < 0) hostFault(std::string(what) + ": no variable " + name + " in " + b->type.name);
  return v;
}

// D and M are the only letters that are not integers.
bool isInteger(char letter) {
  return letter == 'S' || letter == 'C' || letter == 'L' || letter == 'H' || letter == 'I';
}

// H keeps the low 16 bits and S, C, L keep the low byte. Example: 300 stored in an S cell reads
// back as 44 through cellInt, while -1 stored in H reads back as -1.
void putInt(uint8_t* cell, char letter, int32_t v) {
  switch (letter) {
    case 'H': {
      int16_t h = static_cast<int16_t>(v);
      std::memcpy(cell, &h, 2);
      break;
    }
    case 'I': std::memcpy(cell, &v, 4); break;
    default: *cell = static_cast<uint8_t>(v); break;
  }
}

// Validates the signature, the count of names and the entry point before allocating anything. A
// failed check faults and returns null without touching host state.
Block* newBlock(Library* library, ZelBlockEntryPoint entry, const BlockTypeInfo& type) {
  HostState& s = state();
  std::vector<VarLayout> vars;
  size_t size = 0;
  if (!parseSignature(type.signature, &vars, &size)) {
    hostFault("createBlock: bad signature " + type.signature);
    return nullptr;
  }
  if (type.varNames.size() != vars.size()) {
    hostFault("createBlock: " + type.name + " has " + std::to_string(vars.size()) +
              " variables but " + std::to_string(type.varNames.size()) + " names");
    return nullptr;
  }
  if (!entry) {
    hostFault("createBlock: no entry point");
    return nullptr;
  }
  auto b = std::make_unique<Block>();
  b->library = library;
  b->entry = entry;
  b->type = type;
  b->vars = std::move(vars);
  b->areaSize = size;
  // Without memory for the area there is no block: the run's lack of
  // memory (counted), not a fault of the host.
  b->area = static_cast<uint8_t*>(standInAlloc(size));
  if (!b->area) return nullptr;
  // A new block starts with every scalar at zero and every matrix cell null.
  std::memset(b->area, 0, size);
  Block* raw = b.get();
  // What needs memory comes before the block enters any record, so that a
  // lack of it leaves none pointing to a block that was never made.
  try {
    b->matrices.assign(b->vars.size(), nullptr);
    b->accessFail.assign(b->vars.size(), FailKnob());
    b->resizeFail.assign(b->vars.size(), FailKnob());
    // Once the last block is gone, byHandle restarts and handleBase moves up to nextHandle, so
    // handles issued earlier fall below the base and handleSlot rejects them.
    if (s.blocks.empty()) {
      // No handle handed out before is live: their slots go.
      s.byHandle.clear();
      s.handleBase = s.nextHandle;
    }
    roomForOneMore(s.byHandle);
    roomForOneMore(s.blocks);
    if (!liveSet().reserveOne()) throw std::bad_alloc();
    // Inserted last in the try: if anything before it throws, nothing has been inserted. On a
    // rethrow, the unique_ptr still owns the Block and deletes it.
    s.byArea.emplace(reinterpret_cast<uintptr_t>(raw->area), raw);
  } catch (...) {
    standInFree(b->area);
    throw;
  }
  // Handles step by 16 from the base. With handleBase 32 the first block gets 48, which handleSlot
  // maps to slot 0, matching the push_back into byHandle below.
  s.nextHandle += 16;
  // The handle is a number cast to a pointer and is never dereferenced by the host.
  b->handle = reinterpret_cast<ZelHandle>(s.nextHandle);
  b->data.VarData = b->area;
  b->data.Handle = b->handle;
  b->createdInTest = true;
  s.byHandle.push_back(raw);
  s.blocks.push_back(std::move(b));
  liveSet().put(raw, 1);
  return raw;
}

}  // namespace

int32_t cellInt(const uint8_t* cell, char letter) {
  switch (letter) {
    case 'H': {
      int16_t h;
      std::memcpy(&h, cell, 2);
      return h;
    }
    case 'I': {
      int32_t i;
      std::memcpy(&i, cell, 4);
      return i;
    }
    default: return *cell;
  }
}

Block* liveBlock(const Block* block, const char* what) { return checked(block, what); }

int findVarIndex(const Block* block, const std::string& name) {
  return isLive(block) ? findVar(block, name) : -1;
}

namespace {

// The slot of a handle in byHandle; -1 for a value never handed out since
// the slots were last started.
ptrdiff_t handleSlot(ZelHandle handle) {
  // Example with handleBase 32: handle 80 gives slot (80-32)/16-1 = 2. Handle 40 is not a multiple
  // of 16 away from the base and gives -1, as does 32 itself. A slot may hold null once its block
  // is destroyed.
  const HostState& s = state();
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  if (h <= s.handleBase || (h - s.handleBase) % 16 != 0) return -1;
  const size_t i = (h - s.handleBase) / 16 - 1;
  return i < s.byHandle.size() ? static_cast<ptrdiff_t>(i) : -1;
}

}  // namespace

Block* findBlock(ZelHandle handle) {
  const ptrdiff_t i = handleSlot(handle);
  // A slot cleared by destroyBlock makes this null, the same as an unknown handle.
  return i < 0 ? nullptr : state().byHandle[static_cast<size_t>(i)];
}

Block* checkBlock(ZelHandle handle, const char* service) {
  Block* b = findBlock(handle);
  if (!b) hostFault(std::string(service) + ": unknown block handle");
  return b;
}

Block* checkBlock(ZelHandle handle, const Event& call) {
  return checkBlock(handle, serviceName(call.service));
}

// Maps a pointer to the block and variable whose cell starts exactly there. byArea is keyed by
// area start, so upper_bound followed by a step back finds the only area that could contain the
// address.
bool findCell(const void* cell, Block** block, int* var) {
  HostState& s = state();
  uintptr_t a = reinterpret_cast<uintptr_t>(cell);
  auto it = s.byArea.upper_bound(a);
  if (it == s.byArea.begin()) return false;
  --it;
  Block* b = it->second;
  uintptr_t start = it->first;
  // An address past the end of that area belongs to no block.
  if (a >= start + b->areaSize) return false;
  size_t offset = a - start;
  for (size_t i = 0; i < b->vars.size(); ++i) {
    // Only a cell's first byte matches. In a simplecalc area, offset 8 gives variable 6, but
    // offset 9 lies inside that D and gives false.
    if (b->vars[i].offset == offset) {
      *block = b;
      *var = static_cast<int>(i);
      return true;
    }
    // Offsets rise with the index, so the search can stop early.
    if (b->vars[i].offset > offset) break;
  }
  return false;
}

// ---- Host: blocks ---------------------------------------------------------------

Block* Host::createBlock(Library* library, const BlockTypeInfo& type) {
  // The library must be one the host holds in its loaded libraries.
  bool known = false;
  for (const auto& l : state().libraries) known = known || l.get() == library;
  if (!known) {
    hostFault("createBlock: not a loaded library");
    return nullptr;
  }
  return newBlock(library, library->entry, type);
}

// Blocks made this way have no library, so initBlock skips the ModelObject test for them.
Block* Host::createBlock(ZelBlockEntryPoint entry, const BlockTypeInfo& type) {
  return newBlock(nullptr, entry, type);
}

int32_t Host::initBlock(Block* block) {
  if (!checked(block, "initBlock")) return -1;
  // Mode 0 comes first; callLiveBlock marks initCalled once it returns.
  call(block, 0);
  // A model library keeps each block's object in ModelObject: without one
  // (its allocation failed) the block cannot work, and the host refuses it
  // as a host refuses a block it cannot create. Blocks served by the test
  // executable keep their state elsewhere.
  if (block->library && !block->data.ModelObject) {
    block->refused = true;
    return -1;
  }
  // Mode 4 receives a writable copy of the signature, so the block cannot alter its type's
  // signature.
  std::string sig = block->type.signature;
  return call(block, 4, &sig[0]);
}

void Host::destroyBlock(Block* block) {
  HostState& s = state();
  // Order matters: the cleanup call, then the matrices, then the area and map entries, and finally
  // the owner, which deletes the Block. The pointer is invalid after this returns.
  if (!checked(block, "destroyBlock")) return;
  if (block->activeFrames) {
    hostFault("destroyBlock: the block is in a call");
    return;
  }
  // A teardown may run while a lack of memory unwinds its caller: the call
  // can fail only before it enters the library (its frame finds no
  // memory), and the block's record goes all the same.
  if (block->initCalled && !block->cleanupCalled) {
    try {
      // Cleanup is called only for a block that saw mode 0 and has not had mode 1.
      call(block, 1);
    } catch (...) {
      absorbException();
    }
  }
  for (VarArrayBlock*& m : block->matrices) {
    freeMatrix(m);
    m = nullptr;
  }
  s.byArea.erase(reinterpret_cast<uintptr_t>(block->area));
  const ptrdiff_t slot = handleSlot(block->handle);
  // The slot is set to null rather than erased, so the slots of other live handles keep their
  // positions.
  if (slot >= 0) s.byHandle[static_cast<size_t>(slot)] = nullptr;
  liveSet().erase(block);
  standInFree(block->area);
  block->area = nullptr;
  // From the back: blocks mostly go newest first.
  auto it = std::find_if(s.blocks.rbegin(), s.blocks.rend(),
                         [block](const std::unique_ptr<Block>& p) { return p.get() == block; });
  // std::next(it).base() turns the reverse iterator into a forward iterator to the same element.
  // checked has already shown that the block is present.
  s.blocks.erase(std::next(it).base());
}

bool Host::blockRefused(const Block* block) const {
  return checked(block, "blockRefused") && block->refused;
}

// Gives the blocks in creation order, with destroyed ones already removed.
std::vector<Block*> Host::blocks() const {
  std::vector<Block*> out;
  for (const auto& b : state().blocks) out.push_back(b.get());
  return out;
}

int32_t Host::call(Block* block, int32_t mode, void* ext) {
  if (!checked(block, "call")) return 0;
  return callLiveBlock(block, block->handle, mode, ext);
}

// handle is stored in the frame exactly as passed. Every shown caller passes block->handle.
int32_t callLiveBlock(Block* block, ZelHandle handle, int32_t mode, void* ext) {
  HostState& s = state();
  if (block->cleanupCalled) {
    hostFault("call: mode " + std::to_string(mode) + " after the block's cleanup");
    return 0;
  }
  // Moves the area only when no frame is open at all, since moveArea refuses a block that is in a
  // call.
  if (s.frames.empty() && block->moveBetweenCalls) host().moveArea(block);
  Frame f;
  f.block = block;
  f.handle = handle;
  f.mode = mode;
  s.frames.push_back(std::move(f));
  ++block->activeFrames;
  if (s.logBlockCalls) {
    Event e;
    e.what = "call";
    e.block = block->handle;
    e.n1 = mode;
    e.n2 = static_cast<int32_t>(s.frames.size());
    logEvent(e);
  }
  int32_t result = block->entry(mode, &block->data, ext);
  std::string saved;
  // Text a mode 53 call produces is kept in its frame. It is taken out before the frame is popped
  // and stored on the block once the call has returned.
  if (mode == 53) saved = std::move(s.frames.back().saved);
  s.frames.pop_back();
  --block->activeFrames;
  if (s.logBlockCalls) {
    Event e;
    e.what = "return";
    e.block = block->handle;
    e.n1 = mode;
    e.n2 = result;
    logEvent(e);
  }
  // These flags are set after the entry returns, so a nested call made during mode 0 still sees
  // initCalled as false.
  if (mode == 0) block->initCalled = true;
  if (mode == 1) block->cleanupCalled = true;
  if (mode == 53) block->savedText = std::move(saved);
  return result;
}

std::string Host::saveText(Block* block) {
  if (!checked(block, "saveText")) return std::string();
  call(block, 53);
  // Returns what the latest mode 53 call left on the block.
  return block->savedText;
}

int32_t Host::loadText(Block* block, const std::string& text) {
  // Passed as a copy because the entry receives a writable char* to it.
  std::string copy = text;
  return call(block, 51, &copy[0]);
}

int32_t Host::callFunction(Block* block, int32_t functionId, void* record) {
  if (!checked(block, "call")) return 0;
  return callLiveFunction(block, block->handle, functionId, record);
}

int32_t callLiveFunction(Block* block, ZelHandle handle, int32_t functionId, void* record) {
  // Zero-initialised apart from the two fields set, then sent as mode 15. The record must stay
  // valid for the whole call.
  FunctionCallData d{};
  d.FunctionId = functionId;
  d.Data = record;
  return callLiveBlock(block, handle, 15, &d);
}

size_t Host::callDepth() const { return state().frames.size(); }

// Null and -1 when no call is open.
Block* Host::innermostBlock() const {
  Frame* f = innermost();
  return f ? f->block : nullptr;
}

int32_t Host::innermostMode() const {
  Frame* f = innermost();
  return f ? f->mode : -1;
}

BlockData* Host::blockData(Block* block) const {
  return checked(block, "blockData") ? &block->data : nullptr;
}

ZelHandle Host::handle(const Block* block) const {
  return checked(block, "handle") ? block->handle : nullptr;
}

Block* Host::blockByHandle(ZelHandle handle) const { return findBlock(handle); }

const BlockTypeInfo& Host::blockType(const Block* block) const {
  // A static empty value lets a non-live block still get a valid reference back.
  static const BlockTypeInfo none;
  return checked(block, "blockType") ? block->type : none;
}

const std::string& Host::savedText(const Block* block) const {
  static const std::string none;
  return checked(block, "savedText") ? block->savedText : none;
}

void* Host::area(Block* block) const {
  return checked(block, "area") ? block->area : nullptr;
}

size_t Host::areaSize(const Block* block) const {
  return checked(block, "areaSize") ? block->areaSize : 0;
}

void Host::setMoveAreaBetweenCalls(Block* block, bool on) {
  if (checked(block, "setMoveAreaBetweenCalls")) block->moveBetweenCalls = on;
}

// Allocates the new area before freeing the old one, so a lack of memory returns false and leaves
// the block as it was. Cells are copied byte for byte, so matrix pointers in M cells carry over.
bool Host::moveArea(Block* block) {
  HostState& s = state();
  if (!checked(block, "moveArea")) return false;
  if (block->activeFrames) {
    hostFault("moveArea: the block is in a call");
    return false;
  }
  uint8_t* moved = static_cast<uint8_t*>(standInAlloc(block->areaSize));
  if (!moved) return false;
  std::memcpy(moved, block->area, block->areaSize);
  s.byArea.erase(reinterpret_cast<uintptr_t>(block->area));
  standInFree(block->area);
  block->area = moved;
  block->data.VarData = moved;
  // Rekeyed because findCell locates blocks by their area start.
  s.byArea[reinterpret_cast<uintptr_t>(moved)] = block;
  return true;
}

// ---- Host: variables ----------------------------------------------------------

int32_t Host::varIndex(const Block* block, const std::string& name) const {
  return checked(block, "varIndex") ? findVar(block, name) : -1;
}

void* Host::varCell(Block* block, const std::string& name) {
  int v = varOf(block, name, "varCell");
  // Points into the current area; a later moveArea leaves it pointing to freed memory.
  return v < 0 ? nullptr : block->area + block->vars[v].offset;
}

namespace {

// The variable of a live block by its index, or -1 and a fault.
int varAt(const Block* b, int var, const char* what) {
  if (!checked(b, what)) return -1;
  if (var < 0 || static_cast<size_t>(var) >= b->vars.size()) {
    hostFault(std::string(what) + ": no variable #" + std::to_string(var) + " in " + b->type.name);
    return -1;
  }
  return var;
}

const std::string& nameAt(const Block* b, int var) { return b->type.varNames[var]; }

}  // namespace

void Host::setVar(Block* block, const std::string& name, double value) {
  const int v = varOf(block, name, "setVar");
  if (v >= 0) setVar(block, v, value);
}

double Host::getVar(Block* block, const std::string& name) {
  const int v = varOf(block, name, "getVar");
  return v < 0 ? 0.0 : getVar(block, v);
}

// D stores the double's bytes. Integer cells first go through the int32 cast, which truncates
// toward zero, and then through putInt: 2.7 becomes 2, and 70000 in an H becomes 4464.
void Host::setVar(Block* block, int var, double value) {
  const int v = varAt(block, var, "setVar");
  if (v < 0) return;
  const std::string& name = nameAt(block, v);
  const VarLayout& l = block->vars[v];
  uint8_t* cell = block->area + l.offset;
  if (l.letter == 'D')
    std::memcpy(cell, &value, 8);
  else if (isInteger(l.letter)) {
    // Converting a double outside the int range is undefined: refuse it.
    if (!(value >= -2147483648.0 && value <= 2147483647.0)) {
      hostFault("setVar: " + name + " cannot hold " + std::to_string(value));
      return;
    }
    putInt(cell, l.letter, static_cast<int32_t>(value));
  } else
    hostFault("setVar: " + name + " is a matrix");
}

double Host::getVar(Block* block, int var) {
  const int v = varAt(block, var, "getVar");
  if (v < 0) return 0.0;
  const std::string& name = nameAt(block, v);
  const VarLayout& l = block->vars[v];
  const uint8_t* cell = block->area + l.offset;
  if (l.letter == 'D') {
    double d;
    std::memcpy(&d, cell, 8);
    return d;
  }
  if (isInteger(l.letter)) return cellInt(cell, l.letter);
  hostFault("getVar: " + name + " is a matrix");
  return 0.0;
}

// There is no range check here beyond the int32 argument; putInt narrows the value for H, S, C and
// L.
void Host::setInt(Block* block, const std::string& name, int32_t value) {
  int v = varOf(block, name, "setInt");
  if (v < 0) return;
  const VarLayout& l = block->vars[v];
  if (!isInteger(l.letter)) {
    hostFault("setInt: " + name + " is not an integer variable");
    return;
  }
  putInt(block->area + l.offset, l.letter, value);
}

int32_t Host::getInt(Block* block, const std::string& name) {
  int v = varOf(block, name, "getInt");
  if (v < 0) return 0;
  const VarLayout& l = block->vars[v];
  if (!isInteger(l.letter)) {
    hostFault("getInt: " + name + " is not an integer variable");
    return 0;
  }
  return cellInt(block->area + l.offset, l.letter);
}

// Only D cells qualify; an integer variable faults rather than converting.
void Host::setDouble(Block* block, const std::string& name, double value) {
  int v = varOf(block, name, "setDouble");
  if (v < 0) return;
  if (block->vars[v].letter != 'D') {
    hostFault("setDouble: " + name + " is not a double variable");
    return;
  }
  std::memcpy(block->area + block->vars[v].offset, &value, 8);
}

double Host::getDouble(Block* block, const std::string& name) {
  int v = varOf(block, name, "getDouble");
  if (v < 0) return 0.0;
  if (block->vars[v].letter != 'D') {
    hostFault("getDouble: " + name + " is not a double variable");
    return 0.0;
  }
  double d;
  std::memcpy(&d, block->area + block->vars[v].offset, 8);
  return d;
}

namespace {

// The matrix variable's index, or -1 and a fault.
int matrixOf(Block* block, const std::string& name, const char* what) {
  int v = varOf(block, name, what);
  if (v >= 0 && block->vars[v].letter != 'M') {
    hostFault(std::string(what) + ": " + name + " is not a matrix");
    return -1;
  }
  return v;
}

}  // namespace

// The byte count must equal rows*cols*element size exactly. A 2 by 3 D matrix needs 48 bytes,
// while 0 by 0 with no bytes makes an empty matrix. Negative sizes are clamped only to compute
// need and are then refused.
void fillMatrix(Block* block, int v, int32_t rows, int32_t cols, const void* bytes,
                size_t count, const char* what) {
  char elem = block->vars[v].elemLetter;
  size_t need = static_cast<size_t>(rows < 0 ? 0 : rows) * static_cast<size_t>(cols < 0 ? 0 : cols) *
                elemSizeOf(elem);
  if (rows < 0 || cols < 0 || count != need) {
    hostFault(std::string(what) + ": shape does not match the elements");
    return;
  }
  // newMatrix counts a lack of memory itself: the run then has no result
  // to give, and the variable keeps what it held.
  const uint64_t shortfalls = state().memoryShortfalls;
  VarArrayBlock* m = newMatrix(rows, cols, elem);
  if (!m) {
    if (state().memoryShortfalls == shortfalls) hostFault(std::string(what) + ": too large a matrix");
    return;
  }
  // Elements sit right after the VarArrayBlock header.
  if (need) std::memcpy(reinterpret_cast<uint8_t*>(m) + sizeof(VarArrayBlock), bytes, need);
  setVarMatrix(block, v, m);
}

void Host::setMatrix(Block* block, const std::string& name, int32_t rows, int32_t cols,
                     const std::vector<double>& values) {
  int v = matrixOf(block, name, "setMatrix");
  if (v < 0) return;
  if (block->vars[v].elemLetter != 'D') {
    hostFault("setMatrix: " + name + " is not a double matrix");
    return;
  }
  // Takes only double elements, 8 bytes each.
  fillMatrix(block, v, rows, cols, values.data(), values.size() * sizeof(double), "setMatrix");
}

void Host::setMatrixBytes(Block* block, const std::string& name, int32_t rows, int32_t cols,
                          const std::vector<uint8_t>& bytes) {
  int v = matrixOf(block, name, "setMatrixBytes");
  if (v < 0) return;
  // The bytes must already be laid out in the element's own width.
  fillMatrix(block, v, rows, cols, bytes.data(), bytes.size(), "setMatrixBytes");
}

void Host::clearMatrix(Block* block, const std::string& name) {
  int v = matrixOf(block, name, "clearMatrix");
  // Leaves the variable with no matrix.
  if (v >= 0) setVarMatrix(block, v, nullptr);
}

namespace {

// The matrix in place; a fault names the service the test called.
MatrixView viewOf(Block* block, const std::string& name, const char* what) {
  MatrixView out;
  int v = matrixOf(block, name, what);
  if (v < 0) return out;
  out.elemType = block->vars[v].elemLetter;
  out.elemSize = static_cast<int32_t>(elemSizeOf(out.elemType));
  VarArrayBlock* m = cellMatrix(block->area + block->vars[v].offset);
  // The cell must hold the very pointer the host recorded for that variable, or null.
  if (m != block->matrices[v]) {
    hostFault(std::string(what) + ": the cell of " + name + " holds a pointer the host did not hand out");
    return out;
  }
  // With no matrix, the view comes back with present false.
  if (!m) return out;
  out.present = true;
  out.rows = m->rows;
  out.cols = m->cols;
  // The view points into the live matrix and follows none of its later replacement.
  out.data = reinterpret_cast<const uint8_t*>(m) + sizeof(VarArrayBlock);
  return out;
}

}  // namespace

MatrixView Host::viewMatrix(Block* block, const std::string& name) { return viewOf(block, name, "viewMatrix"); }

MatrixValue Host::getMatrix(Block* block, const std::string& name) {
  const MatrixView view = viewOf(block, name, "getMatrix");
  MatrixValue out;
  out.present = view.present;
  out.rows = view.rows;
  out.cols = view.cols;
  out.elemType = view.elemType;
  out.elemSize = view.elemSize;
  if (view.data)
    out.bytes.assign(view.data, view.data + static_cast<size_t>(view.rows) * static_cast<size_t>(view.cols) *
                                                static_cast<size_t>(view.elemSize));
  return out;
}

VarArrayBlock* Host::matrixBlock(Block* block, const std::string& name) {
  int v = matrixOf(block, name, "matrixBlock");
  // Returns the cell's pointer without the check viewOf makes against the host's record.
  return v < 0 ? nullptr : cellMatrix(block->area + block->vars[v].offset);
}

void Host::failArrayAccess(Block* block, const std::string& name, int32_t nth) {
  int v = matrixOf(block, name, "failArrayAccess");
  // The knob is built from nth, with its first member true only when nth is 0. clearVarFailures
  // resets every knob.
  if (v >= 0) block->accessFail[v] = FailKnob{nth == 0, nth};
}

void Host::failResize(Block* block, const std::string& name, int32_t nth) {
  int v = matrixOf(block, name, "failResize");
  if (v >= 0) block->resizeFail[v] = FailKnob{nth == 0, nth};
}

void Host::clearVarFailures(Block* block) {
  if (!checked(block, "clearVarFailures")) return;
  for (FailKnob& k : block->accessFail) k = FailKnob();
  for (FailKnob& k : block->resizeFail) k = FailKnob();
}

double MatrixValue::at(int32_t r, int32_t c) const {
  // Only 8-byte elements are read, in row-major order: in a 2 by 3 matrix, (1,2) is element 5,
  // bytes 40 to 47. Anything out of range gives NaN.
  if (elemSize != 8 || r < 0 || c < 0 || r >= rows || c >= cols) return std::nan("");
  double d;
  std::memcpy(&d, bytes.data() + (static_cast<size_t>(r) * cols + c) * 8, 8);
  return d;
}

double MatrixView::number(size_t i) const {
  // There is no bounds check; the caller keeps i below rows*cols.
  const uint8_t* p = data + i * static_cast<size_t>(elemSize);
  if (elemType != 'D') return cellInt(p, elemType);
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

std::vector<double> MatrixValue::doubles() const {
  std::vector<double> out;
  // Empty unless the elements are 8 bytes wide.
  if (elemSize != 8) return out;
  out.resize(bytes.size() / 8);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 8);
  return out;
}

}  // namespace testhost
