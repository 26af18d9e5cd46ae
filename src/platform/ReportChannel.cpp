#include "platform/ReportChannel.hpp"

#include "host/world.hpp"

namespace rehabvr::platform {

namespace {
// The key of the channel in the world's asset cache (no asset path can take this form).
constexpr const char* kKey = "<rehabvr:report-channel>";
}  // namespace

ReportChannel::~ReportChannel() {
  // The report client goes first; the outbox next (its attempts under way stay
  // on disk for the next start); the client's worker last.
  client_.reset();
  own_outbox_.reset();
  own_http_.reset();
}

ReportChannel& ReportChannel::install(host::World& world, std::shared_ptr<ReportChannel> channel) {
  ReportChannel& ref = *channel;
  world.assets().put(kKey, std::move(channel));
  return ref;
}

ReportChannel& ReportChannel::Attach(host::World& world, host::http::HttpClient& http, host::http::Outbox* outbox,
                                     ReportClient::Options options) {
  auto ch = std::make_shared<ReportChannel>();
  ch->http_ = &http;
  ch->outbox_ = outbox;
  ch->client_ = std::make_unique<ReportClient>(http, world.log(), outbox, options);
  return install(world, std::move(ch));
}

ReportChannel& ReportChannel::AttachOwned(host::World& world, std::optional<std::filesystem::path> outbox_dir,
                                          ReportClient::Options options, host::http::Outbox::Options outbox_options) {
  auto ch = std::make_shared<ReportChannel>();
  ch->own_http_ = std::make_unique<host::http::HttpClient>();
  ch->http_ = ch->own_http_.get();
  if (outbox_dir) {
    ch->own_outbox_ =
        std::make_unique<host::http::Outbox>(*ch->http_, world.log(), *outbox_dir, std::move(outbox_options));
    ch->outbox_ = ch->own_outbox_.get();
  }
  ch->client_ = std::make_unique<ReportClient>(*ch->http_, world.log(), ch->outbox_, options);
  // The world keeps no way to remove a frame-begin callback, so it holds the
  // channel weakly: a channel replaced by a later Attach is simply no longer polled.
  std::weak_ptr<ReportChannel> weak = ch;
  world.add_frame_begin([weak] {
    if (auto c = weak.lock()) {
      c->http_->poll();
      if (c->outbox_) c->outbox_->tick();
    }
  });
  return install(world, std::move(ch));
}

ReportChannel* ReportChannel::Find(host::World& world) {
  return dynamic_cast<ReportChannel*>(world.assets().find(kKey).get());
}

ReportChannel& ReportChannel::Of(host::World& world) {
  if (ReportChannel* c = Find(world)) return *c;
  // The world's own client and outbox (which the world polls every frame).
  host::http::Outbox* outbox = nullptr;
  try {
    outbox = &world.outbox();
  } catch (const std::exception& e) {
    world.log().error(std::string("The session's requests cannot be kept for resending: ") + e.what());
  }
  return Attach(world, world.http(), outbox);
}

std::shared_ptr<ReportChannel> ReportChannel::Shared(host::World& world) {
  Of(world);
  return std::dynamic_pointer_cast<ReportChannel>(world.assets().find(kKey));
}

}  // namespace rehabvr::platform
