#include "host/http/outbox.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

namespace rehabvr::host::http {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;
using wall = std::chrono::system_clock;

namespace {

constexpr std::string_view kMagic = "REHABVR-OUTBOX 1";
constexpr std::string_view kSuffix = ".req";
constexpr std::string_view kHeldSuffix = ".held";
constexpr std::string_view kTmpSuffix = ".tmp";
constexpr std::string_view kLockPrefix = ".owner-";
constexpr std::string_view kLockSuffix = ".lock";

std::string errno_text() { return std::strerror(errno); }

// Makes renames and removals in `dir` durable.
void sync_directory(const fs::path& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// The temporary name under which `target` is written.
fs::path temporary_of(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + std::string(kTmpSuffix));
}

// Writes `content` to `target` atomically: a temporary file in the same
// directory, flushed to disk, then renamed over the target name, and the
// directory synced so that the rename survives a power loss.
void write_atomically(const fs::path& target, const std::string& content,
                      const std::function<void(const fs::path&)>& before_rename) {
  const fs::path tmp = temporary_of(target);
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
  if (before_rename) before_rename(tmp);
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const std::string why = errno_text();
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot rename " + tmp.string() + " to " + target.string() + ": " + why);
  }
  sync_directory(target.parent_path());
}

std::int64_t to_ms(wall::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string encode(const Outbox::Entry& e) {
  const Request& r = e.request;
  nlohmann::ordered_json meta;
  meta["method"] = r.method;
  meta["url"] = r.url;
  meta["headers"] = nlohmann::ordered_json::array();
  for (const auto& [name, value] : r.headers) meta["headers"].push_back({name, value});
  meta["bodyBytes"] = r.body.size();
  meta["session"] = e.order.session;
  meta["replaceKey"] = e.order.replace_key;
  meta["afterAll"] = e.order.after_all;
  meta["interim"] = e.order.interim;
  meta["run"] = e.order.run;
  meta["created"] = to_ms(e.created);
  std::string out(kMagic);
  out += '\n';
  out += meta.dump();  // throws on text that is not UTF-8: such a request is not stored
  out += '\n';
  out += r.body;
  return out;
}

// The request, order and creation time of a stored file (files of an older
// version have no order: they are sent unordered, as made "now").
void decode(const std::string& content, Outbox::Entry& e, wall::time_point now) {
  const auto first = content.find('\n');
  if (first == std::string::npos || std::string_view(content).substr(0, first) != kMagic)
    throw std::runtime_error("not an outbox file");
  const auto second = content.find('\n', first + 1);
  if (second == std::string::npos) throw std::runtime_error("no request header line");
  const auto meta = nlohmann::json::parse(content.substr(first + 1, second - first - 1));
  Request r;
  r.method = meta.at("method").get<std::string>();
  r.url = meta.at("url").get<std::string>();
  for (const auto& h : meta.at("headers"))
    r.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
  const auto size = meta.at("bodyBytes").get<std::size_t>();
  r.body = content.substr(second + 1);
  if (r.body.size() != size)
    throw std::runtime_error(fmt::format("body has {} bytes, the header says {}", r.body.size(), size));
  e.request = std::move(r);
  e.order.session = meta.value("session", std::string());
  e.order.replace_key = meta.value("replaceKey", std::string());
  e.order.after_all = meta.value("afterAll", false);
  e.order.interim = meta.value("interim", false);
  e.order.run = meta.value("run", std::string());
  e.created = meta.contains("created")
                  ? wall::time_point(std::chrono::milliseconds(meta.at("created").get<std::int64_t>()))
                  : now;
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

std::string hours_text(std::chrono::milliseconds ms) {
  const auto h = std::chrono::duration_cast<std::chrono::hours>(ms);
  if (h.count() > 0 && h == ms) return fmt::format("{} h", h.count());
  return seconds_text(ms);
}

std::string stem_of(const std::string& name, std::string_view suffix) {
  return name.substr(0, name.size() - suffix.size());
}

// The run that wrote the file of request `id` ("<ms>-<run>-<sequence>"); an
// id of another form names no run.
std::string run_of_id(const std::string& id) {
  const auto first = id.find('-');
  const auto last = id.rfind('-');
  if (first == std::string::npos || last <= first + 1) return {};
  return id.substr(first + 1, last - first - 1);
}

// The id of a file of the directory: "<id>.req", "<id>.held", ".<id>.req.tmp".
std::string id_of_file(const std::string& name) {
  const std::string writing = std::string(kSuffix) + std::string(kTmpSuffix);
  if (name.starts_with(".") && name.ends_with(writing)) return stem_of(name.substr(1), writing);
  if (name.starts_with(".")) return {};
  if (name.ends_with(kSuffix)) return stem_of(name, kSuffix);
  if (name.ends_with(kHeldSuffix)) return stem_of(name, kHeldSuffix);
  return {};
}

// A run id: this process and a random part, so that two outboxes of one
// process, and a later process that gets the same pid, are told apart.
std::string make_run_id() {
  std::random_device random;
  return fmt::format("{}.{:08x}", static_cast<long>(::getpid()), random());
}

}  // namespace

struct Outbox::State : std::enable_shared_from_this<Outbox::State> {
  struct Item {
    Entry entry;
    bool earlier = false;  // taken over from an earlier run
    bool forced = false;   // made due by send_now: not held back by its session
    steady::time_point due{};
  };

  State(HttpClient& h, Log& l, fs::path d, Options o)
      : http(h), log(l), dir(std::move(d)), options(std::move(o)), run(make_run_id()) {
    if (!options.clock) options.clock = [] { return steady::now(); };
    if (!options.wall_clock) options.wall_clock = [] { return wall::now(); };
  }
  ~State() {
    // Once this process lets go of them, the files are an earlier run's.
    for (const auto& [owner, fd] : locks) {
      ::unlink(lock_file_of(owner).c_str());
      ::close(fd);
    }
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  HttpClient& http;
  Log& log;
  fs::path dir;
  Options options;
  std::vector<Item> items;  // waiting, oldest first
  std::vector<Item> kept;   // kept aside, oldest first
  std::shared_ptr<Observer> observer;
  std::uint64_t sequence = 0;
  std::int64_t last_ms = 0;  // ids never go back in time, also after a restart
  bool ticking = false;
  std::string run;                    // this run's id, in the names of its files
  std::map<std::string, int> locks;   // lock files held, by run: this one's and those taken over
  std::map<std::string, bool> owned;  // runs whose files this one may handle (their writer is gone)
  std::string unwritable;             // why requests cannot be stored
  std::vector<Entry> lost;            // not stored, given up on

  fs::path lock_file_of(const std::string& owner) const {
    return dir / (std::string(kLockPrefix) + owner + std::string(kLockSuffix));
  }

  // Takes the lock of run `owner`: true when this process holds it now (its
  // writer is gone, or it is this run), false when a live process holds it.
  bool claim(const std::string& owner) {
    if (locks.contains(owner)) return true;
    const fs::path path = lock_file_of(owner);
    for (int tries = 0; tries < 3; ++tries) {
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      // No lock can be had in a directory that cannot be written: nobody
      // writes there, and what is there can be read and sent.
      if (fd < 0) return true;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
      }
      // The holder may have removed the file between the open and the lock.
      struct stat held = {};
      struct stat named = {};
      if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
          held.st_dev == named.st_dev) {
        locks.emplace(owner, fd);
        return true;
      }
      ::close(fd);
    }
    return false;
  }

  // Whether the files of run `owner` are this process's to handle.
  bool may_handle(const std::string& owner) {
    if (owner.empty() || owner == run) return true;
    auto it = owned.find(owner);
    if (it == owned.end()) it = owned.emplace(owner, claim(owner)).first;
    return it->second;
  }

  // Lets go of the lock of `owner` once none of its files is left here.
  void release_if_done(const std::string& owner) {
    auto it = locks.find(owner);
    if (it == locks.end()) return;
    auto of_owner = [&](const Item& i) { return i.entry.stored && run_of_id(i.entry.id) == owner; };
    if (std::any_of(items.begin(), items.end(), of_owner) || std::any_of(kept.begin(), kept.end(), of_owner)) return;
    ::unlink(lock_file_of(owner).c_str());
    ::close(it->second);
    locks.erase(it);
    if (owner != run) owned.erase(owner);
  }

  static Item* find_in(std::vector<Item>& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Item& i) { return i.entry.id == id; });
    return it == list.end() ? nullptr : &*it;
  }
  Item* find(const std::string& id) { return find_in(items, id); }

  fs::path file_of(const std::string& id) const { return dir / (id + std::string(kSuffix)); }
  fs::path held_file_of(const std::string& id) const { return dir / (id + std::string(kHeldSuffix)); }

  static std::string what(const Entry& e) { return e.request.method + " " + e.request.url; }

  std::string new_id() {
    // Ids sort in the order the requests were made: milliseconds first (never
    // below the newest id found in the directory), then a sequence number.
    last_ms = std::max<std::int64_t>(last_ms, to_ms(wall::now()));
    return fmt::format("{:013d}-{}-{:06d}", last_ms, run, ++sequence);
  }

  std::chrono::milliseconds pause_after(int failed) const {
    auto pause = options.first_pause;
    for (int i = 1; i < failed && pause < options.max_pause; ++i) pause *= 2;
    return std::min(pause, options.max_pause);
  }

  // Requests found in the directory were made before any of this run: the
  // first new id starts one millisecond after the newest of them, so that it
  // sorts after them whatever the process ids.
  void note_id(const std::string& id) {
    try {
      last_ms = std::max<std::int64_t>(last_ms, std::stoll(id.substr(0, id.find('-'))) + 1);
    } catch (...) {
      // Not one of ours: it does not take part in the numbering.
    }
  }

  // A temporary file whose request is complete was written in full and synced:
  // only the rename was missing, so it is finished now. Anything less is a write
  // that was cut off before the request was ever attempted.
  void finish_interrupted_write(const fs::path& tmp) {
    const std::string name = tmp.filename().string();
    const fs::path target = dir / stem_of(name.substr(1), kTmpSuffix);
    std::error_code ec;
    try {
      Entry probe;
      decode(read_file(tmp), probe, options.wall_clock());
      if (!target.filename().string().ends_with(kSuffix)) throw std::runtime_error("not a request file name");
      if (fs::exists(target, ec)) {
        // The rename itself was done; what is left is a stale copy.
        fs::remove(tmp, ec);
      } else {
        fs::rename(tmp, target, ec);
        if (ec) throw std::runtime_error("cannot rename it: " + ec.message());
        log.info(fmt::format("Outbox: finished the complete request {} left by an interrupted write", tmp.string()));
      }
      sync_directory(dir);
    } catch (const std::exception& e) {
      fs::remove(tmp, ec);
      sync_directory(dir);
      log.warning(fmt::format("Outbox: removed the incomplete file {} left by an interrupted write ({})", tmp.string(),
                              e.what()));
    }
  }

  void load() {
    // Runs still under way in another process keep their files, also their
    // writes in progress; only those of runs whose writer is gone are taken over.
    std::map<std::string, std::size_t> others;  // files left to a live run, by run
    auto mine = [&](const std::string& id) {
      const std::string owner = run_of_id(id);
      if (may_handle(owner)) return true;
      ++others[owner];
      return false;
    };
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name.starts_with(".") && name.ends_with(kTmpSuffix)) {
        const std::string id = id_of_file(name);
        note_id(id);
        if (mine(id)) finish_interrupted_write(e.path());
      }
    }
    std::vector<fs::path> files, held_files;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || name.starts_with(".")) continue;
      const bool request = name.ends_with(kSuffix), aside = name.ends_with(kHeldSuffix);
      if (!request && !aside) continue;
      const std::string id = id_of_file(name);
      note_id(id);
      if (!mine(id)) continue;
      (request ? files : held_files).push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::sort(held_files.begin(), held_files.end());
    const auto now = options.clock();
    const auto wall_now = options.wall_clock();
    for (const auto& f : held_files) {
      Item item;
      const std::string name = f.filename().string();
      item.entry.id = stem_of(name, kHeldSuffix);
      item.entry.held = true;
      item.entry.stored = true;
      try {
        decode(read_file(f), item.entry, wall_now);
      } catch (const std::exception&) {
        // Kept aside as it is; listed with what could be read.
      }
      if (item.entry.order.run.empty()) item.entry.order.run = run_of_id(item.entry.id);
      kept.push_back(std::move(item));
    }
    for (const auto& f : files) {
      std::error_code gone;
      if (!fs::exists(f, gone)) continue;  // delivered by its run meanwhile
      try {
        Item item;
        decode(read_file(f), item.entry, wall_now);
        const std::string name = f.filename().string();
        item.entry.id = stem_of(name, kSuffix);
        if (item.entry.order.run.empty()) item.entry.order.run = run_of_id(item.entry.id);
        item.entry.stored = true;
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
      log.info(
          fmt::format("Outbox: {} stored request(s) from an earlier run in {}, sent in this run (rehabvr outbox list)",
                      items.size(), dir.string()));
    if (!kept.empty())
      log.info(fmt::format("Outbox: {} request(s) kept aside in {} (rehabvr outbox list)", kept.size(), dir.string()));
    for (const auto& [owner, n] : others)
      log.info(fmt::format("Outbox: {} file(s) in {} belong to run {}, still under way in process {}; left to it", n,
                           dir.string(), owner, owner.substr(0, owner.find('.'))));
    // An earlier run may have stopped while an older report was under way and a
    // newer one of its session waited: the newer one stands for both.
    for (std::size_t i = 0; i < items.size();) {
      if (newer_replacement(items[i]))
        supersede(items[i].entry.id);
      else
        ++i;
    }
    // Locks of runs that ended before they stored anything.
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with(kLockPrefix) || !name.ends_with(kLockSuffix)) continue;
      const std::string owner = name.substr(kLockPrefix.size(), name.size() - kLockPrefix.size() - kLockSuffix.size());
      if (owner != run && !owned.contains(owner)) may_handle(owner);
    }
    // Runs taken over that left nothing to send.
    std::vector<std::string> taken;
    taken.reserve(locks.size());
    for (const auto& [owner, fd] : locks) taken.push_back(owner);
    for (const auto& owner : taken) release_if_done(owner);
  }

  // A later waiting request of the same session, run and replace key (not an
  // interim one for one that is not interim).
  const Item* newer_replacement(const Item& item) const {
    const Order& o = item.entry.order;
    if (o.session.empty() || o.replace_key.empty()) return nullptr;
    bool after = false;
    for (const auto& other : items) {
      if (&other == &item) {
        after = true;
        continue;
      }
      const Order& n = other.entry.order;
      if (after && n.session == o.session && n.replace_key == o.replace_key && n.run == o.run &&
          (o.interim || !n.interim))
        return &other;
    }
    return nullptr;
  }

  void supersede(const std::string& id) {
    Item* item = find(id);
    if (!item) return;
    const Item* newer = newer_replacement(*item);
    log.info(fmt::format("Outbox: {} ({}) superseded by the newer {} of its session; not sent", what(item->entry), id,
                         newer ? newer->entry.id : std::string("request")));
    forget(id);
  }

  // Whether an earlier waiting request of the same session (to the same URL;
  // to any URL for one that waits for all, or for one of an earlier run) holds
  // `item` back.
  bool held_back(const Item& item) const {
    const Order& o = item.entry.order;
    if (item.forced || o.session.empty()) return false;
    for (const auto& other : items) {
      if (&other == &item) return false;
      const Order& e = other.entry.order;
      if (e.session == o.session &&
          (o.after_all || e.run != o.run || other.entry.request.url == item.entry.request.url))
        return true;
    }
    return false;
  }

  bool is_due(const Item& item, steady::time_point now) const {
    return !item.entry.in_flight && item.due <= now && !held_back(item);
  }

  void attempt(const std::string& id) {
    Item* item = find(id);
    if (!item) return;
    item->entry.in_flight = true;
    item->entry.attempts += 1;
    item->forced = false;
    const Entry entry = item->entry;  // no reference survives the calls below
    if (observer) observer->before_attempt(entry);
    std::weak_ptr<State> weak = weak_from_this();
    http.send(entry.request, [weak, id](const Response& r) {
      if (auto self = weak.lock()) self->completed(id, r);
    });
  }

  void tick() {
    if (ticking || !options.resend) return;  // an observer or a completion inside an attempt
    ticking = true;
    const auto now = options.clock();
    std::vector<std::string> due;
    for (const auto& item : items)
      if (is_due(item, now)) due.push_back(item.entry.id);
    for (const auto& id : due) attempt(id);
    ticking = false;
  }

  static Outcome classify(const Request& q, const Response& r) {
    // A transfer to a URL that could work failed on the way or on a server
    // that does not speak HTTP (yet): worth another attempt.
    if (!r.completed) return Outbox::url_can_never_work(q.url) ? Outcome::Rejected : Outcome::Retry;
    if (r.status >= 200 && r.status < 300) return Outcome::Delivered;
    if (r.status >= 300 && r.status < 400) return Outcome::Redirected;
    // 408 Request Timeout and 429 Too Many Requests ask for a later attempt.
    if (r.status == 408 || r.status == 429) return Outcome::Retry;
    if (r.status >= 400 && r.status < 500) return Outcome::Rejected;
    return Outcome::Retry;
  }

  void completed(const std::string& id, const Response& r) {
    Item* item = find(id);
    if (!item) return;
    item->entry.in_flight = false;
    const Outcome outcome = classify(item->entry.request, r);
    const Entry entry = item->entry;
    const bool earlier = item->earlier;
    // The observer writes its own lines first; it may do anything, so the item
    // is looked up again afterwards.
    if (observer) observer->after_attempt(entry, r, outcome);
    switch (outcome) {
      case Outcome::Delivered:
        if (entry.attempts > 1 || earlier)
          log.info(
              fmt::format("Outbox: {} delivered on attempt {} (status {})", what(entry), entry.attempts, r.status));
        forget(id);
        break;
      case Outcome::Rejected:
        if (r.completed)
          log.error(fmt::format("Outbox: {} rejected with status {}: {}; the request is final and not sent again",
                                what(entry), r.status, r.body));
        else
          log.error(fmt::format("Outbox: {} cannot be sent ({}); the request is final and not sent again", what(entry),
                                r.error));
        forget(id);
        break;
      case Outcome::Redirected:
        hold(id, fmt::format("answered with status {} (a redirect is not followed)", r.status));
        break;
      case Outcome::Retry: {
        Item* again = find(id);
        if (!again) break;
        const std::string why = r.completed ? fmt::format("status {}", r.status) : r.error;
        if (newer_replacement(*again)) {
          supersede(id);
          break;
        }
        const auto age = options.wall_clock() - entry.created;
        if (age >= options.horizon) {
          hold(id, fmt::format("not delivered ({}) and older than {}", why, hours_text(options.horizon)));
          break;
        }
        // The server's Retry-After lengthens the pause, up to the longest one.
        auto pause = pause_after(entry.attempts);
        const auto asked = std::chrono::duration_cast<std::chrono::milliseconds>(r.retry_after);
        std::string note;
        if (asked > pause) {
          pause = std::min(asked, options.max_pause);
          note = fmt::format(" (the server asked for {})", seconds_text(asked));
        }
        again->due = options.clock() + pause;
        log.warning(fmt::format("Outbox: {} not delivered ({}); attempt {} in {}{}", what(entry), why,
                                entry.attempts + 1, seconds_text(pause), note));
        break;
      }
    }
    // What this request held back may go now.
    tick();
  }

  // Final without delivery: the file is kept aside, never removed silently.
  void hold(const std::string& id, const std::string& why) {
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.entry.id == id; });
    if (it == items.end()) return;
    Item item = std::move(*it);
    items.erase(it);
    std::string where;
    if (item.entry.stored) {
      std::error_code ec;
      fs::rename(file_of(id), held_file_of(id), ec);
      if (ec) {
        where = fmt::format("; it cannot be kept aside ({}) and stays as {}", ec.message(), file_of(id).string());
        log.error(fmt::format("Outbox: {} {}{}", what(item.entry), why, where));
        return;
      }
      sync_directory(dir);
      where = "; kept aside as " + held_file_of(id).string();
    } else {
      where = "; it could not be stored and is lost";
    }
    log.error(
        fmt::format("Outbox: {} {}: not sent again{} (rehabvr outbox send|drop {})", what(item.entry), why, where, id));
    if (!item.entry.stored) {
      lost.push_back(item.entry);
      return;
    }
    item.entry.held = true;
    item.entry.in_flight = false;
    kept.push_back(std::move(item));
  }

  void forget(const std::string& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.entry.id == id; });
    if (it == items.end()) return;
    const bool stored = it->entry.stored;
    if (stored) {
      std::error_code ec;
      fs::remove(file_of(id), ec);
      if (ec)
        log.error(fmt::format("Outbox: cannot remove {}: {}; it would be sent again at the next start",
                              file_of(id).string(), ec.message()));
      else
        sync_directory(dir);
    }
    items.erase(it);
    if (stored) release_if_done(run_of_id(id));
  }
};

Outbox::Outbox(HttpClient& http, Log& log, fs::path dir) : Outbox(http, log, std::move(dir), Options{}) {}

Outbox::Outbox(HttpClient& http, Log& log, fs::path dir, Options options)
    : state_(std::make_shared<State>(http, log, std::move(dir), std::move(options))) {
  State& s = *state_;
  std::error_code ec;
  fs::create_directories(s.dir, ec);
  if (ec || !fs::is_directory(s.dir)) {
    const std::string why = "cannot create the outbox directory " + s.dir.string() + ": " +
                            (ec ? ec.message() : std::string("not a directory"));
    if (!s.options.keep_in_memory) throw std::runtime_error(why);
    s.unwritable = why;
  } else {
    try {
      s.load();
    } catch (const std::exception& e) {
      if (!s.options.keep_in_memory) throw;
      s.unwritable = std::string("cannot read the outbox directory: ") + e.what();
    }
    if (s.unwritable.empty()) s.unwritable = write_problem(s.dir);
  }
  if (!s.unwritable.empty())
    log.error(fmt::format(
        "Outbox: {} cannot be written ({}): requests are kept in memory only, and those not delivered before the "
        "end of the run are lost",
        s.dir.string(), s.unwritable));
}

Outbox::~Outbox() = default;

fs::path Outbox::default_directory() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "rehabvr" / "outbox";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "state" / "rehabvr" / "outbox";
  return fs::path("rehabvr-outbox");
}

bool Outbox::holds_requests(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(kSuffix) || (name.starts_with(".") && name.ends_with(kTmpSuffix))) return true;
  }
  return false;
}

std::string Outbox::write_problem(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();
  if (!fs::is_directory(dir, ec)) return dir.string() + " is not a directory";
  // A request of a few kB, written and synced: a full disk fails here too.
  const fs::path probe = dir / fmt::format(".probe-{}", make_run_id());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create a file in " + dir.string() + ": " + errno_text();
  const std::string block(4096, '\n');
  std::string why;
  std::size_t done = 0;
  while (why.empty() && done < block.size()) {
    const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
    if (n < 0 && errno != EINTR) why = "cannot write a file in " + dir.string() + ": " + errno_text();
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (why.empty() && ::fsync(fd) != 0) why = "cannot write a file in " + dir.string() + ": " + errno_text();
  ::close(fd);
  ::unlink(probe.c_str());
  return why;
}

bool Outbox::url_can_never_work(const std::string& url) {
  CURLU* h = curl_url();
  if (!h) return false;
  bool never = curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK;
  char* part = nullptr;
  if (!never) {
    never = curl_url_get(h, CURLUPART_SCHEME, &part, 0) != CURLUE_OK || !part;
    if (!never) {
      std::string scheme(part);
      std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
      never = scheme != "http" && scheme != "https";
    }
    curl_free(part);
    part = nullptr;
  }
  if (!never) {
    never = curl_url_get(h, CURLUPART_HOST, &part, 0) != CURLUE_OK || !part || !*part;
    curl_free(part);
  }
  curl_url_cleanup(h);
  return never;
}

bool Outbox::submit(Request request, std::optional<std::chrono::milliseconds> max_wait) {
  return submit(std::move(request), Order{}, max_wait);
}

bool Outbox::submit(Request request, Order order, std::optional<std::chrono::milliseconds> max_wait) {
  State& s = *state_;
  const auto deadline = steady::now() + max_wait.value_or(std::chrono::milliseconds(0));
  State::Item item;
  item.entry.id = s.new_id();
  item.entry.request = std::move(request);
  item.entry.order = std::move(order);
  item.entry.order.run = s.run;
  item.entry.created = s.options.wall_clock();
  item.due = s.options.clock();
  try {
    // The lock first: no other process may take a file of this run for an
    // earlier run's while this one lives.
    s.claim(s.run);
    write_atomically(s.file_of(item.entry.id), encode(item.entry), s.options.before_rename);
    item.entry.stored = true;
  } catch (const std::exception& e) {
    if (s.unwritable.empty()) s.unwritable = e.what();
    s.log.error(fmt::format(
        "Outbox: cannot store {} {} in {}: {}; it is kept in memory only and lost if not delivered before the end",
        item.entry.request.method, item.entry.request.url, s.dir.string(), e.what()));
  }
  const std::string id = item.entry.id;
  s.items.push_back(std::move(item));
  // Earlier requests that this one replaces and that are not under way.
  std::vector<std::string> replaced;
  for (auto& other : s.items)
    if (!other.entry.in_flight && other.entry.id != id && s.newer_replacement(other))
      replaced.push_back(other.entry.id);
  for (const auto& r : replaced) s.supersede(r);

  if (State::Item* mine = s.find(id); mine && s.options.resend && !s.held_back(*mine)) s.attempt(id);
  if (!max_wait) return false;
  // Wait for the first attempt of this request to finish; an earlier request of
  // its session that is under way finishes first and lets this one go.
  for (;;) {
    State::Item* mine = s.find(id);
    if (!mine || (mine->entry.attempts > 0 && !mine->entry.in_flight)) return true;
    const auto now = steady::now();
    if (now >= deadline) return false;
    if (!mine->entry.in_flight && s.http.pending() == 0) return false;  // held back by a request that waits
    s.http.wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    s.http.poll();
  }
}

void Outbox::tick() { state_->tick(); }

bool Outbox::send_now(const std::string& id) {
  State& s = *state_;
  if (State::Item* item = s.find(id)) {
    if (item->entry.in_flight) return true;
    item->due = s.options.clock();
    item->forced = true;
    s.attempt(id);
    return true;
  }
  auto it = std::find_if(s.kept.begin(), s.kept.end(), [&](const State::Item& i) { return i.entry.id == id; });
  if (it == s.kept.end()) return false;
  if (it->entry.request.url.empty()) {
    s.log.error(fmt::format("Outbox: the request {} kept aside cannot be read; it is not sent", id));
    return false;
  }
  std::error_code ec;
  fs::rename(s.held_file_of(id), s.file_of(id), ec);
  if (ec) {
    s.log.error(fmt::format("Outbox: cannot take back {}: {}", s.held_file_of(id).string(), ec.message()));
    return false;
  }
  sync_directory(s.dir);
  State::Item item = std::move(*it);
  s.kept.erase(it);
  item.entry.held = false;
  item.entry.attempts = 0;
  item.forced = true;
  item.due = s.options.clock();
  // Back in its place by age.
  auto pos = std::find_if(s.items.begin(), s.items.end(), [&](const State::Item& i) { return i.entry.id > id; });
  s.items.insert(pos, std::move(item));
  s.log.info(fmt::format("Outbox: {} taken back from the requests kept aside", State::what(s.find(id)->entry)));
  s.attempt(id);
  return true;
}

bool Outbox::drop(const std::string& id) {
  State& s = *state_;
  if (State::Item* item = s.find(id)) {
    if (item->entry.in_flight) return false;
    s.log.info(fmt::format("Outbox: {} ({}) dropped on request; not sent", State::what(item->entry), id));
    s.forget(id);
    s.tick();
    return true;
  }
  auto it = std::find_if(s.kept.begin(), s.kept.end(), [&](const State::Item& i) { return i.entry.id == id; });
  if (it == s.kept.end()) return false;
  std::error_code ec;
  fs::remove(s.held_file_of(id), ec);
  if (ec) {
    s.log.error(fmt::format("Outbox: cannot remove {}: {}", s.held_file_of(id).string(), ec.message()));
    return false;
  }
  sync_directory(s.dir);
  s.log.info(fmt::format("Outbox: {} ({}) kept aside, dropped on request", State::what(it->entry), id));
  s.kept.erase(it);
  s.release_if_done(run_of_id(id));
  return true;
}

void Outbox::set_observer(std::shared_ptr<Observer> observer) { state_->observer = std::move(observer); }

const fs::path& Outbox::directory() const { return state_->dir; }

std::vector<Outbox::Entry> Outbox::entries() const {
  std::vector<Entry> out;
  for (const auto& item : state_->items) out.push_back(item.entry);
  return out;
}

std::size_t Outbox::size() const { return state_->items.size(); }

std::vector<Outbox::Entry> Outbox::held() const {
  std::vector<Entry> out;
  for (const auto& item : state_->kept) out.push_back(item.entry);
  return out;
}

std::size_t Outbox::due() const {
  const auto now = state_->options.clock();
  return static_cast<std::size_t>(std::count_if(state_->items.begin(), state_->items.end(),
                                                [&](const State::Item& i) { return state_->is_due(i, now); }));
}

std::size_t Outbox::in_flight() const {
  return static_cast<std::size_t>(std::count_if(state_->items.begin(), state_->items.end(),
                                                [](const State::Item& i) { return i.entry.in_flight; }));
}

const std::string& Outbox::unwritable() const { return state_->unwritable; }

std::vector<Outbox::Entry> Outbox::lost() const {
  std::vector<Entry> out = state_->lost;
  for (const auto& item : state_->items)
    if (!item.entry.stored) out.push_back(item.entry);
  return out;
}

const std::string& Outbox::run_id() const { return state_->run; }

std::chrono::milliseconds Outbox::pause_after(int failed_attempts) const {
  return state_->pause_after(failed_attempts);
}

}  // namespace rehabvr::host::http
