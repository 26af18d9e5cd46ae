// The mistake counter: countdowns, the records it appends to the sequence's
// list, their success rates, and a counter without its sequence.
#include <gtest/gtest.h>

#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "minigames/MistakesManager.hpp"

namespace rehabvr::minigames {
namespace {

// Checks how reports lower the countdowns of watched mistakes and how a record is then built from
// them. The fixture puts a manager and a counter on one node and links the counter to the manager,
// which holds the shared sequence. Tests set the watched list, report through MistakeWasntMissed,
// then call AddToPlatoformClass, which appends a record to the sequence's list. The world is never
// stepped, so the results come from these direct calls alone.
class MistakesTest : public ::testing::Test {
 protected:
  MistakesTest() {
    auto& node = world.create_node("Scene");
    manager = &node.add_component<MinigameManager>();
    // The fixture keeps its own shared pointer, so the record list can still be read after a test
    // resets the manager's.
    manager->minigames = sequence;
    counter = &node.add_component<MistakesManager>();
    counter->minigameMan = host::Ref<MinigameManager>(manager);
    counter->sceneName = "Kitchen";
  }
  // Replaces the whole list, so countdowns start afresh, while records already appended to the
  // sequence stay.
  void watch(std::vector<Mistake> m) { counter->mistakes = host::List<Mistake>(std::move(m)); }
  // Needs at least one appended record, as it takes the back of the list.
  const platform::MistakePlatform& last() const { return sequence->mistakePlatform->back(); }

  host::World world;
  std::shared_ptr<Minigames> sequence = std::make_shared<Minigames>();
  MinigameManager* manager = nullptr;
  MistakesManager* counter = nullptr;
};

// Avoiding a mistake takes maxCount + 1 reports: from 1, the first report gives 0, which still
// counts as made, and the second gives -1.
TEST_F(MistakesTest, CountdownReachesAvoidedBelowZero) {
  struct Case {
    int maxCount;
    int reports;
    bool avoided;
  };
  for (const Case& c : {Case{0, 0, false}, Case{0, 1, true}, Case{1, 1, false}, Case{1, 2, true}, Case{2, 5, true}}) {
    SCOPED_TRACE(::testing::Message() << c.maxCount << " with " << c.reports << " reports");
    watch({{"Step", c.maxCount, "missed step"}});
    for (int i = 0; i < c.reports; ++i) counter->MistakeWasntMissed("Step");
    counter->AddToPlatoformClass("Stihl");
    EXPECT_EQ(last().correctCount, c.avoided ? 1 : 0);
    EXPECT_EQ(last().totalCount, 1);
    EXPECT_EQ(last().mistakes, c.avoided ? std::vector<std::string>{} : std::vector<std::string>{"missed step"});
    EXPECT_EQ(last().successRate, c.avoided ? "100 %" : "0 %");
  }
}

TEST_F(MistakesTest, EveryEntryOfTheNameIsLoweredAndOthersAreNot) {
  watch({{"A", 0, "a1"}, {"B", 0, "b"}, {"A", 0, "a2"}, {"a", 0, "lower case"}});
  counter->MistakeWasntMissed("A");
  counter->MistakeWasntMissed("Nothing");
  EXPECT_EQ(counter->mistakes[0].mistakeMaxCount, -1);
  EXPECT_EQ(counter->mistakes[1].mistakeMaxCount, 0);
  EXPECT_EQ(counter->mistakes[2].mistakeMaxCount, -1);
  EXPECT_EQ(counter->mistakes[3].mistakeMaxCount, 0) << "names compare case-sensitively";
  counter->AddToPlatoformClass("Nestihl");
  EXPECT_EQ(last().sceneName, "Kitchen");
  EXPECT_EQ(last().mistakes, (std::vector<std::string>{"b", "lower case"})) << "in list order";
  EXPECT_EQ(last().onTime, "Nestihl");
  // Both "A" entries went below zero, so 2 of 4 are avoided.
  EXPECT_EQ(last().successRate, "50 %");
}

// 2 of 3 is 66.67 and must give 66, which rounding would turn into 67. An empty list gives "0 %"
// rather than dividing by zero.
TEST_F(MistakesTest, SuccessRateIsTruncated) {
  struct Case {
    int watched, avoided;
    const char* rate;
  };
  for (const Case& c :
       {Case{0, 0, "0 %"}, Case{3, 2, "66 %"}, Case{7, 1, "14 %"}, Case{3, 3, "100 %"}, Case{3, 1, "33 %"}}) {
    SCOPED_TRACE(::testing::Message() << c.avoided << " of " << c.watched);
    std::vector<Mistake> m;
    // The first `avoided` entries start at -1, so they count as avoided without any report.
    for (int i = 0; i < c.watched; ++i) m.push_back({"M" + std::to_string(i), i < c.avoided ? -1 : 0, "d"});
    watch(m);
    counter->AddToPlatoformClass("Stihl");
    EXPECT_EQ(last().successRate, c.rate);
    EXPECT_EQ(last().correctCount, c.avoided);
    EXPECT_EQ(last().totalCount, c.watched);
  }
}

TEST_F(MistakesTest, RecordsReflectTheCountdownsAtTheirMoment) {
  watch({{"A", 1, "a"}});
  counter->AddToPlatoformClass("Stihl");
  counter->AddToPlatoformClass("Stihl");
  counter->MistakeWasntMissed("A");  // 1 -> 0: still made
  counter->AddToPlatoformClass("Stihl");
  counter->MistakeWasntMissed("A");  // 0 -> -1: avoided
  counter->AddToPlatoformClass("Stihl");
  const auto& list = *sequence->mistakePlatform;
  ASSERT_EQ(list.size(), 4u);
  // Equal records show that appending one leaves the countdowns unchanged.
  EXPECT_EQ(list[0], list[1]);
  EXPECT_EQ(list[2].correctCount, 0);
  EXPECT_EQ(list[3].correctCount, 1);
}

TEST_F(MistakesTest, WithoutItsSequenceTheRecordFailsAndNothingIsAppended) {
  watch({{"A", 0, "a"}});
  manager->minigames.reset();
  EXPECT_THROW(counter->AddToPlatoformClass("Stihl"), host::AuthoringError);
  // The first throw had a manager without a sequence; now the counter has no manager at all.
  counter->minigameMan.reset();
  EXPECT_THROW(counter->AddToPlatoformClass("Stihl"), host::AuthoringError);
  EXPECT_TRUE(sequence->mistakePlatform->empty());
  counter->MistakeWasntMissed("A");  // still fine without the sequence
  EXPECT_EQ(counter->mistakes[0].mistakeMaxCount, -1);
}

TEST_F(MistakesTest, ManyReportsNeverOverflowTheCountdown) {
  // The first report reaches INT32_MIN and the second must stay there; wrapping to a large
  // positive value would turn an avoided mistake into a made one.
  watch({{"A", INT32_MIN + 1, "a"}});
  counter->MistakeWasntMissed("A");
  counter->MistakeWasntMissed("A");
  EXPECT_EQ(counter->mistakes[0].mistakeMaxCount, INT32_MIN);
}

TEST_F(MistakesTest, TheManagerStartsInTime) { EXPECT_EQ(manager->onTime, "Stihl"); }

}  // namespace
}  // namespace rehabvr::minigames
