#include "voice/SharedCapture.hpp"

namespace rehabvr::voice {

SharedCapture::Reader* SharedCapture::find(const void* owner) {
  for (Reader& r : readers_)
    if (r.owner == owner) return &r;
  return nullptr;
}

void SharedCapture::join(const void* owner) {
  if (!find(owner)) readers_.push_back(Reader{owner});
}

bool SharedCapture::leave(const void* owner) {
  if (Reader* r = find(owner)) {
    const std::int64_t first = r->keep_first, end = r->keep_end;
    readers_.erase(readers_.begin() + (r - readers_.data()));
    // What it kept for its recording is nobody's now.
    if (end > first) release(nullptr, first, end);
  }
  return readers_.empty();
}

void SharedCapture::keep(const void* owner, std::int64_t first, std::int64_t end) {
  if (Reader* r = find(owner)) {
    r->keep_first = first;
    r->keep_end = end;
  }
}

void SharedCapture::keep_none(const void* owner) { keep(owner, 0, 0); }

void SharedCapture::release(const void* owner, std::int64_t first, std::int64_t end) {
  // The parts of [first, end) between the ranges the other readers keep go, from the
  // front; no list is made (this runs every frame).
  std::int64_t from = first;
  while (from < end) {
    const Reader* next = nullptr;  // the kept range that begins first among those still ahead
    for (const Reader& r : readers_)
      if (r.owner != owner && r.keep_end > r.keep_first && r.keep_end > from && r.keep_first < end &&
          (!next || r.keep_first < next->keep_first))
        next = &r;
    if (!next) {
      clip_->release_captured(from, end);
      return;
    }
    if (next->keep_first > from) clip_->release_captured(from, next->keep_first);
    from = next->keep_end;
  }
}

}  // namespace rehabvr::voice
