/*
 * Keeps callbacks in shared entries, so a running fire() sees the removed flag that remove() sets
 * even after the entry has left the list.
 */
#include "voice/VoiceListeners.hpp"

#include <algorithm>

namespace rehabvr::voice {

void VoiceListeners::add(const void* owner, Listener listener) {
  entries_.push_back(std::make_shared<Entry>(Entry{owner, std::move(listener)}));
}

void VoiceListeners::remove(const void* owner) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if ((*it)->owner == owner) {
      (*it)->removed = true;
      // base() of a reverse iterator points one past its element, hence the std::next.
      entries_.erase(std::next(it).base());
      return;
    }
}

void VoiceListeners::fire() const {
  if (entries_.empty()) return;
  const auto snapshot = entries_;
  for (const auto& e : snapshot)
    if (!e->removed && e->listener) e->listener();
}

}  // namespace rehabvr::voice
