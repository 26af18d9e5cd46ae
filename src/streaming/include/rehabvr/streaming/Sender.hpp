#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <netinet/in.h>

#include "rehabvr/streaming/DateTimeHelper.hpp"
#include "rehabvr/streaming/ImageDataHolder.hpp"
#include "rehabvr/streaming/UdpSocket.hpp"

namespace rehabvr::streaming {

// Where the view stream goes and where its ticks come from.
struct SenderSettings {
  std::string receiverAddress = "127.0.0.1";  // IPv4 address of the receiver
  int receiverPort = 4301;                    // UDP port of the receiver
  int senderPort = 4302;                      // local UDP port on which ticks arrive (0: system picks)
  // Local address the tick socket binds to. The receiver runs on the same device,
  // so only local processes may switch the stream on; "0.0.0.0" lets any machine
  // on the network do it.
  std::string tickBindAddress = "127.0.0.1";
};

// Sends encoded frames as frame packets to the receiver and keeps the stream
// switched on while the receiver's ticks arrive.
//
// Threads: sendImage runs on one thread (the send thread), tickReceiver on
// another (the tick thread); StreamingRunning and the stop request
// (`running = false`) come from any thread.
class Sender {
 public:
  static constexpr std::int32_t RECEIVER_PORT = 4301;
  static constexpr int MAX_PART_SIZE = ImageDataHolder::MAX_PART_SIZE;
  static constexpr std::string_view RECEIVER_ADDRESS = "127.0.0.1";
  static constexpr std::int32_t SENDER_PORT = 4302;

  // Streaming counts as running for this long after the last tick.
  static constexpr std::int64_t TICK_WINDOW_MS = 5000;
  // Receive time-out of the tick loop: also how soon it notices a stop request.
  static constexpr std::chrono::milliseconds TICK_RECEIVE_TIMEOUT{250};
  static constexpr int TICK_RECEIVE_BUFFER = 1000;

  // Returns Unix milliseconds; called from the tick thread and the caller of StreamingRunning.
  using Clock = std::function<std::int64_t()>;
  // Receives one line of the tick loop's error output (without the line end).
  using ErrorOutput = std::function<void(std::string_view)>;

  // Writes each line to standard output.
  static void writeToStandardOutput(std::string_view line);

  // Throws std::invalid_argument naming the setting when an address or port is
  // not valid, std::system_error when the sending socket cannot be opened.
  explicit Sender(SenderSettings settings = {}, Clock clock = &DateTimeHelper::CurrentUnixTimeMillis,
                  ErrorOutput errorOutput = &Sender::writeToStandardOutput);
  virtual ~Sender() = default;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // True while the last tick is less than TICK_WINDOW_MS old.
  virtual bool StreamingRunning() const;

  // Sends the frame as its packets, in part index order, one datagram each.
  // A failed send drops the rest of the frame and throws std::system_error.
  // The packets are cut into buffers kept from the frames before, so a steady
  // stream allocates nothing; a call made while another thread is in the
  // middle of one uses buffers of its own.
  virtual void sendImage(std::int32_t frameId, std::span<const std::uint8_t> data);

  // The tick loop: returns at once when one is already running on this sender,
  // otherwise runs until `running` is set to false (noticed within
  // TICK_RECEIVE_TIMEOUT) or until the tick socket cannot be opened.
  virtual void tickReceiver();

  // The UDP port the tick loop is bound to; 0 while it is not bound.
  int boundTickPort() const { return boundTickPort_.load(); }

  const SenderSettings& settings() const { return settings_; }

  std::atomic<bool> running{false};
  std::atomic<std::int64_t> lastTickReceived{0};

 private:
  void reportError(std::string_view where, const std::exception& error) const;

  SenderSettings settings_;
  Clock clock_;
  ErrorOutput errorOutput_;
  Endpoint tickBind_;
  UdpSocket client;
  sockaddr_in remoteEndPoint{};
  sockaddr_in localEndPoint{};  // tick thread only: the address of the last tick's sender
  std::atomic<int> boundTickPort_{0};
  // Packet buffers of the last frame sent, for the next one. The send thread
  // is normally their only user; the mutex keeps a second caller off them.
  std::mutex packetStorageMutex_;
  ImageDataHolder::Storage packetStorage_;
};

}  // namespace rehabvr::streaming
