#include "platform/ReportClient.hpp"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <typeinfo>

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
  LabelSink label;
  bool reportToLabel = false;
  bool sending = false;

  void show(const std::string& text) {
    if (reportToLabel && label) label(text);
  }

  void before(const Request& r) {
    if (r.method == "POST") log.info("WEBREQUEST BEFORE WEBREQUEST");
  }

  void after(const Request& r, const Response& response) {
    if (r.method == "POST") {
      log.info(fmt::format("WEBREQUEST Sending data: {} bytes", r.body.size()));
      log.info("WEBREQUEST URL" + r.url);
      if (!response.completed) {
        const std::string text = "Error While Sending: " + response.error;
        log.error(text);
        show(text);
      } else {
        log.info(fmt::format("WEBREQUEST Received: {}:{}", response.status, response.body));
        show("Received: " + response.body);
      }
      sending = false;
    } else {
      const std::string text =
          response.completed ? "Received: " + response.body : "Error While Sending: " + response.error;
      if (response.completed)
        log.info(text);
      else
        log.error(text);
      show(text);
    }
  }

  void before_attempt(const Outbox::Entry& entry) override { before(entry.request); }
  void after_attempt(const Outbox::Entry& entry, const Response& response, Outbox::Outcome) override {
    after(entry.request, response);
  }
};

ReportClient::ReportClient(host::http::HttpClient& http, host::Log& log, Outbox* outbox)
    : ReportClient(http, log, outbox, Options{}) {}

ReportClient::ReportClient(host::http::HttpClient& http, host::Log& log, Outbox* outbox, Options options)
    : http_(http), outbox_(outbox), options_(options), state_(std::make_shared<State>(log)) {
  if (outbox_) outbox_->set_observer(state_);
}

ReportClient::~ReportClient() { state_->label = nullptr; }

std::string ReportClient::BuildReport(const std::optional<std::string>& session_id, const TileGameScore& score) {
  // The envelope is built by concatenation so that its bytes stay exactly what
  // the receiving server has always parsed; only the id goes through a JSON
  // string encoder, so that no id can break out of its string.
  const std::string id = nlohmann::json(session_id.value_or(""))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string text = "{ \"sessionId\": ";
  text += id;
  text += ",\"version\": \"1.0.0\",\"ordinal\": 1,\"reportData\": ";
  text += ToLiteral(score.ToJson());
  text += "}";
  return text;
}

void ReportClient::start(Request request, std::optional<std::chrono::milliseconds> wait) {
  if (outbox_) {
    outbox_->submit(std::move(request), wait);
    return;
  }
  state_->before(request);
  auto on_done = [state = state_, r = request](const Response& response) { state->after(r, response); };
  if (wait)
    http_.send_and_wait(std::move(request), std::move(on_done), *wait);
  else
    http_.send(std::move(request), std::move(on_done));
}

void ReportClient::PostData(const TileGameScore& scor) {
  const auto& config = GlobalsManager::ConfigurationManager();
  const std::string& url = checked_url(config.ReportsUrl(), "report");
  PostJsonRequestSynchronous(url, BuildReport(config.SessionID(), scor));
}

void ReportClient::PostDataFinish(const TileGameScore& scor) {
  const auto& config = GlobalsManager::ConfigurationManager();
  const std::string& url = checked_url(config.ReportsUrl(), "report");
  std::string text = BuildReport(config.SessionID(), scor);
  state_->log.info(text);
  PostJsonRequest(url, std::move(text));
}

void ReportClient::PostJsonRequest(const std::optional<std::string>& url, std::string json) {
  start(json_request("POST", checked_url(url, "request"), std::move(json)), std::nullopt);
}

void ReportClient::PostJsonRequestSynchronous(const std::optional<std::string>& url, std::string json) {
  Request request = json_request("POST", checked_url(url, "request"), std::move(json));
  state_->sending = true;
  start(std::move(request), options_.synchronous_wait);
}

void ReportClient::PostJsonRequestNotAsync(const std::optional<std::string>& url, std::string json) {
  if (json.empty()) json = "{}";
  start(json_request("PUT", checked_url(url, "request"), std::move(json)), std::nullopt);
}

void ReportClient::ThisSceneEnd() {
  const auto& config = GlobalsManager::ConfigurationManager();
  PostJsonRequestNotAsync(std::optional<std::string>(checked_url(config.FinishedUrl(), "finished notice")),
                          std::string(kFinishedBody));
}

bool ReportClient::sending() const { return state_->sending; }
bool ReportClient::reportToLabel() const { return state_->reportToLabel; }
void ReportClient::SetReportToLabel(bool on) { state_->reportToLabel = on; }
void ReportClient::SetLabelSink(LabelSink sink) { state_->label = std::move(sink); }

std::string DescribeException(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string type = (status == 0 && demangled) ? demangled : mangled;
  std::free(demangled);
  return type + ": " + e.what();
}

std::string DescribeException(std::exception_ptr e) {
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
