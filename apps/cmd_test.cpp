// `rehabvr test [PATH...]`: every scene with a trainee script and its expectation
// (expect.json) is a regression case. Each case runs as its own `rehabvr run` process
// with a fixed start time, its own launch record and outbox, its reports going over
// HTTP to a receiver on loopback that this command starts; the outcome (reports,
// finished notice, exit status, trace, standard error) is compared with the
// expectation, or written into it with --update.
#include "commands.hpp"

#include "cli_support.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/json_input.hpp"
#include "stall_diagnosis.hpp"
#include "test_cases.hpp"
#include "tools/report_receiver.hpp"

extern char** environ;

namespace rehabvr::cli {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using steady = std::chrono::steady_clock;
using testing::Case;
using testing::Outcome;

struct TestArgs {
  std::vector<std::string> paths;
  int jobs = 0;
  std::string junit;
  bool update = false;
  std::string shard;
  std::vector<std::string> filters;
  std::string work;
  std::string runner;
};

// A case under way or done.
struct Job {
  std::size_t number = 0;  // its place in the list: the receiver's path /c<number>/...
  Case c;
  std::optional<ordered_json> expect;  // unset: none yet (only with --update)
  std::string setup_error;             // the case could not be run
  testing::RunSettings settings;
  fs::path dir;
  pid_t pid = -1;
  steady::time_point started{};
  double wall = 0.0;
  Outcome outcome;
  std::vector<std::string> diff;
  bool passed = false;
  std::string note;  // what --update did
};

// Received requests by case number, in order of arrival.
struct Inbox {
  std::mutex mutex;
  std::map<std::size_t, std::vector<tools::ReceivedEvent>> by_case;

  void add(const tools::ReceivedEvent& e) {
    // /c<number>/<launch record key>
    if (e.path.size() < 3 || e.path[0] != '/' || e.path[1] != 'c') return;
    const std::size_t slash = e.path.find('/', 2);
    if (slash == std::string::npos) return;
    std::size_t number = 0;
    try {
      number = std::stoul(e.path.substr(2, slash - 2));
    } catch (const std::exception&) {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    by_case[number].push_back(e);
  }
  std::vector<tools::ReceivedEvent> take(std::size_t number) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = by_case.find(number);
    if (it == by_case.end()) return {};
    auto out = std::move(it->second);
    by_case.erase(it);
    return out;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string safe_name(const std::string& id) {
  std::string s;
  for (char ch : id) s += std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' ? ch : '_';
  return s;
}

// The case's launch record: the given one with every URL pointed at the receiver
// (/c<number>/<key>), or a default one.
std::string launch_record(const Job& job, const tools::ReportReceiver& receiver) {
  const std::string base = receiver.url(fmt::format("/c{}/", job.number));
  ordered_json record;
  if (!job.c.launch.empty()) {
    record = host::parse_json<ordered_json>(slurp(job.c.launch));
    if (!record.is_object()) throw std::runtime_error(job.c.launch.string() + ": the launch record is not an object");
    for (auto it = record.begin(); it != record.end(); ++it) {
      if (!it->is_string()) continue;
      const std::string v = it->get<std::string>();
      if (v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0) *it = base + it.key();
    }
  } else {
    record = {{"sessionId", "test-" + safe_name(job.c.id)},
              {"reportsUrl", base + "reportsUrl"},
              {"sessionUrl", base + "sessionUrl"},
              {"finishedUrl", base + "finishedUrl"},
              {"scene", job.c.scene},
              {"side", "right"},
              {"position", "sitting"},
              {"lang", "en-US"},
              {"diagnosis", ""},
              {"difficulty", "easy"},
              {"runTime", "10min"}};
  }
  return record.dump(2) + "\n";
}

std::vector<std::string> run_arguments(const Job& job) {
  std::vector<std::string> a = {"run",          job.c.scene,
                                "--scenes",     job.c.scene_dir.string(),
                                "--script",     job.c.script.string(),
                                "--launch",     (job.dir / "launch.json").string(),
                                "--outbox",     (job.dir / "outbox").string(),
                                "--trace",      (job.dir / "trace.jsonl").string(),
                                "--start-time", job.settings.start_time};
  if (job.settings.until) a.insert(a.end(), {"--until", fmt::format("{}", *job.settings.until)});
  if (job.settings.fps) a.insert(a.end(), {"--fps", fmt::format("{}", *job.settings.fps)});
  if (job.settings.seed) a.insert(a.end(), {"--seed", std::to_string(*job.settings.seed)});
  return a;
}

std::string self_program() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("rehabvr") : p.string();
}

// Starts the case's process; its standard output (the log) and error go to files.
pid_t spawn(const Job& job, const std::string& runner) {
  std::vector<std::string> argv;
  if (runner.empty()) {
    argv.push_back(self_program());
  } else {
    argv = {"/bin/sh", "-c", "exec " + runner + " \"$@\"", "rehabvr-test"};
  }
  for (auto& a : run_arguments(job)) argv.push_back(a);
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string out = (job.dir / "log.txt").string(), err = (job.dir / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error(fmt::format("cannot start {}: {}", argv[0], std::strerror(rc)));
  return pid;
}

// What the case's run produced: its trace, standard error and what the receiver got.
void collect(Job& job, const std::vector<tools::ReceivedEvent>& received) {
  Outcome& o = job.outcome;
  std::set<std::string> final_bodies;  // the final reports' texts, which the runner logs
  {
    std::ifstream in(job.dir / "trace.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      try {
        nlohmann::json e = nlohmann::json::parse(line);
        if (e.value("kind", "") == "log" && e.contains("data")) {
          const std::string text = e["data"].value("text", "");
          if (text.rfind("{ \"sessionId\": ", 0) == 0) final_bodies.insert(text);
        }
        o.scene_time = e.value("time", o.scene_time);
        o.trace.push_back(std::move(e));
      } catch (const std::exception&) {
        break;  // a trace cut short by a crash
      }
    }
  }
  {
    std::istringstream err(slurp(job.dir / "stderr.txt"));
    std::string line;
    while (std::getline(err, line)) o.stderr_lines.push_back(line);
  }
  for (const auto& e : received) {
    const std::string key = e.path.substr(e.path.find('/', 2) + 1);
    if (key == "finishedUrl") {
      ++o.finished;
    } else if (key == "reportsUrl" && e.method == "POST") {
      testing::Report r;
      r.final = final_bodies.count(e.body) > 0;
      if (e.score) r.score = *e.score;
      r.error = e.error;
      o.reports.push_back(std::move(r));
    }
  }
}

std::string xml_escape(const std::string& s) {
  std::string out;
  for (unsigned char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters are not allowed in XML 1.0 (tab, newline and return are).
        if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r')
          out += fmt::format("\\x{:02x}", ch);
        else
          out += static_cast<char>(ch);
    }
  }
  return out;
}

void write_junit(const fs::path& file, const std::vector<Job>& jobs, double wall) {
  int failures = 0, errors = 0;
  for (const auto& j : jobs) {
    if (j.passed) continue;
    if (!j.setup_error.empty() || j.outcome.signal != 0 || j.outcome.timed_out)
      ++errors;
    else
      ++failures;
  }
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x << fmt::format("<testsuites name=\"rehabvr test\" tests=\"{}\" failures=\"{}\" errors=\"{}\" time=\"{:.3f}\">\n",
                   jobs.size(), failures, errors, wall);
  x << fmt::format(
      "  <testsuite name=\"rehabvr test\" tests=\"{}\" failures=\"{}\" errors=\"{}\" skipped=\"0\" "
      "time=\"{:.3f}\">\n",
      jobs.size(), failures, errors, wall);
  for (const auto& j : jobs) {
    const fs::path id(j.c.id);
    const std::string classname = j.c.scene_dir.generic_string();
    const std::string name = j.c.id.substr(std::min(j.c.id.size(), classname.size() + 1));
    x << fmt::format("    <testcase classname=\"{}\" name=\"{}\" file=\"{}\" time=\"{:.3f}\"", xml_escape(classname),
                     xml_escape(name), xml_escape(j.c.script.generic_string()), j.wall);
    if (j.passed) {
      x << "/>\n";
      continue;
    }
    x << ">\n";
    std::string body;
    if (!j.setup_error.empty()) body = j.setup_error + "\n";
    for (const auto& d : j.diff) body += d + "\n";
    const bool error = !j.setup_error.empty() || j.outcome.signal != 0 || j.outcome.timed_out;
    const std::string first = !j.setup_error.empty() ? j.setup_error : j.diff.empty() ? "failed" : j.diff.front();
    x << fmt::format("      <{} message=\"{}\" type=\"{}\">{}</{}>\n", error ? "error" : "failure", xml_escape(first),
                     error ? "crash" : "mismatch", xml_escape(body), error ? "error" : "failure");
    x << fmt::format("      <system-out>{}</system-out>\n",
                     xml_escape(fmt::format("trace: {}\nlog: {}\nstderr: {}\n", (j.dir / "trace.jsonl").string(),
                                            (j.dir / "log.txt").string(), (j.dir / "stderr.txt").string())));
    x << "    </testcase>\n";
  }
  x << "  </testsuite>\n</testsuites>\n";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << x.str();
  out.flush();
  if (!out) throw std::runtime_error("cannot write the JUnit file " + file.string());
}

// The cores this process may run on (taskset, a container's CPU set), at least 1.
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// "I/N" with 1 <= I <= N.
bool parse_shard(const std::string& text, std::size_t& index, std::size_t& count) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= text.size()) return false;
  const std::string a = text.substr(0, slash), b = text.substr(slash + 1);
  if (a.find_first_not_of("0123456789") != std::string::npos || b.find_first_not_of("0123456789") != std::string::npos)
    return false;
  if (a.size() > 6 || b.size() > 6) return false;
  index = std::stoul(a);
  count = std::stoul(b);
  return count >= 1 && index >= 1 && index <= count;
}

std::string write_if_changed(const fs::path& file, const std::string& text) {
  std::error_code ec;
  const bool existed = fs::exists(file, ec);
  if (existed && slurp(file) == text) return "unchanged";
  const fs::path tmp = file.parent_path() / ("." + file.filename().string() + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, file);
  return existed ? "updated" : "created";
}

void print_case(const Job& j, bool update) {
  std::string out = fmt::format("{} {}  (scene {} s, wall {:.2f} s)\n", j.passed ? "PASS" : "FAIL", j.c.id,
                                seconds_text(j.outcome.scene_time), j.wall);
  if (!j.setup_error.empty()) out += "  " + j.setup_error + "\n";
  if (update && !j.note.empty()) out += fmt::format("  {} {}\n", j.note, j.c.expect.string());
  for (const auto& d : j.diff) out += fmt::format("  {}{}\n", update && j.passed ? "changed: " : "", d);
  if (!j.passed && j.setup_error.empty())
    out += fmt::format("  kept: trace {}, log {}, stderr {}\n", (j.dir / "trace.jsonl").string(),
                       (j.dir / "log.txt").string(), (j.dir / "stderr.txt").string());
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// The case is done: compare (or update) and print its lines.
void conclude(Job& j, bool update) {
  Outcome& o = j.outcome;
  const bool ran = o.signal == 0 && !o.timed_out;
  if (!update) {
    j.diff = testing::compare(*j.expect, o);
    j.passed = j.diff.empty();
    return;
  }
  if (!ran) {
    j.diff = {fmt::format("exit status: {}: the expectation is left as it is", testing::status_text(o))};
    j.passed = false;
    return;
  }
  const ordered_json fresh = testing::expectation_from(o, j.expect ? &*j.expect : nullptr);
  // What changed, field by field, as a reviewer reads it beside the file's diff.
  if (j.expect) {
    j.diff = testing::expectation_changes(*j.expect, fresh);
    constexpr std::size_t kShown = 40;
    if (j.diff.size() > kShown) {
      const std::size_t more = j.diff.size() - kShown;
      j.diff.resize(kShown);
      j.diff.push_back(fmt::format("... and {} more change{}", more, more == 1 ? "" : "s"));
    }
  }
  j.note = write_if_changed(j.c.expect, testing::format_expectation(fresh));
  if (j.note == "unchanged") j.note.clear();
  j.passed = true;
}

int run_tests(TestArgs a) {
  if (a.paths.empty()) {
    const std::string scenes = default_scenes_dir();
    if (scenes.empty()) {
      std::fprintf(stderr, "rehabvr test: no PATH given and no bundled scenes found (set REHABVR_SCENES)\n");
      return kExitBadInput;
    }
    a.paths.push_back(scenes);
  }
  std::size_t shard_index = 1, shard_count = 1;
  if (!a.shard.empty() && !parse_shard(a.shard, shard_index, shard_count)) {
    std::fprintf(stderr, "rehabvr test: --shard must be I/N with 1 <= I <= N (2/4: the second of four), not \"%s\"\n",
                 a.shard.c_str());
    return kExitBadInput;
  }
  std::vector<std::string> errors;
  std::vector<Case> found = testing::find_cases(a.paths, a.update, errors);
  for (const auto& e : errors) std::fprintf(stderr, "rehabvr test: %s\n", e.c_str());
  if (!errors.empty()) return kExitBadInput;

  std::vector<Job> jobs;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Case& c = found[i];
    if (!a.filters.empty() && std::none_of(a.filters.begin(), a.filters.end(), [&](const std::string& g) {
          return fnmatch(g.c_str(), c.id.c_str(), 0) == 0;
        }))
      continue;
    Job j;
    j.c = c;
    jobs.push_back(std::move(j));
  }
  // Every N-th case of the filtered list, so that the shards of one list cover it once.
  {
    std::vector<Job> mine;
    for (std::size_t i = 0; i < jobs.size(); ++i)
      if (i % shard_count == shard_index - 1) mine.push_back(std::move(jobs[i]));
    jobs = std::move(mine);
  }
  if (jobs.empty()) {
    std::printf("0 cases (shard %zu/%zu, %zu found)\n", shard_index, shard_count, found.size());
    return found.empty() ? kExitBadInput : kExitOk;
  }

  // The working directory: kept when a case fails or when it was given.
  fs::path work;
  if (!a.work.empty()) {
    work = a.work;
    fs::create_directories(work);
  } else {
    std::string tmpl = (fs::temp_directory_path() / "rehabvr-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary directory");
    work = tmpl;
  }

  Inbox inbox;
  tools::ReportReceiver::Options ro;
  ro.out_dir = work / "received";
  fs::create_directories(ro.out_dir);
  tools::ReportReceiver receiver(ro, [&inbox](const tools::ReceivedEvent& e) { inbox.add(e); });

  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& j = jobs[i];
    j.number = i + 1;
    j.dir = work / fmt::format("{:03d}-{}", j.number, safe_name(j.c.id));
    fs::remove_all(j.dir);
    fs::create_directories(j.dir);
    try {
      std::error_code ec;
      if (fs::exists(j.c.expect, ec)) j.expect = testing::read_expectation(j.c.expect);
      j.settings = testing::run_settings(j.expect ? *j.expect : ordered_json::object());
      std::ofstream(j.dir / "launch.json", std::ios::binary) << launch_record(j, receiver);
    } catch (const std::exception& e) {
      j.setup_error = e.what();
    }
  }

  const int parallel = a.jobs > 0 ? a.jobs : usable_cores();
  const auto suite_start = steady::now();
  std::size_t next = 0, running = 0;
  std::map<pid_t, std::size_t> by_pid;
  auto finish_job = [&](Job& j) {
    collect(j, inbox.take(j.number));
    conclude(j, a.update);
    print_case(j, a.update);
  };
  for (;;) {
    while (running < static_cast<std::size_t>(parallel) && next < jobs.size()) {
      Job& j = jobs[next++];
      if (!j.setup_error.empty()) {
        print_case(j, a.update);
        continue;
      }
      try {
        j.started = steady::now();
        j.pid = spawn(j, a.runner);
        by_pid[j.pid] = &j - jobs.data();
        ++running;
      } catch (const std::exception& e) {
        j.setup_error = e.what();
        print_case(j, a.update);
      }
    }
    if (running == 0) break;
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) {
      // Nothing has ended: look at the time-outs, then wait a little.
      const auto now = steady::now();
      for (auto& [p, index] : by_pid) {
        Job& j = jobs[index];
        if (!j.outcome.timed_out && std::chrono::duration<double>(now - j.started).count() > j.settings.timeout) {
          j.outcome.timed_out = true;
          kill(p, SIGKILL);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    auto it = by_pid.find(pid);
    if (it == by_pid.end()) continue;
    Job& j = jobs[it->second];
    by_pid.erase(it);
    --running;
    j.wall = std::chrono::duration<double>(steady::now() - j.started).count();
    if (WIFEXITED(status)) {
      j.outcome.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      j.outcome.exit_status = -1;
      j.outcome.signal = WTERMSIG(status);
    }
    finish_job(j);
  }
  const double wall = std::chrono::duration<double>(steady::now() - suite_start).count();
  receiver.stop();

  std::size_t passed = 0;
  double sum = 0;
  for (const auto& j : jobs) {
    passed += j.passed ? 1 : 0;
    sum += j.wall;
  }
  const std::size_t failed = jobs.size() - passed;
  std::string shard_text = shard_count > 1 ? fmt::format(" (shard {}/{})", shard_index, shard_count) : "";
  std::printf("%zu case%s%s: %zu passed, %zu failed (wall %.2f s, sum of the cases %.2f s, -j %d)\n", jobs.size(),
              jobs.size() == 1 ? "" : "s", shard_text.c_str(), passed, failed, wall, sum, parallel);
  if (!a.junit.empty()) write_junit(a.junit, jobs, wall);
  if (failed > 0) {
    std::printf("the cases' files stay in %s\n", work.string().c_str());
  } else if (a.work.empty()) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  std::fflush(stdout);
  return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace

void add_test_command(CLI::App& app) {
  auto args = std::make_shared<TestArgs>();
  auto* cmd = app.add_subcommand(
      "test",
      "Run every scene that has a trainee script and an expectation (expect.json beside the script) as a regression "
      "case, in parallel, each in its own process, its reports going to a receiver on loopback; compare what the "
      "session produced with the expectation (or write it, --update)");
  cmd->footer(
      "One line per case (PASS or FAIL, scene time, wall time), a named diff for each mismatch and the paths of the\n"
      "case's kept trace and log, then a total. Expectation files: rehabvr schema --expect; docs/testing-scenes.md.\n"
      "Exit status: 0 every case passed (with --update: every case ran and its expectation is written); 1 a case\n"
      "failed; 2 bad input (bad arguments, a PATH with no case).");
  cmd->add_option("PATH", args->paths,
                  "Directories, scene files or trainee scripts to look for cases in (default: the bundled scenes)")
      ->type_name("PATH");
  cmd->add_option("-j,--jobs", args->jobs, "Cases run at once (default: the number of cores this process may use)")
      ->type_name("N")
      ->check(CLI::Range(1, 4096));
  cmd->add_option("--junit", args->junit, "Also write the results as JUnit XML to FILE")->type_name("FILE");
  cmd->add_flag("--update", args->update,
                "Write or refresh each case's expectation from its run and say what changed (a case without "
                "expect.json gets one)");
  cmd->add_option("--shard", args->shard, "Run only every N-th case, starting at the I-th (I/N, 1 <= I <= N)")
      ->type_name("I/N");
  cmd->add_option("--filter", args->filters,
                  "Run only the cases whose id (scenes/demo/WoundDressing, scenes/demo/WoundDressing:late) matches "
                  "this glob; may be given more than once")
      ->type_name("GLOB");
  cmd->add_option("--work", args->work,
                  "Directory for the cases' files (launch record, outbox, trace, log, received requests); kept "
                  "(default: a temporary directory, removed when every case passes)")
      ->type_name("DIR");
  cmd->add_option("--runner", args->runner,
                  "Shell command that runs a case instead of this rehabvr (it gets the arguments of rehabvr run after "
                  "its own, e.g. \"valgrind /opt/rehabvr/bin/rehabvr\")")
      ->type_name("COMMAND");
  cmd->callback([args] { run_subcommand("test", [&] { return run_tests(*args); }); });
}

}  // namespace rehabvr::cli
