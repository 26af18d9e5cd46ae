#pragma once
// The component reference for authors, as a Markdown page generated from the
// registry: the scene file's and the nodes' own keys, then every component type, data
// asset and nested record with its description, its fields (type, whether a scene must
// set it, range, description) and its operations. `rehabvr schema --markdown` prints
// it; docs/components.md is its output.
#include <string>

namespace rehabvr::host {

class Registry;

std::string component_reference_markdown(const Registry& registry);

}  // namespace rehabvr::host
