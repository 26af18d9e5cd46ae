#include "platform/RestCommunication.hpp"

#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "platform/ReportChannel.hpp"

namespace rehabvr::platform {

void RestCommunication::bind(host::Binder<RestCommunication>& b) {
  b.field("reportToLabel", &RestCommunication::reportToLabel)
      .field("TmErrory", &RestCommunication::TmErrory)
      .op("ThisSceneEnd", &RestCommunication::ThisSceneEnd);
}

void RestCommunication::check(host::ConfigCheck& c) const {
  if (reportToLabel && !TmErrory)
    c.warning("TmErrory", "reportToLabel is set but there is no label to show the outcomes on");
}

void RestCommunication::awake() { client(); }

ReportClient& RestCommunication::client() {
  std::shared_ptr<ReportChannel> current = ReportChannel::Shared(world());
  if (channel_.lock() == current) return current->client();
  if (auto previous = channel_.lock()) previous->client().RemoveLabel(origin_);
  channel_ = current;
  ReportClient& client = current->client();
  // The channel's client outlives this component: the label is reached through
  // a weak reference, and only while this component's reportToLabel is set.
  // Each component has a label of its own, so that two of them in one world
  // each show the outcomes of their own requests.
  client.SetReportToLabel(true);
  std::weak_ptr<host::Component> weak = weak_from_this();
  origin_ = client.AddLabel([weak](const std::string& text) {
    auto self = weak.lock();
    if (!self || self->destroyed()) return;
    auto& rc = static_cast<RestCommunication&>(*self);
    if (!rc.reportToLabel) return;
    if (host::TextLabel* label = rc.TmErrory.get()) label->text = text;
  });
  return client;
}

bool RestCommunication::sending() { return client().sending(); }

void RestCommunication::PostData(const TileGameScore& scor) { client().PostData(scor, origin_); }
void RestCommunication::PostDataFinish(const TileGameScore& scor) { client().PostDataFinish(scor, origin_); }
void RestCommunication::PostJsonRequest(const std::optional<std::string>& url, std::string json) {
  client().PostJsonRequest(url, std::move(json), origin_);
}
void RestCommunication::PostJsonRequestSynchronous(const std::optional<std::string>& url, std::string json) {
  client().PostJsonRequestSynchronous(url, std::move(json), origin_);
}
void RestCommunication::PostJsonRequestNotAsync(const std::optional<std::string>& url, std::string json) {
  client().PostJsonRequestNotAsync(url, std::move(json), origin_);
}
void RestCommunication::ThisSceneEnd() { client().ThisSceneEnd(origin_); }

}  // namespace rehabvr::platform
