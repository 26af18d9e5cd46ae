// Reading the launch record into the session configuration.
#include <gtest/gtest.h>

#include <fstream>

#include "host/launch_intent.hpp"
#include "host/log.hpp"
#include "platform/ConfigurationManager.hpp"
#include "platform/GlobalsManager.hpp"

namespace rehabvr::platform {
namespace {

using CM = ConfigurationManager;

// Builds a separate intent, so a test can supply a record without touching the process-wide one.
host::LaunchIntent intent_with(const std::string& record) {
  host::LaunchIntent intent;
  intent.set_string_extra(std::string(host::kMedicalDataExtra), record);
  return intent;
}

// Each of the five enumeration texts that are applied differs from the default checked in
// expect_defaults, so a value that was not read cannot pass for one that was.
const char* kFullRecord = R"({
  "sessionId": "S-1", "reportsUrl": "http://h/r", "sessionUrl": "http://h/s", "finishedUrl": "http://h/f",
  "scene": "Kitchen", "side": "left", "position": "lying", "lang": "de-DE", "diagnosis": "RS",
  "difficulty": "hard", "runTime": "15min"
})";

// The id and URLs are optional and start empty, not as empty strings. The final time follows from
// the default of ten minutes: 600 s.
void expect_defaults(const CM& c) {
  EXPECT_EQ(c.HandPosition(), CM::SimulationHandPosition::Right);
  EXPECT_EQ(c.HumanPosition(), CM::SimulationHumanPosition::Standing);
  EXPECT_EQ(c.ApplicationLanguage(), CM::SimulationLanguage::Czech);
  EXPECT_EQ(c.ApplicationDiagnosis(), CM::SimulationDiagnosis::CMP);
  EXPECT_EQ(c.Applevel(), CM::ApplicationLevel::Easy);
  EXPECT_EQ(c.AppTime(), CM::ApplicationTime::Ten);
  EXPECT_FALSE(c.SessionID());
  EXPECT_FALSE(c.ReportsUrl());
  EXPECT_FALSE(c.SessionUrl());
  EXPECT_FALSE(c.FinishedUrl());
  EXPECT_EQ(c.AppFinalTimeSetup(), 600.0f);
}

TEST(LaunchRecord, MissingExtraFailsAndKeepsDefaults) {
  CM c;
  host::LaunchIntent empty;
  // The plain call reports a missing extra by throwing; the OrLog variant turns the same failure
  // into false and log entries, one general and one with the reason. Both must leave the object as
  // constructed.
  EXPECT_THROW(c.InitConfigurationFromJSON(empty), std::runtime_error);
  expect_defaults(c);
  host::Log log;
  EXPECT_FALSE(c.InitConfigurationFromJSONOrLog(empty, log));
  EXPECT_TRUE(log.contains(host::LogLevel::Warning, "No intend. No config."));
  EXPECT_TRUE(log.contains("Launch record not read: the launching intent has no string extra \"vr-medical-data\""));
  expect_defaults(c);
}

TEST(LaunchRecord, ProcessWideIntentIsWhatTheSharedConfigurationReads) {
  host::Log log;
  // The intent is shared by the whole process, so it is emptied first, whatever ran before.
  host::LaunchIntent::current().clear();
  EXPECT_FALSE(GlobalsManager::ConfigurationManager().InitConfigurationFromJSONOrLog(log));
  EXPECT_EQ(log.count("No intend. No config."), 1u);
  host::LaunchIntent::current() = intent_with(kFullRecord);
  EXPECT_TRUE(GlobalsManager::ConfigurationManager().InitConfigurationFromJSONOrLog(log));
  EXPECT_EQ(GlobalsManager::ConfigurationManager().SessionID(), "S-1");
  // Still the one entry from the failed read: a successful read does not log the failure text.
  EXPECT_EQ(log.count("No intend. No config."), 1u);
  // Leaves no record behind for tests that run later in this process.
  host::LaunchIntent::current().clear();
}

TEST(LaunchRecord, FullRecordSetsEverythingButTheDiagnosis) {
  CM c;
  c.InitConfigurationFromJSON(intent_with(kFullRecord));
  EXPECT_EQ(c.HandPosition(), CM::SimulationHandPosition::Left);
  EXPECT_EQ(c.HumanPosition(), CM::SimulationHumanPosition::Lying);
  EXPECT_EQ(c.ApplicationLanguage(), CM::SimulationLanguage::German);
  // The record says "RS", yet the value stays at its default: the diagnosis text is not applied.
  EXPECT_EQ(c.ApplicationDiagnosis(), CM::SimulationDiagnosis::CMP);
  EXPECT_EQ(c.Applevel(), CM::ApplicationLevel::Hard);
  EXPECT_EQ(c.AppTime(), CM::ApplicationTime::Fifteen);
  EXPECT_EQ(c.AppFinalTimeSetup(), 900.0f);
  EXPECT_EQ(c.SessionID(), "S-1");
  EXPECT_EQ(c.ReportsUrl(), "http://h/r");
  EXPECT_EQ(c.SessionUrl(), "http://h/s");
  EXPECT_EQ(c.FinishedUrl(), "http://h/f");
  // The read fills neither of these two members, even with a complete record.
  EXPECT_FALSE(c.rawData);
  EXPECT_FALSE(c.MyText);
  // Reading twice gives the same values.
  c.InitConfigurationFromJSON(intent_with(kFullRecord));
  EXPECT_EQ(c.HandPosition(), CM::SimulationHandPosition::Left);
  EXPECT_EQ(c.SessionID(), "S-1");
}

// Every enumeration text, starting from a configuration in which no value is the expected one.
TEST(LaunchRecord, EveryEnumerationText) {
  // Getter and preset are stored as functions and results as int, so that one table can cover five
  // different enumeration types. This also pins the numeric values of the enumerators.
  struct Case {
    std::string key, text;
    std::function<int(const CM&)> get;
    int expected;
    std::function<void(CM&)> preset;
  };
  auto hand = [](const CM& c) { return static_cast<int>(c.HandPosition()); };
  auto body = [](const CM& c) { return static_cast<int>(c.HumanPosition()); };
  auto lang = [](const CM& c) { return static_cast<int>(c.ApplicationLanguage()); };
  auto level = [](const CM& c) { return static_cast<int>(c.Applevel()); };
  auto time = [](const CM& c) { return static_cast<int>(c.AppTime()); };
  // Each setting has two presets, because a single one would equal the expected value in some row.
  // For example "both" expects 2, which is what other_hand sets, so that row starts from Left
  // instead; a read that did nothing would otherwise pass.
  auto other_hand = [](CM& c) { c.SetHandPosition(CM::SimulationHandPosition::Both); };
  auto other_hand2 = [](CM& c) { c.SetHandPosition(CM::SimulationHandPosition::Left); };
  auto other_body = [](CM& c) { c.SetHumanPosition(CM::SimulationHumanPosition::Lying); };
  auto other_body2 = [](CM& c) { c.SetHumanPosition(CM::SimulationHumanPosition::Sitting); };
  auto other_lang = [](CM& c) { c.SetApplicationLanguage(CM::SimulationLanguage::Ukraine); };
  auto other_lang2 = [](CM& c) { c.SetApplicationLanguage(CM::SimulationLanguage::Czech); };
  auto other_level = [](CM& c) { c.SetApplevel(CM::ApplicationLevel::Hard); };
  auto other_level2 = [](CM& c) { c.SetApplevel(CM::ApplicationLevel::Easy); };
  auto other_time = [](CM& c) { c.SetAppTime(CM::ApplicationTime::Fifteen); };
  auto other_time2 = [](CM& c) { c.SetAppTime(CM::ApplicationTime::Ten); };
  // Times are numbered by their minutes, 10 and 15, while the other enumerations count from 0. The
  // text for Ukrainian is "ua-UA"; the next test shows that "uk-UA" is not accepted.
  const std::vector<Case> cases{
      {"side", "left", hand, 0, other_hand},          {"side", "right", hand, 1, other_hand},
      {"side", "both", hand, 2, other_hand2},         {"position", "standing", body, 0, other_body},
      {"position", "sitting", body, 1, other_body},   {"position", "lying", body, 2, other_body2},
      {"lang", "cs-CZ", lang, 0, other_lang},         {"lang", "en-US", lang, 1, other_lang},
      {"lang", "de-DE", lang, 2, other_lang},         {"lang", "ua-UA", lang, 3, other_lang2},
      {"difficulty", "easy", level, 0, other_level},  {"difficulty", "medium", level, 1, other_level},
      {"difficulty", "hard", level, 2, other_level2}, {"runTime", "10min", time, 10, other_time},
      {"runTime", "15min", time, 15, other_time2},
  };
  for (const auto& k : cases) {
    // A fresh object and a record with a single key per row, so no other key can be responsible
    // for the result.
    CM c;
    k.preset(c);
    c.InitConfigurationFromJSON(intent_with("{\"" + k.key + "\":\"" + k.text + "\"}"));
    EXPECT_EQ(k.get(c), k.expected) << k.key << "=" << k.text;
  }
}

// Texts that are in no row leave the value as it was (here: a non-default one).
TEST(LaunchRecord, UnknownTextsKeepThePreviousValue) {
  // Near misses: matching is exact, with no trimming, case folding or prefix match. "15" and "15
  // min" are as unknown as "20min".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"side", "Left"},        {"side", "LEFT"},    {"side", ""},           {"side", " left"},
      {"position", "Sitting"}, {"position", "lie"}, {"lang", "uk-UA"},      {"lang", "de"},
      {"lang", "en-us"},       {"lang", "cs"},      {"difficulty", "Hard"}, {"difficulty", "extreme"},
      {"runTime", "20min"},    {"runTime", ""},     {"runTime", "15"},      {"runTime", "15 min"},
  };
  for (const auto& [key, text] : cases) {
    CM c;
    // The full record first moves all five settings away from their defaults. A fallback to the
    // default would then show: "Left" with a capital would give Right. The second record lacks the
    // other four keys, so they must survive as well.
    c.InitConfigurationFromJSON(intent_with(kFullRecord));
    c.InitConfigurationFromJSON(intent_with("{\"" + key + "\":\"" + text + "\"}"));
    EXPECT_EQ(c.HandPosition(), CM::SimulationHandPosition::Left) << key << "=" << text;
    EXPECT_EQ(c.HumanPosition(), CM::SimulationHumanPosition::Lying) << key << "=" << text;
    EXPECT_EQ(c.ApplicationLanguage(), CM::SimulationLanguage::German) << key << "=" << text;
    EXPECT_EQ(c.Applevel(), CM::ApplicationLevel::Hard) << key << "=" << text;
    EXPECT_EQ(c.AppTime(), CM::ApplicationTime::Fifteen) << key << "=" << text;
  }
}

TEST(LaunchRecord, MissingKeysClearTheIdAndUrlsButKeepEnumerations) {
  CM c;
  c.InitConfigurationFromJSON(intent_with(kFullRecord));
  // The id and URLs describe one session and are replaced as a set: those absent here become
  // empty, though the first record had them. Enumerations are only overwritten by a known text.
  // The nested unknown key is skipped without an error.
  c.InitConfigurationFromJSON(intent_with(R"({"sessionId":"S-2","unknownKey":{"deep":[1,2]}})"));
  EXPECT_EQ(c.SessionID(), "S-2");
  EXPECT_FALSE(c.ReportsUrl());
  EXPECT_FALSE(c.SessionUrl());
  EXPECT_FALSE(c.FinishedUrl());
  EXPECT_EQ(c.ApplicationLanguage(), CM::SimulationLanguage::German);
  EXPECT_EQ(c.AppTime(), CM::ApplicationTime::Fifteen);
}

// A value that is not a JSON string counts as a missing key.
TEST(LaunchRecord, NonTextValuesCountAsMissing) {
  // These are pasted into the record unquoted. An array or object that contains "15min" is not
  // searched for it.
  const std::vector<std::string> values{"1", "15", "true", "false", "null", "[\"15min\"]", "{\"v\":\"15min\"}", "1.5"};
  for (const auto& v : values) {
    const auto raw = ConfigurationRAW::FromJson("{\"runTime\":" + v + ",\"reportsUrl\":" + v + ",\"side\":" + v +
                                                ",\"sessionId\":" + v + "}");
    // Equality with an empty record shows that none of the four keys was kept, not even as
    // converted text.
    EXPECT_EQ(raw, ConfigurationRAW{}) << v;
    CM c;
    c.InitConfigurationFromJSON(intent_with(kFullRecord));
    // Feeds the raw record straight to the conversion, the step after parsing. The same bad value
    // keeps the enumerations of the full record but clears its URL and id.
    c.ConvertFromRAWData(raw);
    EXPECT_EQ(c.AppTime(), CM::ApplicationTime::Fifteen) << v;
    EXPECT_EQ(c.HandPosition(), CM::SimulationHandPosition::Left) << v;
    EXPECT_FALSE(c.ReportsUrl()) << v;
    EXPECT_FALSE(c.SessionID()) << v;
  }
}

// One malformed character does not cost the record: it is read as U+FFFD (or
// as the character that modified UTF-8 stands for) with one warning.
TEST(LaunchRecord, MalformedCharactersAreRepairedWithOneWarning) {
  // U+FFFD, the replacement character, as UTF-8 bytes.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string id_json;  // the sessionId's value as written in the record
    std::string id;       // as read
    bool warned;
  };
  // A JSON escape takes exactly four hex digits, so in the first row the final b is ordinary text
  // and survives. C3 announces a second byte, but 28 is "(", so only C3 is replaced. The cut-off
  // E2 82 gives one replacement per byte, the three-byte lone surrogate just one in all. ED A0 BD
  // ED B8 80 is the pair D83D DE00 encoded half by half, and is joined into U+1F600. The NUL row
  // gives its length, since the literal would otherwise end at the zero.
  const Case cases[] = {
      {"lone high surrogate escape", "a\\ud83db", "a" + fffd + "b", true},
      {"lone low surrogate escape", "\\udc00", fffd, true},
      {"high surrogate escape before a plain escape", "\\ud83d\\u0041", fffd + "A", true},
      {"surrogate pair escape", "\\ud83d\\ude00", "\xF0\x9F\x98\x80", false},
      {"escaped backslash before u", "\\\\ud83d", "\\ud83d", false},
      {"modified UTF-8 outside the basic plane", "\xED\xA0\xBD\xED\xB8\x80!", "\xF0\x9F\x98\x80!", true},
      {"modified UTF-8 NUL", "a\xC0\x80z", std::string("a\0z", 3), true},
      {"encoded lone surrogate", "\xED\xB8\x80", fffd, true},
      {"a byte that is not UTF-8", "\xC3\x28", fffd + "(", true},
      {"a truncated sequence at the end", "x\xE2\x82", "x" + fffd + fffd, true},
      {"plain UTF-8", "\xC4\x8D", "\xC4\x8D", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The URL stands after the damaged value, so reading it proves that the repair did not swallow
    // the closing quote or what follows.
    const std::string record = "{\"sessionId\":\"" + c.id_json + "\",\"reportsUrl\":\"http://h/r\"}";
    std::vector<std::string> warnings;
    const auto raw = ConfigurationRAW::FromJson(record, &warnings);
    EXPECT_EQ(raw.sessionId, c.id);
    EXPECT_EQ(raw.reportsUrl, "http://h/r") << "the rest of the record is read";
    // One warning per record, even where two characters were replaced. It is asserted because the
    // next check reads element 0.
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_NE(warnings[0].find("malformed character"), std::string::npos) << warnings[0];
    }
  }
  // Through the configuration: the warning reaches the log and the read succeeds.
  CM c;
  host::Log log;
  EXPECT_TRUE(
      c.InitConfigurationFromJSONOrLog(intent_with(R"({"sessionId":"\ud83d","reportsUrl":"http://h/r"})"), log));
  EXPECT_EQ(c.ReportsUrl(), "http://h/r");
  // The repair leaves its own warning and nothing else; the text for a failed read must not
  // appear.
  EXPECT_EQ(log.texts(host::LogLevel::Warning).size(), 1u);
  EXPECT_FALSE(log.contains("No intend. No config."));
}

TEST(LaunchRecord, AValueOfTheWrongTypeIsWarnedAboutByName) {
  CM c;
  host::Log log;
  // Three values that are not texts, yet the read succeeds. The number and the array are warned
  // about, the null is silent.
  EXPECT_TRUE(c.InitConfigurationFromJSONOrLog(intent_with(R"({"sessionId":12345,"side":["left"],"lang":null})"), log));
  EXPECT_FALSE(c.SessionID());
  const auto warnings = log.texts(host::LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 2u) << "a null counts as missing";
  // The two messages are worded differently: a number is named directly, an array by its JSON
  // type.
  EXPECT_EQ(warnings[0], "The launch record's \"sessionId\" is a number, not a text: it is ignored");
  EXPECT_EQ(warnings[1], "The launch record's \"side\" is of type array, not a text: it is ignored");
}

TEST(LaunchRecord, RawRecordKeepsEveryKeyByName) {
  // The warnings argument may be left out. The raw record keeps each text as written, including
  // the diagnosis that the configuration does not apply.
  const auto raw = ConfigurationRAW::FromJson(kFullRecord);
  EXPECT_EQ(raw.sessionId, "S-1");
  EXPECT_EQ(raw.reportsUrl, "http://h/r");
  EXPECT_EQ(raw.sessionUrl, "http://h/s");
  EXPECT_EQ(raw.finishedUrl, "http://h/f");
  EXPECT_EQ(raw.scene, "Kitchen");
  EXPECT_EQ(raw.side, "left");
  EXPECT_EQ(raw.position, "lying");
  EXPECT_EQ(raw.lang, "de-DE");
  EXPECT_EQ(raw.diagnosis, "RS");
  EXPECT_EQ(raw.difficulty, "hard");
  EXPECT_EQ(raw.runTime, "15min");
  // Names are case-sensitive.
  EXPECT_EQ(ConfigurationRAW::FromJson(R"({"SessionId":"x","RUNTIME":"15min"})"), ConfigurationRAW{});
}

TEST(LaunchRecord, TextThatIsNotAJsonObjectFailsTheReadAndChangesNothing) {
  // Covers empty and cut-off input, valid JSON that is not an object, single quotes and text after
  // the object. The last row is well formed, but 1e400 is beyond the range of a double, so the
  // parser fails before the rule about ignoring numbers could apply.
  const std::vector<std::string> texts{"",
                                       "   ",
                                       "{",
                                       "{\"side\":\"left\"",
                                       "not json",
                                       "[1,2]",
                                       "\"text\"",
                                       "42",
                                       "null",
                                       "{'side':'left'}",
                                       "{\"side\":\"left\"} trailing",
                                       "{\"runTime\":1e400}"};
  for (const auto& t : texts) {
    CM c;
    c.InitConfigurationFromJSON(intent_with(kFullRecord));
    // Both is neither the default nor the record's value, so it reveals a reset as well as a
    // partly applied record; several of the texts contain "left".
    c.SetHandPosition(CM::SimulationHandPosition::Both);
    // A different exception type from the one for a missing extra, which is a runtime_error.
    EXPECT_THROW(c.InitConfigurationFromJSON(intent_with(t)), std::invalid_argument) << t;
    EXPECT_EQ(c.HandPosition(), CM::SimulationHandPosition::Both) << t;
    EXPECT_EQ(c.ReportsUrl(), "http://h/r") << t;
    host::Log log;
    EXPECT_FALSE(c.InitConfigurationFromJSONOrLog(intent_with(t), log));
    EXPECT_TRUE(log.contains("No intend. No config.")) << t;
  }
}

TEST(LaunchRecord, LevelText) {
  CM c;
  // The last two rows are numbers outside the enumeration; they must fall back to "Easy", not
  // fail.
  const std::vector<std::pair<CM::ApplicationLevel, std::string>> table{
      {CM::ApplicationLevel::Easy, "Easy"},
      {CM::ApplicationLevel::Medium, "Medium"},
      {CM::ApplicationLevel::Hard, "Hard"},
      {static_cast<CM::ApplicationLevel>(7), "Easy"},
      {static_cast<CM::ApplicationLevel>(-1), "Easy"},
  };
  for (const auto& [level, text] : table) {
    c.SetApplevel(level);
    EXPECT_EQ(c.AppLevelSetup(), text);
  }
}

TEST(LaunchRecord, LevelTimeIsNineHundredOnlyForFifteenMinutes) {
  CM c;
  EXPECT_EQ(c.AppFinalTimeSetup(), 600.0f);
  c.SetAppTime(CM::ApplicationTime::Fifteen);
  EXPECT_EQ(c.AppFinalTimeSetup(), 900.0f);
  // The seconds are not computed from the number: 20 gives 600, not 1200.
  c.SetAppTime(static_cast<CM::ApplicationTime>(20));
  EXPECT_EQ(c.AppFinalTimeSetup(), 600.0f);
}

TEST(LaunchIntent, ExtraFromAFile) {
  // The process id keeps test runs in parallel from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / ("rehabvr-launch-" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is read. Binary mode keeps the line breaks unchanged for the exact comparison below.
  std::ofstream(path, std::ios::binary) << kFullRecord;
  host::LaunchIntent intent;
  EXPECT_FALSE(intent.string_extra(host::kMedicalDataExtra));
  intent.set_string_extra_from_file(std::string(host::kMedicalDataExtra), path);
  EXPECT_EQ(intent.string_extra(host::kMedicalDataExtra), std::string(kFullRecord));
  std::filesystem::remove(path);
  // Caught by hand because the message matters too: it has to name the path that could not be
  // read.
  try {
    intent.set_string_extra_from_file(std::string(host::kMedicalDataExtra), path);
    FAIL() << "no error for a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
  // A directory exists but cannot be read as a file, and must fail in the same way.
  EXPECT_THROW(intent.set_string_extra_from_file("x", std::filesystem::temp_directory_path()), std::runtime_error);
  // The failed reads above used this key and another one; after the removal the extra must be
  // absent, not empty.
  intent.remove_string_extra(host::kMedicalDataExtra);
  EXPECT_FALSE(intent.string_extra(host::kMedicalDataExtra));
}

}  // namespace
}  // namespace rehabvr::platform
