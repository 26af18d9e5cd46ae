#pragma once
// Assets: data loaded with scenes and shared by reference. A scene names an asset by
// its path relative to the scene directory (or declares it inline); each path is
// loaded once per process (per World) and every scene that names it shares the object.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

namespace rehabvr::host {

class Asset {
 public:
  virtual ~Asset() = default;
  const std::string& asset_name() const { return asset_name_; }
  void set_asset_name(std::string name) { asset_name_ = std::move(name); }
  static constexpr const char* kTypeName = "Asset";

 private:
  std::string asset_name_;
};

// An audio clip: only its length matters headless (read from a WAV file or declared).
class AudioClip : public Asset {
 public:
  AudioClip() = default;
  AudioClip(std::string name, double length_seconds) : length_(length_seconds) { set_asset_name(std::move(name)); }
  double length() const { return length_; }
  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }
  void set_format(int sample_rate, int channels) {
    sample_rate_ = sample_rate;
    channels_ = channels;
  }
  static constexpr const char* kTypeName = "AudioClip";
  // Reads the length from a sound file (libsndfile); throws std::runtime_error naming the file.
  static std::shared_ptr<AudioClip> from_file(const std::string& path);

 private:
  double length_ = 0.0;
  int sample_rate_ = 0;
  int channels_ = 0;
};

// Materials, textures and meshes are the rendering layer's assets (host/render/).

// Asset objects by key (the resolved path or "inline:<scene>:<name>").
class AssetCache {
 public:
  std::shared_ptr<Asset> find(const std::string& key) const {
    auto it = assets_.find(key);
    return it == assets_.end() ? nullptr : it->second;
  }
  void put(const std::string& key, std::shared_ptr<Asset> asset) { assets_[key] = std::move(asset); }
  std::size_t size() const { return assets_.size(); }

 private:
  std::map<std::string, std::shared_ptr<Asset>> assets_;
};

}  // namespace rehabvr::host
