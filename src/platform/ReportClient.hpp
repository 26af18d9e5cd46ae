#pragma once
// Sends the session's results: the report (POST of the score envelope to the
// session's ReportsUrl) and the finished notice (PUT to its FinishedUrl), and
// writes the request lines of every attempt to the log. It holds the request
// logic of the REST component of the platform-setup node; the component gives
// it the node's label (TmErrory) through SetLabelSink.
//
// With an outbox every request is stored before it is first sent and resent
// until the server gives a final answer; every attempt writes the same lines.
// The requests of one session go out in the order they were made, and a newer
// report supersedes an older one of its run that still waits, an interim one
// only an interim one (docs/reporting.md).
// Main thread only; completions arrive through HttpClient::poll().
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/http/http_client.hpp"
#include "host/http/outbox.hpp"
#include "host/log.hpp"
#include "platform/TileGameScore.hpp"

namespace rehabvr::platform {

class ReportClient {
 public:
  using LabelSink = std::function<void(const std::string& text)>;

  struct Options {
    // How long the synchronous report blocks its caller at most (real time).
    std::chrono::milliseconds synchronous_wait{10'000};
  };

  static constexpr std::string_view kFinishedBody = "{\"completed\":true}";

  // `outbox` may be null: then a request that fails is not resent.
  ReportClient(host::http::HttpClient& http, host::Log& log, host::http::Outbox* outbox = nullptr);
  ReportClient(host::http::HttpClient& http, host::Log& log, host::http::Outbox* outbox, Options options);
  // Completions that arrive later are still logged; the label is no longer set.
  ~ReportClient();
  ReportClient(const ReportClient&) = delete;
  ReportClient& operator=(const ReportClient&) = delete;

  // The report body: { "sessionId": <id as a JSON string>,"version": "1.0.0",
  // "ordinal": 1,"reportData": <ToLiteral of the score's JSON>}. A null id
  // gives "".
  static std::string BuildReport(const std::optional<std::string>& session_id, const TileGameScore& score);

  // Report for `scor` to ReportsUrl of GlobalsManager's configuration, blocking
  // until the answer is in or the synchronous wait is over.
  void PostData(const TileGameScore& scor, const std::string& origin = {});
  // Report for `scor`, logged (also when it cannot be sent), then sent without waiting.
  void PostDataFinish(const TileGameScore& scor, const std::string& origin = {});
  // One POST of `json` to `url`, completing in the background.
  void PostJsonRequest(const std::optional<std::string>& url, std::string json, const std::string& origin = {});
  // One POST; `sending` is true until it (or any POST) finishes; blocks up to
  // the synchronous wait.
  void PostJsonRequestSynchronous(const std::optional<std::string>& url, std::string json,
                                  const std::string& origin = {});
  // One PUT of `json` ("{}" when empty) to `url`; returns at once.
  void PostJsonRequestNotAsync(const std::optional<std::string>& url, std::string json, const std::string& origin = {});
  // The finished notice: PUT {"completed":true} to FinishedUrl.
  void ThisSceneEnd(const std::string& origin = {});
  // The operations above throw std::invalid_argument, sending nothing, when the
  // URL is null or empty or not an http:// or https:// URL. Their outcomes go to
  // the label of `origin` (see AddLabel); "" is the label of SetLabelSink.

  bool sending() const;
  bool reportToLabel() const;
  void SetReportToLabel(bool on);
  // Receives every text the request outcomes put on the label (when
  // reportToLabel is on).
  void SetLabelSink(LabelSink sink);
  // A label of its own: the outcomes of the requests made with the returned
  // origin go to `sink` only (each REST component of a world has one).
  std::string AddLabel(LabelSink sink);
  void RemoveLabel(const std::string& origin);

 private:
  struct State;
  // Report: the final report of the session, which a newer final one of its
  // run supersedes while it waits; Interim: a report at a loss of focus, which supersedes only
  // interim ones; Notice: the finished notice, which waits for every earlier
  // request.
  enum class Kind { Plain, Report, Interim, Notice };
  void start(host::http::Request request, std::optional<std::chrono::milliseconds> wait, Kind kind,
             const std::string& origin);

  host::http::HttpClient& http_;
  host::http::Outbox* outbox_;
  Options options_;
  std::shared_ptr<State> state_;
};

// "<type>: <message>" of a failure, for a label that shows errors.
std::string DescribeException(const std::exception& e);
std::string DescribeException(const std::exception_ptr& e);

}  // namespace rehabvr::platform
