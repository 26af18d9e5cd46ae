/*
 * Picks the best-centred target from photos and fires its hook, or the hook for an empty shot.
 * start turns the camera's field of view into the threshold that CheckIfPhotographed compares
 * cosines with, so it has to run before a photo is judged. update counts delay down, and TakePhoto
 * does nothing until it has run out, then restarts it. Photographed entries leave the list, so
 * each can be taken once.
 */
#include "gaze/PhotographyManager.hpp"

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "host/render/camera.hpp"
#include "host/world.hpp"

namespace rehabvr::gaze {

void PhotographyManager::bind(host::Binder<PhotographyManager>& b) {
  b.field("camera", &PhotographyManager::camera)
      .field("UI", &PhotographyManager::UI)
      .field("photos", &PhotographyManager::photos)
      .field("OnNothingPhotographed", &PhotographyManager::OnNothingPhotographed)
      .op("TakePhoto", &PhotographyManager::TakePhoto)
      .op("StartPhotographyMode", &PhotographyManager::StartPhotographyMode)
      .op("ExitPhotographyMode", &PhotographyManager::ExitPhotographyMode);
}

void PhotographyManager::check(host::ConfigCheck& c) const {
  // An unset camera raises no error here; this test is only for a node that lacks the component.
  if (const host::SceneNode* cam = camera.get(); cam && !cam->get_component<host::render::Camera>())
    c.error("camera", fmt::format("the node {} has no Camera", cam->path()));
  c.not_empty(photos, "photos");
}

void PhotographyManager::start() {
  auto* cam = camera->get_component<host::render::Camera>();
  if (!cam) throw host::AuthoringError(fmt::format("the camera node {} has no Camera", camera->path()));
  // A wider view lowers the threshold and so widens the cone: 90 degrees gives 1 - 0.25 = 0.75,
  // which accepts targets up to about 41 degrees off the axis.
  sensitivity = 1.0f - cam->fieldOfView / 360.0f;
  log().error(fmt::format("Sensitivity: {}", sensitivity));
}

void PhotographyManager::update() {
  if (delay > kDelayRounding) delay -= delta_time();
}

std::array<float, 2> PhotographyManager::CheckIfPhotographed(const host::SceneNode& objectToPhotograph) {
  // 999 lies above any cosine, so a miss could not win the search for the smallest value.
  std::array<float, 2> result{0.0f, 999.0f};
  const host::SceneNode& cam = *camera;
  // The offset points from the target to the camera, so a target straight ahead gives a cosine of
  // -1 and one behind gives +1.
  const host::Vec3 offset = cam.position() - objectToPhotograph.position();
  const float length = glm::length(offset);
  const host::Vec3 d = length > 0.00001f ? offset / length : host::Vec3(0.0f);
  const float b = glm::dot(d, cam.forward());
  log().error(fmt::format("{}", b));
  // With sensitivity 0.75, a cosine of -0.9 returns {1, -0.9} and one of -0.5 returns {0, 999}.
  if (b < -sensitivity) result = {1.0f, b};
  return result;
}

void PhotographyManager::trace_photo(const host::SceneNode* target) const {
  if (!world().tracing()) return;
  nlohmann::json data = {{"node", node().path()}, {"result", target ? "photographed" : "nothing"}};
  if (target) data["target"] = target->path();
  world().trace("photo", std::move(data));
}

void PhotographyManager::TakePhoto() {
  if (delay > kDelayRounding) return;
  // The delay starts again whatever happens below: a failure cannot leave the camera
  // unable to take another photo.
  delay = 1.0;
  int kept = -1;
  float best = 999.0f;
  for (int i = 0; i < photos.count(); ++i) {
    Photo& photo = photos[i];
    host::SceneNode* target = photo.objectToPhotograph.get();
    if (!target) {
      // A destroyed (or never set) target is skipped; reported once for the entry.
      if (!photo.missing_reported) {
        photo.missing_reported = true;
        world().report_error(*this, "TakePhoto",
                             fmt::format("photos[{}].objectToPhotograph is missing; the entry is skipped", i));
      }
      continue;
    }
    log().error("Checking: " + target->name());
    // Run twice, once for each element of the result, as the original check does.
    const float inside = CheckIfPhotographed(*target)[0];
    const float value = CheckIfPhotographed(*target)[1];
    // The smallest cosine is the most central target: of -0.8 and -0.95 the second is kept. On a
    // tie the earlier entry stays, since the comparison is strict.
    if (inside == 1.0f && value < best) {
      best = value;
      kept = i;
    }
  }
  if (kept >= 0) {
    // Taken out of the list before its hook runs, so a callback that takes another
    // photo or changes the list sees it gone.
    Photo photo = std::move(photos.items()[static_cast<std::size_t>(kept)]);
    // Later entries move down by one here, so kept must not be used as an index after this.
    photos.items().erase(photos.items().begin() + kept);
    host::SceneNode& target = *photo.objectToPhotograph;
    log().error("Photographed: " + target.name());
    trace_photo(&target);
    photo.OnPhotographed.invoke();
  } else {
    log().error("Nothing");
    trace_photo(nullptr);
    OnNothingPhotographed.invoke();
  }
}

// Only the interface changes: TakePhoto does not ask whether the mode is on.
void PhotographyManager::StartPhotographyMode() { UI->set_active(true); }

void PhotographyManager::ExitPhotographyMode() { UI->set_active(false); }

}  // namespace rehabvr::gaze
