#pragma once
// A material: a colour with alpha, a main texture, an emission texture and further
// textures by name. Materials are assets: every renderer and every scene that names
// the same material file shares one object (a renderer's `sharedMaterial`); a renderer
// that changes its look does so on its own copy (MeshRenderer::material()).
//
// Colour: linear 0..1 floats (r, g, b, a), multiplied with the main texture's texels.
// Alpha below 1 makes the material transparent: drawn after every opaque object,
// blended over what is behind it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "host/assets.hpp"
#include "host/registry.hpp"
#include "host/render/texture.hpp"

namespace rehabvr::host::render {

// r, g, b, a as x, y, z, w (the host builds glm with the xyzw names only).
using Color = glm::vec4;

// A texture under a property name other than the main and the emission texture.
struct NamedTexture {
  std::string name;
  std::shared_ptr<Texture> texture;
  static void bind(Binder<NamedTexture>& b) {
    b.field("name", &NamedTexture::name).field("texture", &NamedTexture::texture);
  }
};

class Material : public Asset {
 public:
  static constexpr const char* kTypeName = "Material";
  static void bind(Binder<Material>& b);

  // Property names that stand for the two built-in textures in SetTexture/GetTexture.
  static constexpr std::string_view kMainTextureName = "_MainTex";
  static constexpr std::string_view kEmissionTextureName = "_EmissionMap";

  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  std::shared_ptr<Texture> mainTexture;
  std::shared_ptr<Texture> emissionTexture;
  std::vector<NamedTexture> textures;

  bool transparent() const { return color.w < 1.0f; }

  // Sets the texture of a property: "_MainTex" is mainTexture, "_EmissionMap" is
  // emissionTexture, any other name one of `textures` (added when new; a null texture
  // removes it).
  void SetTexture(std::string_view name, std::shared_ptr<Texture> texture);
  // The texture of a property, or nullptr when it has none.
  std::shared_ptr<Texture> GetTexture(std::string_view name) const;
};

}  // namespace rehabvr::host::render
