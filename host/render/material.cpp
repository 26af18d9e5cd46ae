/*
 * Stores and finds textures by property name, sending two reserved names to their own fields and
 * the others to a list searched from the front.
 */
#include "host/render/material.hpp"

#include <algorithm>

namespace rehabvr::host::render {

void Material::bind(Binder<Material>& b) {
  b.field("color", &Material::color)
      .field("mainTexture", &Material::mainTexture)
      .field("emissionTexture", &Material::emissionTexture)
      .field("textures", &Material::textures);
}

void Material::SetTexture(std::string_view name, std::shared_ptr<Texture> texture) {
  if (name == kMainTextureName) {
    mainTexture = std::move(texture);
    return;
  }
  if (name == kEmissionTextureName) {
    emissionTexture = std::move(texture);
    return;
  }
  auto it = std::find_if(textures.begin(), textures.end(), [&](const NamedTexture& t) { return t.name == name; });
  // Null means removal: a name that is not in the list stays out of it and gets no entry with a
  // null texture.
  if (!texture) {
    if (it != textures.end()) textures.erase(it);
  } else if (it != textures.end()) {
    it->texture = std::move(texture);
  } else {
    textures.push_back(NamedTexture{std::string(name), std::move(texture)});
  }
}

std::shared_ptr<Texture> Material::GetTexture(std::string_view name) const {
  if (name == kMainTextureName) return mainTexture;
  if (name == kEmissionTextureName) return emissionTexture;
  // SetTexture adds a name once only, but `textures` can also be filled directly through its bound
  // field; the first entry of a repeated name then wins.
  for (const auto& t : textures)
    if (t.name == name) return t.texture;
  return nullptr;
}

}  // namespace rehabvr::host::render
