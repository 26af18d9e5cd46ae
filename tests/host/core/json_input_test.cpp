// Outside JSON is refused beyond a nesting limit before anything recursive sees it,
// and messages quote authored values only in part.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/json_input.hpp"
#include "host/registry.hpp"
#include "host/runner/trainee_script.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"

namespace rehabvr::host {
namespace {

// The depth counts repetitions of the opening text, not levels: an opening such as {"a":[ adds two
// levels each time, so callers using it halve the depth.
std::string nested(std::size_t depth, const std::string& open = "[", const std::string& close = "]") {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += "1";
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// With the limit at 128, 64 object-and-array pairs pass and 65 pairs, 130 levels, do not. The
// string case includes an escaped quote, which must not end the string. The siblings reach only
// 101 levels although they open 201 brackets. Leading closers must not take the count below zero,
// or four of them would let 129 levels pass as 125.
TEST(JsonNesting, LimitIsCountedOverArraysAndObjectsOutsideStrings) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"at the limit", nested(kMaxJsonNesting), true},
      {"one beyond", nested(kMaxJsonNesting + 1), false},
      {"objects count too", nested(kMaxJsonNesting / 2, "{\"a\":[", "]}"), true},
      {"objects beyond", nested(kMaxJsonNesting / 2 + 1, "{\"a\":[", "]}"), false},
      {"brackets in strings do not count", "[\"" + std::string(1000, '[') + "\\\"[[[\"]", true},
      {"siblings do not add up", "[" + std::string(500 * 4, ' ') + nested(100) + "," + nested(100) + "]", true},
      {"unbalanced closing brackets do not underflow", "]]]]" + nested(kMaxJsonNesting + 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.accepted) {
      EXPECT_NO_THROW(check_json_nesting(c.text));
    } else {
      EXPECT_THROW(check_json_nesting(c.text), nlohmann::json::parse_error);
    }
  }
  try {
    parse_json(nested(100000));
    FAIL() << "a 100000-deep array was parsed";
  } catch (const nlohmann::json::parse_error& e) {
    // The reported position counts from 1 and is that of the first bracket too deep, the 129th, so
    // the check stops there instead of reading on to the end.
    EXPECT_EQ(e.byte, kMaxJsonNesting + 1);
    EXPECT_NE(std::string(e.what()).find("nest deeper than 128 levels"), std::string::npos) << e.what();
  }
}

TEST(JsonNesting, DeepSceneFilesAndScriptsAreRefusedWithTheirFile) {
  Registry registry;
  World world(&registry);
  // The directory need not exist, because load_text is given the scene's text directly.
  SceneFiles files(registry, "/nonexistent");
  // 30000 levels of children, each node one level of object and one of array.
  std::string scene = "{\"nodes\": [";
  // 30000 nodes of two levels each, inside the outer object and array, make 60002 levels.
  for (int i = 0; i < 30000; ++i) scene += "{\"name\": \"n\", \"children\": [";
  for (int i = 0; i < 30000; ++i) scene += "]}";
  scene += "]}";
  const auto errors = files.load_text(world, scene, "deep.json");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("deep.json: not valid JSON"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("nest deeper than"), std::string::npos) << errors[0];
  // The refusal comes before any node is created, so the world is left as it was.
  EXPECT_EQ(world.find_any("n"), nullptr);

  // parse_script reports by throwing, while load_text above returns its errors as a list.
  const std::string script = R"({"actions": [{"at": 1, "action": "call", "args": )" + nested(100000) + "}]}";
  try {
    runner::parse_script(script, "deep-script.json", runner::ActionTable::standard());
    FAIL() << "the script was read";
  } catch (const runner::ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("deep-script.json: not valid JSON"), std::string::npos) << e.what();
  }
}

TEST(JsonExcerpt, QuotesShortValuesWholeAndLongOnesInPart) {
  EXPECT_EQ(json_excerpt(nlohmann::json::parse(R"([1,"a",{"b":true}])")), R"([1,"a",{"b":true}])");
  EXPECT_EQ(json_excerpt(nlohmann::json("text")), "\"text\"");
  nlohmann::json big = nlohmann::json::array();
  for (int i = 0; i < 200000; ++i) big.push_back(i);
  const std::string e = json_excerpt(big, 40);
  // 40 bytes of the value plus the three dots, so the limit covers the quoted part only.
  EXPECT_EQ(e.size(), 43u);
  EXPECT_EQ(e.substr(0, 8), "[0,1,2,3");
  EXPECT_EQ(e.substr(40), "...");
  const std::string long_text = json_excerpt(nlohmann::json(std::string(1 << 20, 'x')), 40);
  EXPECT_EQ(long_text.size(), 43u);
  // Invalid UTF-8 in an authored text is shown replaced, not thrown.
  EXPECT_NO_THROW(json_excerpt(nlohmann::json(std::string("\xff\xfe"))));
}

}  // namespace
}  // namespace rehabvr::host
