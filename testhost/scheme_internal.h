#pragma once
// The scheme's per-test life cycle, for the host's reset: systems, names,
// connections and the test blocks' handlers are forgotten.
namespace testhost {
void resetSchemeState();
}  // namespace testhost
