#pragma once
// The capture loop of the view stream. While the receiver asks for the stream
// (its ticks arrive), it renders `Camera` into an off-screen picture of
// Width x Height pixels at most once per TimeFrame seconds, on the main thread,
// and leaves the picture in a one-slot mailbox. A send thread of its own takes
// the newest picture, encodes it as JPEG at `Quality` and hands it to the
// sender, which cuts it into frame packets and sends them; a tick thread runs
// the sender's tick loop. A newer picture replaces one the send thread has not
// taken yet, so a slow network drops frames instead of queueing them.
//
// The stream's addresses and ports, and how pictures are made, come from the
// world's StreamingOutput (rehabvr run --stream provides one). Without it the
// component streams nothing and opens no socket.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/component.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/render/camera.hpp"

namespace rehabvr::streaming {

class Sender;

class StreamingSendTest : public host::Component {
 public:
  static constexpr const char* kTypeName = "StreamingSendTest";
  // Largest picture side, in pixels: larger authored values are capped.
  static constexpr std::int32_t kMaxSide = 4096;

  static void bind(host::Binder<StreamingSendTest>& b) {
    b.field("TimeFrame", &StreamingSendTest::TimeFrame)
        .field("Width", &StreamingSendTest::Width)
        .field("Height", &StreamingSendTest::Height)
        .field("Quality", &StreamingSendTest::Quality)
        .field("Camera", &StreamingSendTest::Camera);
  }

  StreamingSendTest();
  ~StreamingSendTest() override;

  float TimeFrame = 1.0f;      // shortest interval between two capture attempts, seconds
  std::int32_t Width = 854;    // of the picture, pixels (1 to kMaxSide)
  std::int32_t Height = 480;
  std::int32_t Quality = 30;   // JPEG quality, 1 to 100
  host::Ref<host::render::Camera> Camera;

  // Run-time: frame clock of the last capture attempt that passed the interval check.
  double lastScreenCapture = 0.0;
  // Id of the first frame the send thread hands to the sender; it counts on
  // from there (after 2147483647 comes -2147483648, as the 32-bit field wraps).
  // Read once at start.
  std::int32_t frameId = 1;

  void start() override;
  void update() override;
  void on_destroy() override;

  // The stream's sender while the loop runs (null before start, without a
  // StreamingOutput, and after the stop).
  Sender* sender() const;
  // Pictures put into the mailbox so far (main thread).
  std::uint64_t captures() const { return captures_; }
  // Frames handed to the sender so far (any thread).
  std::uint64_t framesSent() const;
  // True while the send and tick threads exist (between start and the stop).
  bool threadsRunning() const { return loop_ != nullptr; }

 private:
  struct Loop;
  void attempt_capture(double now);
  void report_thread_events();
  void stop_loop();

  std::unique_ptr<Loop> loop_;
  std::uint64_t captures_ = 0;
  std::int32_t width_ = 0;  // the checked picture size and quality, fixed at start
  std::int32_t height_ = 0;
  std::int32_t quality_ = 0;
  bool capture_failure_reported_ = false;
};

}  // namespace rehabvr::streaming
