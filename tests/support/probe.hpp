#pragma once
// A test component that records the hook calls wired to it, with their scene time.
#include <string>
#include <utility>
#include <vector>

#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::testing {

// Records the hook calls wired to it, with the scene time of each.
class Probe : public host::Component {
 public:
  static constexpr const char* kTypeName = "Probe";
  static void bind(host::Binder<Probe>& b) { b.op("Hit", &Probe::Hit); }
  struct Hit_ {
    std::string what;
    double time;
  };
  std::vector<Hit_> hits;
  void Hit(std::string what) { hits.push_back({std::move(what), time()}); }
  int count(const std::string& what) const {
    int n = 0;
    for (const auto& h : hits) n += h.what == what;
    return n;
  }
  // Scene time of the first hit named `what`, or -1.
  double first(const std::string& what) const {
    for (const auto& h : hits)
      if (h.what == what) return h.time;
    return -1.0;
  }
};

}  // namespace rehabvr::testing
