// Scene files: the load context, the records, SceneFiles and the staged load. The
// assets are read in scene_assets.cpp, references and hooks in scene_hooks.cpp, nodes,
// plans and builds in scene_nodes.cpp.
#include "host/scene_file.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "host/json_input.hpp"
#include "host/log.hpp"
#include "host/scene_file_internal.hpp"
#include "host/scene_node.hpp"

namespace fs = std::filesystem;

namespace rehabvr::host {

// ---------------------------------------------------------------- LoadContext

std::string json_type_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "a number";
    case nlohmann::json::value_t::string: return "a text";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "a value";
  }
}

std::string LoadContext::location() const {
  std::string out;
  for (const auto& part : where) {
    if (!out.empty() && !part.empty() && part[0] != '[' && part[0] != '.') out += ": ";
    out += part;
  }
  return out;
}

void LoadContext::error(const std::string& message) { error_at(location(), message); }

void LoadContext::error_at(const std::string& loc, const std::string& message) {
  // Keys and values quoted from the file may hold control characters: one error, one line.
  errors.push_back(escape_control(loc.empty() ? fmt::format("{}: {}", file, message)
                                              : fmt::format("{}: {}: {}", file, loc, message)));
}

SceneNode* LoadContext::resolve_node(std::string_view path) const {
  const auto slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  auto in = [&](const SceneNode& r) -> SceneNode* {
    if (r.destroyed() || r.name() != first) return nullptr;
    if (slash == std::string_view::npos) return const_cast<SceneNode*>(&r);
    return r.find_path(path.substr(slash + 1));
  };
  for (const auto& r : roots)
    if (auto* n = in(*r)) return n;
  // A kept node (the runner of the scene that asked for this one) only where the scene
  // has no node of the path; the rest of a scene being replaced is never referred to.
  for (const auto& r : world.roots())
    if (r->kept_across_scene_change())
      if (auto* n = in(*r)) return n;
  if (world.loading()) return nullptr;
  for (const auto& r : world.roots())
    if (!r->kept_across_scene_change())
      if (auto* n = in(*r)) return n;
  return nullptr;
}
namespace scene_loading {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot open {}", p.string()));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace scene_loading

using scene_loading::read_file;

// ---------------------------------------------------------------- records

namespace detail {

void read_record(const TypeInfo& info, void* obj, const nlohmann::json& value, LoadContext& ctx) {
  if (!value.is_object())
    return ctx.error(fmt::format("expected an object ({}), found {}", info.name, json_type_name(value)));
  for (auto it = value.begin(); it != value.end(); ++it) {
    const FieldInfo* f = info.find_field(it.key());
    LoadContext::Scope s(ctx, "." + it.key());
    if (!f) {
      std::string known;
      for (const auto& k : info.fields) known += (known.empty() ? "" : ", ") + k.name;
      ctx.error(fmt::format("unknown field \"{}\" of {} (known: {})", it.key(), info.name, known));
      continue;
    }
    f->read(obj, it.value(), ctx);
  }
}

nlohmann::json record_schema(const TypeInfo& info, const Registry& r) {
  nlohmann::json props = nlohmann::json::object();
  for (const auto& f : info.fields) props[f.name] = field_schema(f, r);
  nlohmann::json out = {
      {"type", "object"}, {"title", info.name}, {"properties", props}, {"additionalProperties", false}};
  if (!info.description.empty()) out["description"] = info.description;
  return out;
}

}  // namespace detail

// ---------------------------------------------------------------- scene files

SceneLoadError::SceneLoadError(std::vector<std::string> errors)
    : std::runtime_error([&] {
        std::string s;
        for (const auto& e : errors) s += (s.empty() ? "" : "\n") + e;
        return s;
      }()),
      errors_(std::move(errors)) {}

SceneFiles::SceneFiles(const Registry& registry, std::string directory)
    : registry_(registry), directory_(std::move(directory)), disposer_(std::make_shared<Disposer>()) {}

std::vector<std::string> SceneFiles::scene_names() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(directory_, ec))
    if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path().stem().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string SceneFiles::path_of(const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
      name == ".." || name.find('\0') != std::string::npos)
    throw std::invalid_argument(fmt::format("\"{}\" is not a scene name (a file name without \".json\")", name));
  return (fs::path(directory_) / (name + ".json")).string();
}

std::vector<std::string> SceneFiles::load(World& world, const std::string& name,
                                          std::vector<std::string>* warnings) const {
  std::string path;
  try {
    path = path_of(name);
  } catch (const std::invalid_argument& e) {
    return {e.what()};
  }
  if (!fs::is_regular_file(path))
    return {fmt::format("{}: no such scene file (scene \"{}\" in {})", path, name, directory_)};
  std::string text;
  try {
    text = read_file(path);
  } catch (const std::exception& e) {
    return {e.what()};
  }
  return load_text(world, text, path, warnings);
}

std::vector<std::string> SceneFiles::load_text(World& world, const std::string& text, const std::string& label,
                                               std::vector<std::string>* warnings) const {
  SceneBuild build(world, registry_, directory_, ScenePlan::from_text(text, label));
  if (start_broken_) {
    build.enter();
  } else {
    // A scene with errors is built but never enters the world: nothing of it starts.
    while (!build.advance(std::numeric_limits<std::size_t>::max())) {
    }
    if (build.errors().empty()) build.enter();
  }
  if (warnings)
    for (auto& w : build.warnings()) warnings->push_back(std::move(w));
  return build.errors();
}

void SceneFiles::load_into(World& world, const std::string& name) const {
  auto errors = load(world, name);
  if (!errors.empty()) throw SceneLoadError(std::move(errors));
}

std::string SceneFiles::check(const std::string& name) const {
  std::string path;
  try {
    path = path_of(name);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return fmt::format("there is no scene \"{}\" (no file {})", name, path);
  return {};
}

namespace {

// A scene file loaded over frames: read, parsed and listed on a thread of its own from
// the request on; its nodes made on the main thread, a budget at a time.
class StagedFileLoad : public World::StagedLoad {
 public:
  StagedFileLoad(const Registry& registry, std::string directory, std::string path, const std::string& name,
                 std::size_t bytes_per_frame, std::shared_ptr<SceneFiles::Disposer> disposer)
      : registry_(registry), directory_(std::move(directory)), disposer_(std::move(disposer)) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec && bytes_per_frame > 0) frames_ = static_cast<int>(std::min<std::uintmax_t>(size / bytes_per_frame, 1000));
    pending_ = std::async(std::launch::async, [path = std::move(path), name, dir = directory_] {
      return ScenePlan::from_file(path, name, dir);
    });
  }
  ~StagedFileLoad() override {
    // A load given up: its thread may still be reading; nobody waits for it here.
    if (pending_.valid())
      disposer_->drop(std::async(std::launch::async, [f = std::move(pending_)]() mutable { f.wait(); }));
    release();
  }
  int preparation_frames() const override { return frames_; }
  bool advance(World& world, std::size_t budget) override {
    // The plan's frames are granted by now; should the thread still be at work (a slow
    // machine), the main thread waits for it rather than let timing change the run.
    if (!build_) {
      plan_ = pending_.get();
      build_ = std::make_unique<SceneBuild>(world, registry_, directory_, plan_);
    }
    return build_->advance(budget);
  }
  std::size_t entry_units() const override { return build_ ? build_->entry_units() : 0; }
  void enter(World& world) override {
    if (!build_) advance(world, std::numeric_limits<std::size_t>::max());
    build_->enter();
    std::vector<std::string> errors = build_->errors();
    release();
    if (!errors.empty()) throw SceneLoadError(std::move(errors));
  }
  float progress() const override { return build_ ? build_->progress() : 0.0f; }

 private:
  // The parsed document of a large scene and what the build kept of every node take a
  // while to free: another thread does it. (Before, a build that never entered lets go
  // of its nodes here, on the main thread.)
  void release() {
    if (!build_ && !plan_) return;
    if (build_) build_->drop();
    disposer_->drop(std::async(std::launch::async, [b = std::move(build_), p = std::move(plan_)]() mutable {
      b.reset();
      p.reset();
    }));
  }
  const Registry& registry_;
  std::string directory_;
  std::shared_ptr<SceneFiles::Disposer> disposer_;
  int frames_ = 0;
  std::future<std::shared_ptr<ScenePlan>> pending_;
  std::shared_ptr<ScenePlan> plan_;
  std::unique_ptr<SceneBuild> build_;
};

}  // namespace

void SceneFiles::Disposer::drop(std::future<void> work) {
  // Finished work is let go of here, so the list stays short.
  std::erase_if(work_,
                [](std::future<void>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  work_.push_back(std::move(work));
}

std::unique_ptr<World::StagedLoad> SceneFiles::stage(World& world, const std::string& name) const {
  return std::make_unique<StagedFileLoad>(registry_, directory_, path_of(name), name,
                                          world.settings().load_prepare_bytes_per_frame, disposer_);
}

void SceneFiles::install(World& world) const {
  world.set_scene_loader([this](World& w, const std::string& name) { load_into(w, name); },
                         [this](const std::string& name) { return check(name); });
  world.set_scene_stager([this](World& w, const std::string& name) { return stage(w, name); });
}

}  // namespace rehabvr::host
