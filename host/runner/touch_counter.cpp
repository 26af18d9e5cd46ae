/*
 * A collider that passes the tag filter is counted, then logged, and then the hook is invoked.
 */
#include "host/runner/touch_counter.hpp"

#include <fmt/format.h>

#include "host/log.hpp"
#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host {

void TouchCounter::on_trigger_enter(Collider& other) {
  if (!otherTag.empty() && !other.node().compare_tag(otherTag)) return;
  // Raised first, so the log line and the hook's handlers see 1 on the first touch.
  ++count;
  log().info(fmt::format("{}: touch {} by {}", node().path(), count, other.node().path()));
  onTouch.invoke();
}

void TouchCounter::Reset() { count = 0; }

void TouchCounter::LogCount() { log().info(fmt::format("{}: {} touches", node().path(), count)); }

}  // namespace rehabvr::host
