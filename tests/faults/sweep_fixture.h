#pragma once
// The fault sweeps play the host with the five deliverables: blocks with
// model files of their own, the stand-in tool library with its templates,
// and the texts a user of the blocks would see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost/gtest/fault_sweep.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"

namespace sweep_test {

// A deliverable and its block type.
struct Deliverable {
  const char* path;
  const char* type;
  bool argMax;
};
const std::vector<Deliverable>& Deliverables();

class SweepTest : public testhost::HostTest {
 protected:
  void SetUp() override;

  testhost::Library* Load(const char* path);
  // A checked block (modes 0 and 4) with a model file of its own, named
  // after the block, that holds the model text.
  testhost::Block* NewBlock(testhost::Library* library, const char* type,
                            const std::string& name, const std::string& modelText);
  // The model text a block starts with, as the tool writes it.
  static std::string ModelText(bool argMax, const std::string& name, const std::string& function);
  void LoadSettings(testhost::Block* b, const std::string& pairs);

  // The model file of a block made by NewBlock and its ".res" backup.
  std::string ModelPath(const std::string& name) const;
  std::string BackupPath(const std::string& name) const;
  std::string FileText(const std::string& path) const;  // "<missing>" when absent

  // Texts of the message boxes (both kinds) since the last clearEvents.
  std::vector<std::string> Messages() const;
};

}  // namespace sweep_test
