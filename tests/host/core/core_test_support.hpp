#pragma once
// Small component classes and helpers shared by the scene host core tests.
//
// Every lifecycle call and operation of a Recorder appends "<label>.<what>" to the
// journal, so a test can compare the exact order of everything the host did.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "host/assets.hpp"
#include "host/audio.hpp"
#include "host/component.hpp"
#include "host/errors.hpp"
#include "host/event_hook.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host::test {

// The order of events in one test process (each test case runs in a process of its own).
inline std::vector<std::string>& journal() {
  static std::vector<std::string> entries;
  return entries;
}
inline void note(std::string entry) { journal().push_back(std::move(entry)); }

class Recorder : public Component {
 public:
  static constexpr const char* kTypeName = "Recorder";
  static void bind(Binder<Recorder>& b) {
    b.field("label", &Recorder::label)
        .field("failIn", &Recorder::failIn)
        .op("Ping", &Recorder::Ping)
        .op("Say", &Recorder::Say)
        .op("Num", &Recorder::Num)
        .op("Flag", &Recorder::Flag)
        .op("Count", &Recorder::Count)
        .op("Target", &Recorder::Target)
        .op("Other", &Recorder::Other)
        .op("Clip", &Recorder::Clip)
        .op("Fail", &Recorder::Fail);
  }

  Recorder() = default;
  explicit Recorder(std::string l) : label(std::move(l)) {}

  std::string label = "r";
  std::string failIn;  // a lifecycle call or operation that throws after recording itself
  // Test code run after a lifecycle call was recorded (before failIn throws).
  std::function<void(Recorder&, std::string_view)> on;

  void record(std::string_view what) {
    note(label + "." + std::string(what));
    if (on) on(*this, what);
    if (failIn == what) throw AuthoringError(fmt::format("failing in {}", what));
  }

  void awake() override { record("awake"); }
  void on_enable() override { record("on_enable"); }
  void start() override { record("start"); }
  void fixed_update() override { record("fixed_update"); }
  void update() override { record("update"); }
  void late_update() override { record("late_update"); }
  void on_disable() override { record("on_disable"); }
  void on_application_focus(bool focused) override { record(focused ? "focus_gained" : "focus_lost"); }
  void on_application_quit() override { record("quit"); }
  void on_destroy() override { record("on_destroy"); }

  void Ping() { record("Ping"); }
  void Say(const std::string& text) { record("Say(" + text + ")"); }
  void Num(float x) { record(fmt::format("Num({})", x)); }
  void Flag(bool b) { record(b ? "Flag(true)" : "Flag(false)"); }
  void Count(int n) { record(fmt::format("Count({})", n)); }
  void Target(SceneNode* n) { record("Target(" + (n ? n->path() : std::string("null")) + ")"); }
  void Other(Recorder* r) { record("Other(" + (r ? r->label : std::string("null")) + ")"); }
  void Clip(std::shared_ptr<AudioClip> c) {
    record(fmt::format("Clip({}, {})", c ? c->asset_name() : std::string("null"), c ? c->length() : 0.0));
  }
  void Fail() {
    record("Fail");
    throw AuthoringError("Fail was called");
  }
};

// Counts frame work without writing to the journal (for frames with many calls).
class Counter : public Component {
 public:
  static constexpr const char* kTypeName = "Counter";
  static void bind(Binder<Counter>& b) { b.op("Bump", &Counter::Bump); }
  int starts = 0, fixed = 0, updates = 0, lates = 0, bumps = 0;
  std::vector<double> fixed_deltas;
  void start() override { ++starts; }
  void fixed_update() override {
    ++fixed;
    fixed_deltas.push_back(delta_time());
  }
  void update() override { ++updates; }
  void late_update() override { ++lates; }
  void Bump() { ++bumps; }
};

// An interface that components implement besides Component.
class IScore {
 public:
  virtual ~IScore() = default;
  virtual int score() const = 0;
};

class Scorer : public Component, public IScore {
 public:
  static constexpr const char* kTypeName = "Scorer";
  static void bind(Binder<Scorer>& b) { b.field("points", &Scorer::points); }
  int points = 0;
  int score() const override { return points; }
};

enum class Mood { Calm, Busy };

}  // namespace rehabvr::host::test

template <>
struct rehabvr::host::EnumNames<rehabvr::host::test::Mood> {
  static constexpr std::array<std::pair<const char*, rehabvr::host::test::Mood>, 2> values{
      {{"Calm", rehabvr::host::test::Mood::Calm}, {"Busy", rehabvr::host::test::Mood::Busy}}};
};

namespace rehabvr::host::test {

// A shared data asset.
class Sequence : public Asset {
 public:
  static constexpr const char* kTypeName = "Sequence";
  static void bind(Binder<Sequence>& b) {
    b.field("count", &Sequence::count).field("names", &Sequence::names).field("anchor", &Sequence::anchor);
  }
  int count = 0;
  List<std::string> names;
  Ref<SceneNode> anchor;
};

// A nested plain record.
struct Stage {
  static constexpr const char* kTypeName = "Stage";
  static void bind(Binder<Stage>& b) {
    b.field("name", &Stage::name)
        .field("seconds", &Stage::seconds)
        .field("where", &Stage::where)
        .field("marks", &Stage::marks)
        .field("spot", &Stage::spot)
        .field("onDone", &Stage::onDone);
  }
  std::string name;
  float seconds = 0.0f;
  Vec3 where{0.0f};
  List<int> marks;
  Ref<SceneNode> spot;
  EventHook onDone;
};

// A component with one field of every kind.
class Holder : public Component {
 public:
  static constexpr const char* kTypeName = "Holder";
  static void bind(Binder<Holder>& b) {
    b.field("whole", &Holder::whole)
        .field("ratio", &Holder::ratio)
        .field("precise", &Holder::precise)
        .field("small", &Holder::small)
        .field("title", &Holder::title)
        .field("flag", &Holder::flag)
        .field("mood", &Holder::mood)
        .field("offset", &Holder::offset)
        .field("tint", &Holder::tint)
        .field("facing", &Holder::facing)
        .field("weights", &Holder::weights)
        .field("stages", &Holder::stages)
        .field("spot", &Holder::spot)
        .field("partner", &Holder::partner)
        .field("score", &Holder::score)
        .field("clip", &Holder::clip)
        .field("voice", &Holder::voice)
        .field("sequence", &Holder::sequence)
        .field("onFire", &Holder::onFire)
        .op("Fire", &Holder::Fire)
        .op("Use", &Holder::Use);
  }
  int whole = 0;
  float ratio = 0.0f;
  double precise = 0.0;
  std::uint8_t small = 0;
  std::string title;
  bool flag = false;
  Mood mood = Mood::Calm;
  Vec3 offset{0.0f};
  glm::vec4 tint{0.0f};
  Quat facing{1.0f, 0.0f, 0.0f, 0.0f};
  std::vector<float> weights;
  List<Stage> stages;
  Ref<SceneNode> spot;
  Ref<Recorder> partner;
  Ref<Scorer> score;
  std::shared_ptr<AudioClip> clip;
  std::shared_ptr<AudioClip> voice;
  std::shared_ptr<Sequence> sequence;
  EventHook onFire;
  std::shared_ptr<Sequence> used;
  void Fire() { onFire.invoke(); }
  void Use(std::shared_ptr<Sequence> s) { used = std::move(s); }
};

// Looks up an active node by name when it is created and when it starts, and writes
// "<look>.found at awake" / "<look>.missing at start" ... to the journal.
class Seeker : public Component {
 public:
  static constexpr const char* kTypeName = "Seeker";
  static void bind(Binder<Seeker>& b) { b.field("look", &Seeker::look); }
  std::string look;
  void awake() override { seek("awake"); }
  void start() override { seek("start"); }
  void seek(const char* when) {
    note(fmt::format("{}.{} at {}", look, world().find(look) ? "found" : "missing", when));
  }
};

// The registry every core test uses: the host's audio source and the classes above.
inline const Registry& test_registry() {
  static const Registry registry = [] {
    Registry r;
    r.add_component<AudioSource>();
    r.add_component<Recorder>();
    r.add_component<Counter>();
    r.add_component<Scorer>();
    r.add_component<Holder>();
    r.add_component<Seeker>();
    r.add_asset<Sequence>();
    return r;
  }();
  return registry;
}

inline Recorder& add_recorder(SceneNode& node, std::string label) {
  return node.add_component<Recorder>(std::move(label));
}

// Error lines of a world's log.
inline std::vector<std::string> errors_of(World& w) { return w.log().texts(LogLevel::Error); }

}  // namespace rehabvr::host::test
