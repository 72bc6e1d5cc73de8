#pragma once
// The setup parameters of the ArgMax block in the order its saved texts
// hold them: one table, each row filled by name with the one member it
// saves (a setting, or TR_params and TR_text of the shared base). The
// count is the table's, and every row is checked to name one member.
#include <iterator>

#include "blocks/argmax/argmax_setup.h"
#include "framework/holders.h"
#include "framework/setup_text.h"
#include "semiauto/shared_handlers.h"

// One setup parameter of the ArgMax block: a member of its settings, or of
// the shared base (TR_params, TR_text). Made by the functions below, each
// taking the one member its type needs.
struct ArgMaxSetupParam {
  const char* name;
  zelbmodSetupType type;
  int W38_ArgMaxSettings::*intSetting;
  double W38_ArgMaxSettings::*doubleSetting;
  int W38_BlockBase::*intShared;
  zelbmodSetupString W38_BlockBase::*stringShared;
};

constexpr ArgMaxSetupParam W38_ArgMaxBool(const char* name, int W38_ArgMaxSettings::*member) {
  ArgMaxSetupParam p{};
  p.name = name;
  p.type = zelbmodSetupType::Bool;
  p.intSetting = member;
  return p;
}
constexpr ArgMaxSetupParam W38_ArgMaxInt(const char* name, int W38_ArgMaxSettings::*member) {
  ArgMaxSetupParam p = W38_ArgMaxBool(name, member);
  p.type = zelbmodSetupType::Int;
  return p;
}
constexpr ArgMaxSetupParam W38_ArgMaxDouble(const char* name,
                                            double W38_ArgMaxSettings::*member) {
  ArgMaxSetupParam p{};
  p.name = name;
  p.type = zelbmodSetupType::Double;
  p.doubleSetting = member;
  return p;
}
constexpr ArgMaxSetupParam W38_ArgMaxSharedInt(const char* name, int W38_BlockBase::*member) {
  ArgMaxSetupParam p{};
  p.name = name;
  p.type = zelbmodSetupType::Int;
  p.intShared = member;
  return p;
}
constexpr ArgMaxSetupParam W38_ArgMaxSharedString(const char* name,
                                                  zelbmodSetupString W38_BlockBase::*member) {
  ArgMaxSetupParam p{};
  p.name = name;
  p.type = zelbmodSetupType::String;
  p.stringShared = member;
  return p;
}

// The setup parameters in save order (every saved scheme holds them so).
constexpr ArgMaxSetupParam kW38ArgMaxSetup[] = {
    W38_ArgMaxBool("deepsearch_setup", &W38_ArgMaxSettings::deepsearch),
    W38_ArgMaxBool("noautostart_setup", &W38_ArgMaxSettings::noautostart),
    W38_ArgMaxDouble("ChunkSizeMb_setup", &W38_ArgMaxSettings::chunkSizeMb),
    W38_ArgMaxInt("tactcount_setup", &W38_ArgMaxSettings::tactcount),
    W38_ArgMaxDouble("EqualMaxDelta_setup", &W38_ArgMaxSettings::equalMaxDelta),
    W38_ArgMaxBool("PrecToEndSteps_setup", &W38_ArgMaxSettings::precToEndSteps),
    W38_ArgMaxBool("PrecToDf_setup", &W38_ArgMaxSettings::precToDf),
    W38_ArgMaxInt("DfCycles_setup", &W38_ArgMaxSettings::dfCycles),
    W38_ArgMaxDouble("DfDelta_setup", &W38_ArgMaxSettings::dfDelta),
    W38_ArgMaxInt("PrecGridSize_setup", &W38_ArgMaxSettings::precGridSize),
    W38_ArgMaxBool("NoPlateau_setup", &W38_ArgMaxSettings::noPlateau),
    W38_ArgMaxBool("TabAfterCalc_setup", &W38_ArgMaxSettings::tabAfterCalc),
    W38_ArgMaxBool("TabPrecCalc_setup", &W38_ArgMaxSettings::tabPrecCalc),
    W38_ArgMaxBool("Tab_PrecToEndSteps_setup", &W38_ArgMaxSettings::tabPrecToEndSteps),
    W38_ArgMaxBool("Tab_PrecToDf_setup", &W38_ArgMaxSettings::tabPrecToDf),
    W38_ArgMaxInt("Tab_DfCycles_setup", &W38_ArgMaxSettings::tabDfCycles),
    W38_ArgMaxDouble("Tab_DfDelta_setup", &W38_ArgMaxSettings::tabDfDelta),
    W38_ArgMaxInt("Tab_PrecGridSize_setup", &W38_ArgMaxSettings::tabPrecGridSize),
    W38_ArgMaxDouble("DfFilter_setup", &W38_ArgMaxSettings::dfFilter),
    W38_ArgMaxSharedInt("TR_params", &W38_BlockBase::TR_params),
    W38_ArgMaxSharedString("TR_text", &W38_BlockBase::TR_text),
    W38_ArgMaxInt("StartCycles_setup", &W38_ArgMaxSettings::startCycles),
};

// Every row names its parameter and exactly one member.
constexpr bool W38_ArgMaxSetupRowsWhole() {
  for (const ArgMaxSetupParam& p : kW38ArgMaxSetup) {
    const int members = (p.intSetting != nullptr) + (p.doubleSetting != nullptr) +
                        (p.intShared != nullptr) + (p.stringShared != nullptr);
    if (p.name == nullptr || members != 1) return false;
  }
  return true;
}
static_assert(W38_ArgMaxSetupRowsWhole(), "a setup row names its parameter and one member");

constexpr int kW38ArgMaxSetupCount = int(std::size(kW38ArgMaxSetup));

// The rows resolved to one block's settings and shared base, in order.
inline void W38_ArgMaxSetupFields(W38_ArgMaxSettings& settings, W38_BlockBase& shared,
                                  zelbmodSetupField (&f)[kW38ArgMaxSetupCount]) {
  for (int k = 0; k < kW38ArgMaxSetupCount; ++k) {
    const ArgMaxSetupParam& p = kW38ArgMaxSetup[k];
    f[k].name = p.name;
    f[k].type = p.type;
    if (p.intSetting)
      f[k].value = &(settings.*p.intSetting);
    else if (p.doubleSetting)
      f[k].value = &(settings.*p.doubleSetting);
    else if (p.intShared)
      f[k].value = &(shared.*p.intShared);
    else
      f[k].value = &(shared.*p.stringShared);
  }
}
