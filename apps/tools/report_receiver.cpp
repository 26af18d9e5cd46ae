#include "tools/report_receiver.hpp"

#include "host/json_input.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace rehabvr::tools {

namespace fs = std::filesystem;

namespace {

// Bytes that are not valid UTF-8 are replaced; the library's default handler would throw from
// dump() instead.
std::string pretty(const nlohmann::ordered_json& j) {
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// At most kExcerptBytes of `text`, cut at a character boundary, with a note.
std::string excerpt(const std::string& text) {
  if (text.size() <= kExcerptBytes) return text;
  // text[cut] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx) the cut
  // would split a character, so it moves back to that character's lead byte.
  std::size_t cut = kExcerptBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + fmt::format("\n... ({} more bytes not shown)", text.size() - cut);
}

// The highest sequence number among files named NNNN-... in `dir`.
int last_sequence(const fs::path& dir) {
  // Stays 0 for a directory without numbered files, so the first event there gets number 1.
  int last = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    std::size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    // Nine digits at most keep std::stoi within int. "0012-report.score.json" counts as 12;
    // "0042.json" is skipped for want of the dash, and a leftover ".0007-report.json.tmp" because
    // it starts with a dot.
    if (digits == 0 || digits > 9 || digits >= name.size() || name[digits] != '-') continue;
    last = std::max(last, std::stoi(name.substr(0, digits)));
  }
  return last;
}

// Writes the whole of `content` under `path` (a temporary file, synced, then
// renamed), or throws naming the file and the reason: a full disk shows here,
// not later as a short file.
void write_file(const fs::path& path, const std::string& content) {
  // The temporary file sits in the same directory, because rename() replaces a name in one step
  // only within one file system.
  const fs::path tmp = path.parent_path() / ("." + path.filename().string() + ".tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(fmt::format("cannot create {}: {}", tmp.string(), std::strerror(errno)));
  std::size_t done = 0;
  std::string why;
  // write() may take only part of the data, so the loop goes on from `done`. An interrupted call
  // (EINTR) leaves `why` empty and is tried again; another error ends the loop.
  while (why.empty() && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno != EINTR) why = std::strerror(errno);
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // The sync comes before the rename, so the final name never appears for data that failed to
  // reach the disk. `why` keeps the first failure, and close() runs in either case so that the
  // descriptor is not leaked.
  if (why.empty() && ::fsync(fd) != 0) why = std::strerror(errno);
  if (::close(fd) != 0 && why.empty()) why = std::strerror(errno);
  if (why.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) why = std::strerror(errno);
  if (!why.empty()) {
    ::unlink(tmp.c_str());
    throw std::runtime_error(fmt::format("cannot write {}: {}", path.string(), why));
  }
}

// Fills envelope, score and error, and reports bad input through `error` rather than by throwing.
// Parsing stops at the first problem, but what was decoded before it stays: a report without
// reportData has both an envelope and an error.
void decode(ReceivedEvent& e) {
  nlohmann::ordered_json body;
  try {
    body = host::parse_json<nlohmann::ordered_json>(e.body);
  } catch (const nlohmann::json::exception& ex) {
    e.error = std::string("the body is not JSON: ") + ex.what();
    return;
  }
  e.envelope = body;
  // A finished notice has no inner record, so any valid JSON is enough for it.
  if (e.kind != ReceivedEvent::Kind::Report) return;
  if (!body.is_object() || !body.contains("reportData")) {
    e.error = "the envelope has no \"reportData\"";
    return;
  }
  const auto& data = body["reportData"];
  if (!data.is_string()) {
    e.error = std::string("\"reportData\" is not a string but ") + data.type_name();
    return;
  }
  // reportData is JSON text inside a JSON string, so it needs a second parse after its escapes are
  // undone by the first.
  try {
    e.score = host::parse_json<nlohmann::ordered_json>(data.get<std::string>());
  } catch (const nlohmann::json::exception& ex) {
    e.error = std::string("\"reportData\" does not hold JSON: ") + ex.what();
  }
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Through unsigned char, bytes from 0x80 up compare as 128 to 255 and print as two hex digits.
    // A tab becomes \x09, and a two-byte UTF-8 character becomes two escapes.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\')
      out += "\\\\";
    else if (byte >= 0x20 && byte < 0x7f)
      out += c;
    else
      out += fmt::format("\\x{:02x}", byte);
  }
  return out;
}

std::string FormatEvent(const ReceivedEvent& e) {
  std::string files;
  for (const auto& f : e.files) files += (files.empty() ? "" : ", ") + f.string();
  const std::string where =
      e.status == 200 ? "stored in " + files : fmt::format("answered {}, not stored ({})", e.status, e.not_stored);
  // Method and path come from the client, so control characters in them must not reach the
  // terminal.
  const std::string method = Escaped(e.method), path = Escaped(e.path);
  std::string out;
  if (e.kind == ReceivedEvent::Kind::Report) {
    out = fmt::format("Report #{}: {} {} ({} bytes), {}\n", e.sequence, method, path, e.body.size(), where);
    if (e.envelope) {
      // Works on a copy: the placeholder keeps the record from being printed twice, while the
      // event keeps its real envelope.
      nlohmann::ordered_json shown = *e.envelope;
      if (e.score && shown.is_object()) shown["reportData"] = "<the score record below>";
      out += "Envelope:\n" + excerpt(pretty(shown)) + "\n";
    }
    if (e.score) out += "Score record (reportData):\n" + excerpt(pretty(*e.score)) + "\n";
  } else {
    out = fmt::format("Finished notice #{}: {} {} ({} bytes), {}\n", e.sequence, method, path, e.body.size(), where);
    if (e.envelope) out += excerpt(pretty(*e.envelope)) + "\n";
  }
  if (!e.error.empty()) out += "Could not decode: " + e.error + "\nBody as received:\n" + excerpt(e.body) + "\n";
  return out;
}

struct ReportReceiver::Impl {
  Options options;
  Callback callback;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;  // one event at a time: numbering, files, callback
  int sequence = 0;
  std::size_t handled = 0;

  // Runs on the server's worker threads. Reading and decoding need no lock, so a slow client does
  // not hold up the others; everything from the numbering on is done under the mutex. Requests
  // refused with 413 or 400 return before that, so they get no number, no file and no callback.
  void handle(ReceivedEvent::Kind kind, const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) {
    // The body is read here, bounded whatever its framing (a chunked body has
    // no length to refuse up front): reading stops at the first byte beyond.
    std::string body;
    bool too_large = false;
    const bool read = reader([&](const char* data, std::size_t n) {
      // body.size() never exceeds max_body, so the subtraction cannot wrap. With a limit of 10 and
      // 8 bytes held, a piece of 3 is refused (3 > 2) and a piece of 2 still fits.
      if (n > options.max_body - body.size()) {
        too_large = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    // The status is 413 already when the library itself has refused the length; it is tested
    // before `read`, which is false in that case too and would give 400.
    if (too_large || res.status == 413) {
      res.status = 413;
      res.set_header("Connection", "close");
      res.set_content(fmt::format("{{\"error\":\"the body is larger than {} bytes\"}}", options.max_body),
                      "application/json");
      return;
    }
    if (!read) {
      res.status = 400;
      res.set_header("Connection", "close");
      res.set_content("{\"error\":\"the body could not be read\"}", "application/json");
      return;
    }
    ReceivedEvent e;
    e.kind = kind;
    e.method = req.method;
    e.path = req.path;
    e.body = std::move(body);
    decode(e);
    // Held to the end of the function, callback included, so the callback must not call
    // received(), which takes the same mutex.
    std::lock_guard lock(mutex);
    e.sequence = ++sequence;
    // Event 7 gives "0007-report"; numbers above 9999 just grow wider, and last_sequence() still
    // reads them.
    const std::string stem =
        fmt::format("{:04d}-{}", e.sequence, kind == ReceivedEvent::Kind::Report ? "report" : "finished");
    try {
      const fs::path raw = options.out_dir / (stem + ".json");
      // The body is stored as received, even when it did not decode. A file joins e.files only
      // once it is written whole.
      write_file(raw, e.body);
      e.files.push_back(raw);
      if (e.score) {
        const fs::path score = options.out_dir / (stem + ".score.json");
        write_file(score, pretty(*e.score) + "\n");
        e.files.push_back(score);
      }
    } catch (const std::exception& ex) {
      // Not stored whole: nothing of it stays, the client is told to keep its
      // copy, and the number is given to the next request.
      std::error_code ec;
      // Removes the raw file when the score file failed; write_file() has already dealt with its
      // own temporary file. The error code form keeps a failed removal from throwing out of the
      // handler.
      for (const auto& f : e.files) fs::remove(f, ec);
      e.files.clear();
      e.status = 507;
      // Correct only because the lock has been held since the increment. The event keeps the
      // number it was given, so the callback may see the same number again with the next request.
      --sequence;
      e.not_stored = ex.what();
    }
    // Counts events that could not be stored as well.
    ++handled;
    res.status = e.status;
    if (e.status == 200)
      res.set_content(fmt::format("{{\"received\":{}}}", e.sequence), "application/json");
    else
      res.set_content(nlohmann::json({{"error", "cannot store the request"}}).dump(), "application/json");
    if (callback) callback(e);
  }
};

// Every check that throws comes before the thread starts: the destructor does not run after a
// throwing constructor, so nothing would join the thread.
ReportReceiver::ReportReceiver(Options options, Callback callback) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->callback = std::move(callback);
  std::error_code ec;
  fs::create_directories(impl_->options.out_dir, ec);
  if (ec || !fs::is_directory(impl_->options.out_dir))
    throw std::runtime_error("cannot use the output directory " + impl_->options.out_dir.string() + ": " +
                             (ec ? ec.message() : std::string("not a directory")));
  // Numbering goes on after the files of earlier runs, so they are not overwritten.
  impl_->sequence = last_sequence(impl_->options.out_dir);

  // The handlers and the thread keep this plain pointer. It stays valid because Impl is on the
  // heap and stop() joins the thread before Impl is destroyed.
  Impl* impl = impl_.get();
  impl->server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
  // Bounded bodies (413 beyond), time-outs and enough workers, so that slow or
  // oversized clients cannot hold the receiver.
  impl->server.set_payload_max_length(impl->options.max_body);
  // A zero or negative time-out becomes 1 ms, and below a worker count under 1 becomes 1.
  const auto io = std::max(impl->options.io_timeout, std::chrono::milliseconds(1));
  impl->server.set_read_timeout(io);
  impl->server.set_write_timeout(io);
  const auto workers = static_cast<std::size_t>(std::max(impl->options.workers, 1));
  // The library takes ownership of the queue it is handed.
  impl->server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  // Plain address reuse only: with SO_REUSEPORT a second receiver would share
  // the port silently instead of failing.
  impl->server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  impl->server.Post(".*", [impl](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& c) {
    impl->handle(ReceivedEvent::Kind::Report, q, r, c);
  });
  impl->server.Put(".*", [impl](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& c) {
    impl->handle(ReceivedEvent::Kind::Finished, q, r, c);
  });
  const int wanted = impl->options.port;
  if (wanted < 0 || wanted > 65535) throw std::runtime_error(fmt::format("port {} is out of range", wanted));
  if (wanted == 0) {
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
  } else if (impl->server.bind_to_port("127.0.0.1", wanted)) {
    impl->port = wanted;
  }
  // Covers both ways of binding: bind_to_any_port() returns a negative number on failure, and a
  // failed bind_to_port() leaves the initial 0.
  if (impl->port <= 0)
    throw std::runtime_error(fmt::format("cannot listen on 127.0.0.1:{} (is the port in use?)", wanted));
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // stop() only takes effect once the server runs: wait for that, so that a
  // receiver stopped at once does not keep its thread.
  for (int i = 0; i < 5000 && !impl->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReportReceiver::~ReportReceiver() { stop(); }

// May be called again after it has finished, as the destructor does: the thread is then no longer
// joinable and the join is skipped.
void ReportReceiver::stop() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int ReportReceiver::port() const { return impl_->port; }

std::string ReportReceiver::url(std::string_view path) const {
  return fmt::format("http://127.0.0.1:{}{}", impl_->port, path);
}

// Waits while an event is being stored or its callback runs, so the count includes only events
// whose handling is complete.
std::size_t ReportReceiver::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->handled;
}

}  // namespace rehabvr::tools
