// Checked lists and references, the error line, the log, the audio stand-in.
#include <gtest/gtest.h>

#include "host/audio.hpp"
#include "host/core/core_test_support.hpp"

namespace rehabvr::host::test {
namespace {

using Lines = std::vector<std::string>;

// Tries the index just below the list, the one just past it and one far beyond. 1 << 40 has its
// low 32 bits all zero, so an index cut to 32 bits would pass as a valid 0; the message must also
// show the number whole.
TEST(CheckedList, IndexOutOfRangeThrowsAnAuthoringError) {
  List<int> list{1, 2, 3};
  EXPECT_EQ(list[2], 3);
  EXPECT_EQ(list.at(0), 1);
  for (long long i : {-1LL, 3LL, 1LL << 40}) {
    try {
      (void)list[i];
      FAIL() << "no error for " << i;
    } catch (const AuthoringError& e) {
      EXPECT_EQ(std::string(e.what()), fmt::format("index {} is out of range (the list has 3 entries)", i));
    }
  }
  // In an empty list index 0 is already past the end; being const, this list also puts the
  // read-only access under the check.
  const List<int> empty;
  EXPECT_THROW((void)empty[0], AuthoringError);
  EXPECT_THROW((void)empty.at(0), AuthoringError);
}

// A reference reads as missing from the moment its target is destroyed, before the step that
// removes the target. Testing it or calling get() gives false or null, while going through * or ->
// throws.
TEST(CheckedRef, EmptyOrDestroyedTargetsThrowWhenUsed) {
  World w(&test_registry());
  Ref<Recorder> empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.get(), nullptr);
  try {
    // The throw comes from the arrow itself, so Ping is never entered.
    empty->Ping();
    FAIL();
  } catch (const AuthoringError& e) {
    EXPECT_EQ(std::string(e.what()), "the reference to a Recorder is not set or its target was destroyed");
  }
  SceneNode& n = w.create_node("N");
  Recorder& r = n.add_component<Recorder>("r");
  Ref<Recorder> ref(r);
  Ref<Component> base(ref);  // converts to a base
  Ref<SceneNode> node_ref(&n);
  EXPECT_TRUE(ref);
  EXPECT_TRUE(ref == &r);
  EXPECT_TRUE(base == &r);
  EXPECT_EQ(&node_ref->components().front()->node(), &n);
  r.destroy();
  EXPECT_FALSE(ref);
  EXPECT_FALSE(base);
  // Destroying a component leaves its node alive, so a reference to the node still holds.
  EXPECT_TRUE(node_ref);
  EXPECT_THROW(*ref, AuthoringError);
  w.step();  // the component is gone; the reference still reads missing
  EXPECT_FALSE(ref);
  n.destroy();
  EXPECT_THROW(node_ref->name(), AuthoringError);
  w.step();
  EXPECT_EQ(node_ref.get(), nullptr);
}

// guarded() returns true when the function comes back normally. On a throw it returns false and
// logs one line made of the node's path, the component's type and the given operation name. An
// AuthoringError supplies the reason; a thrown int has no text and becomes "unknown failure".
TEST(ErrorLine, NamesNodePathComponentAndOperation) {
  World w(&test_registry());
  SceneNode& a = w.create_node("A");
  Recorder& r = w.create_node("B", &a).add_component<Recorder>("r");
  EXPECT_FALSE(w.guarded(r, "Custom", [] { throw AuthoringError("the list has 0 entries"); }));
  EXPECT_FALSE(w.guarded(r, "Other", [] { throw 42; }));
  EXPECT_TRUE(w.guarded(r, "Fine", [] {}));
  EXPECT_EQ(errors_of(w), (Lines{"Scene-authoring error in A/B (Recorder.Custom): the list has 0 entries",
                                 "Scene-authoring error in A/B (Recorder.Other): unknown failure"}));
  EXPECT_EQ(r.describe(), "A/B (Recorder)");
  EXPECT_EQ(r.type_name(), "Recorder");
}

TEST(HostLog, LinesAreKeptWithTheirSceneTimeAndGivenToSinks) {
  WorldSettings s;
  s.frame_duration = 0.5;
  World w(nullptr, s);
  std::vector<std::string> seen;
  w.log().add_sink([&](const LogLine& l) {
    seen.push_back(fmt::format("{}@{}#{}: {}", to_string(l.level), l.scene_time, l.frame, l.text));
  });
  w.log().info("before");
  w.step();
  w.step();
  // The two steps ran at 0 and 0.5, so the scene time is still 0.5 while the frame number, the
  // count of steps done, is already 2.
  w.log().warning("careful");
  w.log().error("broken");
  w.log().info("before");
  EXPECT_EQ(seen, (Lines{"info@0#0: before", "warning@0.5#2: careful", "error@0.5#2: broken", "info@0.5#2: before"}));
  EXPECT_TRUE(w.log().contains("careful"));
  EXPECT_TRUE(w.log().contains(LogLevel::Error, "broken"));
  EXPECT_FALSE(w.log().contains(LogLevel::Info, "broken"));
  EXPECT_FALSE(w.log().contains("broke"));  // whole lines only
  // Equal texts are not merged: each is a line of its own with its own time.
  EXPECT_EQ(w.log().count("before"), 2u);
  EXPECT_EQ(w.log().texts(LogLevel::Warning), (Lines{"careful"}));
  EXPECT_EQ(w.log().lines().size(), 4u);
}

TEST(HostLog, ControlCharactersAreEscapedSoOneLineStaysOneLine) {
  Log log;
  std::vector<std::string> seen;
  log.add_sink([&](const LogLine& l) { seen.push_back(l.text); });
  // The zero byte is appended as a char, because a string literal would end there when made into a
  // std::string.
  log.error(std::string("node \"a\nb\": \x1b[31mred\t\r\x7f") + '\0' + "end");
  log.info("plain text, \u00e9 and \\n stay as they are");
  // Characters beyond ASCII are no control characters and pass unchanged. A backslash already in
  // the text is not doubled, so a written \n looks the same as an escaped line break.
  EXPECT_EQ(seen,
            (Lines{"node \"a\\nb\": \\x1b[31mred\\t\\r\\x7f\\x00end", "plain text, \u00e9 and \\n stay as they are"}));
  // The log keeps the escaped text too, not just what it hands to the sinks.
  EXPECT_EQ(log.lines()[0].text, seen[0]);
}

TEST(Audio, IsPlayingFollowsSceneTime) {
  WorldSettings s;
  s.frame_duration = 0.25;
  World w(&test_registry(), s);
  auto clip = std::make_shared<AudioClip>("beep", 0.6);
  SceneNode& n = w.create_node("Speaker");
  // Inactive while the source is added, so the clip and playOnAwake are set before its awake reads
  // them.
  n.set_active(false);
  AudioSource& src = n.add_component<AudioSource>();
  src.clip = clip;
  src.playOnAwake = true;
  n.set_active(true);  // awake: plays at once
  EXPECT_TRUE(src.is_playing());
  EXPECT_EQ(src.play_count(), 1);
  w.step();  // 0
  w.step();  // 0.25
  w.step();  // 0.5
  EXPECT_TRUE(src.isPlaying());
  // The clip began at 0 and lasts 0.6 s: at 0.5 it was still playing, at 0.75 it is over.
  w.step();  // 0.75: past the clip's 0.6 s
  EXPECT_FALSE(src.is_playing());

  src.Play();  // from the start again
  EXPECT_DOUBLE_EQ(src.started_at(), 0.75);
  src.Stop();
  EXPECT_FALSE(src.is_playing());

  // A one-shot counts while it lasts, beside the main clip.
  src.PlayOneShot(std::make_shared<AudioClip>("short", 0.3));
  // The main clip is stopped, so the one-shot alone decides. Begun at 0.75 with 0.3 s it lasts
  // until 1.05: still playing at 1.0, over at 1.25.
  EXPECT_TRUE(src.is_playing());
  w.step();  // 1.0
  EXPECT_TRUE(src.is_playing());
  w.step();  // 1.25
  EXPECT_FALSE(src.is_playing());

  // Looping plays until stopped; switching the source off stops it.
  src.loop = true;
  src.Play();
  // Eight frames of 0.25 s are 2 s, more than three times the clip's length, so only the loop can
  // keep it playing.
  for (int i = 0; i < 8; ++i) w.step();
  EXPECT_TRUE(src.is_playing());
  src.set_enabled(false);
  EXPECT_FALSE(src.is_playing());

  // A source without a clip never plays.
  AudioSource& silent = w.create_node("Silent").add_component<AudioSource>();
  silent.Play();
  EXPECT_FALSE(silent.is_playing());
}

TEST(Audio, ClipLengthFromASoundFileAndErrors) {
  // Checked on its own, because the try block below would also pass if nothing were thrown.
  EXPECT_THROW(AudioClip::from_file("/nonexistent/clip.wav"), std::runtime_error);
  try {
    AudioClip::from_file("/nonexistent/clip.wav");
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot read the sound file /nonexistent/clip.wav: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace rehabvr::host::test

namespace rehabvr::host::test {
namespace {

// The registry is what the loader, the schema and hooks read: its bindings must
// describe every field and operation a class declares.
TEST(Registry, BindingsDescribeFieldsOperationsAndTheSchema) {
  // Looks types up by name and by C++ type, calls operations through the registry as a hook would,
  // and reads the schema made from the same bindings.
  const Registry& reg = test_registry();
  const TypeInfo* holder = reg.find("Holder");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(reg.find(typeid(Holder)), holder);
  EXPECT_EQ(holder->kind, TypeInfo::Kind::Component);
  EXPECT_NE(holder->find_field("stages"), nullptr);
  EXPECT_EQ(holder->find_field("nope"), nullptr);
  EXPECT_EQ(holder->phases, 0);  // Holder has no frame work
  // The phases are a bit mask with one bit for each kind of frame work; a type without such work
  // has 0.
  EXPECT_EQ(reg.find("Recorder")->phases, kPhaseUpdate | kPhaseLateUpdate | kPhaseFixedUpdate);
  const OperationInfo* say = reg.find("Recorder")->find_op("Say");
  ASSERT_NE(say, nullptr);
  EXPECT_EQ(say->arg, ArgKind::String);
  EXPECT_EQ(reg.find("Recorder")->find_op("Other")->arg, ArgKind::Component);
  EXPECT_EQ(reg.find("Recorder")->find_op("Other")->arg_type, "Recorder");
  EXPECT_EQ(reg.find("Recorder")->find_op("Count")->arg, ArgKind::Int);
  EXPECT_EQ(reg.find("Sequence")->kind, TypeInfo::Kind::Asset);

  World w(&test_registry());
  Recorder& r = w.create_node("N").add_component<Recorder>("r");
  EXPECT_EQ(reg.type_of(r), reg.find("Recorder"));
  EXPECT_NE(reg.find_operation(r, "enabled"), nullptr);  // every component has it
  EXPECT_NE(reg.find_operation(r, "Destroy"), nullptr);
  // The number arrives as a double. An int operation takes it when it is whole and within range,
  // so 3.0 passes while 2.5 and 1e300 are refused below.
  reg.call(r, "Count", HookArg{3.0});
  reg.call(r, "Num", HookArg{0.25});
  // The journal is not cleared in this test, so just its last entry is looked at.
  EXPECT_EQ(journal().back(), "r.Num(0.25)");
  EXPECT_THROW(reg.call(r, "Count", HookArg{1e300}), AuthoringError);  // no conversion outside int's range
  EXPECT_THROW(reg.call(r, "Count", HookArg{2.5}), AuthoringError);
  // 1e300 is a finite double and still refused, so an operation that accepts fractions has a range
  // as well.
  EXPECT_THROW(reg.call(r, "Num", HookArg{1e300}), AuthoringError);
  EXPECT_THROW(reg.call(r, "Say", HookArg{true}), AuthoringError);
  EXPECT_THROW(reg.call(r, "Nope", HookArg{}), AuthoringError);
  reg.call(r, "enabled", HookArg{false});
  EXPECT_FALSE(r.enabled());
  // Operations of a node go through a call of their own, and an unknown name throws there as it
  // does for components.
  reg.call_node(r.node(), "SetActive", HookArg{false});
  EXPECT_FALSE(r.node().active_self());
  EXPECT_THROW(reg.call_node(r.node(), "Explode", HookArg{}), AuthoringError);

  const nlohmann::json schema = reg.schema();
  // The schema is const, and operator[] on a const json must not be given a missing key; hence the
  // fatal contains() check before Holder is read.
  const auto& comps = schema["definitions"]["components"];
  ASSERT_TRUE(comps.contains("Holder"));
  const nlohmann::json* h = &comps["Holder"];
  EXPECT_EQ((*h)["title"], "Holder");
  // With this a validator reports a misspelled field name instead of letting it pass.
  EXPECT_EQ((*h)["additionalProperties"], false);
  EXPECT_EQ((*h)["properties"]["mood"]["enum"], nlohmann::json::array({"Calm", "Busy"}));
  EXPECT_EQ((*h)["properties"]["stages"]["items"]["properties"]["seconds"]["type"], "number");
  EXPECT_EQ((*h)["properties"]["enabled"]["type"], "boolean");
  // The operations are listed in the description text, each with its kind of argument in brackets.
  EXPECT_EQ((*h)["description"], "Operations: Fire(); Use(asset)");
  EXPECT_TRUE(schema["definitions"]["assets"].contains("Sequence"));
}

}  // namespace
}  // namespace rehabvr::host::test
