#include "voice/SharedCapture.hpp"

#include <algorithm>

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
  if (end <= first) return;
  // The ranges the other readers keep, in order; the parts of [first, end) between them go.
  std::vector<std::pair<std::int64_t, std::int64_t>> kept;
  for (const Reader& r : readers_)
    if (r.owner != owner && r.keep_end > r.keep_first && r.keep_end > first && r.keep_first < end)
      kept.emplace_back(r.keep_first, r.keep_end);
  std::sort(kept.begin(), kept.end());
  std::int64_t from = first;
  for (const auto& [a, b] : kept) {
    if (a > from) clip_->release_captured(from, a);
    from = std::max(from, b);
  }
  if (from < end) clip_->release_captured(from, end);
}

}  // namespace rehabvr::voice
