#pragma once
// Audio stand-in: headless, a source "plays" its clip for the clip's length of scene time.
#include <memory>

#include "host/assets.hpp"
#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::host {

class AudioSource : public Component {
 public:
  static constexpr const char* kTypeName = "AudioSource";
  static void bind(Binder<AudioSource>& b);

  // Authored.
  std::shared_ptr<AudioClip> clip;
  bool playOnAwake = false;  // starts playing when created (awake)
  bool loop = false;
  float volume = 1.0f;

  void awake() override;
  void on_disable() override;

  // Plays `clip` from its start (restarts if playing).
  void Play();
  // Plays a clip once beside whatever plays; counts towards is_playing.
  void PlayOneShot(std::shared_ptr<const AudioClip> one_shot);
  void Stop();
  // Playing: started, not stopped, and (unless looping) fewer than the clip's length
  // seconds of scene time since it started. A source without a clip never plays.
  bool is_playing() const;
  bool isPlaying() const { return is_playing(); }
  // Scene time the current play started at; the clip it plays.
  double started_at() const { return started_at_; }
  int play_count() const { return play_count_; }

 private:
  bool playing_ = false;
  double started_at_ = 0.0;
  double playing_length_ = 0.0;
  double one_shot_until_ = -1.0;
  int play_count_ = 0;
};

}  // namespace rehabvr::host
