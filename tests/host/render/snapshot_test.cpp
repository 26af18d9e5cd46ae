// Snapshots of scene files: the run up to the time, the camera chosen, the PNG written.
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include "host/host_components.hpp"
#include "host/registry.hpp"
#include "host/render/register.hpp"
#include "host/render/snapshot.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::host::render {
namespace {

using test_support::TempDir;
using ::testing::HasSubstr;

// Pixels lie row after row with three bytes each and no padding, so in an 80 pixel wide picture
// at(40, 30) reads from byte (30 * 80 + 40) * 3 = 7320. The coordinates are not checked against
// the size.
struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// A file that cannot be read records a failure without stopping the test, and the returned picture
// then has no pixels.
Png read_png(const std::string& path) {
  Png p;
  int channels = 0;
  // The last argument asks for three channels whatever the file holds; `channels` receives the
  // file's own count, so it must not be used to size the buffer.
  unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3);
  if (!data) {
    ADD_FAILURE() << "cannot read " << path;
    return p;
  }
  // The pixels are copied because stb owns the buffer, which is freed next.
  p.rgb.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 3);
  stbi_image_free(data);
  return p;
}

// A rig whose eye looks along +Z at a red box; an inactive green lamp beside it (a script
// switches it on at 1 s); a camera looks at the box from the left.
constexpr const char* kScene = R"({"nodes": [
  {"name": "CameraRig", "components": [{"type": "XrRig"}], "children": [
    {"name": "TrackingSpace", "children": [{"name": "CenterEyeAnchor", "position": [0, 1, 0]}]}]},
  {"name": "Box", "position": [0, 1, 3],
   "components": [{"type": "MeshRenderer", "mesh": "Box", "sharedMaterial": {"color": [1, 0, 0, 1]}}]},
  {"name": "Lamp", "active": false, "position": [0.8, 1, 3],
   "components": [{"type": "MeshRenderer", "mesh": "Sphere", "size": [0.5, 0.5, 0.5],
                   "sharedMaterial": {"color": [0, 1, 0, 1]}}]},
  {"name": "Side", "position": [-3, 1, 3], "rotation": [0, 90, 0],
   "components": [{"type": "Camera", "backgroundColor": [0, 0, 1, 1]}]}
]})";

// The lamp is inactive in kScene, so green can show only once this action has run at 1 s.
constexpr const char* kScript =
    R"({"actions": [{"at": 1.0, "action": "call", "node": "Lamp", "operation": "SetActive", "arg": true}]})";

class Snapshot : public ::testing::Test {
 protected:
  Snapshot() {
    register_host_components(registry);
    register_render_components(registry);
    dir.write("scenes/look.json", kScene);
  }
  // Takes the options by value so it can fill the gaps and move them on: an empty scene becomes
  // "look" and an empty output path out.png, while the scenes directory is always the fixture's.
  // Both streams are emptied first, so a test that takes several pictures reads only the last
  // call's messages. The result is the exit status.
  int take(SnapshotOptions o) {
    o.run.scene = o.run.scene.empty() ? "look" : o.run.scene;
    o.run.scenes_dir = dir / "scenes";
    if (o.out.empty()) o.out = dir / "out.png";
    log.str("");
    err.str("");
    return take_snapshot(registry, std::move(o), log, err);
  }
  SnapshotOptions options(double at, int w = 64, int h = 48) {
    SnapshotOptions o;
    o.at = at;
    o.width = w;
    o.height = h;
    return o;
  }

  TempDir dir;
  Registry registry;
  std::ostringstream log, err;
};

TEST_F(Snapshot, WritesWhatTheCentreEyeSeesAtTheSceneTime) {
  ASSERT_EQ(take(options(0.5, 80, 60)), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  // `/` binds tighter than `+`, so the full path is built before it joins the message.
  EXPECT_THAT(log.str(), HasSubstr("80x60 picture at 0.500 s from CenterEyeAnchor written to " + dir / "out.png"));
  const Png p = read_png(dir / "out.png");
  ASSERT_EQ(p.width, 80);
  ASSERT_EQ(p.height, 60);
  const auto c = p.at(40, 30);
  EXPECT_GT(c[0], 120);
  EXPECT_LT(c[1], 40);
}

TEST_F(Snapshot, TheSceneRunsUpToTheTimeWithItsScript) {
  dir.write("script.json", kScript);
  // The two times lie on either side of the action at 1.0 s. Both runs write the same out.png, so
  // each picture is read before the next run.
  for (auto [at, lamp_on] : {std::pair{0.9, false}, {1.2, true}}) {
    SnapshotOptions o = options(at, 80, 60);
    o.run.script_file = dir / "script.json";
    ASSERT_EQ(take(o), 0) << err.str();
    const Png p = read_png(dir / "out.png");
    // The lamp sits right of the box's centre, over its right edge.
    const auto c = p.at(54, 30);
    EXPECT_EQ(c[1] > 120 && c[0] < 60, lamp_on) << at << ": " << c[0] << "," << c[1] << "," << c[2];
  }
}

TEST_F(Snapshot, AnApplicationThatQuitsEarlyIsPicturedAtItsLastFrame) {
  dir.write("quit.json", R"({"actions": [{"at": 0.5, "action": "quit"}]})");
  SnapshotOptions o = options(2.0);
  o.run.script_file = dir / "quit.json";
  ASSERT_EQ(take(o), 0) << err.str();
  // Quitting early is a notice, not a failure: the status stays 0 and the picture is taken at 0.5
  // s instead of 2 s.
  EXPECT_THAT(err.str(), HasSubstr("the application quit at 0.500 s, before --at 2"));
  EXPECT_THAT(log.str(), HasSubstr("64x48 picture at 0.500 s"));
  EXPECT_EQ(read_png(dir / "out.png").width, 64);
}

TEST_F(Snapshot, CameraNodeByNameOrPathAndItsOwnCameraSettings) {
  {
    // Side stands 3 m to the left of the box, and its yaw of 90 degrees turns its view from +Z to
    // +X, towards the box.
    SnapshotOptions o = options(0.1, 64, 48);
    o.camera_node = "Side";
    ASSERT_EQ(take(o), 0) << err.str();
    const Png p = read_png(dir / "out.png");
    EXPECT_GT(p.at(32, 24)[0], 120);                         // the box, seen from the side
    // Exact equality works here because 0 and 1 stay 0 and 255 when encoded as sRGB.
    EXPECT_EQ(p.at(1, 1), (std::array<int, 3>{0, 0, 255}));  // that camera's background
  }
  // A node without a camera, by path: a default camera at its pose.
  SnapshotOptions o = options(0.1, 64, 48);
  o.camera_node = "CameraRig/TrackingSpace/CenterEyeAnchor";
  ASSERT_EQ(take(o), 0) << err.str();
  EXPECT_GT(read_png(dir / "out.png").at(32, 24)[0], 120);
}

TEST_F(Snapshot, BadInputIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    void (*change)(SnapshotOptions&);
    // 2 for a request that is refused, 1 for a picture that could not be written.
    int status;
    const char* says;
  } cases[] = {
      {"negative time", [](SnapshotOptions& o) { o.at = -1; }, 2, "--at must be"},
      {"zero width", [](SnapshotOptions& o) { o.width = 0; }, 2, "--width and --height must be 1..8192"},
      {"huge height", [](SnapshotOptions& o) { o.height = 9000; }, 2, "--width and --height must be 1..8192"},
      {"no such camera", [](SnapshotOptions& o) { o.camera_node = "Nobody"; }, 2, "no node \"Nobody\" for --camera"},
      {"missing scene", [](SnapshotOptions& o) { o.run.scene = "nothere"; }, 2, "nothere"},
      {"unwritable file", [](SnapshotOptions& o) { o.out = "/nonexistent-dir/x.png"; }, 1, "cannot write the picture"},
  };
  for (const auto& c : cases) {
    // Each case starts from valid options, so its one change is the only cause of the error.
    SnapshotOptions o = options(0.1);
    c.change(o);
    EXPECT_EQ(take(o), c.status) << c.what << ": " << err.str();
    EXPECT_THAT(err.str(), HasSubstr(c.says)) << c.what;
    EXPECT_THAT(err.str(), HasSubstr("rehabvr snapshot: ")) << c.what;
    // The cases share one directory, so a picture left by one would also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png")) << c.what;
  }
}

TEST_F(Snapshot, SceneWithoutARigNeedsACameraNode) {
  dir.write("scenes/bare.json", R"({"nodes": [{"name": "Box", "components": [{"type": "MeshRenderer"}]}]})");
  SnapshotOptions o = options(0.1);
  // A scene name that is set keeps take() from falling back to "look", which has a rig.
  o.run.scene = "bare";
  EXPECT_EQ(take(o), 2);
  EXPECT_THAT(err.str(), HasSubstr("no XR rig"));
}

}  // namespace
}  // namespace rehabvr::host::render
