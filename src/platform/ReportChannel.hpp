#pragma once
// How the reports of one World leave the process: the HTTP client, the outbox
// (when there is one) and the report client that writes the request lines.
// Whoever hosts the World (the session runner, the demo, a test) attaches them
// before the first scene starts; the RestCommunication components of that
// World send through them. The channel belongs to the World (it is kept in the
// World's asset cache) and is shared by every scene it runs, so a report that
// is still under way when the scene changes is still completed and logged.
#include <filesystem>
#include <memory>
#include <optional>

#include "host/assets.hpp"
#include "host/http/http_client.hpp"
#include "host/http/outbox.hpp"
#include "platform/ReportClient.hpp"

namespace rehabvr::host {
class World;
}

namespace rehabvr::platform {

class ReportChannel : public host::Asset {
 public:
  static constexpr const char* kTypeName = "ReportChannel";

  // Sends `world`'s reports through `http` and, when given, `outbox`. The
  // caller keeps both alive at least as long as the world and delivers their
  // completions (http.poll() and outbox->tick() once per frame, on the main
  // thread); it stops doing so once the world is gone.
  static ReportChannel& Attach(host::World& world, host::http::HttpClient& http, host::http::Outbox* outbox = nullptr,
                               ReportClient::Options options = {});
  // Sends `world`'s reports through an HTTP client of the channel's own and,
  // with `outbox_dir`, an outbox in that directory (which takes over the
  // requests an earlier run left there). The world polls both at the start of
  // every frame. Throws std::runtime_error when the outbox directory cannot be
  // created.
  static ReportChannel& AttachOwned(host::World& world, std::optional<std::filesystem::path> outbox_dir = std::nullopt,
                                    ReportClient::Options options = {},
                                    host::http::Outbox::Options outbox_options = {});
  // The world's channel; when none was attached, the world's own HTTP client
  // and outbox (World::http(), World::outbox(): the directory of
  // WorldSettings::outbox_directory); without an outbox when that directory
  // cannot be used (logged as an error).
  static ReportChannel& Of(host::World& world);
  static ReportChannel* Find(host::World& world);
  // As Of, shared.
  static std::shared_ptr<ReportChannel> Shared(host::World& world);

  ReportClient& client() { return *client_; }
  host::http::HttpClient& http() { return *http_; }
  host::http::Outbox* outbox() { return outbox_; }

  ReportChannel() = default;
  ~ReportChannel() override;

 private:
  static ReportChannel& install(host::World& world, std::shared_ptr<ReportChannel> channel);

  // Declared first, destroyed last: the client and the outbox refer to them.
  std::unique_ptr<host::http::HttpClient> own_http_;
  std::unique_ptr<host::http::Outbox> own_outbox_;
  host::http::HttpClient* http_ = nullptr;
  host::http::Outbox* outbox_ = nullptr;
  std::unique_ptr<ReportClient> client_;
};

}  // namespace rehabvr::platform
