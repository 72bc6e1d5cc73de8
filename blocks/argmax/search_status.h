#pragma once
// What a piece of search work tells the block: go on, its phase is done,
// memory ran out (with the code the message shows) or an internal error
// (with its text). The search parts return it and never touch the block's
// variables; publishing, which writes them, returns one too. The block
// alone changes phases, shows what the scan reports and stops the
// calculation.
#include <cstdint>

// A step of work ends once it has run this long, whatever its unit budget.
constexpr uint32_t kW38StepBudgetMs = 2000;

// The codes of the out-of-memory message, one per allocation that can fail.
enum W38_OutOfMemoryCode : int {
  kW38OomChunkTooSmall = 1,    // no chunk plan fits the chunk size
  kW38OomChunkBounds = 2,      // the chunk bounds of a parameter
  kW38OomChunkTable = 3,       // the chunk value table of deep search
  kW38OomEqualMaxima = 4,      // a node of the equal maxima during the scan
  kW38OomPublish = 5,          // a result matrix or table while publishing
  kW38OomLocalMaxima = 6,      // a node of the local maxima
  kW38OomAppendPoints = 9,     // grid points for the maxima
  kW38OomDirectRows = 10,      // direct-table rows for the maxima
  kW38OomArgMaxRows = 11,      // arg-max-table rows for the maxima
  kW38OomAppendedMaxima = 12,  // the list of maxima appended to a grid
  kW38OomTransferParams = 13,  // an entry of the transferable parameters
};

// The states of a table cursor: before its first table, on a row of a
// table, past the last table.
enum W38_CursorState : int {
  kW38CursorUnstarted = 0,
  kW38CursorOnRow = 1,
  kW38CursorDone = 2,
};

struct W38_StepStatus {
  enum Kind {
    More,           // the phase goes on at the next step
    PhaseDone,      // the phase is done
    ChunkDone,      // deep search: this chunk combination done, more follow
    OutOfMemory,    // code holds the message code
    InternalError,  // text holds the fixed message
    Refused,        // the search cannot start: key and text of the message
  };
  Kind kind = More;
  int code = 0;
  const char* text = nullptr;
  const char* key = nullptr;  // the language file's key of a Refused message
  // Beside any kind: the scan met an arg-max table that names no parameter
  // at a point with a value; the block shows the "Bad index" box (once per
  // process) before it acts on the kind.
  bool badIndex = false;

  static W38_StepStatus Go() { return Of(More); }
  static W38_StepStatus Done() { return Of(PhaseDone); }
  static W38_StepStatus NextChunk() { return Of(ChunkDone); }
  static W38_StepStatus NoMemory(int code) {
    W38_StepStatus s = Of(OutOfMemory);
    s.code = code;
    return s;
  }
  static W38_StepStatus Internal(const char* text) {
    W38_StepStatus s = Of(InternalError);
    s.text = text;
    return s;
  }
  static W38_StepStatus Refuse(const char* key, const char* text) {
    W38_StepStatus s = Of(Refused);
    s.key = key;
    s.text = text;
    return s;
  }
  bool Failed() const { return kind == OutOfMemory || kind == InternalError || kind == Refused; }

 private:
  static W38_StepStatus Of(Kind kind) {
    W38_StepStatus s;
    s.kind = kind;
    return s;
  }
};
