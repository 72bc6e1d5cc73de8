#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace w38fuzz {

namespace {

void onHostFault(const char* message) { fail(std::string("host fault: ") + message); }

}  // namespace

const std::vector<std::string>& deliverableTypes() {
  static const std::vector<std::string> types = {"argmax4-model", "argmax5-model", "argmax2-model",
                                                 "simplecalc4-model", "simplecalc5-model"};
  return types;
}

std::string deliverablePath(const std::string& type) {
  if (type == "argmax4-model") return W38_FUZZ_ARGMAX4_MODEL;
  if (type == "argmax5-model") return W38_FUZZ_ARGMAX5_MODEL;
  if (type == "argmax2-model") return W38_FUZZ_ARGMAX2_MODEL;
  if (type == "simplecalc4-model") return W38_FUZZ_SIMPLECALC4_MODEL;
  if (type == "simplecalc5-model") return W38_FUZZ_SIMPLECALC5_MODEL;
  fail("no deliverable of type " + type);
}

testhost::Library* deliverable(const std::string& type) {
  static std::map<std::string, testhost::Library*> loaded;
  testhost::Library*& lib = loaded[type];
  if (!lib) {
    lib = testhost::host().loadLibrary(deliverablePath(type));
    if (!lib) fail("cannot load " + type + ": " + testhost::host().lastLoadError());
  }
  return lib;
}

void beginInput() {
  testhost::Host& h = testhost::host();
  h.setFailureHook(nullptr);
  h.beginTest();
  h.setClock(0);
  h.setFailureHook(&onHostFault);
}

void endInput() {
  testhost::Host& h = testhost::host();
  h.setFailureHook(nullptr);
  const std::vector<std::string> problems = h.endTest();
  if (problems.empty()) return;
  std::string all;
  for (const std::string& p : problems) all += "\n  " + p;
  fail("the input left problems:" + all);
}

void fail(const std::string& what) {
  std::fprintf(stderr, "\n==w38fuzz== %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

uint32_t Bytes::below(uint32_t n) {
  if (n <= 1) return 0;
  uint32_t v = byte();
  if (n > 0x100) v = v << 8 | byte();
  if (n > 0x10000) v = v << 16 | uint32_t(byte()) << 8 | byte();
  return v % n;
}

int32_t Bytes::int32() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | byte();
  return static_cast<int32_t>(v);
}

double Bytes::real() {
  // Mostly small values that make sense as data, sometimes any bit pattern.
  const uint8_t how = byte();
  if (how < 0xC0) return (static_cast<int32_t>(int32()) % 20001) / 100.0;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string Bytes::text(size_t max, bool noNul) {
  size_t n = below(static_cast<uint32_t>(max + 1));
  std::string out;
  while (n-- && !empty()) {
    char c = static_cast<char>(byte());
    if (c == 0 && noNul) break;
    out += c;
  }
  return out;
}

std::string Bytes::rest() {
  std::string out(reinterpret_cast<const char*>(p_), left());
  p_ = end_;
  return out;
}

}  // namespace w38fuzz
