/*
 * Finds test cases on disk, reads and checks their expectation files, compares an expectation with
 * the outcome of a run and builds a new expectation from an outcome. read_expectation has to pass
 * a file before run_settings or compare use it, because both read values without testing their
 * types first. compare returns a list of differences that is empty when the run matches.
 * expectation_from reuses the trace and stderr comparisons to decide what to keep of an old file,
 * format_expectation lays the result out as text, and expectation_changes lists how two
 * expectations differ.
 */
#include "test_cases.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "host/json_input.hpp"

namespace rehabvr::cli::testing {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kScriptName = "trainee.json";
// The leading dot belongs to the suffix, so the prefix of late.trainee.json comes out as "late"
// and not as "late.".
constexpr std::string_view kScriptSuffix = ".trainee.json";

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test has to come first: for a shorter s the unsigned subtraction would wrap round and
  // compare would throw.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The prefix of a trainee script's name ("" for trainee.json, "late" for
// late.trainee.json); nullopt when the name is not a script's.
std::optional<std::string> script_prefix(const fs::path& file) {
  const std::string name = file.filename().string();
  if (name == kScriptName) return std::string();
  // A file named just ".trainee.json" is refused here, since its empty prefix would make it look
  // like trainee.json and take the same expectation file.
  if (ends_with(name, kScriptSuffix) && name.size() > kScriptSuffix.size())
    return name.substr(0, name.size() - kScriptSuffix.size());
  return std::nullopt;
}

// The case of a trainee script, when its directory DIR/NAME has the scene file DIR/NAME.json.
std::optional<Case> case_of(const fs::path& script) {
  const auto prefix = script_prefix(script);
  if (!prefix) return std::nullopt;
  const fs::path assets = script.parent_path();
  // A bare "trainee.json" has no parent path, and a script directly under the root has a parent
  // without a name. Neither gives a directory name from which to build the scene file's name.
  if (assets.empty() || assets.filename().empty()) return std::nullopt;
  // For scenes/kitchen/late.trainee.json the assets directory is scenes/kitchen and the scene file
  // is scenes/kitchen.json, beside the directory and not in it.
  const fs::path scene_file = assets.parent_path() / (assets.filename().string() + ".json");
  std::error_code ec;
  if (!fs::is_regular_file(scene_file, ec)) return std::nullopt;
  Case c;
  // A directory given as plain "kitchen" has an empty parent, which stands for the current
  // directory and is written as ".".
  c.scene_dir = assets.parent_path().empty() ? fs::path(".") : assets.parent_path();
  c.scene = assets.filename().string();
  c.script = script;
  // The prefix goes on with its dot: "late" leads to late.expect.json and late.launch.json, and
  // the empty prefix to expect.json and launch.json.
  const std::string stem = prefix->empty() ? "" : *prefix + ".";
  c.expect = assets / (stem + "expect.json");
  // The script's own launch file wins over the launch.json that the scripts of the directory
  // share. When neither exists, launch keeps its default.
  if (fs::is_regular_file(assets / (stem + "launch.json"), ec))
    c.launch = assets / (stem + "launch.json");
  else if (fs::is_regular_file(assets / "launch.json", ec))
    c.launch = assets / "launch.json";
  // The id uses forward slashes and drops "." parts, so ./scenes/kitchen/late.trainee.json gets
  // the id "scenes/kitchen:late", and trainee.json beside it gets "scenes/kitchen".
  c.id = (assets.parent_path() / c.scene).lexically_normal().generic_string();
  if (!prefix->empty()) c.id += ":" + *prefix;
  return c;
}

// One-line JSON for messages and files. The replace handler puts the Unicode replacement character
// where a text holds invalid UTF-8; the default handler would throw, and a difference could then
// not be reported.
std::string compact(const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }
std::string compact(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Milliseconds at most, without trailing zeros: 12.340 becomes "12.34" and 5.000 becomes "5".
std::string seconds(double t) {
  std::string s = fmt::format("{:.3f}", t);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Two JSON values alike for an author: numbers by value (3 and 3.0 are one number).
bool same(const ordered_json& a, const ordered_json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    // Equal sizes plus every key of a being found in b mean that both hold the same keys. Their
    // order does not count, although ordered_json keeps it.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it)
      if (!b.contains(it.key()) || !same(it.value(), b[it.key()])) return false;
    return true;
  }
  // Reached by texts, booleans, nulls and pairs of different kinds, so the text "3" is not the
  // number 3.
  return a == b;
}

const char* kind_text(bool final) { return final ? "final" : "interim"; }

// The fields of a score record that an expectation holds by default.
const std::vector<std::string> kScoreFields = {"successRate", "GameTime", "Mistakes"};
// The fields written for a mistake record when an expectation is made from a run. The comparison
// does not use this list: it goes by the keys that the expectation holds.
const std::vector<std::string> kMistakeFields = {"sceneName", "mistakes", "onTime", "correctCount", "totalCount"};

// Compares mistake records by position. A wrong count gets a line of its own, and the loop then
// runs to the longer length, so that surplus and missing records are shown with their content.
// With 2 expected and 3 got, there is one line for the count and one for Mistakes[2], besides the
// differences inside the first two.
void compare_mistakes(const std::string& where, const ordered_json& want, const ordered_json& got,
                      std::vector<std::string>& out) {
  if (!got.is_array()) {
    out.push_back(fmt::format("{}Mistakes: expected {}, got {}", where, compact(want), compact(got)));
    return;
  }
  if (want.size() != got.size())
    out.push_back(fmt::format("{}Mistakes: expected {} record{}, got {}", where, want.size(),
                              want.size() == 1 ? "" : "s", got.size()));
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string at = fmt::format("{}Mistakes[{}]", where, i);
    if (i >= got.size()) {
      out.push_back(fmt::format("{}: missing: expected {}", at, compact(want[i])));
      continue;
    }
    if (i >= want.size()) {
      out.push_back(fmt::format("{}: not expected: got {}", at, compact(got[i])));
      continue;
    }
    // The loop goes over the wanted keys, so a field that the run delivers and the expectation
    // leaves out is not a difference.
    for (auto it = want[i].begin(); it != want[i].end(); ++it) {
      if (!got[i].contains(it.key())) {
        out.push_back(fmt::format("{}.{}: expected {}, got nothing", at, it.key(), compact(it.value())));
        continue;
      }
      const ordered_json& g = got[i][it.key()];
      if (!same(it.value(), g))
        out.push_back(fmt::format("{}.{}: expected {}, got {}", at, it.key(), compact(it.value()), compact(g)));
    }
  }
}

// Pairs reports by their order of arrival and numbers them from 1 in the messages. An empty list
// of wanted reports is a real demand: each report that arrived is then listed as not expected.
void compare_reports(const ordered_json& want, const Outcome& o, std::vector<std::string>& out) {
  const std::size_t n = std::max<std::size_t>(want.size(), o.reports.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= o.reports.size()) {
      out.push_back(fmt::format("report {} ({}): missing: expected {} report{}, got {}", i + 1,
                                want[i].value("kind", "?"), want.size(), want.size() == 1 ? "" : "s",
                                o.reports.size()));
      continue;
    }
    const Report& r = o.reports[i];
    if (i >= want.size()) {
      out.push_back(fmt::format("report {} ({}): not expected: expected {} report{}, got {}", i + 1, kind_text(r.final),
                                want.size(), want.size() == 1 ? "" : "s", o.reports.size()));
      continue;
    }
    const ordered_json& w = want[i];
    const std::string kind = w.value("kind", "");
    // A wrong kind does not end the comparison of this report; its score fields are still compared
    // below, under the kind that arrived.
    if (kind != kind_text(r.final)) {
      out.push_back(fmt::format("report {}: kind: expected {}, got {}", i + 1, kind, kind_text(r.final)));
    }
    const std::string where = fmt::format("report {} ({}): ", i + 1, kind_text(r.final));
    // Without a decoded score record there are no fields to compare, so the decoding error stands
    // in for them.
    if (!r.score) {
      out.push_back(where + "the score record does not decode: " + r.error);
      continue;
    }
    for (auto it = w.begin(); it != w.end(); ++it) {
      if (it.key() == "kind") continue;
      if (!r.score->contains(it.key())) {
        out.push_back(fmt::format("{}{}: expected {}, got nothing", where, it.key(), compact(it.value())));
        continue;
      }
      const ordered_json& g = (*r.score)[it.key()];
      // Mistakes goes record by record, to name the field that differs. A wanted value that is not
      // an array falls through to the plain comparison.
      if (it.key() == "Mistakes" && it.value().is_array())
        compare_mistakes(where, it.value(), g, out);
      else if (!same(it.value(), g))
        out.push_back(fmt::format("{}{}: expected {}, got {}", where, it.key(), compact(it.value()), compact(g)));
    }
  }
}

// Whether trace line `e` is the event an expectation item describes (window aside).
bool matches(const ordered_json& item, const nlohmann::json& e) {
  if (e.value("kind", "") != item.value("kind", "")) return false;
  // An event without data is treated as one with an empty object: it still matches an item that
  // names a kind and no data keys.
  const nlohmann::json& data = e.contains("data") ? e["data"] : nlohmann::json::object();
  for (auto it = item.begin(); it != item.end(); ++it) {
    if (it.key() == "kind" || it.key() == "window") continue;
    if (!data.is_object() || !data.contains(it.key())) return false;
    // The trace line is a plain json and the item an ordered_json. These are different types, so
    // the value goes through its text form to become comparable with same.
    if (!same(it.value(), ordered_json::parse(data[it.key()].dump()))) return false;
  }
  return true;
}

bool in_window(const ordered_json& item, const nlohmann::json& e) {
  if (!item.contains("window")) return true;
  const double t = e.value("time", 0.0);
  const auto& w = item["window"];
  // Both ends belong to the window, with a margin of 1e-9 s for rounding. A window of [3, 3] thus
  // accepts an event at 3 s. An event without a time counts as being at 0.
  return t >= w[0].get<double>() - 1e-9 && t <= w[1].get<double>() + 1e-9;
}

std::string item_text(const ordered_json& item) { return compact(item); }

void compare_trace(const ordered_json& want, const Outcome& o, std::vector<std::string>& out) {
  std::size_t pos = 0;
  std::optional<std::size_t> previous;  // trace line of the last item found
  for (std::size_t k = 0; k < want.size(); ++k) {
    const ordered_json& item = want[k];
    std::optional<std::size_t> found;
    for (std::size_t i = pos; i < o.trace.size() && !found; ++i)
      if (matches(item, o.trace[i]) && in_window(item, o.trace[i])) found = i;
    if (found) {
      // The next search starts behind this line, so one trace line cannot satisfy two items. When
      // an item is not found, pos stays where it is and the items after it are still checked from
      // there.
      pos = *found + 1;
      previous = found;
      continue;
    }
    const std::string head = fmt::format("trace[{}] {}", k, item_text(item));
    // The item was not found from pos on, so the whole trace is searched for a near miss to
    // explain it: the first match inside the window but before pos, and the first match outside
    // the window. A line that matches at or after pos, inside the window, cannot turn up here,
    // because the search above would have taken it.
    std::optional<std::size_t> earlier, outside;
    for (std::size_t i = 0; i < o.trace.size(); ++i) {
      if (!matches(item, o.trace[i])) continue;
      if (!in_window(item, o.trace[i])) {
        if (!outside) outside = i;
      } else if (i < pos && !earlier) {
        earlier = i;
      }
    }
    if (earlier && previous)
      out.push_back(fmt::format("{}: out of order: it occurs at {} s (trace line {}), before trace[{}] at {} s", head,
                                seconds(o.trace[*earlier].value("time", 0.0)), *earlier + 1, k - 1,
                                seconds(o.trace[*previous].value("time", 0.0))));
    else if (outside)
      out.push_back(fmt::format("{}: outside its window: it occurs at {} s (trace line {})", head,
                                seconds(o.trace[*outside].value("time", 0.0)), *outside + 1));
    else
      out.push_back(fmt::format(
          "{}: missing: no such event{}", head,
          previous ? fmt::format(" after trace[{}] at {} s", k - 1, seconds(o.trace[*previous].value("time", 0.0)))
                   : std::string()));
  }
}

// Looks for each wanted text as a part of some line, without regard to order; two texts may be
// found in the same line. On a miss, the last stderr line is shown as a hint of how the run ended.
void compare_stderr(const ordered_json& want, const Outcome& o, std::vector<std::string>& out) {
  for (std::size_t k = 0; k < want.size(); ++k) {
    const std::string text = want[k].get<std::string>();
    const bool found = std::any_of(o.stderr_lines.begin(), o.stderr_lines.end(),
                                   [&](const std::string& l) { return l.find(text) != std::string::npos; });
    if (!found)
      out.push_back(
          fmt::format("stderr[{}]: expected a line holding {}, got {}", k, compact(ordered_json(text)),
                      o.stderr_lines.empty() ? std::string("nothing") : compact(ordered_json(o.stderr_lines.back()))));
  }
}

// Raises the error for an invalid expectation file, with the file and the path of the field, such
// as "trace[2].window". It does not return, so the checks that call it can go on as if their
// condition held.
[[noreturn]] void bad(const fs::path& file, const std::string& field, const std::string& text) {
  throw std::runtime_error(fmt::format("{}: {}: {}", file.string(), field, text));
}

// The trace events an expectation lists by default, with the data keys it compares.
const std::map<std::string, std::vector<std::string>>& default_trace_kinds() {
  static const std::map<std::string, std::vector<std::string>> kinds = {
      {"element_started", {"element", "name"}},
      {"step_completed", {"step", "correct"}},
      {"step_ignored", {"step", "reason"}},
      {"session_ended", {"completed"}},
      {"minigame", {"event"}},
      {"focus", {"focused"}},
  };
  return kinds;
}

// Builds the trace part of a new expectation from a run: the kinds listed above, with just their
// listed data keys and just those keys that the event has. A completed step becomes
// {"kind":"step_completed","step":"WashHands","correct":true}. No window is written, so the result
// fixes the order of the events and not their times.
ordered_json default_trace(const Outcome& o) {
  ordered_json list = ordered_json::array();
  for (const auto& e : o.trace) {
    const auto it = default_trace_kinds().find(e.value("kind", ""));
    if (it == default_trace_kinds().end()) continue;
    if (it->first == "minigame") {
      // The sequence's moments, not every timer tick of its parts.
      const std::string ev = e["data"].value("event", "");
      if (ev != "time_out" && ev != "timer_started" && ev != "hand_over" && ev != "scene_loaded") continue;
    }
    ordered_json item;
    item["kind"] = it->first;
    for (const auto& key : it->second)
      if (e["data"].contains(key)) item[key] = ordered_json::parse(e["data"][key].dump());
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

std::vector<Case> find_cases(const std::vector<std::string>& paths, bool with_missing_expect,
                             std::vector<std::string>& errors) {
  // Keyed by the resolved path of the script, so that a script reached by two spellings of its
  // path gives one case. emplace keeps the case that was found first.
  std::map<std::string, Case> by_script;
  auto add = [&](const fs::path& script) {
    auto c = case_of(script);
    if (!c) return false;
    std::error_code ec;
    // When with_missing_expect is set, a script without an expectation file is still a case, and
    // its expect field names a file that does not exist yet.
    if (!with_missing_expect && !fs::is_regular_file(c->expect, ec)) return false;
    by_script.emplace(fs::weakly_canonical(script, ec).string(), std::move(*c));
    return true;
  };
  for (const auto& p : paths) {
    const fs::path path(p);
    std::error_code ec;
    const std::size_t before = by_script.size();
    if (fs::is_directory(path, ec)) {
      std::vector<fs::path> scripts;
      // Looks at every depth below the directory. The option passes over subdirectories that may
      // not be opened, and the error code keeps a failing step from throwing.
      for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end; it != end;
           it.increment(ec))
        if (it->is_regular_file(ec) && script_prefix(it->path())) scripts.push_back(it->path());
      // The order of a directory walk is unspecified. Sorting makes it repeatable which path is
      // kept when two of them resolve to the same script.
      std::sort(scripts.begin(), scripts.end());
      for (const auto& s : scripts) add(s);
    } else if (fs::is_regular_file(path, ec)) {
      if (script_prefix(path)) {
        if (!case_of(path)) errors.push_back(p + ": no scene file beside the script's directory");
        add(path);
      } else if (path.extension() == ".json") {
        // A scene file scenes/kitchen.json stands for the scripts directly in scenes/kitchen.
        // Deeper directories are not searched, because a script's scene is the one named after its
        // own directory.
        const fs::path assets = path.parent_path() / path.stem();
        if (fs::is_directory(assets, ec))
          for (const auto& e : fs::directory_iterator(assets, ec))
            if (e.is_regular_file() && script_prefix(e.path())) add(e.path());
      } else {
        // This error is complete in itself, so the check for added cases below is skipped.
        errors.push_back(p + ": neither a directory, a scene file nor a trainee script");
        continue;
      }
    } else {
      errors.push_back(p + ": no such file or directory");
      continue;
    }
    if (by_script.size() == before)
      errors.push_back(p + (with_missing_expect ? ": no scene with a trainee script"
                                                : ": no scene with a trainee script and its expect.json"));
  }
  std::vector<Case> cases;
  cases.reserve(by_script.size());
  for (auto& [key, c] : by_script) cases.push_back(std::move(c));
  // The map is ordered by resolved path; the list handed out goes by id.
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.id < b.id; });
  return cases;
}

// Takes over the keys present under "run" and leaves the defaults of RunSettings for the others.
// The conversions rely on the checks in read_expectation: a text under "fps" would make get throw
// here without naming the file.
RunSettings run_settings(const ordered_json& expect) {
  RunSettings s;
  if (!expect.contains("run")) return s;
  const auto& r = expect["run"];
  if (r.contains("until")) s.until = r["until"].get<double>();
  if (r.contains("fps")) s.fps = r["fps"].get<double>();
  if (r.contains("seed")) s.seed = r["seed"].get<std::uint32_t>();
  if (r.contains("start_time")) s.start_time = r["start_time"].get<std::string>();
  if (r.contains("timeout")) s.timeout = r["timeout"].get<double>();
  return s;
}

// Reads the file and checks the shape of everything that the comparisons later index or convert.
// The first violation throws, with a message that names the file and the field. Unknown keys are
// refused at the top and under "run", so that a misspelt "finishd" is an error and not a check
// that silently does nothing. Other keys of reports and trace events stay free, because they name
// score fields and event data.
ordered_json read_expectation(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  ordered_json j;
  try {
    j = host::parse_json<ordered_json>(text.str());
  } catch (const std::exception& e) {
    // The parser's own message does not say which file it was reading, so it is wrapped.
    throw std::runtime_error(fmt::format("{}: not JSON: {}", file.string(), e.what()));
  }
  if (!j.is_object()) bad(file, "(top)", "must be an object");
  static const std::set<std::string> keys = {"$schema",  "description", "run",    "exit",
                                             "finished", "reports",     "stderr", "trace"};
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!keys.count(it.key()))
      bad(file, it.key(), "unknown key (known: description, run, exit, finished, reports, stderr, trace)");
  if (j.contains("description") && !j["description"].is_string()) bad(file, "description", "must be a text");
  if (j.contains("exit") && !j["exit"].is_number_integer())
    bad(file, "exit", "must be a whole number (an exit status)");
  if (j.contains("finished") && !j["finished"].is_boolean()) bad(file, "finished", "must be true or false");
  if (j.contains("run")) {
    const auto& r = j["run"];
    if (!r.is_object()) bad(file, "run", "must be an object");
    for (auto it = r.begin(); it != r.end(); ++it) {
      const std::string& k = it.key();
      const std::string at = "run." + k;
      if (k == "until" || k == "fps" || k == "timeout") {
        // A time limit of 0 is allowed for "until", while "fps" and "timeout" must be above 0.
        if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
            (k != "until" && it->get<double>() <= 0))
          bad(file, at, k == "until" ? "must be a scene time of 0 or more seconds" : "must be a number above 0");
      } else if (k == "seed") {
        // The value must be stored as an unsigned integer, which refuses -1 and 7.0, and must fit
        // the 32 bits that run_settings reads it into.
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull)
          bad(file, at, "must be a whole number from 0 to 4294967295");
      } else if (k == "start_time") {
        if (!it->is_string()) bad(file, at, "must be an ISO 8601 date and time");
      } else {
        bad(file, at, "unknown key (known: until, fps, seed, start_time, timeout)");
      }
    }
  }
  if (j.contains("reports")) {
    const auto& r = j["reports"];
    if (!r.is_array()) bad(file, "reports", "must be an array of reports");
    for (std::size_t i = 0; i < r.size(); ++i) {
      const std::string at = fmt::format("reports[{}]", i);
      if (!r[i].is_object()) bad(file, at, "must be an object");
      const std::string kind = r[i].value("kind", "");
      if (kind != "interim" && kind != "final") bad(file, at + ".kind", "must be \"interim\" or \"final\"");
      if (r[i].contains("Mistakes")) {
        const auto& m = r[i]["Mistakes"];
        if (!m.is_array()) bad(file, at + ".Mistakes", "must be an array of mistake records");
        for (std::size_t k = 0; k < m.size(); ++k)
          if (!m[k].is_object()) bad(file, fmt::format("{}.Mistakes[{}]", at, k), "must be an object");
      }
    }
  }
  if (j.contains("trace")) {
    const auto& t = j["trace"];
    if (!t.is_array()) bad(file, "trace", "must be an array of events");
    for (std::size_t i = 0; i < t.size(); ++i) {
      const std::string at = fmt::format("trace[{}]", i);
      // The kind has to be a text: matches reads it with a text as default, and that call throws
      // when the value has another type.
      if (!t[i].is_object() || !t[i].contains("kind") || !t[i]["kind"].is_string())
        bad(file, at, "must be an object with a \"kind\"");
      if (t[i].contains("window")) {
        const auto& w = t[i]["window"];
        // Guarantees the two numbers that in_window reads by index. Equal ends are allowed.
        if (!w.is_array() || w.size() != 2 || !w[0].is_number() || !w[1].is_number() ||
            w[0].get<double>() > w[1].get<double>())
          bad(file, at + ".window", "must be [from, to]: two scene times, from not after to");
      }
    }
  }
  if (j.contains("stderr")) {
    const auto& s = j["stderr"];
    if (!s.is_array()) bad(file, "stderr", "must be an array of texts");
    for (std::size_t i = 0; i < s.size(); ++i)
      if (!s[i].is_string()) bad(file, fmt::format("stderr[{}]", i), "must be a text");
  }
  return j;
}

// Describes the same format as read_expectation, for editors and other tools that check JSON by a
// schema. The two are written separately, so a new key has to be added in both, and in the
// comparison that uses it. The reader also checks what the schema leaves out, such as a window
// whose start lies after its end.
ordered_json expectation_schema() {
  const ordered_json number = {{"type", "number"}};
  const ordered_json mistake = {
      {"type", "object"},
      {"description", "A mistake record of the report (one scene or minigame part); only the keys given are compared"},
      {"properties",
       {{"sceneName", {{"type", "string"}}},
        {"mistakes",
         {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "display names of the mistakes made"}}},
        {"successRate", {{"type", "string"}}},
        {"onTime", {{"type", "string"}, {"description", "\"Stihl\" (in time) or \"Nestihl\""}}},
        {"correctCount", {{"type", "integer"}}},
        {"totalCount", {{"type", "integer"}}}}}};
  ordered_json s;
  s["$schema"] = "http://json-schema.org/draft-07/schema#";
  s["title"] = "rehabvr test expectation (expect.json)";
  s["description"] =
      "What a scene played by its trainee script must produce (docs/testing-scenes.md). Keys left out are not "
      "compared, except exit (default 0).";
  s["type"] = "object";
  s["additionalProperties"] = false;
  // In these nested braces a list becomes an object when each of its items is a pair that starts
  // with a text, and an array otherwise. {"interim", "final"} is therefore an array, while
  // {{"type", "string"}} is an object with one key.
  s["properties"] = {
      {"$schema", {{"type", "string"}}},
      {"description", {{"type", "string"}, {"description", "free text for the reader"}}},
      {"run",
       {{"type", "object"},
        {"additionalProperties", false},
        {"description", "options of the run"},
        {"properties",
         {{"until",
           {{"type", "number"}, {"minimum", 0}, {"description", "end the run at this scene time (run --until)"}}},
          {"fps", {{"type", "number"}, {"exclusiveMinimum", 0}, {"description", "frames per second (run --fps)"}}},
          {"seed", {{"type", "integer"}, {"minimum", 0}, {"maximum", 4294967295LL}, {"description", "run --seed"}}},
          {"start_time",
           {{"type", "string"},
            {"description",
             "the session's date and time at scene time 0 (run --start-time); default "
             "2027-01-04T09:00:00+01:00"}}},
          {"timeout",
           {{"type", "number"},
            {"exclusiveMinimum", 0},
            {"description", "wall seconds before the case is killed; default 120"}}}}}}},
      {"exit",
       {{"type", "integer"}, {"description", "the exit status of rehabvr run (default 0; 4: no final report)"}}},
      {"finished", {{"type", "boolean"}, {"description", "whether the finished notice arrived"}}},
      {"reports",
       {{"type", "array"},
        {"description",
         "every report that arrived, in order; each compares the keys given with the decoded score record"},
        {"items",
         {{"type", "object"},
          {"required", {"kind"}},
          {"properties",
           {{"kind", {{"enum", {"interim", "final"}}}},
            {"successRate", {{"type", "string"}}},
            {"GameTime", number},
            {"InfoText", {{"type", "string"}}},
            {"DateAndTime", {{"type", "string"}, {"description", "compared only when given"}}},
            {"Mistakes", {{"type", "array"}, {"items", mistake}}}}}}}}},
      {"stderr",
       {{"type", "array"},
        {"items", {{"type", "string"}}},
        {"description", "texts that lines of the run's standard error must hold"}}},
      {"trace",
       {{"type", "array"},
        {"description",
         "trace events that must occur in this order (a subsequence), matched by kind and the data keys given"},
        {"items",
         {{"type", "object"},
          {"required", {"kind"}},
          {"properties",
           {{"kind", {{"type", "string"}}},
            {"window",
             {{"type", "array"},
              {"items", number},
              {"minItems", 2},
              {"maxItems", 2},
              {"description", "[from, to]: the scene times between which the event must occur"}}}}},
          {"additionalProperties", {{"description", "a key of the event's data and its value"}}}}}}}};
  return s;
}

// An absent key is not compared, apart from the exit status, which then has to be 0. The
// differences come in a fixed order: exit status, reports, finished notice, stderr, trace.
std::vector<std::string> compare(const ordered_json& expect, const Outcome& o) {
  std::vector<std::string> out;
  const int want_exit = expect.value("exit", 0);
  // A run that was killed after its time-out fails here whatever exit status is stored for it.
  if (o.timed_out || o.exit_status != want_exit)
    out.push_back(fmt::format("exit status: expected {}, got {}", want_exit, status_text(o)));
  if (expect.contains("reports")) compare_reports(expect["reports"], o, out);
  if (expect.contains("finished")) {
    const bool want = expect["finished"].get<bool>();
    // The outcome counts the notices and the expectation is yes or no, so two notices satisfy
    // "finished": true.
    if (want != (o.finished > 0))
      out.push_back(want ? "finished notice: expected one, got none"
                         : fmt::format("finished notice: expected none, got {}", o.finished));
  }
  if (expect.contains("stderr")) compare_stderr(expect["stderr"], o, out);
  if (expect.contains("trace")) compare_trace(expect["trace"], o, out);
  return out;
}

// Builds an expectation that records this run. With an old one given, its schema link, description
// and run options are carried over unchanged, since a run cannot supply them. Keys are put in the
// order in which the file shows them, because ordered_json keeps the order of insertion. old may
// be null.
ordered_json expectation_from(const Outcome& o, const ordered_json* old) {
  ordered_json e;
  if (old && old->contains("$schema")) e["$schema"] = (*old)["$schema"];
  if (old && old->contains("description")) e["description"] = (*old)["description"];
  if (old && old->contains("run")) e["run"] = (*old)["run"];
  e["exit"] = o.exit_status;
  e["finished"] = o.finished > 0;
  ordered_json reports = ordered_json::array();
  for (std::size_t i = 0; i < o.reports.size(); ++i) {
    const Report& r = o.reports[i];
    ordered_json rep;
    rep["kind"] = kind_text(r.final);
    if (!r.score) {
      reports.push_back(rep);
      continue;
    }
    // The old report at the same position, if there is one. It points into old and is used just
    // within this turn of the loop.
    const ordered_json* before =
        old && old->contains("reports") && i < (*old)["reports"].size() ? &(*old)["reports"][i] : nullptr;
    std::vector<std::string> fields = kScoreFields;
    // Fields that the author had added to this report are kept in the comparison, with the values
    // of this run. If the old report held "InfoText", the new one records successRate, GameTime,
    // Mistakes and InfoText, as far as the score record has them.
    if (before)
      for (auto it = before->begin(); it != before->end(); ++it)
        if (it.key() != "kind" && std::find(fields.begin(), fields.end(), it.key()) == fields.end())
          fields.push_back(it.key());
    for (const auto& f : fields) {
      if (!r.score->contains(f)) continue;
      if (f != "Mistakes") {
        rep[f] = (*r.score)[f];
        continue;
      }
      ordered_json list = ordered_json::array();
      for (const auto& m : (*r.score)["Mistakes"]) {
        ordered_json rec;
        for (const auto& k : kMistakeFields)
          if (m.contains(k)) rec[k] = m[k];
        list.push_back(std::move(rec));
      }
      rep["Mistakes"] = std::move(list);
    }
    reports.push_back(std::move(rep));
  }
  e["reports"] = std::move(reports);
  // The author's texts and events where they still hold; else what this run shows.
  auto still_holds = [&](const char* key) {
    // Runs the same comparison that a test would run on the old part; no differences means that
    // the part still fits. The answer is for the whole list: one event that no longer fits gives
    // up the entire old trace, with its windows.
    if (!old || !old->contains(key)) return false;
    ordered_json only = ordered_json::object();
    only["exit"] = o.exit_status;
    only[key] = (*old)[key];
    std::vector<std::string> diff;
    if (std::string(key) == "trace")
      compare_trace(only[key], o, diff);
    else
      compare_stderr(only[key], o, diff);
    return diff.empty();
  };
  if (still_holds("stderr")) {
    e["stderr"] = (*old)["stderr"];
  } else if (o.exit_status != 0) {
    // A failed run without usable old texts records its own error lines. They are stored without
    // the "rehabvr run: " prefix and still match later, because compare_stderr looks for a part of
    // a line. A run with exit status 0 gets no stderr key here.
    ordered_json lines = ordered_json::array();
    for (const auto& l : o.stderr_lines)
      if (l.rfind("rehabvr run: ", 0) == 0 && l.find("no --script and no --until") == std::string::npos)
        lines.push_back(l.substr(std::strlen("rehabvr run: ")));
    if (!lines.empty()) e["stderr"] = std::move(lines);
  }
  // An old trace that still holds is kept as written, so windows and a hand-picked choice of
  // events survive. Otherwise the default list replaces it completely.
  e["trace"] = still_holds("trace") ? (*old)["trace"] : default_trace(o);
  return e;
}

// Writes JSON with one line for each trace event, stderr text and mistake record, so that a
// changed event shows up as one changed line in a text comparison. The other values go on the line
// of their key. A trace of two events becomes "trace": [, two lines indented by four spaces, and a
// closing bracket. Empty lists stay on one line as [].
std::string format_expectation(const ordered_json& e) {
  auto line = [](const ordered_json& j) { return compact(j); };
  std::string out = "{\n";
  std::size_t k = 0;
  for (auto it = e.begin(); it != e.end(); ++it, ++k) {
    // Keys go through the JSON writer as well, which quotes and escapes them.
    out += "  " + compact(ordered_json(it.key())) + ": ";
    const ordered_json& v = it.value();
    if ((it.key() == "trace" || it.key() == "stderr") && v.is_array() && !v.empty()) {
      out += "[\n";
      for (std::size_t i = 0; i < v.size(); ++i) out += "    " + line(v[i]) + (i + 1 < v.size() ? ",\n" : "\n");
      out += "  ]";
    } else if (it.key() == "reports" && v.is_array() && !v.empty()) {
      out += "[\n";
      for (std::size_t i = 0; i < v.size(); ++i) {
        out += "    {";
        std::size_t f = 0;
        // f counts the fields because the iterator has no index; the first field gets no comma
        // before it.
        for (auto r = v[i].begin(); r != v[i].end(); ++r, ++f) {
          out += (f ? ", " : "") + compact(ordered_json(r.key())) + ": ";
          if (r.key() == "Mistakes" && r.value().is_array() && !r.value().empty()) {
            out += "[\n";
            for (std::size_t m = 0; m < r.value().size(); ++m)
              out += "      " + line(r.value()[m]) + (m + 1 < r.value().size() ? ",\n" : "\n");
            out += "    ]";
          } else {
            out += line(r.value());
          }
        }
        // The std::string is needed, as two plain character pointers cannot be added.
        out += std::string("}") + (i + 1 < v.size() ? ",\n" : "\n");
      }
      out += "  ]";
    } else {
      out += line(v);
    }
    // JSON allows no comma after the last member.
    out += k + 1 < e.size() ? ",\n" : "\n";
  }
  return out + "}\n";
}

namespace {

// Walks both values together and reports differences at the deepest place where they can be told
// apart, with a path such as reports[0].GameTime. What same calls alike is left out early:
// reordered keys, or 3 turned into 3.0. at is the path so far and is empty at the top.
void changes(const std::string& at, const ordered_json& a, const ordered_json& b, std::vector<std::string>& out) {
  if (same(a, b)) return;
  const std::string name = at.empty() ? "(the file)" : at;
  if (a.is_object() && b.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      const std::string sub = at.empty() ? it.key() : at + "." + it.key();
      if (!b.contains(it.key()))
        out.push_back(fmt::format("{}: removed (was {})", sub, compact(it.value())));
      else
        changes(sub, it.value(), b[it.key()], out);
    }
    // The first loop has handled the keys that both hold and those that were removed; this one
    // adds the keys that are new in b.
    for (auto it = b.begin(); it != b.end(); ++it)
      if (!a.contains(it.key()))
        out.push_back(fmt::format("{}: added: {}", at.empty() ? it.key() : at + "." + it.key(), compact(it.value())));
    return;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size())
      out.push_back(fmt::format("{}: {} item{} -> {}", name, a.size(), a.size() == 1 ? "" : "s", b.size()));
    // Arrays are compared by position and not aligned. An item put in front of [1, 2] to give [0,
    // 1, 2] is reported as 2 items -> 3, [0]: 1 -> 0, [1]: 2 -> 1 and [2]: added: 2.
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) changes(fmt::format("{}[{}]", at, i), a[i], b[i], out);
    for (std::size_t i = common; i < b.size(); ++i)
      out.push_back(fmt::format("{}[{}]: added: {}", at, i, compact(b[i])));
    for (std::size_t i = common; i < a.size(); ++i)
      out.push_back(fmt::format("{}[{}]: removed (was {})", at, i, compact(a[i])));
    return;
  }
  // Reached by single values and by values of different kinds, such as a text that became an
  // array; both are shown whole.
  out.push_back(fmt::format("{}: {} -> {}", name, compact(a), compact(b)));
}

}  // namespace

std::vector<std::string> expectation_changes(const ordered_json& before, const ordered_json& after) {
  std::vector<std::string> out;
  changes("", before, after, out);
  return out;
}

// The time-out is tested first, so a killed run is described as such and not by its signal. A
// negative exit status means that there is none, and the signal that ended the process is named
// instead.
std::string status_text(const Outcome& o) {
  if (o.timed_out) return "no exit: killed after the time-out";
  if (o.exit_status >= 0) return std::to_string(o.exit_status);
  return fmt::format("signal {} ({})", o.signal, strsignal(o.signal));
}

}  // namespace rehabvr::cli::testing
