/*
 * Runs HTTP transfers on one libcurl multi handle driven by a single worker thread. enqueue() puts
 * a Transfer in incoming_ and wakes the worker; run() gives it an easy handle, drives it and moves
 * the outcome to done_; poll() takes outcomes from there and calls their callbacks on its own
 * caller's thread. One mutex guards both queues, the pending count, the id counter and the stop
 * flag, while easy handles are touched by the worker alone.
 */
#include "host/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace rehabvr::host::http {

namespace {

void global_init_once() {
  // A function-local static is initialized once even if several threads build clients together. A
  // failure code is kept, so later constructions throw as well.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("libcurl: ") + curl_easy_strerror(rc));
}

// libcurl may call this many times for one answer, with data that is not null-terminated.
// Returning a number other than the bytes offered would abort the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  body->append(data, size * count);
  return size * count;
}

}  // namespace

// libcurl holds raw pointers to the error buffer, response body and request body in here. The
// object therefore stays behind a unique_ptr, whose moves between containers leave its address
// unchanged.
struct HttpClient::Transfer {
  Id id = 0;
  Request request;
  Completion on_done;
  std::string response_body;
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  CURL* easy = nullptr;

  ~Transfer() {
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

void HttpClient::MultiDeleter::operator()(void* multi) const { curl_multi_cleanup(static_cast<CURLM*>(multi)); }

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : options_(options) {
  global_init_once();
  multi_.reset(curl_multi_init());
  if (!multi_) throw std::runtime_error("libcurl: cannot create a transfer handle");
  // Started last, since run() uses multi_ at once.
  worker_ = std::thread([this] { run(); });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Without the wake-up, join() could sit out the rest of the worker's poll of up to one second.
  curl_multi_wakeup(static_cast<CURLM*>(multi_.get()));
  worker_.join();
}

HttpClient::Id HttpClient::enqueue(Request request, Completion on_done) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->on_done = std::move(on_done);
  Id id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    t->id = id;
    incoming_.push_back(std::move(t));
    // Counted under the same lock as the push, so wait() cannot see a queued transfer with a
    // pending count of zero.
    ++pending_;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_.get()));
  return id;
}

HttpClient::Id HttpClient::send(Request request, Completion on_done) {
  return enqueue(std::move(request), std::move(on_done));
}

bool HttpClient::is_done_locked(Id id) const {
  return std::any_of(done_.begin(), done_.end(), [id](const Done& d) { return d.id == id; });
}

bool HttpClient::send_and_wait(Request request, Completion on_done, std::chrono::milliseconds max_wait) {
  const auto deadline = std::chrono::steady_clock::now() + max_wait;
  const Id id = enqueue(std::move(request), std::move(on_done));
  bool finished;
  {
    std::unique_lock lock(mutex_);
    // Looks for this id because other transfers may finish first. The result is the predicate's
    // final value, so a finish right at the deadline still counts.
    finished = done_cv_.wait_until(lock, deadline, [&] { return is_done_locked(id); });
  }
  if (finished) poll();
  return finished;
}

std::size_t HttpClient::poll() {
  std::size_t delivered = 0;
  for (;;) {
    Done d;
    {
      std::lock_guard lock(mutex_);
      if (done_.empty()) break;
      d = std::move(done_.front());
      done_.pop_front();
      --pending_;
    }
    ++delivered;
    // Called with the mutex released, so a callback may itself call send() or poll(). With two
    // outcomes queued, a first callback that polls delivers the second, and both the inner and the
    // outer poll() return 1.
    if (d.on_done) d.on_done(d.response);
  }
  return delivered;
}

bool HttpClient::wait(std::chrono::milliseconds max_wait) {
  std::unique_lock lock(mutex_);
  done_cv_.wait_for(lock, max_wait, [&] { return !done_.empty() || pending_ == 0; });
  return !done_.empty();
}

std::size_t HttpClient::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void HttpClient::run() {
  auto* multi = static_cast<CURLM*>(multi_.get());
  std::map<CURL*, std::unique_ptr<Transfer>> active;

  auto finish = [&](std::unique_ptr<Transfer> t, Response r) {
    std::lock_guard lock(mutex_);
    // pending_ stays as it is here: poll() lowers it when it takes the outcome out.
    done_.push_back(Done{t->id, std::move(r), std::move(t->on_done)});
    done_cv_.notify_all();
  };

  for (;;) {
    std::deque<std::unique_ptr<Transfer>> started;
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
      // Takes the whole batch in one swap, so senders are not blocked while the handles are set
      // up.
      started.swap(incoming_);
    }
    for (auto& t : started) {
      if (options_.offline) {
        Response r;
        r.error = kOfflineError;
        finish(std::move(t), std::move(r));
        continue;
      }
      CURL* easy = curl_easy_init();
      if (!easy) {
        Response r;
        r.curl_code = CURLE_OUT_OF_MEMORY;
        r.error = "cannot create a transfer";
        finish(std::move(t), std::move(r));
        continue;
      }
      t->easy = easy;
      const Request& q = t->request;
      curl_easy_setopt(easy, CURLOPT_URL, q.url.c_str());
      // Keeps libcurl from using signals for time-outs, which is unsuitable off the main thread.
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect_body);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t->response_body);
      curl_easy_setopt(easy, CURLOPT_USERAGENT, "rehabvr/1.0");
      if (q.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      } else {
        if (q.method == "POST")
          curl_easy_setopt(easy, CURLOPT_POST, 1L);
        else
          curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, q.method.c_str());
        // The size is given explicitly because a body may contain zero bytes. POSTFIELDS does not
        // copy the data, so the request must outlive the transfer.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(q.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, q.body.data());
      }
      for (const auto& [name, value] : q.headers)
        t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
      // No "Expect: 100-continue" round trip: the body goes out with the request.
      t->headers = curl_slist_append(t->headers, "Expect:");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
      curl_multi_add_handle(multi, easy);
      active.emplace(easy, std::move(t));
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // The handle and result are read before the removal below, which invalidates msg.
      CURL* easy = msg->easy_handle;
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi, easy);
      auto it = active.find(easy);
      if (it == active.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      active.erase(it);
      Response r;
      r.curl_code = code;
      if (code == CURLE_OK) {
        r.completed = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
        curl_off_t retry_after = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0)
          r.retry_after = std::chrono::seconds(retry_after);
        r.body = std::move(t->response_body);
      } else {
        // The buffer holds the more specific text but may be empty; the generic text for the code
        // then stands in.
        r.error = t->error[0] ? std::string(t->error) : std::string(curl_easy_strerror(code));
      }
      finish(std::move(t), std::move(r));
    }
    // Sleeps until there is socket activity, a libcurl timer, a wake-up or one second has passed.
    // A wake-up sent after the swap above but before this call is remembered, so a new request
    // does not wait.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }

  // Handles leave the multi handle before clear() destroys them; the multi handle itself is freed
  // only after the join.
  for (auto& [easy, t] : active) curl_multi_remove_handle(multi, easy);
  active.clear();
}

}  // namespace rehabvr::host::http
