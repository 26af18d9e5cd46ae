// The platform's records and texts: ToLiteral, the score JSON, date texts,
// rounding, success rates, the calibration record and the process-wide holder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/Calibration.hpp"
#include "platform/DateAndTime.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/MistakePlatform.hpp"
#include "platform/TileGameScore.hpp"
#include "platform/ToLiteral.hpp"

namespace rehabvr::platform {
namespace {

using namespace std::chrono;

// True when `text` has the shape of `pattern`: '9' stands for any digit, every
// other character for itself.
bool has_shape(const std::string& text, std::string_view pattern) {
  // Settling the length first lets the loop use one index for both texts, so neither is read past
  // its end.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The ternary picks the mismatch test for this position, so "05/1x" against "99/99" fails at
    // the x. The cast matters because isdigit is undefined for negative values, which bytes above
    // 127 give where char is signed.
    if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
  }
  return true;
}

// Every code unit below 128 by the table: the named escapes, the printable range, \u for the rest.
TEST(ToLiteral, EveryAsciiCodeUnit) {
  // The quote (34) and the backslash (92) also lie in the printable range 32 to 126, so the lookup
  // below has to come before the range test, or they would be expected bare.
  const std::map<int, std::string> named{{0, "\\0"},  {7, "\\a"},  {8, "\\b"},  {9, "\\t"},   {10, "\\n"},
                                         {11, "\\v"}, {12, "\\f"}, {13, "\\r"}, {34, "\\\""}, {92, "\\\\"}};
  for (int c = 0; c < 128; ++c) {
    std::string expected;
    if (auto it = named.find(c); it != named.end())
      expected = it->second;
    else if (c >= 32 && c <= 126)
      expected = std::string(1, static_cast<char>(c));
    else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      expected = buf;
    }
    // The input is built from a count and a character, not from a C string, so that code 0 makes a
    // text of length one and not an empty one.
    EXPECT_EQ(ToLiteral(std::string(1, static_cast<char>(c))), "\"" + expected + "\"") << c;
  }
}

TEST(ToLiteral, TextsBeyondAscii) {
  const std::vector<std::pair<std::string, std::string>> table{
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"'", R"("'")"},
      {"\t", R"("\t")"},
      {"\xC4\x8D", R"("\u010d")"},                                  // č
      {"\xC2\x80", R"("\u0080")"},                                  // first code point above 127
      {"\xC3\xBF", R"("\u00ff")"},
      {"\xE2\x82\xAC", R"("\u20ac")"},                              // €
      {"\xEF\xBF\xBF", R"("\uffff")"},
      {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},                    // U+1F600: one \u per surrogate
      {"\xF4\x8F\xBF\xBF", R"("\udbff\udfff")"},                    // U+10FFFF
      {"Nezavřel dveře", R"("Nezav\u0159el dve\u0159e")"},
      {"{\"a\":\"\\u0007\"}", R"("{\"a\":\"\\u0007\"}")"},
      // Bytes that are not UTF-8 stand for U+FFFD, one per maximal invalid subsequence.
      {"\xFF", R"("\ufffd")"},
      {"a\xC4", R"("a\ufffd")"},                                    // cut off
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                            // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},                  // an encoded surrogate
      {"\xE2\x82x", R"("\ufffdx")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},        // above U+10FFFF
  };
  for (const auto& [in, out] : table) EXPECT_EQ(ToLiteral(in), out) << in;
  // The holder's function of the same name has to agree with the free one.
  EXPECT_EQ(GlobalsManager::ToLiteral("a\"b"), R"("a\"b")");
}

TEST(ToLiteral, OutputIsAsciiAndAJsonStringOfTheInput) {
  // For text without the escapes JSON lacks (\0 \a \v), the literal is a JSON string of the same text.
  const std::string text = "Kuchyň \"2\" \\ \xF0\x9F\x98\x80 \n\r\t\b\f \x01\x1F\x7F end";
  const std::string lit = ToLiteral(text);
  // Without the cast, a byte above 127 would be negative where char is signed and would pass the
  // comparison unnoticed.
  for (char c : lit) EXPECT_LT(static_cast<unsigned char>(c), 128u);
  // Parsing joins the two surrogate escapes into one four-byte character again, so equality shows
  // that nothing was lost on the way.
  EXPECT_EQ(nlohmann::json::parse(lit).get<std::string>(), text);
}

TileGameScore sample_score() {
  TileGameScore s;
  // The fixed date replaces the creation time the constructor put there; otherwise the exact bytes
  // of the JSON could not be compared.
  s.DateAndTime = "2024-05-01T12:34:56.1234567+02:00";
  s.GameTime = 600.0f;
  // Set by hand, but in agreement with the records below: 1 + 1 correct of 2 + 1 is 2/3, cut to
  // 66.
  s.successRate = "66 %";
  s.Mistakes->push_back(MistakePlatform{"Kuchyň", {"Nezavřel dveře", "Bez \"rukavic\""}, "50 %", "Stihl", 1, 2});
  s.Mistakes->push_back(MistakePlatform{"Minihra 1", {}, "100 %", "Nestihl", 1, 1});
  return s;
}

TEST(TileGameScore, JsonBytesInKeyOrder) {
  const TileGameScore s = sample_score();
  // The literal is split after \x99 because a hex escape takes in every hex digit that follows,
  // and the next letter is an e. The whole number 600 is written with its decimal, as 600.0.
  EXPECT_EQ(s.ToJson(),
            "{\"DateAndTime\":\"2024-05-01T12:34:56.1234567+02:00\",\"GameTime\":600.0,\"InfoText\":\"\","
            "\"successRate\":\"66 %\",\"Mistakes\":[{\"sceneName\":\"Kuchy\xC5\x88\",\"mistakes\":[\"Nezav\xC5\x99"
            "el dve\xC5\x99"
            "e\",\"Bez \\\"rukavic\\\"\"],\"successRate\":\"50 %\",\"onTime\":\"Stihl\","
            "\"correctCount\":1,\"totalCount\":2},{\"sceneName\":\"Minihra 1\",\"mistakes\":[],\"successRate\":"
            "\"100 %\",\"onTime\":\"Nestihl\",\"correctCount\":1,\"totalCount\":1}]}");
}

TEST(TileGameScore, NewRecord) {
  // Taken before the construction, so the record's creation second cannot be earlier than this
  // one.
  const auto before = system_clock::now();
  TileGameScore s;
  EXPECT_EQ(s.OdkryvaniId, 0);
  EXPECT_EQ(s.GameTime, 0.0f);
  EXPECT_FALSE(s.InfoText);
  EXPECT_FALSE(s.successRate);
  ASSERT_TRUE(s.Mistakes);
  EXPECT_TRUE(s.Mistakes->empty());
  EXPECT_TRUE(has_shape(s.DateAndTime, "99/99/9999 99:99:99")) << s.DateAndTime;
  // The creation time (or the second after, should the clock have ticked over).
  EXPECT_TRUE(s.DateAndTime == DefaultDateTime(before) || s.DateAndTime == DefaultDateTime(before + seconds(1)));
  // Unset texts and no list still give a complete record; the id is never written.
  s.OdkryvaniId = 11111;
  // A null list is a different case from an empty one: ToJson must not dereference it and still
  // has to write [] rather than null.
  s.Mistakes.reset();
  const auto j = nlohmann::json::parse(s.ToJson());
  EXPECT_EQ(j.at("InfoText"), "");
  EXPECT_EQ(j.at("successRate"), "");
  EXPECT_EQ(j.at("Mistakes"), nlohmann::json::array());
  EXPECT_FALSE(j.contains("OdkryvaniId"));
  // A search of the raw text also finds the number under some other key, which the check for the
  // key name would miss.
  EXPECT_EQ(s.ToJson().find("11111"), std::string::npos);
}

TEST(TileGameScore, InvalidUtf8InANameDoesNotBreakTheRecord) {
  TileGameScore s = sample_score();
  // C3 opens a two-byte sequence, but a space follows. Only the C3 becomes U+FFFD (EF BF BD) and
  // the space stays. The sample's first record already has two mistakes, so this one is at index
  // 2.
  s.Mistakes->at(0).mistakes.push_back("bad \xC3 byte");
  const auto j = nlohmann::json::parse(s.ToJson());
  EXPECT_EQ(j["Mistakes"][0]["mistakes"][2], "bad \xEF\xBF\xBD byte");
}

TEST(TileGameScore, GameTimeRoundsHalvesToEven) {
  // A half goes to the even neighbour: 0.5 to 0, 1.5 and 2.5 both to 2. For -0.5 the result may be
  // a negative zero, since that compares equal to 0.
  const std::vector<std::pair<float, float>> table{
      {0.0f, 0.0f},      {0.4f, 0.0f},        {0.5f, 0.0f},    {1.5f, 2.0f},     {2.5f, 2.0f},     {12.5f, 12.0f},
      {13.5f, 14.0f},    {12.49f, 12.0f},     {12.51f, 13.0f}, {600.5f, 600.0f}, {601.5f, 602.0f}, {599.7f, 600.0f},
      {899.99f, 900.0f}, {1e6f + 0.5f, 1e6f}, {-0.5f, 0.0f},   {-1.5f, -2.0f},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(TileGameScore::RoundGameTime(in), out) << in;
  // Rounding is of the float's exact value: 0.5000001f is above the half.
  EXPECT_EQ(TileGameScore::RoundGameTime(std::nextafter(0.5f, 1.0f)), 1.0f);
  // The float just below 2.5 also gives 2, this time as the nearest whole number and not through
  // the tie rule.
  EXPECT_EQ(TileGameScore::RoundGameTime(std::nextafter(2.5f, 0.0f)), 2.0f);
}

TEST(SuccessRate, OneRecordAndTheWholeReport) {
  struct Case {
    int correct, total;
    std::string text;
  };
  // Rates are cut, not rounded: 2/3 gives 66 and 999/1000 gives 99, so 100 % needs every answer
  // correct. A total of 0 gives 0 % instead of a division by zero. For 59/100, a quotient a hair
  // too small would be cut to 58.
  const std::vector<Case> table{{0, 0, "0 %"},     {0, 3, "0 %"},      {1, 3, "33 %"}, {2, 3, "66 %"},
                                {1, 7, "14 %"},    {7, 7, "100 %"},    {1, 2, "50 %"}, {53, 100, "53 %"},
                                {59, 100, "59 %"}, {999, 1000, "99 %"}};
  for (const auto& c : table) {
    EXPECT_EQ(MistakePlatform::SuccessRateText(c.correct, c.total), c.text) << c.correct << "/" << c.total;
    EXPECT_EQ(TileGameScore::SuccessRateText(c.correct, c.total), c.text) << c.correct << "/" << c.total;
  }
}

TEST(TileGameScore, FillForReportSumsEveryRecordAndSharesTheList) {
  auto list = std::make_shared<MistakeList>();
  list->push_back(MistakePlatform{"A", {"x"}, "50 %", "Stihl", 1, 2});
  list->push_back(MistakePlatform{"B", {}, "100 %", "Stihl", 1, 1});
  TileGameScore s;
  s.InfoText =
      "Dokon\xC4\x8D"
      "eno";
  // The rate comes from the summed counts, (1 + 1) / (2 + 1) = 66 %. Averaging the two records'
  // own rates would give 75 %. The time is rounded on the way in, from 601.5 to 602.
  s.FillForReport(601.5f, list, "2024-05-01T12:00:00.0000000+02:00");
  // A new record has the id 0, so this value is put there by FillForReport.
  EXPECT_EQ(s.OdkryvaniId, 11111);
  EXPECT_EQ(s.GameTime, 602.0f);
  EXPECT_EQ(s.DateAndTime, "2024-05-01T12:00:00.0000000+02:00");
  EXPECT_EQ(s.successRate, "66 %");
  EXPECT_EQ(s.Mistakes, list);  // the same list object
  EXPECT_EQ(s.InfoText,
            "Dokon\xC4\x8D"
            "eno");  // untouched
  // Added after the fill and still visible through the score: the score holds the same list, so
  // later changes by its other owner show in it.
  list->push_back(MistakePlatform{"C", {}, "0 %", "Nestihl", 0, 0});
  EXPECT_EQ(s.Mistakes->size(), 3u);

  TileGameScore empty;
  // With no records the sums are 0 of 0, which has to end as 0 % as well.
  empty.FillForReport(10.0f, std::make_shared<MistakeList>(), "t");
  EXPECT_EQ(empty.successRate, "0 %");
}

TEST(TileGameScore, SessionTimeLogLine) {
  // The time is logged as it came, not rounded as for the report: 600.5 stays 600.5, and a whole
  // number has no decimal part. The literal is split because the a after \xBD would be read as a
  // hex digit.
  EXPECT_EQ(TileGameScore::SessionTimeLogLine(600.5f),
            "\xEF\xBF\xBD"
            "as 600.5");
  EXPECT_EQ(TileGameScore::SessionTimeLogLine(600.0f),
            "\xEF\xBF\xBD"
            "as 600");
  EXPECT_EQ(TileGameScore::SessionTimeLogLine(0.1f),
            "\xEF\xBF\xBD"
            "as 0.1");
}

TEST(DateAndTime, RoundTripFormWithSevenDigitsAndTheOffset) {
  // 2024-05-01T10:34:56.123456789Z
  const auto t = sys_days(year(2024) / May / 1) + hours(10) + minutes(34) + seconds(56) + nanoseconds(123456789);
  const auto tp = time_point_cast<system_clock::duration>(t);
  // The fraction is cut to seven digits: 123456789 ns gives .1234567, where rounding would give
  // .1234568.
  EXPECT_EQ(RoundTripDateTime(tp, hours(2)), "2024-05-01T12:34:56.1234567+02:00");
  EXPECT_EQ(RoundTripDateTime(tp, seconds(0)), "2024-05-01T10:34:56.1234567+00:00");
  EXPECT_EQ(RoundTripDateTime(tp, -(hours(5) + minutes(30))), "2024-05-01T05:04:56.1234567-05:30");
  // The offset is applied to the date too: 10:34 less eleven hours is 23:34 on the day before,
  // here also in the month before.
  EXPECT_EQ(RoundTripDateTime(tp, -hours(11)), "2024-04-30T23:34:56.1234567-11:00");
  const auto whole = time_point_cast<system_clock::duration>(sys_days(year(2023) / December / 31) + hours(23) +
                                                             minutes(59) + seconds(59));
  // A whole second still has all seven zeros, so the text keeps its length.
  EXPECT_EQ(RoundTripDateTime(whole, hours(1)), "2024-01-01T00:59:59.0000000+01:00");
}

TEST(DateAndTime, LocalTimeZoneGivesItsOffset) {
  const char* old = std::getenv("TZ");
  // The value is copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  const auto summer = time_point_cast<system_clock::duration>(sys_days(year(2024) / July / 1) + hours(8));
  const auto winter = time_point_cast<system_clock::duration>(sys_days(year(2024) / January / 15) + hours(8));
  // The offset belongs to the moment being written, not to the moment of the call: 08:00 UTC is
  // 10:00 in July and 09:00 in January under the same zone rule.
  EXPECT_EQ(RoundTripDateTime(summer), "2024-07-01T10:00:00.0000000+02:00");
  EXPECT_EQ(RoundTripDateTime(winter), "2024-01-15T09:00:00.0000000+01:00");
  EXPECT_EQ(DefaultDateTime(summer), "07/01/2024 10:00:00");
  const std::string now = RoundTripNow();
  // Both offsets are accepted, since the season in which the test runs decides which one applies.
  EXPECT_TRUE(has_shape(now, "9999-99-99T99:99:99.9999999+01:00") ||
              has_shape(now, "9999-99-99T99:99:99.9999999+02:00"))
      << now;
  // TZ holds for the whole process, so later tests would see the changed zone. A variable that was
  // not set is removed again, as an empty value is not the same as none. The checks above are
  // EXPECTs, so a failed one does not skip this.
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(Calibration, DefaultsAndDerivedExtents) {
  Calibration c;
  EXPECT_EQ(c.CalibartionId, 0);
  EXPECT_EQ(c.DateAndTime, Calibration::kZeroDate);
  EXPECT_EQ(year_month_day(floor<days>(c.DateAndTime)), year(1) / January / 1);
  EXPECT_FALSE(c.StationName);
  EXPECT_FALSE(c.IP);
  EXPECT_EQ(c.DistanceMedian, 0.6f);
  EXPECT_EQ(c.FloorDistance, 0.0f);
  // An extent is the median distance times the sine of the angle in radians: 0.6 * sin(70°) is
  // about 0.5638.
  const float e = 0.6f * std::sin(70.0f * 0.017453292f);
  EXPECT_NEAR(e, 0.5638f, 1e-4f);
  // With four equal angles the minima and the maximum coincide with the single extents. The
  // comparison is exact, so a change in the order of the float operations may already break it.
  for (float v : {c.FrustumTopAngle(), c.FrustumBottomAngle(), c.FrustumRightAngle(), c.FrustumLeftAngle(),
                  c.MinFrustumLeftRightAngle(), c.MinFrustumTopBottomtAngle(), c.MaxFrustumInAxis()})
    EXPECT_EQ(v, e);
  EXPECT_EQ(c.AllAngles(), (std::vector<float>{70, 70, 70, 70}));
  EXPECT_EQ(c.TopAngleRad(), 70.0f * 0.017453292f);
}

TEST(Calibration, ExtentsFollowTheirAngles) {
  Calibration c;
  // Four different angles, so that a mix-up of sides shows. The sines of 30 and 90 degrees, 0.5
  // and 1, give extents of 0.3 and 0.6.
  c.LeftAngle = 30;
  c.RightAngle = 90;
  c.TopAngle = -40;
  c.BottomAngle = 10;
  EXPECT_NEAR(c.FrustumLeftAngle(), 0.3f, 1e-6f);
  EXPECT_NEAR(c.FrustumRightAngle(), 0.6f, 1e-6f);
  EXPECT_NEAR(c.MinFrustumLeftRightAngle(), 0.3f, 1e-6f);
  EXPECT_GT(c.FrustumTopAngle(), 0.0f);  // a negative angle gives a positive extent
  EXPECT_NEAR(c.FrustumTopAngle(), 0.6f * std::sin(40.0f * 0.017453292f), 1e-6f);
  EXPECT_EQ(c.MinFrustumTopBottomtAngle(), c.FrustumBottomAngle());
  // This is the larger of the two axis minima: 0.3 for left and right against 0.6 * sin(10°),
  // about 0.104, for top and bottom.
  EXPECT_EQ(c.MaxFrustumInAxis(), c.MinFrustumLeftRightAngle());
  // The order is top, bottom, right, left, and the raw angles keep their sign, unlike the extents.
  EXPECT_EQ(c.AllAngles(), (std::vector<float>{-40, 10, 90, 30}));
  auto angles = c.AllAngles();
  angles[0] = 5;
  EXPECT_EQ(c.TopAngle, -40.0f);  // a fresh list each time
}

TEST(GlobalsManager, OneSharedObjectEachForTheProcess) {
  auto& config = GlobalsManager::ConfigurationManager();
  auto& calibration = GlobalsManager::LastCalibration();
  auto& score = GlobalsManager::LastGameScore();
  EXPECT_EQ(&config, &GlobalsManager::ConfigurationManager());
  EXPECT_EQ(&calibration, &GlobalsManager::LastCalibration());
  EXPECT_EQ(&score, &GlobalsManager::LastGameScore());
  EXPECT_EQ(calibration.TopAngle, 70.0f);
  // The object lives as long as the process, so this value, like the session id set below, stays
  // for whatever runs afterwards.
  score.GameTime = 42.0f;
  EXPECT_EQ(GlobalsManager::LastGameScore().GameTime, 42.0f);

  ConfigurationManager replacement;
  replacement.SetSessionID("replaced");
  GlobalsManager::SetConfigurationManager(replacement);
  // The setter assigns into the existing object, so references taken before the call stay valid
  // and see the new values.
  EXPECT_EQ(&config, &GlobalsManager::ConfigurationManager());  // same object, new values
  EXPECT_EQ(config.SessionID(), "replaced");
}

}  // namespace
}  // namespace rehabvr::platform
