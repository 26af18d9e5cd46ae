// What `rehabvr check` says about a minigame scene: the sequence and the mistake
// counter the runner cannot work without, and the parts, indices and candidate scenes
// of the sequence that it could not load.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/component_world.hpp"

namespace rehabvr::minigames {
namespace {

TEST(MinigameChecks, NameTheSequenceAndTheCounterAndWhatOfTheSequenceCannotBeLoaded) {
  struct Case {
    const char* runner;  // fields of the MinigameManager beside its type
    std::vector<std::string> findings;
  };
  const std::string e = "E HUD (MinigameManager).";
  const Case cases[] = {
      // A sequence without parts only carries the mistake records: nothing to load.
      {R"("minigames": {}, "mistakesManager": {"node": "Mistakes", "component": "MistakesManager"})", {}},
      {R"("minigames": {"parts": [{"scenesToLoadNames": ["A"]}, {"scenesToLoadNames": ["B"], "onFailedReturnToLevel": 1}],
                        "end": {"scenesToLoadNames": ["End"]}, "currentPart": 2, "startPart": 1},
          "mistakesManager": {"node": "Mistakes", "component": "MistakesManager"})",
       {}},
      {"", {e + "mistakesManager: required reference is not set", e + "minigames: required asset is not set"}},
      {R"("minigames": {"parts": [{"scenesToLoadNames": [], "onFailedReturnToLevel": 1}], "end": {"onFailedReturnToLevel": -1},
                        "currentPart": 2, "startPart": -1},
          "mistakesManager": {"node": "Mistakes", "component": "MistakesManager"})",
       {e + "minigames.currentPart: 2 is neither a part nor the end (0 to 1)",
        e + "minigames.startPart: -1 is neither a part nor the end (0 to 1)",
        e + "minigames.parts[0].scenesToLoadNames: no candidate scene to load",
        e + "minigames.parts[0].onFailedReturnToLevel: index 1 is out of range (the list has 1 entries)",
        e + "minigames.end.scenesToLoadNames: no candidate scene to load",
        e + "minigames.end.onFailedReturnToLevel: index -1 is out of range (the list has 1 entries)"}},
  };
  for (const Case& c : cases) {
    const std::string runner = std::string(R"({"type": "MinigameManager")") + (*c.runner ? ", " : "") + c.runner + "}";
    const std::string nodes = fmt::format(R"([
        {{"name": "Mistakes", "components": [{{"type": "MistakesManager", "minigameMan": {{"node": "HUD", "component": "MinigameManager"}}}}]}},
        {{"name": "HUD", "components": [{}]}}])",
                                          runner);
    EXPECT_EQ(test_support::configuration_findings(nodes), c.findings) << c.runner;
  }
  EXPECT_EQ(
      test_support::configuration_findings(R"([{"name": "Mistakes", "components": [{"type": "MistakesManager"}]}])"),
      std::vector<std::string>{"E Mistakes (MistakesManager).minigameMan: required reference is not set"});
}

}  // namespace
}  // namespace rehabvr::minigames
