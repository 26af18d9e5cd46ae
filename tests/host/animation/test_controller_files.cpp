// Controllers authored in scene files: inline records and data asset files, shared
// between Animators, and the errors a bad controller gives when the scene is read.
#include <gmock/gmock.h>

#include "animator_test_support.hpp"

namespace rehabvr::host::testing {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

// Adds nothing to the fixture; the separate name gives these tests a suite of their own.
class ControllerFiles : public AnimatorWorld {};

// The default speed of 0 keeps a door still until a test sets the parameter. defaultState is the
// second state, so starting in "Open" shows that the field was read. The text has no name field.
const char* kDoorController = R"({
  "type": "AnimatorController",
  "parameters": [{"name": "speed", "type": "Float", "default": 0}],
  "states": [{"name": "Closed", "length": 1}, {"name": "Open", "length": 2}],
  "defaultState": "Open"
})";

TEST_F(ControllerFiles, AControllerFileIsSharedAndEachAnimatorPlaysItOnItsOwn) {
  // The scratch directory is the World's scene directory, so the scene can name the file by the
  // relative path "anim/door.json".
  scratch.write("anim/door.json", kDoorController);
  load({{"nodes", {animated("Left", "anim/door.json"), animated("Right", "anim/door.json")}}});
  Animator& left = animator("Left");
  Animator& right = animator("Right");
  // The same pointer, not equal copies: two uses of one path give one controller object. Its name
  // is the file's name without the extension.
  EXPECT_EQ(left.controller.get(), right.controller.get());
  EXPECT_EQ(left.controller->asset_name(), "door");
  EXPECT_EQ(left.current_state().name, "Open");  // defaultState
  left.SetFloat("speed", 1.0f);
  right.SetFloat("speed", -0.5f);
  frames(4);
  // The controller is shared, but time and parameter values belong to each Animator. Four frames
  // on the 2 s state give 0.4 * 1 / 2 = 0.2 on the left and 0.4 * -0.5 / 2 = -0.1 on the right.
  EXPECT_NEAR(left.current_state().normalized_time, 0.2, 1e-9);
  EXPECT_NEAR(right.current_state().normalized_time, -0.1, 1e-9);
  EXPECT_EQ(right.get_float("speed"), -0.5f);
  EXPECT_EQ(left.get_float("speed"), 1.0f);
}

TEST_F(ControllerFiles, InlineControllerIsReadFieldByField) {
  load({{"nodes",
         {animated("Sphere",
                   {{"name", "sphere"},
                    {"parameters", {{{"name", "Up"}, {"type", "Trigger"}}}},
                    {"states", {{{"name", "A"}, {"length", 0.5}}, {{"name", "B"}, {"length", 4}, {"speed", 2}}}},
                    {"transitions", {{{"from", "A"}, {"to", "B"}, {"trigger", "Up"}, {"exitTime", 0.5}}}}})}}});
  Animator& a = animator("Sphere");
  const AnimatorController& c = *a.controller;
  EXPECT_EQ(c.asset_name(), "sphere");
  // ASSERT rather than EXPECT, because the lines below index into the vector and must not run if
  // it is too short.
  ASSERT_EQ(c.states.size(), 2u);
  EXPECT_EQ(c.states[1].name, "B");
  EXPECT_EQ(c.states[1].length, 4.0f);
  EXPECT_EQ(c.states[1].speed, 2.0f);
  ASSERT_EQ(c.transitions.size(), 1u);
  EXPECT_EQ(c.transitions[0].exit_time, 0.5f);
  EXPECT_EQ(c.parameters[0].type, AnimatorParameterType::Trigger);
  // Both conditions are needed: the trigger alone does not move it before the exit time.
  a.SetTrigger("Up");
  // The trigger stays set while it waits for the exit time, so it does not have to be set again.
  frames(2);  // 0.2 s of 0.5 s: 0.4
  EXPECT_EQ(a.current_state().name, "A");
  frames(2);  // the third frame starts at 0.4 < 0.5, the fourth at 0.6
  EXPECT_EQ(a.current_state().name, "B");
  EXPECT_NEAR(a.current_state().normalized_time, 0.05, 1e-9);  // 0.1 s at rate 2 of 4 s
}

TEST_F(ControllerFiles, BadControllersAreReportedWithTheSceneErrorsAndTheirPlace) {
  // The outer braces make an array holding one object. It is a valid states list, so rows that use
  // it fail for the fault they add and not for their states.
  const json one_state = {{{"name", "A"}, {"length", 1}}};
  struct Case {
    const char* what;
    json controller;
    const char* message;
  };
  // Transition rows keep their other fields valid: "to nowhere" has an exitTime, since without one
  // it would also break the rule that a transition needs a condition. "float as trigger" declares
  // "Go" with the wrong type and expects the same message as an undeclared name.
  const std::vector<Case> cases = {
      {"no states", json{{"states", json::array()}}, "the controller has no states"},
      {"two states of one name", json{{"states", {{{"name", "A"}, {"length", 1}}, {{"name", "A"}, {"length", 2}}}}},
       "states[1]: a second state named \"A\""},
      {"unnamed state", json{{"states", {{{"length", 1}}}}}, "states[0] has no name"},
      {"zero length", json{{"states", {{{"name", "A"}, {"length", 0}}}}},
       "states[0] (\"A\"): length must be a number of seconds above 0"},
      {"negative length", json{{"states", {{{"name", "A"}, {"length", -2}}}}},
       "length must be a number of seconds above 0"},
      {"unknown default", json{{"states", one_state}, {"defaultState", "B"}},
       "defaultState \"B\" is not one of the states"},
      {"to nowhere", json{{"states", one_state}, {"transitions", {{{"from", "A"}, {"to", "B"}, {"exitTime", 1}}}}},
       "transitions[0]: to \"B\" is not one of the states"},
      {"from nowhere", json{{"states", one_state}, {"transitions", {{{"from", "Z"}, {"to", "A"}, {"exitTime", 1}}}}},
       "transitions[0]: from \"Z\" is not one of the states"},
      {"undeclared trigger",
       json{{"states", one_state}, {"transitions", {{{"from", "A"}, {"to", "A"}, {"trigger", "Go"}}}}},
       "transitions[0]: trigger \"Go\" is not a Trigger parameter"},
      {"float as trigger",
       json{{"states", one_state},
            {"parameters", {{{"name", "Go"}, {"type", "Float"}}}},
            {"transitions", {{{"from", "A"}, {"to", "A"}, {"trigger", "Go"}}}}},
       "trigger \"Go\" is not a Trigger parameter"},
      {"no condition", json{{"states", one_state}, {"transitions", {{{"from", "A"}, {"to", "A"}}}}},
       "transitions[0]: needs a trigger, an exitTime or both"},
      {"any state on exit time",
       json{{"states", one_state}, {"transitions", {{{"from", "*"}, {"to", "A"}, {"exitTime", 1}}}}},
       "a transition from any state needs a trigger"},
      {"speed as a trigger", json{{"states", one_state}, {"parameters", {{{"name", "speed"}, {"type", "Trigger"}}}}},
       "\"speed\" scales playback and must be a Float"},
      {"two parameters of one name",
       json{{"states", one_state},
            {"parameters", {{{"name", "p"}, {"type", "Float"}}, {{"name", "p"}, {"type", "Trigger"}}}}},
       "parameters[1]: a second parameter named \"p\""},
      {"misspelt field", json{{"states", {{{"name", "A"}, {"lenght", 1}}}}},
       "unknown field \"lenght\" of AnimatorState (known: name, length, speed)"},
      {"unknown parameter type", json{{"states", one_state}, {"parameters", {{{"name", "b"}, {"type", "Bool"}}}}},
       "expected one of \"Float\", \"Trigger\", found \"Bool\""},
      {"states not an array", json{{"states", "A"}}, "expected an array, found a text"},
  };
  for (const Case& c : cases) {
    // A fresh World for each case, so that a "Door" from an earlier row cannot affect the next
    // load.
    World w(&registry, tenth_second_frames(scratch.path().string()));
    const auto errors = files.load_text(w, json{{"nodes", {animated("Door", c.controller)}}}.dump(), "scene.json");
    ASSERT_FALSE(errors.empty()) << c.what;
    // The first error must give the place: scene file, node, then component and field. The message
    // itself is looked for in all errors joined, so a row may produce more than one.
    EXPECT_THAT(errors[0], HasSubstr("scene.json: Door: Animator.controller")) << c.what;
    EXPECT_THAT(joined(errors), HasSubstr(c.message)) << c.what;
  }
}

TEST_F(ControllerFiles, BadControllerFileNamesTheFileAndCannotBePlayed) {
  // Three different failures: valid JSON that breaks a controller rule, text that is not JSON, and
  // a file that is not there.
  scratch.write("broken.json", R"({"states": [{"name": "A", "length": 1}], "defaultState": "Nope"})");
  scratch.write("notjson.json", "{states: ");
  // load_errors returns the errors where load() would fail the test. One error per node, in node
  // order, shows that reading goes on after a bad controller.
  const auto errors = load_errors(
      {{"nodes", {animated("Door", "broken.json"), animated("Gate", "notjson.json"), animated("Lid", "none.json")}}});
  ASSERT_EQ(errors.size(), 3u) << joined(errors);
  EXPECT_THAT(
      errors[0],
      HasSubstr("Door: Animator.controller: controller \"broken\": defaultState \"Nope\" is not one of the states"));
  EXPECT_THAT(errors[1], HasSubstr("notjson.json is not valid JSON"));
  EXPECT_THAT(errors[2], HasSubstr("none.json does not exist"));
  // The scene still runs; the Animator with the bad controller refuses to play it.
  frames(2);
  // The node and its Animator exist despite the load errors; otherwise animator() would throw a
  // runtime_error, not the AuthoringError expected here.
  EXPECT_THROW(animator("Door").current_state(), AuthoringError);
  EXPECT_THAT(
      joined(this->errors()),
      HasSubstr("Scene-authoring error in Door (Animator.controller): the controller \"broken\" cannot be played"));
}

TEST_F(ControllerFiles, TheSchemaDescribesTheAnimatorAndItsController) {
  const json schema = registry.schema();
  const std::string text = schema.dump();
  EXPECT_NE(registry.find("Animator"), nullptr);
  const TypeInfo* asset = registry.find("AnimatorController");
  // Stops the test here if the type is not registered, as the lines below dereference the pointer.
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->kind, TypeInfo::Kind::Asset);
  // The fields are looked up by the names used in the JSON files, so renaming one in the
  // registration would break authored controllers.
  for (const char* field : {"parameters", "states", "transitions", "defaultState"})
    EXPECT_NE(asset->find_field(field), nullptr) << field;
  const TypeInfo* animator_type = registry.find("Animator");
  // These operations can be called by name with a single text argument, the trigger or state name,
  // which is how a hook passes it.
  for (const char* op : {"SetTrigger", "ResetTrigger", "Play"}) {
    const OperationInfo* o = animator_type->find_op(op);
    ASSERT_NE(o, nullptr) << op;
    EXPECT_EQ(o->arg, ArgKind::String) << op;
  }
}

}  // namespace
}  // namespace rehabvr::host::testing
