#pragma once
// VoiceListeners: one class-level event of the voice module, a list of listeners
// without arguments called in the order they were added. Firing goes over a
// snapshot of the list, so a listener may add or remove listeners (a hook that
// switches a ReactOnVoice off) while the event fires: a listener removed meanwhile
// is skipped, one added meanwhile hears the next firing.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace rehabvr::voice {

class VoiceListeners {
 public:
  using Listener = std::function<void()>;

  // `owner` identifies the listener for remove().
  void add(const void* owner, Listener listener);
  // Removes the listener of `owner` added last; nothing when it has none.
  void remove(const void* owner);
  // Calls every listener, in the order added; nothing when there is none.
  void fire() const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    const void* owner;
    Listener listener;
    bool removed = false;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace rehabvr::voice
