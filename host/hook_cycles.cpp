// Hooks that reach themselves: the graph whose vertices are the hooks of a scene's
// components and whose edges lead from a hook, through a callback's operation, to the
// hooks that operation invokes on its target (OperationInfo::invokes). A vertex on a
// cycle is a hook that, invoked, calls itself back; a path longer than
// EventHook::kMaxNesting is a chain of hooks that is stopped before its end.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// The strongly connected groups of the graph (Tarjan, without recursion: a scene may
// chain thousands of hooks). group[v] numbers v's group; a group is numbered after
// every group it leads to.
std::vector<std::size_t> strong_groups(const std::vector<std::vector<Edge>>& edges) {
  const std::size_t n = edges.size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> order(n, kNone), low(n, 0), group(n, kNone);
  std::vector<bool> on_stack(n, false);
  std::vector<std::size_t> stack;
  std::vector<std::pair<std::size_t, std::size_t>> calls;  // (vertex, next edge)
  std::size_t counter = 0, groups = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (order[root] != kNone) continue;
    calls.emplace_back(root, 0);
    order[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!calls.empty()) {
      auto& [v, i] = calls.back();
      if (i < edges[v].size()) {
        const std::size_t w = edges[v][i++].to;
        if (order[w] == kNone) {
          order[w] = low[w] = counter++;
          stack.push_back(w);
          on_stack[w] = true;
          calls.emplace_back(w, 0);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      const std::size_t done = v;
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
      if (low[done] == order[done]) {
        std::size_t w = kNone;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          group[w] = groups;
        } while (w != done);
        ++groups;
      }
    }
  }
  return group;
}

}  // namespace

std::vector<std::string> hook_cycles(const std::vector<LoadContext::HookSite>& hooks, const Registry& registry) {
  const std::size_t n = hooks.size();
  // The hooks of each component, so that finding a callback's targets costs what they are.
  std::unordered_map<const Component*, std::vector<std::size_t>> by_owner;
  for (std::size_t j = 0; j < n; ++j) by_owner[hooks[j].owner].push_back(j);
  std::vector<std::vector<Edge>> edges(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& cb : hooks[i].hook->callbacks()) {
      const auto target = cb.target_component.lock();
      if (!target) continue;
      const OperationInfo* op = registry.find_operation(*target, cb.operation);
      if (!op || op->invokes.empty()) continue;
      const auto owned = by_owner.find(target.get());
      if (owned == by_owner.end()) continue;
      for (std::size_t j : owned->second) {
        const std::string& field = hooks[j].hook->site().field;
        if (std::any_of(op->invokes.begin(), op->invokes.end(),
                        [&](const std::string& p) { return field_matches(p, field); }))
          edges[i].push_back({j, fmt::format("{} {}.{}", cb.target_path, cb.target_type, cb.operation)});
      }
    }
  }
  const std::vector<std::size_t> group = strong_groups(edges);
  std::vector<std::size_t> group_size(n, 0);
  for (std::size_t v = 0; v < n; ++v) ++group_size[group[v]];
  const auto on_cycle = [&](std::size_t v) {
    return group_size[group[v]] > 1 ||
           std::any_of(edges[v].begin(), edges[v].end(), [v](const Edge& e) { return e.to == v; });
  };

  // For each hook on a cycle not yet reported: the shortest way back to itself (breadth
  // first, within its group: a way back never leaves it). The hooks on that way are
  // reported with it.
  std::vector<bool> reported(n, false);
  std::vector<std::string> out;
  std::vector<std::ptrdiff_t> parent(n, -1);
  std::vector<const Edge*> via(n, nullptr);
  std::vector<std::size_t> seen_in(n, n);  // the search that saw the hook last
  for (std::size_t start = 0; start < n; ++start) {
    if (reported[start] || !on_cycle(start)) continue;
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
        if (seen_in[e.to] == start || group[e.to] != group[start]) continue;
        seen_in[e.to] = start;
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

  // Chains longer than the hooks that may run one inside the other: the longest chain of
  // hooks from each hook, each invoking the next (a way round a cycle counts once; the
  // cycle is reported above). strong_groups lists the groups so that every group a hook
  // leads to comes before it, so one pass in that order finds every length.
  std::vector<std::size_t> chain(n, 1);
  std::vector<std::ptrdiff_t> next(n, -1);
  std::vector<std::vector<std::size_t>> members(n);
  for (std::size_t v = 0; v < n; ++v) members[group[v]].push_back(v);
  for (std::size_t g = 0; g < n; ++g)
    for (std::size_t v : members[g])
      for (const Edge& e : edges[v])
        if (group[e.to] != g && chain[e.to] + 1 > chain[v]) {
          chain[v] = chain[e.to] + 1;
          next[v] = static_cast<std::ptrdiff_t>(e.to);
        }
  const auto limit = static_cast<std::size_t>(EventHook::kMaxNesting);
  std::vector<bool> inside(n, false);  // on a chain that is too long from a hook before it
  for (std::size_t v = 0; v < n; ++v)
    if (chain[v] > limit)
      for (const Edge& e : edges[v])
        if (group[e.to] != group[v]) inside[e.to] = true;
  for (std::size_t v = 0; v < n; ++v) {
    if (chain[v] <= limit || inside[v]) continue;
    std::size_t stop = v;
    for (std::size_t k = 0; k < limit; ++k) stop = static_cast<std::size_t>(next[stop]);
    out.push_back(fmt::format(
        "{}: the hook starts a chain of {} hooks, each invoked through the operations the one before calls; "
        "invoked, the chain is stopped with an error at {} once {} hook invocations run one inside the other",
        hooks[v].hook->name(), chain[v], hooks[stop].hook->name(), limit));
  }
  return out;
}

}  // namespace rehabvr::host
