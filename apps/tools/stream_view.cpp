/*
 * Receives a stream of frames on one thread and shows it on a small web page served by another.
 * The receive loop sends a periodic tick, collects assembled frames and passes them to take(),
 * which updates the figures under one mutex and publishes the picture to a FrameChannel. The web
 * handlers run on the WebServer's thread and read the same state through status() or the channel.
 * Routes are registered before the server starts and the receive thread starts last; stop() joins
 * the receive thread before it stops the server.
 */
#include "tools/stream_view.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "rehabvr/streaming/Jpeg.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"
#include "tools/web_server.hpp"

namespace rehabvr::tools {

namespace {

namespace rs = rehabvr::streaming;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kFpsWindow = std::chrono::seconds(2);
// Upper bound on one receive() wait, so the loop gets back to the stopping flag even when ticks
// are far apart.
constexpr auto kReceivePoll = std::chrono::milliseconds(100);

// Frame ids rise by one per frame; a jump back, or one far ahead, means the
// sender started again and counts no loss.
constexpr std::int32_t kLargestGap = 10000;

std::int32_t idDistance(std::int32_t a, std::int32_t b) {
  // Subtracting as unsigned wraps instead of overflowing, so an id that passes the largest int32
  // still counts as a step forward: from 2147483647 to -2147483648 gives 1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The page. The server puts the status at the time of the request in place of
// STATUS_JSON, so the page shows the figures before its first fetch; after
// that it asks for them twice a second.
constexpr std::string_view kPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>rehabvr: live view</title>
<style>
body { margin: 0; background: #202020; color: #f0f0f0; font: 16px/1.3 sans-serif; }
#bar { height: 44px; box-sizing: border-box; display: flex; flex-wrap: wrap; align-items: center;
       gap: 0 1.5em; padding: 0 12px; background: #424242; }
#bar.live { background: #1b5e20; }
#bar.stopped, #bar.gone { background: #b71c1c; }
#state { font-weight: bold; }
#view { display: block; max-width: 100%; height: auto; }
#view.old { opacity: 0.5; }
</style></head>
<body>
<div id="bar"><span id="state">waiting for the stream</span><span id="fps"></span><span id="size"></span>
<span id="lost"></span><span id="age"></span></div>
<img id="view" src="/stream.mjpg" alt="the trainee's view">
<script>
"use strict";
const bar = document.getElementById("bar");
const view = document.getElementById("view");
const text = (id, t) => { document.getElementById(id).textContent = t; };
function show(s) {
  if (!s) {
    bar.className = "gone";
    text("state", "the viewer does not answer");
    view.className = "old";
    return;
  }
  const seconds = s.sinceLastFrameMs === null ? null : s.sinceLastFrameMs / 1000;
  if (s.frames === 0) {
    bar.className = "waiting";
    text("state", "waiting for the stream" + (s.tickError ? " (ticks fail: " + s.tickError + ")" : ""));
  } else if (s.stalled) {
    bar.className = "stopped";
    text("state", "stream stopped: no frame for " + seconds.toFixed(1) + " s");
  } else {
    bar.className = "live";
    text("state", "live");
  }
  view.className = s.stalled ? "old" : "";
  text("fps", s.fps.toFixed(1) + " fps");
  text("size", s.width > 0 ? s.width + "\u00d7" + s.height + " px, " + (s.bytes / 1024).toFixed(1) + " KiB" : "");
  text("lost", s.lost + " lost");
  text("age", seconds === null ? "no frame yet" : "last frame " + seconds.toFixed(1) + " s ago");
}
// The stream can end without an error event (a viewer that restarted closes it
// cleanly), leaving the old picture. Connect again when the viewer is another one,
// when the image fails, or when the picture stays the same for FROZEN_MS while the
// status says frames arrive.
const FROZEN_MS = 2000;
const probe = document.createElement("canvas");
probe.width = 32; probe.height = 18;
const probeContext = probe.getContext("2d", { willReadFrequently: true });
let viewer = null, lastPicture = "", pictureSince = Date.now(), reconnects = 0;
function connect() {
  reconnects++;
  view.src = "/stream.mjpg?" + Date.now();
  lastPicture = ""; pictureSince = Date.now();
  document.body.dataset.reconnects = reconnects;
}
function picture() {
  if (!view.complete || view.naturalWidth === 0) return "";
  try {
    probeContext.drawImage(view, 0, 0, probe.width, probe.height);
    return Array.from(probeContext.getImageData(0, 0, probe.width, probe.height).data).join(",");
  } catch (e) { return ""; }
}
function watch(s) {
  if (!s) return;
  if (viewer !== null && s.viewer !== viewer) { viewer = s.viewer; return connect(); }
  viewer = s.viewer;
  const now = Date.now(), p = picture();
  if (p !== lastPicture) { lastPicture = p; pictureSince = now; return; }
  const arriving = s.frames > 0 && !s.stalled && s.sinceLastFrameMs !== null && s.sinceLastFrameMs < 1000;
  if (arriving && now - pictureSince > FROZEN_MS) connect();
}
const initial = STATUS_JSON;
show(initial);
viewer = initial.viewer;
setInterval(() => {
  fetch("/status.json", { cache: "no-store" }).then(r => r.json()).then(s => { show(s); watch(s); })
    .catch(() => show(null));
}, 500);
view.addEventListener("error", () => setTimeout(connect, 1000));
</script>
</body></html>
)html";

}  // namespace

std::string ToJson(const StreamViewStatus& s) {
  nlohmann::ordered_json j;
  j["frames"] = s.frames;
  j["fps"] = s.fps;
  j["width"] = s.width;
  j["height"] = s.height;
  j["bytes"] = s.bytes;
  j["lastFrameId"] = s.lastFrameId;
  j["lost"] = s.lost;
  // An absent value becomes JSON null, which the page tells apart from 0 ms.
  j["sinceLastFrameMs"] = s.sinceLastFrameMs ? nlohmann::ordered_json(*s.sinceLastFrameMs) : nullptr;
  j["stalled"] = s.stalled;
  j["tickError"] = s.tickError;
  j["viewer"] = s.viewer;
  // The replace handler turns invalid UTF-8, which an exception text in tickError might hold, into
  // U+FFFD; the strict default would throw and cost the page its status.
  std::string text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // Safe inside the page's <script> as well.
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    // In JSON text a '<' can occur only inside a string, so the escape decodes to the same
    // character, while a closing script tag in an error text cannot end the page's script element.
    if (c == '<')
      safe += "\\u003c";
    else
      safe += c;
  }
  return safe;
}

struct StreamView::Impl {
  StreamViewOptions options;
  Clock clock;
  rs::StreamReceiver receiver;
  std::shared_ptr<FrameChannel> channel = std::make_shared<FrameChannel>();
  std::unique_ptr<WebServer> server;
  std::string viewerId;
  std::thread receiveThread;
  std::atomic<bool> stopping{false};
  std::once_flag stopOnce;

  // Guards the figures below, down to tickError: the receive thread writes them, the web thread
  // and callers of status() read them.
  mutable std::mutex mutex;
  mutable std::condition_variable frameArrived;
  std::size_t newestBytes = 0;
  std::uint64_t frames = 0;
  std::int32_t lastId = 0;
  std::uint64_t lost = 0;
  rs::PictureSize size;
  std::deque<SteadyClock::time_point> arrivals;  // within the last kFpsWindow
  SteadyClock::time_point lastFrameAt{};
  std::string tickError;

  rs::JpegDecoder decoder;  // receive thread only

  // Members initialise in declaration order, so options is complete before receiver is built from
  // it; o has been moved from by then.
  Impl(StreamViewOptions o, Clock c) : options(std::move(o)), clock(std::move(c)), receiver(options.receiver) {}

  StreamViewStatus status() const {
    const auto now = clock();
    std::lock_guard lock(mutex);
    StreamViewStatus s;
    s.frames = frames;
    s.width = size.width;
    s.height = size.height;
    s.bytes = newestBytes;
    s.viewer = viewerId;
    s.lastFrameId = lastId;
    s.lost = lost;
    s.tickError = tickError;
    std::size_t recent = 0;
    for (const auto& t : arrivals) {
      // take() is what prunes arrivals, so old entries stay once frames stop. Checking the age
      // here as well lets the rate fall to 0.
      if (t > now - kFpsWindow) ++recent;
    }
    // 60 arrivals in the 2 s window give 30.0. The divisor is the full window from the start, so
    // 30 frames in the first second read as 15.0.
    s.fps = static_cast<double>(recent) / std::chrono::duration<double>(kFpsWindow).count();
    // Before the first frame lastFrameAt holds no real time, so the age stays empty and stalled
    // stays false.
    if (frames > 0) {
      const auto since = now - lastFrameAt;
      s.sinceLastFrameMs = std::chrono::duration<double, std::milli>(since).count();
      s.stalled = since >= options.stalledAfter;
    }
    return s;
  }

  void take(rs::AssembledFrame& frame) {
    // Reads the size before taking the lock, so that readers of the status do not wait for it.
    const std::optional<rs::PictureSize> found = decoder.size(frame.image);
    const auto now = clock();
    {
      std::lock_guard lock(mutex);
      if (frames > 0) {
        // From id 10 to id 14 the gap is 4, so 3 frames were lost. A gap of 1 is the normal step;
        // 0 or less, a repeat or a jump back, adds nothing.
        const std::int32_t gap = idDistance(frame.frameId, lastId);
        if (gap > 1 && gap <= kLargestGap) lost += static_cast<std::uint64_t>(gap - 1);
      }
      lastId = frame.frameId;
      // Published before frames rises and under the same lock, so whoever sees the new count finds
      // this picture or a later one in the channel. The channel takes its own mutex inside this
      // one; code that holds the channel's mutex must not ask for this one.
      channel->publish(std::make_shared<const std::string>(frame.image.begin(), frame.image.end()));
      newestBytes = frame.image.size();
      size = found.value_or(rs::PictureSize{});
      ++frames;
      lastFrameAt = now;
      arrivals.push_back(now);
      while (!arrivals.empty() && arrivals.front() <= now - kFpsWindow) arrivals.pop_front();
    }
    frameArrived.notify_all();
  }

  void receiveLoop() {
    // Due at once, so the first pass sends a tick without waiting an interval.
    auto nextTick = SteadyClock::now();
    while (!stopping.load()) {
      auto now = SteadyClock::now();
      if (now >= nextTick) {
        std::string failure;
        try {
          receiver.sendTick();
        } catch (const std::exception& e) {
          failure = e.what();
        }
        {
          std::lock_guard lock(mutex);
          // A tick that went out stores an empty text and so clears the previous error.
          tickError = failure;
        }
        nextTick += options.tickInterval;
        // Adding the interval to the due time avoids drift: with 1000 ms, a tick due at 5.00 s and
        // sent at 5.02 s is followed by one at 6.00 s. After a long delay, say at 7.50 s, the
        // missed ticks are skipped and the next is due at 8.50 s.
        if (nextTick <= now) nextTick = now + options.tickInterval;
      }
      // Rounded up, because rounding down would turn the last fraction of a millisecond into a
      // wait of 0 and make the loop spin until the tick is due.
      const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(nextTick - now), kReceivePoll);
      std::vector<rs::StreamReceiver::Received> received;
      try {
        received = receiver.receive(std::max(wait, std::chrono::milliseconds(0)));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "rehabvr stream view: %s\n", e.what());
        continue;
      }
      for (auto& r : received) {
        if (r.result.frame) take(*r.result.frame);
      }
    }
  }

  void routes(const std::shared_ptr<Impl>& self) {
    // The server belongs to Impl and keeps these handlers, so a shared pointer in them would form
    // a cycle and Impl would never be freed.
    std::weak_ptr<Impl> weak = self;
    server->get("/", [weak](const WebRequest&) {
      auto impl = weak.lock();
      if (!impl) return WebResponse::text(503, "stopping\n");
      std::string page(kPage);
      // The page text must contain the marker: without it find() gives npos and replace() throws
      // std::out_of_range.
      page.replace(page.find("STATUS_JSON"), std::string_view("STATUS_JSON").size(), ToJson(impl->status()));
      WebResponse res;
      res.content_type = "text/html; charset=utf-8";
      res.body = std::move(page);
      return res;
    });
    server->get("/status.json", [weak](const WebRequest&) {
      auto impl = weak.lock();
      if (!impl) return WebResponse::text(503, "stopping\n");
      WebResponse res;
      res.content_type = "application/json";
      res.body = ToJson(impl->status());
      return res;
    });
    server->get("/frame.jpg", [weak](const WebRequest&) {
      auto impl = weak.lock();
      if (!impl) return WebResponse::text(503, "stopping\n");
      // The shared pointer keeps this picture alive while it is copied, even if the receive thread
      // publishes another meanwhile.
      auto newest = impl->channel->newest();
      if (!newest) return WebResponse::text(404, "no frame yet\n");
      WebResponse res;
      res.content_type = "image/jpeg";
      res.body = *newest;
      return res;
    });
    // The newest frame goes out at once, then each new one.
    server->mjpeg("/stream.mjpg", channel);
  }

  void stop() {
    // Both stop() and the destructor come here. A second caller waits until the first has
    // finished, so the threads are joined when either returns.
    std::call_once(stopOnce, [this] {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      frameArrived.notify_all();
      if (receiveThread.joinable()) receiveThread.join();
      server->stop();
    });
  }
};

StreamView::StreamView(StreamViewOptions options, Clock clock) {
  if (!clock) throw std::invalid_argument("stream view: no clock given");
  if (options.tickInterval <= std::chrono::milliseconds(0)) {
    throw std::invalid_argument("tick interval: must be above 0 ms");
  }
  rs::parseIPv4(options.httpAddress, "http address");
  const std::uint16_t wanted = rs::checkPort(options.httpPort, "http port", true);
  WebServerOptions web;
  // Copied out here because options is moved into Impl below.
  web.address = options.httpAddress;
  web.port = wanted;
  web.host_names = options.httpHostNames;
  impl_ = std::make_shared<Impl>(std::move(options), std::move(clock));
  Impl& impl = *impl_;
  // Set before either thread starts, so status() reads a value that no longer changes.
  impl.viewerId = fmt::format("{:x}", std::chrono::steady_clock::now().time_since_epoch().count());
  impl.server = std::make_unique<WebServer>(std::move(web));
  impl.routes(impl_);
  impl.server->start();
  // The thread holds a plain reference, which stays valid because the destructor's stop() joins it
  // before impl_ is released. Starting it last means that a throw from start() leaves no receive
  // thread running.
  impl.receiveThread = std::thread([&impl] { impl.receiveLoop(); });
}

StreamView::~StreamView() {
  if (impl_) impl_->stop();
}

int StreamView::httpPort() const { return impl_->server->port(); }

std::string StreamView::url(std::string_view path) const { return impl_->server->url(path); }

rs::Endpoint StreamView::listenEndpoint() const { return impl_->receiver.listenEndpoint(); }

StreamViewStatus StreamView::status() const { return impl_->status(); }

bool StreamView::waitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The count is a total since the viewer started, not since this call, so one already reached
  // returns true at once.
  return impl_->frameArrived.wait_for(lock, timeout, [&] { return impl_->frames >= count; });
}

void StreamView::stop() { impl_->stop(); }

}  // namespace rehabvr::tools
