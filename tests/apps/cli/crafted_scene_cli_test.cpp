// `rehabvr check` and `rehabvr run` on crafted scenes and assets: glTF files whose
// accessors point far outside their data, a chain of 20000 hooks, shapes sized to
// nothing. Each ends in an error or a warning naming what to mend, never in a crash.
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using rehabvr::test_support::q;
using rehabvr::test_support::rehabvr;
using rehabvr::test_support::Result;
using rehabvr::test_support::TempDir;

// The glTF cases of the fuzz corpus (beside the tests' data directory).
const std::string kGltfCorpus = (fs::path(REHABVR_TEST_DATA_DIR).parent_path() / "fuzz/corpus/gltf_mesh").string();

// Builds a scene with a single node that draws the given model. Braces are doubled because fmt
// reads the text as a format string; the one plain {} takes the file name, which is looked up in
// models/ beside the scene.
std::string mesh_scene(const std::string& model) {
  return fmt::format(R"({{"nodes": [{{"name": "Model", "position": [0, 1.5, 2],
      "components": [{{"type": "MeshRenderer", "meshFile": "models/{}"}}]}}]}})",
                     model);
}

TEST(CraftedScenes, AGltfAccessorOffsetNear2To64IsAnErrorOfItsFileForCheckAndRun) {
  TempDir dir;
  // Makes both levels at once; copy_file does not create missing directories.
  fs::create_directories(dir / "scenes/models");
  // Three models with accessors out of bounds and one sound model, textured_square.gltf, as the
  // control. An offset near 2^64 can slip through a check that adds before it compares: 2^64 - 8
  // plus 48 bytes wraps round to 40, which seems to fit into a small buffer view.
  for (const char* model : {"accessor_offset_near_2_64_count_4.gltf", "accessor_offset_near_2_64_count_1e7.gltf",
                            "index_offset_near_2_64.gltf", "textured_square.gltf"})
    fs::copy_file(kGltfCorpus + "/" + model, dir / ("scenes/models/" + std::string(model)));
  dir.write("scenes/four.json", mesh_scene("accessor_offset_near_2_64_count_4.gltf"));
  dir.write("scenes/many.json", mesh_scene("accessor_offset_near_2_64_count_1e7.gltf"));
  dir.write("scenes/indices.json", mesh_scene("index_offset_near_2_64.gltf"));
  dir.write("scenes/textured.json", mesh_scene("textured_square.gltf"));

  const Result check = rehabvr("check " + q(dir / "scenes"), dir);
  EXPECT_EQ(check.status, 2) << check.out << check.err;
  // The two models differ in their element count, 4 against 1e7, and have to end in the same
  // message. The path in it is that of the model, not of the scene, because the model is what has
  // to be mended.
  for (const char* model : {"accessor_offset_near_2_64_count_4", "accessor_offset_near_2_64_count_1e7"})
    EXPECT_THAT(check.out, HasSubstr(fmt::format("cannot read the mesh {}: an accessor reaches past its buffer view",
                                                 dir / ("scenes/models/" + std::string(model) + ".gltf"))));
  // Indices get a message of their own, so that the faulty accessor can be told from one holding
  // vertex data.
  EXPECT_THAT(check.out, HasSubstr("index_offset_near_2_64.gltf: an index accessor reaches past its buffer view"));
  EXPECT_THAT(check.out, Not(HasSubstr("textured.json")));
  // One error per faulty scene, and the sound one is counted without being named.
  EXPECT_THAT(check.out, HasSubstr("4 scenes in " + (dir / "scenes") + ": 3 with errors, 3 errors\n"));

  for (const char* scene : {"four", "many"}) {
    // Adds the scene's name to any failure in this round, as the checks below do not give it.
    SCOPED_TRACE(scene);
    const Result run = rehabvr(fmt::format("run {} --until 0.1 --scenes {}", scene, q(dir / "scenes")), dir);
    EXPECT_EQ(run.status, 2) << run.out << run.err;  // a scene with errors is refused, not a crash
    EXPECT_THAT(run.err, HasSubstr("an accessor reaches past its buffer view"));
  }
  // The control also has to run, so the bounds checks must not refuse a model whose data is in
  // order.
  const Result textured = rehabvr("run textured --until 0.1 --scenes " + q(dir / "scenes"), dir);
  EXPECT_EQ(textured.status, 0) << textured.out << textured.err;
}

// 20000 InvokeDelays, each one's Spustit calling the next one's zapni (which invokes
// that one's Spustit at once); only the first starts the chain (the others' delays are
// beyond the run). Groups of 100 keep the node paths quick to find.
std::string delay_chain(int length) {
  // The text is put together by hand, group by group. A length of 20000 gives 200 groups, G0 to
  // G199, with nodes C0 to C19999.
  std::string groups;
  for (int g = 0; g * 100 < length; ++g) {
    std::string children;
    // The upper bound cuts the last group short when the length is not a multiple of 100: for 250,
    // G2 holds C200 to C249.
    for (int i = g * 100; i < std::min(length, g * 100 + 100); ++i) {
      // The target is given as a path, so it needs the group of the next node, not of this one:
      // for i = 99 that is G1/C100. The last node gets no callback, which ends the chain.
      const std::string next =
          i + 1 < length ? fmt::format(R"({{"target": "G{}/C{}", "component": "InvokeDelay", "operation": "zapni"}})",
                                       (i + 1) / 100, i + 1)
                         : "";
      // Only C0 has a delay of 0. The others get 100000, so within a short run they are set off by
      // the chain and not by their own timer.
      children += fmt::format(R"({}{{"name": "C{}", "components": [{{"type": "InvokeDelay", "Delay": {},
          "Spustit": [{}]}}]}})",
                              children.empty() ? "" : ", ", i, i == 0 ? 0 : 100000, next);
    }
    groups += fmt::format(R"({}{{"name": "G{}", "children": [{}]}})", g ? ", " : "", g, children);
  }
  return "{\"nodes\": [" + groups + "]}";
}

TEST(CraftedScenes, AChainOf20000HooksIsWarnedAboutAndStopsWithOneError) {
  TempDir dir;
  const std::string chain = dir.write("scenes/chain.json", delay_chain(20000));
  const Result check = rehabvr("check " + q(dir / "scenes"), dir);
  // The chain does not return to itself, so it is no loop, and its length brings a warning without
  // changing the status.
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // C0 to C63 make up the 64 invocations that may run one inside the other, so C64 is the first to
  // be stopped. It lies in G0 because that group goes up to C99.
  EXPECT_THAT(check.out, HasSubstr("warning: " + chain +
                                   ": G0/C0: InvokeDelay.Spustit: the hook starts a chain of 20000 hooks, each invoked "
                                   "through the operations the one before calls; invoked, the chain is stopped with "
                                   "an error at G0/C64: InvokeDelay.Spustit once 64 hook invocations run one inside "
                                   "the other\n"));
  EXPECT_THAT(check.out, HasSubstr("1 scene in " + (dir / "scenes") + ": no errors, 1 warning\n"));

  const Result run = rehabvr("run chain --until 0.2 --scenes " + q(dir / "scenes"), dir);
  // The stopped hook is logged as an error on standard output, but the run goes on to its end and
  // gives status 0.
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string refusal =
      "error: Scene-authoring error in G0/C64 (InvokeDelay.Spustit): the hook is invoked while 64 hook invocations "
      "are running one inside the other (a chain of hooks whose callbacks invoke the next); the invocation is "
      "stopped\n";
  // Needed ahead of the comparison below, which would also hold if the text were missing, since
  // find and rfind would then both give npos.
  EXPECT_THAT(run.out, HasSubstr(refusal));
  EXPECT_EQ(run.out.find(refusal), run.out.rfind(refusal));  // once
}

TEST(CraftedScenes, CheckWarnsOnlyAboutShapeSizesThatDrawNothing) {
  TempDir dir;
  // A Quad lies in x and y and a Plane in x and z, so a zero along the axis where the shape is
  // flat anyway costs nothing, as with Screen and Floor. Card is a Box with one flat axis and
  // still shows two faces. Line, Edge and Squashed lose a second axis and shrink to a line.
  const std::string scene = dir.write("scenes/flat.json", R"({"nodes": [
      {"name": "Screen", "components": [{"type": "MeshRenderer", "mesh": "Quad", "size": [1.6, 0.9, 0]}]},
      {"name": "Floor", "components": [{"type": "MeshRenderer", "mesh": "Plane", "size": [4, 0, 3]}]},
      {"name": "Card", "components": [{"type": "MeshRenderer", "mesh": "Box", "size": [0.2, 0.3, 0]}]},
      {"name": "Line", "components": [{"type": "MeshRenderer", "mesh": "Quad", "size": [1.6, 0, 1]}]},
      {"name": "Edge", "components": [{"type": "MeshRenderer", "mesh": "Plane", "size": [4, 1, 0]}]},
      {"name": "Squashed", "scale": [1, 0, 1],
       "components": [{"type": "MeshRenderer", "mesh": "Quad", "size": [1, 1, 1]}]}]})");
  const Result check = rehabvr("check " + q(dir / "scenes"), dir);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("warning: " + scene +
                                   ": Line (MeshRenderer).size: a Quad of size [1.6, 0, 1] draws nothing: it has no "
                                   "extent along two of its axes\n"));
  EXPECT_THAT(check.out, HasSubstr("warning: " + scene +
                                   ": Edge (MeshRenderer).size: a Plane of size [4, 1, 0] draws nothing: it has no "
                                   "extent along two of its axes\n"));
  // The size alone is in order here. The node's scale of 0 along y turns [1, 1, 1] into [1, 0, 1],
  // so the check has to multiply the two and the message has to give both.
  EXPECT_THAT(check.out, HasSubstr("warning: " + scene +
                                   ": Squashed (MeshRenderer).size: a Quad of size [1, 1, 1] on a node scaled to [1, "
                                   "0, 1] draws nothing: it has no extent along two of its axes\n"));
  // A warning writes the node's name followed by " (MeshRenderer)", so searching for the name and
  // the bracket finds a warning about that node.
  for (const char* drawn : {"Screen", "Floor", "Card"})
    EXPECT_THAT(check.out, Not(HasSubstr(std::string(drawn) + " (")));
  EXPECT_THAT(check.out, HasSubstr("1 scene in " + (dir / "scenes") + ": no errors, 3 warnings\n"));
}

}  // namespace
