/*
 * Keeps playback as times on the scene clock and produces no sound. Play stores when the clip
 * began and how long it lasts, PlayOneShot stores when the last one-shot ends, and is_playing
 * compares these with time() when asked. No step marks a clip as finished, so playing_ stays set
 * after it runs out, until Stop or a Play without a clip.
 */
#include "host/audio.hpp"

#include <algorithm>

#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host {

void AudioSource::bind(Binder<AudioSource>& b) {
  b.field("clip", &AudioSource::clip)
      .field("playOnAwake", &AudioSource::playOnAwake)
      .field("loop", &AudioSource::loop)
      .field("volume", &AudioSource::volume)
      .op("Play", &AudioSource::Play)
      .op("Stop", &AudioSource::Stop)
      .op("PlayOneShot", &AudioSource::PlayOneShot);
}

void AudioSource::awake() {
  if (playOnAwake) Play();
}

void AudioSource::on_disable() { Stop(); }

void AudioSource::Play() {
  playing_ = clip != nullptr;
  started_at_ = time();
  playing_length_ = clip ? clip->length() : 0.0;
  ++play_count_;
  if (world().tracing())
    world().trace("audio_play", {{"node", node().path()}, {"clip", clip ? clip->asset_name() : std::string()}});
}

void AudioSource::PlayOneShot(std::shared_ptr<const AudioClip> one_shot) {
  if (!one_shot) return;
  // The later end wins: with one-shots lasting until 5.0, a 1 s clip at 3.0 leaves 5.0.
  one_shot_until_ = std::max(one_shot_until_, time() + one_shot->length());
  if (world().tracing())
    world().trace("audio_play", {{"node", node().path()}, {"clip", one_shot->asset_name()}, {"one_shot", true}});
}

void AudioSource::Stop() {
  playing_ = false;
  one_shot_until_ = -1.0;
}

bool AudioSource::is_playing() const {
  const double now = time();
  if (one_shot_until_ > now) return true;
  if (!playing_) return false;
  if (loop) return playing_length_ > 0.0;
  return now < started_at_ + playing_length_;
}

}  // namespace rehabvr::host
