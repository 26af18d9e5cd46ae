// Assets of scene files: data assets read through the registry's bindings, other inline
// declarations (a clip by its length) and files decoded by the readers the registry holds
// for their type and extension (sound files, images, meshes); loaded once per world by path.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "host/json_input.hpp"
#include "host/scene_file.hpp"
#include "host/scene_file_internal.hpp"

namespace fs = std::filesystem;

namespace rehabvr::host {

using scene_loading::read_file;

namespace {

// Turns an asset value of a scene into a shared Asset, or null after an error. load_asset sends an
// inline object to the registry's reader for it, or else here, where the type's bindings fill a
// new asset field by field. A text is a path from the scene directory, and the world's asset cache
// is asked before the file is read. A .json file takes the same two routes as an inline object
// once it is parsed. load_asset caches what it loads by path, not what is declared inline.
std::shared_ptr<Asset> read_data_asset(const nlohmann::json& doc, const std::string& expected_type, LoadContext& ctx) {
  std::string type = expected_type;
  if (doc.contains("type")) {
    if (!doc["type"].is_string()) {
      ctx.error("\"type\" must be a text");
      return nullptr;
    }
    type = doc["type"].get<std::string>();
  }
  const TypeInfo* info = ctx.registry.find(type);
  if (!info || info->kind != TypeInfo::Kind::Asset) {
    ctx.error(fmt::format("unknown asset type \"{}\"", type));
    return nullptr;
  }
  auto asset = info->create_asset();
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    // These two keys steer the asset itself; without the skip they would be looked up as fields of
    // the type.
    if (it.key() == "type" || it.key() == "name") continue;
    const FieldInfo* f = info->find_field(it.key());
    LoadContext::Scope s(ctx, "." + it.key());
    if (!f) {
      // A bad field costs an error but not the asset: the other fields are still read and the
      // asset is returned.
      ctx.error(fmt::format("unknown field \"{}\" of {}", it.key(), type));
      continue;
    }
    f->read(asset.get(), it.value(), ctx);
  }
  if (doc.contains("name") && doc["name"].is_string()) asset->set_asset_name(doc["name"].get<std::string>());
  return asset;
}

}  // namespace

std::shared_ptr<Asset> LoadContext::load_asset(const nlohmann::json& value, const std::string& type_name,
                                               const std::type_info& type) {
  if (value.is_object()) {  // declared inline
    if (const auto* reader = registry.inline_asset_reader(value, type)) return (*reader)(value, *this);
    return read_data_asset(value, type_name, *this);
  }
  if (!value.is_string()) {
    error(fmt::format("expected an asset path or an inline {}, found {}", type_name, json_type_name(value)));
    return nullptr;
  }
  const fs::path path = fs::path(scene_dir) / value.get<std::string>();
  std::error_code ec;
  // Resolves links and dots, so "a/../b.wav" and "b.wav" share one key and one loaded asset.
  std::string key = fs::weakly_canonical(path, ec).string();
  if (ec || key.empty()) key = path.lexically_normal().string();  // never one key for every failing path
  if (auto cached = world.assets().find(key)) return cached;
  if (!fs::is_regular_file(path)) {
    error(fmt::format("the asset file {} does not exist", path.string()));
    return nullptr;
  }
  std::shared_ptr<Asset> asset;
  const std::string ext = path.extension().string();
  // Readers are looked up in lower case, so ".WAV" finds the one for ".wav"; ext stays as written
  // for the error text.
  std::string lower_ext = ext;
  std::transform(lower_ext.begin(), lower_ext.end(), lower_ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Whatever a reader or read_file throws becomes an error of the scene, so one bad file does not
  // end the load.
  try {
    if (ext == ".json") {
      nlohmann::json doc;
      try {
        doc = parse_json(read_file(path));
      } catch (const nlohmann::json::exception& e) {
        // Syntax errors carry their position; a number out of range only its text.
        error(fmt::format("{} is not valid JSON: {}", path.string(), e.what()));
        return nullptr;
      }
      if (!doc.is_object()) {
        error(fmt::format("{} must hold a JSON object", path.string()));
        return nullptr;
      }
      // The recursion is one level deep: doc is an object with a reader, so the call returns from
      // the inline branch.
      if (registry.inline_asset_reader(doc, type)) {
        asset = load_asset(doc, type_name, type);
      } else {
        // Puts the file into the error's location: a bad field "speed" of walk.json ends in
        // "(walk.json).speed".
        LoadContext::Scope s(*this, "(" + path.filename().string() + ")");
        asset = read_data_asset(doc, type_name, *this);
      }
    } else if (const auto* reader = registry.asset_file_reader(lower_ext)) {
      asset = (*reader)(path.string());
    } else {
      error(fmt::format("cannot load {}: unknown asset file type \"{}\"", path.string(), ext));
      return nullptr;
    }
  } catch (const std::exception& e) {
    error(e.what());
    return nullptr;
  }
  // A failure is not cached, so the next use of the path tries the file again.
  if (!asset) return nullptr;
  if (asset->asset_name().empty()) asset->set_asset_name(path.stem().string());
  world.assets().put(key, asset);
  return asset;
}
}  // namespace rehabvr::host
