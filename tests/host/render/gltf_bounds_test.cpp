// glTF files whose accessors or buffer views point outside their data: every one is
// refused with an error naming the file, never read past its buffer, whatever the
// offsets (offsets near 2^64 included, where a sum wraps round to a small number).
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/render/mesh.hpp"
#include "support/temp_dir.hpp"

namespace rehabvr::host::render {
namespace {

using test_support::TempDir;
using ::testing::HasSubstr;

// One triangle: three positions (36 bytes) and three 16-bit indices (6 bytes) in
// one 44-byte buffer (2 bytes of padding), the accessors' and views' numbers as given.
struct Layout {
  std::string position_offset = "0";  // the position accessor's byteOffset
  std::string position_count = "3";
  std::string index_offset = "0";     // the index accessor's byteOffset
  std::string index_count = "3";
  std::string view_offset = "0";      // the position view's byteOffset
  std::string view_length = "36";     // the position view's byteLength
};

std::string write_triangle(const TempDir& dir, const std::string& name, const Layout& l) {
  const std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<std::uint16_t> idx{0, 1, 2};
  std::string bin(44, '\0');
  std::memcpy(bin.data(), pos.data(), 36);
  std::memcpy(bin.data() + 36, idx.data(), 6);
  dir.write(name + ".bin", bin);
  return dir.write(name + ".gltf", fmt::format(R"({{
  "asset": {{"version": "2.0"}},
  "scene": 0, "scenes": [{{"nodes": [0]}}], "nodes": [{{"mesh": 0}}],
  "buffers": [{{"uri": "{}.bin", "byteLength": 44}}],
  "bufferViews": [{{"buffer": 0, "byteOffset": {}, "byteLength": {}}},
                  {{"buffer": 0, "byteOffset": 36, "byteLength": 6}}],
  "accessors": [
    {{"bufferView": 0, "byteOffset": {}, "componentType": 5126, "count": {}, "type": "VEC3"}},
    {{"bufferView": 1, "byteOffset": {}, "componentType": 5123, "count": {}, "type": "SCALAR"}}],
  "meshes": [{{"primitives": [{{"attributes": {{"POSITION": 0}}, "indices": 1}}]}}]
}})",
                                               name, l.view_offset, l.view_length, l.position_offset, l.position_count,
                                               l.index_offset, l.index_count));
}

TEST(GltfBounds, TheTriangleAsLaidOutReads) {
  TempDir dir;
  const auto mesh = Mesh::from_gltf(write_triangle(dir, "good", {}));
  ASSERT_EQ(mesh->data().vertices.size(), 3u);
  ASSERT_EQ(mesh->data().parts.size(), 1u);
  EXPECT_EQ(mesh->data().parts[0].indices.size(), 3u);
}

TEST(GltfBounds, OffsetsAndCountsPastTheDataAreRefusedNamingTheFile) {
  // 2^64 - 12: added to the view's start, a wrapping sum lands 12 bytes before the buffer.
  const std::string near_wrap = "18446744073709551604";
  struct Case {
    const char* name;
    Layout layout;
    const char* why;
  };
  const std::vector<Case> cases{
      {"offset_near_2_64_count_4",
       {.position_offset = near_wrap, .position_count = "4"},
       "an accessor reaches past its buffer view (4 elements from byte 18446744073709551604 of 36)"},
      {"offset_near_2_64_count_1e7",
       {.position_offset = near_wrap, .position_count = "10000000"},
       "an accessor reaches past its buffer view (10000000 elements from byte 18446744073709551604 of 36)"},
      {"count_past_the_view", {.position_count = "4"}, "an accessor reaches past its buffer view"},
      {"offset_past_the_view", {.position_offset = "4"}, "an accessor reaches past its buffer view"},
      {"index_offset_near_2_64",
       {.index_offset = near_wrap, .index_count = "3"},
       "an index accessor reaches past its buffer view (3 elements from byte 18446744073709551604 of 6)"},
      {"index_count_1e7", {.index_count = "10000000"}, "an index accessor reaches past its buffer view"},
      {"view_offset_near_2_64", {.view_offset = near_wrap}, "a buffer view reaches past its buffer"},
      {"view_longer_than_its_buffer", {.view_length = "48"}, "a buffer view reaches past its buffer"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_triangle(dir, c.name, c.layout);
    try {
      Mesh::from_gltf(path);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("cannot read the mesh " + path + ": "));
      EXPECT_THAT(e.what(), HasSubstr(c.why));
    }
  }
}

}  // namespace
}  // namespace rehabvr::host::render
