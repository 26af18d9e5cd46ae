#include "host/http/outbox.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace rehabvr::host::http {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

constexpr std::string_view kMagic = "REHABVR-OUTBOX 1";
constexpr std::string_view kSuffix = ".req";

std::string errno_text() { return std::strerror(errno); }

// Writes `content` to `target` atomically: a temporary file in the same
// directory, flushed to disk, then renamed over the target name.
void write_atomically(const fs::path& target, const std::string& content) {
  const fs::path tmp = target.parent_path() / ("." + target.filename().string() + ".tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp.string() + ": " + errno_text());
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = errno_text();
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::runtime_error("cannot write " + tmp.string() + ": " + why);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string why = errno_text();
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + tmp.string() + ": " + why);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const std::string why = errno_text();
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot rename " + tmp.string() + " to " + target.string() + ": " + why);
  }
  const int dfd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string encode(const Request& r) {
  nlohmann::ordered_json meta;
  meta["method"] = r.method;
  meta["url"] = r.url;
  meta["headers"] = nlohmann::ordered_json::array();
  for (const auto& [name, value] : r.headers) meta["headers"].push_back({name, value});
  meta["bodyBytes"] = r.body.size();
  std::string out(kMagic);
  out += '\n';
  out += meta.dump();  // throws on text that is not UTF-8: such a request is not stored
  out += '\n';
  out += r.body;
  return out;
}

Request decode(const std::string& content) {
  const auto first = content.find('\n');
  if (first == std::string::npos || std::string_view(content).substr(0, first) != kMagic)
    throw std::runtime_error("not an outbox file");
  const auto second = content.find('\n', first + 1);
  if (second == std::string::npos) throw std::runtime_error("no request header line");
  const auto meta = nlohmann::json::parse(content.substr(first + 1, second - first - 1));
  Request r;
  r.method = meta.at("method").get<std::string>();
  r.url = meta.at("url").get<std::string>();
  for (const auto& h : meta.at("headers")) r.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
  const auto size = meta.at("bodyBytes").get<std::size_t>();
  r.body = content.substr(second + 1);
  if (r.body.size() != size)
    throw std::runtime_error(fmt::format("body has {} bytes, the header says {}", r.body.size(), size));
  return r;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open: " + errno_text());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string seconds_text(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return fmt::format("{} s", ms.count() / 1000);
  return fmt::format("{:.1f} s", static_cast<double>(ms.count()) / 1000.0);
}

}  // namespace

struct Outbox::State : std::enable_shared_from_this<Outbox::State> {
  struct Item {
    Entry entry;
    bool stored = false;     // has a file
    bool earlier = false;    // taken over from an earlier run
    bool in_flight = false;
    steady::time_point due{};
  };

  State(HttpClient& h, Log& l, fs::path d, Options o) : http(h), log(l), dir(std::move(d)), options(std::move(o)) {
    if (!options.clock) options.clock = [] { return steady::now(); };
  }

  HttpClient& http;
  Log& log;
  fs::path dir;
  Options options;
  std::vector<Item> items;
  std::shared_ptr<Observer> observer;
  std::uint64_t sequence = 0;

  Item* find(const std::string& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.entry.id == id; });
    return it == items.end() ? nullptr : &*it;
  }

  fs::path file_of(const std::string& id) const { return dir / (id + std::string(kSuffix)); }

  std::string new_id() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return fmt::format("{:013d}-{}-{:06d}", ms, static_cast<long>(::getpid()), ++sequence);
  }

  std::chrono::milliseconds pause_after(int failed) const {
    auto pause = options.first_pause;
    for (int i = 1; i < failed && pause < options.max_pause; ++i) pause *= 2;
    return std::min(pause, options.max_pause);
  }

  void load() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file()) continue;
      if (name.starts_with(".") && name.ends_with(".tmp")) {
        // A write that was cut off: the request in it was never attempted.
        std::error_code ec;
        fs::remove(e.path(), ec);
        log.warning(fmt::format("Outbox: removed the incomplete file {} left by an interrupted write", e.path().string()));
        continue;
      }
      if (name.ends_with(kSuffix)) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    const auto now = options.clock();
    for (const auto& f : files) {
      try {
        Item item;
        item.entry.request = decode(read_file(f));
        const std::string name = f.filename().string();
        item.entry.id = name.substr(0, name.size() - kSuffix.size());
        item.stored = true;
        item.earlier = true;
        item.due = now;
        items.push_back(std::move(item));
      } catch (const std::exception& e) {
        fs::path aside = f;
        aside += ".corrupt";
        std::error_code ec;
        fs::rename(f, aside, ec);
        log.error(fmt::format("Outbox: cannot read the stored request {}: {}; kept as {}", f.string(), e.what(),
                              aside.string()));
      }
    }
    if (!items.empty())
      log.info(fmt::format("Outbox: {} stored request(s) from an earlier run in {}", items.size(), dir.string()));
  }

  bool attempt(const std::string& id, std::optional<std::chrono::milliseconds> max_wait) {
    Item* item = find(id);
    if (!item) return false;
    item->in_flight = true;
    item->entry.attempts += 1;
    const Entry entry = item->entry;  // no reference survives the calls below
    if (observer) observer->before_attempt(entry);
    std::weak_ptr<State> weak = weak_from_this();
    auto on_done = [weak, id](const Response& r) {
      if (auto self = weak.lock()) self->completed(id, r);
    };
    if (max_wait) return http.send_and_wait(entry.request, std::move(on_done), *max_wait);
    http.send(entry.request, std::move(on_done));
    return false;
  }

  static Outcome classify(const Response& r) {
    if (!r.completed)
      return (r.curl_code == CURLE_URL_MALFORMAT || r.curl_code == CURLE_UNSUPPORTED_PROTOCOL) ? Outcome::Rejected
                                                                                                : Outcome::Retry;
    if (r.status >= 200 && r.status < 300) return Outcome::Delivered;
    if (r.status >= 400 && r.status < 500) return Outcome::Rejected;
    return Outcome::Retry;
  }

  void completed(const std::string& id, const Response& r) {
    Item* item = find(id);
    if (!item) return;
    item->in_flight = false;
    const Outcome outcome = classify(r);
    const Entry entry = item->entry;
    const bool earlier = item->earlier;
    // The observer writes its own lines first; it may do anything, so the item
    // is looked up again afterwards.
    if (observer) observer->after_attempt(entry, r, outcome);
    const std::string what = entry.request.method + " " + entry.request.url;
    switch (outcome) {
      case Outcome::Delivered:
        if (entry.attempts > 1 || earlier)
          log.info(fmt::format("Outbox: {} delivered on attempt {} (status {})", what, entry.attempts, r.status));
        forget(id);
        break;
      case Outcome::Rejected:
        if (r.completed)
          log.error(fmt::format("Outbox: {} rejected with status {}: {}; the request is final and not sent again",
                                what, r.status, r.body));
        else
          log.error(fmt::format("Outbox: {} cannot be sent ({}); the request is final and not sent again", what,
                                r.error));
        forget(id);
        break;
      case Outcome::Retry: {
        const auto pause = pause_after(entry.attempts);
        if (Item* again = find(id)) again->due = options.clock() + pause;
        const std::string why = r.completed ? fmt::format("status {}", r.status) : r.error;
        log.warning(fmt::format("Outbox: {} not delivered ({}); attempt {} in {}", what, why, entry.attempts + 1,
                                seconds_text(pause)));
        break;
      }
    }
  }

  void forget(const std::string& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.entry.id == id; });
    if (it == items.end()) return;
    if (it->stored) {
      std::error_code ec;
      fs::remove(file_of(id), ec);
      if (ec)
        log.error(fmt::format("Outbox: cannot remove {}: {}; it would be sent again at the next start",
                              file_of(id).string(), ec.message()));
    }
    items.erase(it);
  }
};

Outbox::Outbox(HttpClient& http, Log& log, fs::path dir) : Outbox(http, log, std::move(dir), Options{}) {}

Outbox::Outbox(HttpClient& http, Log& log, fs::path dir, Options options)
    : state_(std::make_shared<State>(http, log, std::move(dir), std::move(options))) {
  std::error_code ec;
  fs::create_directories(state_->dir, ec);
  if (ec || !fs::is_directory(state_->dir))
    throw std::runtime_error("cannot create the outbox directory " + state_->dir.string() + ": " +
                             (ec ? ec.message() : std::string("not a directory")));
  state_->load();
}

Outbox::~Outbox() = default;

fs::path Outbox::default_directory() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "rehabvr" / "outbox";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "state" / "rehabvr" / "outbox";
  return fs::path("rehabvr-outbox");
}

bool Outbox::submit(Request request, std::optional<std::chrono::milliseconds> max_wait) {
  State& s = *state_;
  State::Item item;
  item.entry.id = s.new_id();
  item.entry.request = std::move(request);
  try {
    write_atomically(s.file_of(item.entry.id), encode(item.entry.request));
    item.stored = true;
  } catch (const std::exception& e) {
    s.log.error(fmt::format("Outbox: cannot store {} {} in {}: {}; it is kept in memory only until delivered",
                            item.entry.request.method, item.entry.request.url, s.dir.string(), e.what()));
  }
  const std::string id = item.entry.id;
  s.items.push_back(std::move(item));
  return s.attempt(id, max_wait);
}

void Outbox::tick() {
  State& s = *state_;
  const auto now = s.options.clock();
  std::vector<std::string> due;
  for (const auto& item : s.items)
    if (!item.in_flight && item.due <= now) due.push_back(item.entry.id);
  for (const auto& id : due) s.attempt(id, std::nullopt);
}

void Outbox::set_observer(std::shared_ptr<Observer> observer) { state_->observer = std::move(observer); }

const fs::path& Outbox::directory() const { return state_->dir; }

std::vector<Outbox::Entry> Outbox::entries() const {
  std::vector<Entry> out;
  for (const auto& item : state_->items) out.push_back(item.entry);
  return out;
}

std::size_t Outbox::size() const { return state_->items.size(); }

std::chrono::milliseconds Outbox::pause_after(int failed_attempts) const { return state_->pause_after(failed_attempts); }

}  // namespace rehabvr::host::http
