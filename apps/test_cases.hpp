#pragma once
// The regression cases of `rehabvr test`: a scene with a trainee script and the
// expectation of what the session produces (expect.json beside the script), how they
// are found, compared with a run's outcome, and refreshed from one (--update).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace rehabvr::cli::testing {

// One case: a scene played by one of its scripts. A script "trainee.json" goes with
// "expect.json" (and "launch.json"); "late.trainee.json" with "late.expect.json" (and
// "late.launch.json", else "launch.json").
struct Case {
  std::string id;                   // "<scene file without .json>" or "...:<prefix>": scenes/demo/WoundDressing:late
  std::filesystem::path scene_dir;  // the scene directory (--scenes)
  std::string scene;                // the scene's name
  std::filesystem::path script;
  std::filesystem::path expect;  // may not exist yet (--update writes it)
  std::filesystem::path launch;  // empty: none (the case gets a default launch record)
};

// Every case at or below the paths (a directory, a scene file or a trainee script), in
// order of id; with `with_missing_expect`, also the scripts without an expectation.
// Paths that do not exist or hold no case are named in `errors`.
std::vector<Case> find_cases(const std::vector<std::string>& paths, bool with_missing_expect,
                             std::vector<std::string>& errors);

// What one run of a case produced.
struct Report {
  bool final = false;
  std::optional<nlohmann::ordered_json> score;  // the decoded score record
  std::string error;                            // why it does not decode
};
struct Outcome {
  // The exit status, or the signal that ended the process (exit_status -1), or a kill
  // after the time-out.
  int exit_status = -1;
  int signal = 0;
  bool timed_out = false;
  std::vector<Report> reports;
  int finished = 0;  // finished notices received
  std::vector<nlohmann::json> trace;
  std::vector<std::string> stderr_lines;
  double scene_time = 0.0;  // of the last trace line
};

// Options of the run a case asks for ("run" of the expectation).
struct RunSettings {
  std::optional<double> until;
  std::optional<double> fps;
  std::optional<std::uint32_t> seed;
  std::string start_time = "2027-01-04T09:00:00+01:00";
  double timeout = 120;  // wall seconds before the case's process is killed
};
// Reads the expectation's "run"; throws std::runtime_error naming the field.
RunSettings run_settings(const nlohmann::ordered_json& expect);

// Reads and checks an expectation file against its schema's rules; throws
// std::runtime_error naming the file and the field.
nlohmann::ordered_json read_expectation(const std::filesystem::path& file);
// The JSON Schema of expectation files (`rehabvr schema --expect`).
nlohmann::ordered_json expectation_schema();

// The differences, one line each, naming the field:
// "report 2 (final): Mistakes[0].mistakes: expected [...], got []". Empty: it passes.
std::vector<std::string> compare(const nlohmann::ordered_json& expect, const Outcome& outcome);

// The expectation that this outcome meets, keeping what the author wrote where it
// still holds (description, run settings, a trace list that still matches, DateAndTime
// where one was given); `old` is null for a new file.
nlohmann::ordered_json expectation_from(const Outcome& outcome, const nlohmann::ordered_json* old);

// The file's text: one key per line, each report's mistake record and each trace event
// on a line of its own, so that a review's diff shows what changed line by line.
std::string format_expectation(const nlohmann::ordered_json& expect);

// What differs between two expectations, one line per field ("reports[0].successRate:
// \"85 %\" -> \"71 %\"", "trace: 9 events -> 10"); empty when they are alike.
std::vector<std::string> expectation_changes(const nlohmann::ordered_json& before, const nlohmann::ordered_json& after);

// The exit status as the diff names it: "0", "signal 11 (Segmentation fault)", ...
std::string status_text(const Outcome& outcome);

}  // namespace rehabvr::cli::testing
