// What `rehabvr check` says about the platform-setup node's components.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/component_world.hpp"

namespace rehabvr::platform {
namespace {

TEST(PlatformChecks, NameAMissingRestClientAndAMissingLabel) {
  struct Case {
    const char* components;
    // Compared in full, so a warning too many fails a row just as a missing one does.
    std::vector<std::string> findings;
  };
  // In the first row the label stands after the component that refers to it, so listing order must
  // not matter. The second row has no label either, but without reportToLabel that is no finding.
  const Case cases[] = {
      {R"([{"type": "RestCommunication", "reportToLabel": true, "TmErrory": {"node": "Platform", "component": "TextLabel"}},
           {"type": "TextLabel"}, {"type": "GameManager"}])",
       {}},
      {R"([{"type": "RestCommunication"}, {"type": "GameManager"}])", {}},
      {R"([{"type": "GameManager"}])",
       {"W Platform (GameManager).RestComun: the node has no RestCommunication: MetodaKdyzChciPosilatVysledky and "
        "UkonceniAplikace fail"}},
      {R"([{"type": "RestCommunication", "reportToLabel": true}])",
       {"W Platform (RestCommunication).TmErrory: reportToLabel is set but there is no label to show the outcomes on"}},
  };
  // The wrapper names the node Platform, which both the TmErrory reference and the expected texts
  // rely on.
  for (const Case& c : cases)
    EXPECT_EQ(test_support::configuration_findings(std::string(R"([{"name": "Platform", "components": )") +
                                                   c.components + "}]"),
              c.findings)
        << c.components;
}

}  // namespace
}  // namespace rehabvr::platform
