// Reading trainee scripts: every error names the file and the action; the order of
// the timeline; actions added to the table.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/runner/trainee_script.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host::runner {
namespace {

using ::testing::HasSubstr;

// Feeds small JSON scripts to the parser, from text and from files, and checks either the message
// it throws or the timeline it returns. The refusals run through one parameterised test, which
// gets its text from the helper below; the tests after it need several messages, the parsed result
// or a file on disk. The last test follows an action of its own from the table through parsing to
// a player driven by the world's frames.
std::string error_of(const std::string& text) {
  try {
    // The result is dropped because only the exception matters. An exception other than
    // ScriptError passes through and fails the test.
    parse_script(text, "trainee.json", ActionTable::standard());
  } catch (const ScriptError& e) {
    return e.what();
  }
  // An accepted script gives this text, which holds none of the expected fragments, so the matcher
  // fails and shows it.
  return "(no error)";
}

// One row of the table: a label for failure output, the script, and a fragment of the message. The
// pointers refer to string literals, which live as long as the program.
struct BadScript {
  const char* what;
  const char* text;
  const char* error;
};

class BadScripts : public ::testing::TestWithParam<BadScript> {};

// Matches a fragment, so a row may leave out the file and action prefix where another row already
// covers it.
TEST_P(BadScripts, AreRefusedWithTheFileAndTheAction) {
  EXPECT_THAT(error_of(GetParam().text), HasSubstr(GetParam().error)) << GetParam().what;
}

// Rows that reach an action's own keys keep the rest of the entry valid, so that the fault under
// test is the one reported. "(?)" takes the place of the action's name when the entry is no object
// or names none. Values are not converted: "1" is no time and 1 is no bool. Some rows quote whole
// lists of known actions or keys, so a change to the standard table may need a change here.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadScripts,
    ::testing::Values(
        BadScript{"not JSON", "{\"actions\": [", "trainee.json: not valid JSON"},
        BadScript{"not an object", "[]", "trainee.json: a trainee script must be an object with \"actions\""},
        BadScript{"actions not an array", R"({"actions": {}})", "must be an object with \"actions\": an array"},
        BadScript{"unknown top-level key", R"({"actions": [], "acts": []})",
                  "trainee.json: unknown key \"acts\" of a script (known: actions, description)"},
        BadScript{"action not an object", R"({"actions": [3]})",
                  "trainee.json: actions[0] (?): an action must be an object"},
        BadScript{
            "no action name", R"({"actions": [{"at": 0}]})",
            "actions[0] (?): needs \"action\": one of call, carry, focus, grip, hand, head, key, look, move, quit"},
        BadScript{"unknown action", R"({"actions": [{"at": 0, "action": "jump"}]})",
                  "actions[0] (jump): unknown action \"jump\" (known: call, carry, focus, grip, hand, head, key, look, "
                  "move, quit)"},
        BadScript{"no time", R"({"actions": [{"action": "quit"}]})", "actions[0] (quit): needs \"at\""},
        BadScript{"negative time", R"({"actions": [{"at": -1, "action": "quit"}]})",
                  "actions[0] (quit): \"at\" must be 0 or more seconds"},
        BadScript{"time as text", R"({"actions": [{"at": "1", "action": "quit"}]})",
                  "actions[0] (quit): \"at\" must be a number, found a text"},
        BadScript{"typo in a key", R"({"actions": [{"at": 0, "action": "move", "node": "A", "too": [0, 0, 0]}]})",
                  "actions[0] (move): unknown key \"too\" (known: at, action, comment, node, to, from, duration, "
                  "space, rig)"},
        BadScript{"move without target", R"({"actions": [{"at": 0, "action": "move", "node": "A"}]})",
                  "actions[0] (move): needs \"to\""},
        BadScript{"move to a short vector", R"({"actions": [{"at": 0, "action": "move", "node": "A", "to": [1, 2]}]})",
                  "\"to\" must be an array of 3 numbers, found [1,2]"},
        BadScript{"move without node", R"({"actions": [{"at": 0, "action": "move", "to": [1, 2, 3]}]})",
                  "actions[0] (move): needs \"node\""},
        BadScript{"move with an empty node name",
                  R"({"actions": [{"at": 0, "action": "move", "node": "", "to": [1, 2, 3]}]})",
                  "\"node\" must not be empty"},
        BadScript{"negative duration",
                  R"({"actions": [{"at": 0, "action": "move", "node": "A", "to": [1, 2, 3], "duration": -0.5}]})",
                  "\"duration\" must be 0 or more seconds"},
        BadScript{"head without pose", R"({"actions": [{"at": 0, "action": "head"}]})",
                  "actions[0] (head): needs \"position\" or \"rotation\""},
        BadScript{"hand in lower case",
                  R"({"actions": [{"at": 0, "action": "hand", "hand": "right", "tracked": true}]})",
                  "\"hand\" must be \"Left\" or \"Right\", found \"right\""},
        BadScript{"hand without state", R"({"actions": [{"at": 0, "action": "hand", "hand": "Left"}]})",
                  "actions[0] (hand): needs \"tracked\""},
        BadScript{"focus as a number", R"({"actions": [{"at": 0, "action": "focus", "focused": 1}]})",
                  "\"focused\" must be true or false, found a number"},
        BadScript{"unknown key name", R"({"actions": [{"at": 0, "action": "key", "key": "space"}]})",
                  "actions[0] (key): unknown key \"space\" (known: Space, Return"},
        BadScript{"call without operation", R"({"actions": [{"at": 0, "action": "call", "node": "A"}]})",
                  "actions[0] (call): needs \"operation\""},
        BadScript{"call with a list argument",
                  R"({"actions": [{"at": 0, "action": "call", "node": "A", "operation": "B", "arg": [1]}]})",
                  "\"arg\" must be a text, number, bool or {\"node\": path"},
        BadScript{"call with a bad object argument",
                  R"({"actions": [{"at": 0, "action": "call", "node": "A", "operation": "B", "arg": {"nod": "X"}}]})",
                  "unknown key \"nod\" in \"arg\" (known: node, component)"},
        BadScript{"quit with an argument", R"({"actions": [{"at": 0, "action": "quit", "now": true}]})",
                  "actions[0] (quit): unknown key \"now\" (known: at, action, comment)"}));

// The parser goes on after a faulty action and throws once, with the messages joined.
TEST(TraineeScript, ListsEveryErrorOfTheFile) {
  const std::string e = error_of(R"({"actions": [
      {"at": 0, "action": "quit"},
      {"at": 1, "action": "move", "node": "A"},
      {"at": 2, "action": "focus", "focused": "yes"},
      {"at": -3, "action": "jump"}]})");
  // The index is the place in the file: the valid action 0 adds no message but still counts.
  EXPECT_THAT(e, HasSubstr("trainee.json: actions[1] (move): needs \"to\""));
  EXPECT_THAT(e, HasSubstr("trainee.json: actions[2] (focus): \"focused\" must be true or false"));
  // This action also has a negative time; the unknown name is what gets reported.
  EXPECT_THAT(e, HasSubstr("trainee.json: actions[3] (jump): unknown action"));
  // Three faulty actions give three lines, hence two separators and no newline at the end.
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2) << e;
}

TEST(TraineeScript, OrdersTheTimelineByTimeThenByTheFile) {
  const TraineeScript s = parse_script(R"({"description": "order", "actions": [
      {"at": 1.0, "action": "quit"},
      {"at": 0.5, "action": "key", "key": "Space", "comment": "first"},
      {"at": 1.0, "action": "focus", "focused": false},
      {"at": 0.0, "action": "focus", "focused": true}]})",
                                       "order.json", ActionTable::standard());
  // Collects each action's place in the file, in the order of the timeline.
  std::vector<std::size_t> order;
  for (const auto& a : s.actions) order.push_back(a.index);
  // The times by place are 1.0, 0.5, 1.0, 0.0. Place 3 comes first, then 1; places 0 and 2 tie at
  // 1.0 and keep the file's order, so the sort must be stable.
  EXPECT_EQ(order, (std::vector<std::size_t>{3, 1, 0, 2}));
  EXPECT_EQ(s.actions[1].at, 0.5);
  EXPECT_EQ(s.actions[1].name, "key");
}

TEST(TraineeScript, ReadsFilesAndNamesThoseItCannotRead) {
  // Plain testing:: finds the project's own helpers here; GoogleTest's names need the leading ::.
  testing::TempDir dir;
  const std::string path = dir.write("s.json", R"({"actions": [{"at": 0, "action": "quit"}]})");
  EXPECT_EQ(read_script(path, ActionTable::standard()).actions.size(), 1u);
  try {
    read_script(dir / "missing.json", ActionTable::standard());
    // Reached only when nothing was thrown; without it the test would pass on a missing error.
    ADD_FAILURE() << "a missing script was read";
  } catch (const ScriptError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot read the trainee script " + (dir / "missing.json")));
  }
  try {
    // On POSIX systems a directory can be opened like a file and fails only when read, so it gets
    // a message of its own.
    read_script(dir.path().string(), ActionTable::standard());
    ADD_FAILURE() << "a directory was read as a script";
  } catch (const ScriptError& e) {
    EXPECT_THAT(e.what(), HasSubstr("is a directory"));
  }
}

TEST(TraineeScript, TakesActionsAddedToTheTable) {
  ActionTable table = ActionTable::standard();
  // Captured by reference in both lambdas below, so it must outlive the script and the player.
  int said = 0;
  // Works in two stages: the outer lambda runs while parsing and checks the arguments; the one it
  // returns runs when the player reaches the action.
  table.add("say", {{"words"}, [&said](const nlohmann::json& a) -> ActionRun {
                      // Gives the bare reason only; the parser puts the file, index and action
                      // name in front, as checked below.
                      if (!a.contains("words")) throw ScriptError("needs \"words\"");
                      return [&said](ScriptContext&) { ++said; };
                    }});
  const TraineeScript s = parse_script(R"({"actions": [{"at": 0, "action": "say", "words": "ano"}]})", "v.json", table);
  ASSERT_EQ(s.actions.size(), 1u);
  try {
    parse_script(R"({"actions": [{"at": 0, "action": "say"}]})", "v.json", table);
    ADD_FAILURE();
  } catch (const ScriptError& e) {
    EXPECT_THAT(e.what(), HasSubstr("v.json: actions[0] (say): needs \"words\""));
  }
  World world;
  Registry registry;
  // No keyboard is passed; this script has no key action.
  ScriptPlayer player(s, world, registry, nullptr);
  // The player moves on only when called, so it is hooked to the start of each frame.
  world.add_frame_begin([&] { player.frame_begin(); });
  world.step();
  // The action at time 0 runs in the first frame. A count of 1 also shows that neither parse ran
  // it.
  EXPECT_EQ(said, 1);
  EXPECT_TRUE(player.finished());
}

}  // namespace
}  // namespace rehabvr::host::runner
