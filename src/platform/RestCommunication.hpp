#pragma once
// The REST client component of the platform-setup node: sends the session's
// report and finished notice through the world's report channel and, when
// reportToLabel is set, shows every request outcome on its label TmErrory.
#include <memory>
#include <optional>
#include <string>

#include "host/component.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/text_label.hpp"
#include "platform/TileGameScore.hpp"

namespace rehabvr::platform {

class ReportClient;
class ReportChannel;

class RestCommunication : public host::Component {
 public:
  static constexpr const char* kTypeName = "RestCommunication";
  static void bind(host::Binder<RestCommunication>& b);
  void check(host::ConfigCheck& c) const;

  // Authored.
  bool reportToLabel = false;
  host::Ref<host::TextLabel> TmErrory;

  // A report POST is under way (set by the synchronous post, cleared when any POST finishes).
  bool sending();

  void awake() override;

  // The report for `scor`, blocking until its answer is in or at most 10 s of real time.
  void PostData(const TileGameScore& scor);
  // The report for `scor`, logged, then sent without waiting.
  void PostDataFinish(const TileGameScore& scor);
  void PostJsonRequest(const std::optional<std::string>& url, std::string json);
  void PostJsonRequestSynchronous(const std::optional<std::string>& url, std::string json);
  void PostJsonRequestNotAsync(const std::optional<std::string>& url, std::string json);
  // The finished notice: PUT {"completed":true} to the session's FinishedUrl.
  void ThisSceneEnd();
  // The operations above throw (sending nothing) when the URL is not set or
  // is not an http:// or https:// URL.

 private:
  // The client of the world's current channel (a host may attach another
  // channel while the scene runs: the label then follows to the new one).
  ReportClient& client();
  std::weak_ptr<ReportChannel> channel_;
  std::string origin_;  // this component's label at the channel's client
};

}  // namespace rehabvr::platform
