// The checks that only the whole scheme shows, made once every block and
// connection has been read (tools/scheme_internal.h).
#include "semiauto/transfer_records.h"
#include "tools/scheme_internal.h"

namespace w38run {
namespace schemeread {

namespace {

// An element end of a matrix whose size the scheme fixes (given in inputs
// and fed by no connection of the whole matrix) must name an element it has.
bool checkElementEnd(Checker& c, const SchemeSpec& scheme, const ConnectionSpec& conn,
                     bool source) {
  const int64_t element = source ? conn.fromElement : conn.toElement;
  if (element < 0) return true;
  const size_t block = source ? conn.from : conn.to;
  const std::string& var = source ? conn.fromVar : conn.toVar;
  for (const ConnectionSpec& other : scheme.connections)
    if (other.to == block && other.toVar == var && other.toElement < 0) return true;
  for (const VarValue& v : scheme.blocks[block].inputs) {
    if (v.name != var) continue;
    const int64_t held = static_cast<int64_t>(v.rows) * v.cols;
    if (element < held) return true;
    return c.fail(conn.place + (source ? ".from" : ".to"),
                  "element " + std::to_string(element) + " of " + var + " is beyond its end: " +
                      "the inputs give it " + std::to_string(v.rows) + " x " +
                      std::to_string(v.cols) + " elements (numbered row by row from 0)");
  }
  return true;
}

// A block does not take by transfer a value that a connection feeds it.
bool checkTransferNotFed(Checker& c, const SchemeSpec& scheme) {
  for (size_t i = 0; i < scheme.blocks.size(); ++i) {
    for (const ParameterValue& p : scheme.blocks[i].parameters) {
      const char* const suffix[] = {"", "", "_min", "_max", "_step", ""};
      if (p.kind == ParamKind::Value || p.kind == ParamKind::EndStep) continue;
      const std::string var = p.name + suffix[p.kind];
      for (const ConnectionSpec& conn : scheme.connections)
        if (conn.to == i && conn.toVar == var)
          return c.fail(p.place, var + " is fed by " + conn.place + ": the block takes no transfer of it");
    }
  }
  return true;
}

}  // namespace

bool checkAcross(Checker& c, const SchemeSpec& scheme) {
  for (const ConnectionSpec& conn : scheme.connections)
    if (!checkElementEnd(c, scheme, conn, true) || !checkElementEnd(c, scheme, conn, false))
      return false;
  return checkTransferNotFed(c, scheme);
}

}  // namespace schemeread
}  // namespace w38run
