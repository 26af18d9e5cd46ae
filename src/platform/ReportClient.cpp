#include "platform/ReportClient.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "host/errors.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/ToLiteral.hpp"

namespace rehabvr::platform {

using host::http::Outbox;
using host::http::Request;
using host::http::Response;

namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

const std::string& checked_url(const std::optional<std::string>& url, std::string_view what) {
  if (!url || url->empty())
    throw std::invalid_argument(fmt::format("cannot send the {}: its URL is not set (no launch record?)", what));
  if (!starts_with_nocase(*url, "http://") && !starts_with_nocase(*url, "https://"))
    throw std::invalid_argument(
        fmt::format("cannot send the {} to \"{}\": only http:// and https:// URLs are supported", what, *url));
  return *url;
}

Request json_request(std::string method, std::string url, std::string body) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

}  // namespace

// What the completions need; shared with them (and with the outbox as its
// observer) so that they stay valid after the client is gone.
struct ReportClient::State : Outbox::Observer {
  explicit State(host::Log& l) : log(l) {}

  host::Log& log;
  std::map<std::string, LabelSink> labels;  // by origin; "" is the default label
  std::uint64_t origins = 0;
  bool reportToLabel = false;
  bool sending = false;
  // Without an outbox: reports under way, and finished notices held back until
  // they have been answered (the notice reaches the server after the report).
  int reports_in_flight = 0;
  // (They take the state when they are sent: holding it would keep it alive for ever.)
  std::vector<std::function<void(const std::shared_ptr<State>&)>> held_notices;

  static void report_done(const std::shared_ptr<State>& self) {
    if (--self->reports_in_flight > 0) return;
    auto notices = std::move(self->held_notices);
    self->held_notices.clear();
    for (auto& send : notices) send(self);
  }

  void show(const std::string& origin, const std::string& text) {
    if (!reportToLabel) return;
    auto it = labels.find(origin);
    if (it != labels.end() && it->second) it->second(text);
  }

  void before(const Request& r) {
    if (r.method == "POST") log.info("WEBREQUEST BEFORE WEBREQUEST");
  }

  void after(const Request& r, const Response& response, const std::string& origin) {
    if (r.method == "POST") {
      log.info(fmt::format("WEBREQUEST Sending data: {} bytes", r.body.size()));
      log.info("WEBREQUEST URL" + r.url);
      if (!response.completed) {
        const std::string text = "Error While Sending: " + response.error;
        log.error(text);
        show(origin, text);
      } else {
        log.info(fmt::format("WEBREQUEST Received: {}:{}", response.status, response.body));
        show(origin, "Received: " + response.body);
      }
      sending = false;
    } else {
      const std::string text =
          response.completed ? "Received: " + response.body : "Error While Sending: " + response.error;
      if (response.completed)
        log.info(text);
      else
        log.error(text);
      show(origin, text);
    }
  }

  void before_attempt(const Outbox::Entry& entry) override { before(entry.request); }
  void after_attempt(const Outbox::Entry& entry, const Response& response, Outbox::Outcome) override {
    after(entry.request, response, entry.order.origin);
  }
};

ReportClient::ReportClient(host::http::HttpClient& http, host::Log& log, Outbox* outbox)
    : ReportClient(http, log, outbox, Options{}) {}

ReportClient::ReportClient(host::http::HttpClient& http, host::Log& log, Outbox* outbox, Options options)
    : http_(http), outbox_(outbox), options_(options), state_(std::make_shared<State>(log)) {
  if (outbox_) outbox_->set_observer(state_);
}

ReportClient::~ReportClient() { state_->labels.clear(); }

std::string ReportClient::BuildReport(const std::optional<std::string>& session_id, const TileGameScore& score) {
  // The envelope is built by concatenation so that its bytes stay exactly what
  // the receiving server has always parsed; only the id goes through a JSON
  // string encoder, so that no id can break out of its string.
  const std::string id =
      nlohmann::json(session_id.value_or("")).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string text = "{ \"sessionId\": ";
  text += id;
  text += ",\"version\": \"1.0.0\",\"ordinal\": 1,\"reportData\": ";
  text += ToLiteral(score.ToJson());
  text += "}";
  return text;
}

void ReportClient::start(Request request, std::optional<std::chrono::milliseconds> wait, Kind kind,
                         const std::string& origin) {
  if (outbox_) {
    // The requests of one session to one endpoint go out in the order they were
    // made; a newer report stands for an older one still waiting (each carries
    // the whole list); the finished notice waits for everything before it.
    const auto& config = GlobalsManager::ConfigurationManager();
    host::http::Outbox::Order order;
    order.session = "session " + config.SessionID().value_or("");
    if (kind == Kind::Report || kind == Kind::Interim) order.replace_key = "report " + request.url;
    order.interim = kind == Kind::Interim;
    order.after_all = kind == Kind::Notice;
    order.origin = origin;
    outbox_->submit(std::move(request), std::move(order), wait);
    return;
  }
  if (kind == Kind::Notice && state_->reports_in_flight > 0) {
    // Sent once every report under way has been answered.
    state_->held_notices.push_back(
        [this_http = &http_, r = std::move(request), origin](const std::shared_ptr<State>& state) {
          state->before(r);
          this_http->send(r, [state, r, origin](const Response& response) { state->after(r, response, origin); });
        });
    return;
  }
  state_->before(request);
  const bool report = kind == Kind::Report || kind == Kind::Interim;
  if (report) ++state_->reports_in_flight;
  auto on_done = [state = state_, r = request, origin, report](const Response& response) {
    state->after(r, response, origin);
    if (report) State::report_done(state);
  };
  if (wait)
    http_.send_and_wait(std::move(request), std::move(on_done), *wait);
  else
    http_.send(std::move(request), std::move(on_done));
}

void ReportClient::PostData(const TileGameScore& scor, const std::string& origin) {
  const auto& config = GlobalsManager::ConfigurationManager();
  const std::string& url = checked_url(config.ReportsUrl(), "report");
  Request request = json_request("POST", url, BuildReport(config.SessionID(), scor));
  state_->sending = true;
  start(std::move(request), options_.synchronous_wait, Kind::Interim, origin);
}

void ReportClient::PostDataFinish(const TileGameScore& scor, const std::string& origin) {
  const auto& config = GlobalsManager::ConfigurationManager();
  // The text goes to the log first, so that the session's result is there even
  // when it cannot be sent.
  std::string text = BuildReport(config.SessionID(), scor);
  state_->log.info(text);
  const std::string& url = checked_url(config.ReportsUrl(), "report");
  start(json_request("POST", url, std::move(text)), std::nullopt, Kind::Report, origin);
}

void ReportClient::PostJsonRequest(const std::optional<std::string>& url, std::string json, const std::string& origin) {
  start(json_request("POST", checked_url(url, "request"), std::move(json)), std::nullopt, Kind::Plain, origin);
}

void ReportClient::PostJsonRequestSynchronous(const std::optional<std::string>& url, std::string json,
                                              const std::string& origin) {
  Request request = json_request("POST", checked_url(url, "request"), std::move(json));
  state_->sending = true;
  start(std::move(request), options_.synchronous_wait, Kind::Plain, origin);
}

void ReportClient::PostJsonRequestNotAsync(const std::optional<std::string>& url, std::string json,
                                           const std::string& origin) {
  if (json.empty()) json = "{}";
  start(json_request("PUT", checked_url(url, "request"), std::move(json)), std::nullopt, Kind::Plain, origin);
}

void ReportClient::ThisSceneEnd(const std::string& origin) {
  const auto& config = GlobalsManager::ConfigurationManager();
  const std::string& url = checked_url(config.FinishedUrl(), "finished notice");
  start(json_request("PUT", url, std::string(kFinishedBody)), std::nullopt, Kind::Notice, origin);
}

bool ReportClient::sending() const { return state_->sending; }
bool ReportClient::reportToLabel() const { return state_->reportToLabel; }
void ReportClient::SetReportToLabel(bool on) { state_->reportToLabel = on; }
void ReportClient::SetLabelSink(LabelSink sink) { state_->labels[""] = std::move(sink); }
std::string ReportClient::AddLabel(LabelSink sink) {
  std::string origin = fmt::format("label {}", ++state_->origins);
  state_->labels[origin] = std::move(sink);
  return origin;
}
void ReportClient::RemoveLabel(const std::string& origin) { state_->labels.erase(origin); }

std::string DescribeException(const std::exception& e) { return host::demangle(typeid(e)) + ": " + e.what(); }

std::string DescribeException(const std::exception_ptr& e) {
  if (!e) return "no error";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return DescribeException(ex);
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace rehabvr::platform
