#pragma once
// SharedCapture: the one microphone capture that every enabled VoiceModuleHandler of a
// world reads. The first handler switched on starts it, the others join it, and the
// last one switched off ends it (its samples are freed: nothing is read from a capture
// that ends). Each handler keeps its own recording state; the capture only knows which
// samples each one may still read (the beginning of the recording it is cutting out),
// so that one handler handing back the blocks behind it never takes samples another
// one still needs.
//
// The handlers find the running capture through the world (Slot, a world attachment,
// holds it weakly); each handler holds it while it is enabled.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/audio/capture_clip.hpp"

namespace rehabvr::voice {

class SharedCapture {
 public:
  // Where a world keeps its running capture.
  struct Slot {
    std::weak_ptr<SharedCapture> capture;
  };

  explicit SharedCapture(std::shared_ptr<host::audio::CaptureClip> clip) : clip_(std::move(clip)) {}

  const std::shared_ptr<host::audio::CaptureClip>& clip() const { return clip_; }

  // A reader (identified by `owner`) starts or stops reading. leave() hands back what
  // only that reader held and tells whether it was the last one.
  void join(const void* owner);
  bool leave(const void* owner);
  std::size_t readers() const { return readers_.size(); }

  // The captured samples first .. end - 1 that `owner` reads when its recording stops;
  // none: it is not recording.
  void keep(const void* owner, std::int64_t first, std::int64_t end);
  void keep_none(const void* owner);

  // Hands back the blocks of the captured samples first .. end - 1 that no other reader
  // keeps (CaptureClip::release_captured).
  void release(const void* owner, std::int64_t first, std::int64_t end);

 private:
  struct Reader {
    const void* owner;
    std::int64_t keep_first = 0;
    std::int64_t keep_end = 0;  // keep_end <= keep_first: nothing kept
  };
  Reader* find(const void* owner);

  std::shared_ptr<host::audio::CaptureClip> clip_;
  std::vector<Reader> readers_;
};

}  // namespace rehabvr::voice
