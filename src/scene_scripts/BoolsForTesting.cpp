/*
 * Counts each item the first time it is completed and fires the hook when the count reaches the
 * list's size. The count lives in trueCount_, apart from bools, and only boolComplete raises it.
 */
#include "scene_scripts/BoolsForTesting.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/log.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::scene_scripts {

void BoolsForTesting::bind(host::Binder<BoolsForTesting>& b) {
  b.field("bools", &BoolsForTesting::bools)
      .field("completedEvent", &BoolsForTesting::completedEvent)
      .op("boolComplete", &BoolsForTesting::boolComplete);
}

void BoolsForTesting::check(host::ConfigCheck& c) const {
  c.not_empty(bools, "bools");
  if (std::count(bools.begin(), bools.end(), true) > 0)
    c.warning("bools", "entries that start true are never counted, so completedEvent can never fire");
}

void BoolsForTesting::start() {
  // With bools authored as {true, false}, the count can reach 1 at most and never the size, 2.
  const auto set = std::count(bools.begin(), bools.end(), true);
  if (set > 0)
    log().warning(
        fmt::format("{}: {} of the {} entries of bools start true; only entries completed here are counted, "
                    "so completedEvent can never fire",
                    describe(), set, bools.size()));
}

// For three false entries, the calls 2, 2, 0, 1 give the counts 1, 1, 2, 3, and the last one fires
// the hook. An empty list throws for every index.
void BoolsForTesting::boolComplete(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= bools.size()) host::throw_index_error(index, bools.size());
  if (bools[static_cast<std::size_t>(index)]) return;
  bools[static_cast<std::size_t>(index)] = true;
  trueCount_ += 1;
  if (static_cast<std::size_t>(trueCount_) == bools.size()) completedEvent.invoke();
}

}  // namespace rehabvr::scene_scripts
