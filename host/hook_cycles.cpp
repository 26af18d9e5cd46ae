// Hooks that reach themselves: the graph whose vertices are the hooks of a scene's
// components and whose edges lead from a hook, through a callback's operation, to the
// hooks that operation invokes on its target (OperationInfo::invokes). A vertex on a
// cycle is a hook that, invoked, calls itself back.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "host/scene_file.hpp"

namespace rehabvr::host {

namespace {

// "mainKroky[0].mainEvent" against a pattern in which "[]" stands for any index.
bool field_matches(std::string_view pattern, std::string_view field) {
  std::size_t p = 0, f = 0;
  while (p < pattern.size() && f < field.size()) {
    if (pattern.compare(p, 2, "[]") == 0 && field[f] == '[') {
      const std::size_t close = field.find(']', f);
      if (close == std::string_view::npos) return false;
      p += 2;
      f = close + 1;
      continue;
    }
    if (pattern[p] != field[f]) return false;
    ++p;
    ++f;
  }
  return p == pattern.size() && f == field.size();
}

struct Edge {
  std::size_t to;
  std::string via;  // the callback: "Node Component.operation"
};

}  // namespace

std::vector<std::string> hook_cycles(const std::vector<LoadContext::HookSite>& hooks, const Registry& registry) {
  const std::size_t n = hooks.size();
  std::vector<std::vector<Edge>> edges(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& cb : hooks[i].hook->callbacks()) {
      const auto target = cb.target_component.lock();
      if (!target) continue;
      const OperationInfo* op = registry.find_operation(*target, cb.operation);
      if (!op || op->invokes.empty()) continue;
      for (std::size_t j = 0; j < n; ++j) {
        if (hooks[j].owner != target.get()) continue;
        const std::string& field = hooks[j].hook->site().field;
        if (std::any_of(op->invokes.begin(), op->invokes.end(),
                        [&](const std::string& p) { return field_matches(p, field); }))
          edges[i].push_back({j, fmt::format("{} {}.{}", cb.target_path, cb.target_type, cb.operation)});
      }
    }
  }
  // For each hook not yet reported: the shortest way back to itself, if any (breadth
  // first). The hooks on that way are reported with it.
  std::vector<bool> reported(n, false);
  std::vector<std::string> out;
  for (std::size_t start = 0; start < n; ++start) {
    if (reported[start] || edges[start].empty()) continue;
    std::vector<std::ptrdiff_t> parent(n, -1);
    std::vector<const Edge*> via(n, nullptr);
    std::vector<bool> seen(n, false);
    std::deque<std::size_t> queue{start};
    const Edge* closing = nullptr;
    std::size_t last = start;
    while (!queue.empty() && !closing) {
      const std::size_t v = queue.front();
      queue.pop_front();
      for (const Edge& e : edges[v]) {
        if (e.to == start) {
          closing = &e;
          last = v;
          break;
        }
        if (seen[e.to]) continue;
        seen[e.to] = true;
        parent[e.to] = static_cast<std::ptrdiff_t>(v);
        via[e.to] = &e;
        queue.push_back(e.to);
      }
    }
    if (!closing) continue;
    // start -> ... -> last -> start
    std::vector<std::size_t> path;
    for (std::size_t v = last; v != start; v = static_cast<std::size_t>(parent[v])) path.push_back(v);
    std::reverse(path.begin(), path.end());
    std::string way;
    for (std::size_t v : path) {
      way += fmt::format("{} invokes {}, ", via[v]->via, hooks[v].hook->name());
      reported[v] = true;
    }
    way += fmt::format("{} invokes it again", closing->via);
    reported[start] = true;
    out.push_back(fmt::format(
        "{}: the hook reaches itself through the operations it calls ({}); invoked, it is stopped with an error "
        "once {} invocations of it run at once",
        hooks[start].hook->name(), way, EventHook::kMaxDepth));
  }
  return out;
}

}  // namespace rehabvr::host
