// String services. Every result is a new text of the host allocator that
// the caller releases with zelFree; a null result means the allocation
// failed. Texts are bytes: nothing here looks at their encoding.
#include <cstdio>
#include <cstring>
#include <string>

#include "testhost/host_internal.h"

using namespace testhost;

namespace {

// Every occurrence of find in text, left to right, without overlaps; the
// replacement is not searched again.
std::string replaceAll(const std::string& text, const std::string& find,
                       const std::string& replace) {
  if (find.empty()) return text;
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(find, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += replace;
    pos = hit + find.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

extern "C" char* ZELCALL zelDynStrCopy(const char* text) {
  return serviceBody<char*>(nullptr, [&]() -> char* {
    Event e = serviceCall(kSvc_zelDynStrCopy);
    return newText(text ? text : "", serviceOf(e));
  });
}

extern "C" char* ZELCALL zelDynStrCat(const char* a, const char* b, int32_t flag) {
  return serviceBody<char*>(nullptr, [&]() -> char* {
    Event e = serviceCall(kSvc_zelDynStrCat);
    logCall(e, a, b, flag);
    std::string joined = a ? a : "";
    if (b) joined += b;
    return newText(joined, serviceOf(e));
  });
}

extern "C" void ZELCALL zelAddToDynStr(char** text, const char* add, int32_t flag) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelAddToDynStr);
    logCall(e, text ? *text : nullptr, add, flag);
    if (!text) {
      serviceFault(e, "null text address");
      return;
    }
    if (!add) return;
    if (*text && !state().live.contains(*text)) {
      serviceFault(e, "the text is not a block of the host allocator");
      return;
    }
    std::string joined = *text ? *text : "";
    joined += add;
    char* grown = newText(joined, serviceOf(e));
    if (!grown) return;  // the old text stays as it was
    hostFree(*text, serviceOf(e));
    *text = grown;
  });
}

extern "C" char* ZELCALL zelItoA(int32_t value, int32_t radix, int32_t flags) {
  return serviceBody<char*>(nullptr, [&]() -> char* {
    Event e = serviceCall(kSvc_zelItoA);
    logCall(e, nullptr, nullptr, value, radix, flags);
    if (radix == 10) return newText(std::to_string(value), serviceOf(e));
    if (radix < 2 || radix > 36) {
      serviceFault(e, "radix " + std::to_string(radix));
      return nullptr;
    }
    // Other radices: the bits of the value, unsigned.
    uint32_t u = static_cast<uint32_t>(value);
    std::string digits;
    do {
      digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % radix]);
      u /= static_cast<uint32_t>(radix);
    } while (u);
    return newText(digits, serviceOf(e));
  });
}

extern "C" char* ZELCALL zelDtoA(double value, int32_t digits, int32_t flags) {
  return serviceBody<char*>(nullptr, [&]() -> char* {
    Event e = serviceCall(kSvc_zelDtoA);
    logCall(e, nullptr, nullptr, digits, flags);
    if (digits <= 0 || digits > 17) digits = 17;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", static_cast<int>(digits), value);
    return newText(buf, serviceOf(e));
  });
}

extern "C" char* ZELCALL zelStringReplace(const char* text, char** finds,
                                          char** replaces, int32_t count,
                                          int32_t flags) {
  return serviceBody<char*>(nullptr, [&]() -> char* {
    Event e = serviceCall(kSvc_zelStringReplace);
    logCall(e, text, count > 0 && finds ? finds[0] : nullptr,
              count, flags);
    std::string current = text ? text : "";
    // count pairs, each applied to the result of the ones before.
    for (int32_t i = 0; finds && i < count; ++i) {
      if (!finds[i]) continue;
      const char* rep = replaces && replaces[i] ? replaces[i] : "";
      current = replaceAll(current, finds[i], rep);
    }
    return newText(current, serviceOf(e));
  });
}
