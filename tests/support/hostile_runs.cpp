#include "support/hostile_runs.h"

#include <filesystem>

#include "support/support.h"

namespace tessaly::test {

testing::internal::ParamGenerator<MisdeedCase> MisdeedCases() {
  return testing::Combine(testing::Values(Misdeed{"ReadOutside", "read", false},
                                          Misdeed{"WriteOutside", "write", true},
                                          Misdeed{"OpenASocket", "socket", false},
                                          Misdeed{"StartAProgram", "exec", false}),
                          testing::Bool());
}

std::string MisdeedCaseName(const testing::TestParamInfo<MisdeedCase>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Confined" : "NoSandbox");
}

HostileFile WriteHostileFile(const std::string& path, const Misdeed& misdeed, const std::string& outside) {
  const std::string secret = outside + "/key";
  WriteTextFile(secret, "private\n");
  HostileFile file{path, misdeed.writes ? outside + "/planted" : secret, misdeed.writes};
  if (std::string(misdeed.action) == "exec") file.target = "/bin/true";
  WriteTextFile(path, std::string("TESSALY-HOSTILE ") + misdeed.action + " " + file.target + "\n");
  return file;
}

std::string RefusalText(const Misdeed& misdeed) {
  return std::string("the hostile action '") + misdeed.action + "' was refused";
}

bool Planted(const HostileFile& file) {
  return file.writes && std::filesystem::exists(file.target) && ReadTextFile(file.target) == "x";
}

}  // namespace tessaly::test
