#include "host/component_reference.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "host/registry.hpp"

namespace rehabvr::host {

namespace {

using nlohmann::json;

// A text for a table cell: a "|" would end the cell.
std::string cell(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == '|')
      out += "\\|";
    else if (ch == '\n')
      out += ' ';
    else
      out += ch;
  }
  return out;
}

// The anchor GitHub gives a heading: lower case, letters, digits, '-' and '_' kept.
std::string anchor(std::string_view heading) {
  std::string out;
  for (char ch : heading) {
    if (ch >= 'A' && ch <= 'Z')
      out += static_cast<char>(ch - 'A' + 'a');
    else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_')
      out += ch;
    else if (ch == ' ')
      out += '-';
  }
  return out;
}

// A type named by a field: a link to its section when the page has one.
std::string link(const std::string& type, const Registry& registry) {
  if (!registry.find(type)) return type;
  return fmt::format("[{}](#{})", type, anchor(type));
}

// A short name of the type a field schema describes ("number", "list of [Photo](#photo)").
std::string type_text(const json& s, const Registry& r) {
  if (s.contains("$ref")) {  // the shared definitions of the scene's schema
    const std::string ref = s["$ref"].get<std::string>();
    std::string name = ref.substr(ref.rfind('/') + 1);
    if (name == "hook") return "hook";
    if (name == "nodeReference") return "node";
    if (name == "componentReference")
      return s.contains("title") ? "component " + link(s["title"].get<std::string>(), r) : "component";
    return name;  // vec2, vec3, vec4
  }
  if (s.contains("enum")) {
    std::string values;
    for (const auto& v : s["enum"]) values += (values.empty() ? "" : ", ") + v.dump();
    return "one of " + values;
  }
  if (s.contains("title") && s.value("type", "") == "object") return link(s["title"].get<std::string>(), r);
  if (s.contains("anyOf")) {
    // An optional value (may be null): the alternatives other than null.
    std::string alternatives;
    for (const auto& alt : s["anyOf"]) {
      if (alt.value("type", "") == "null") continue;
      alternatives += (alternatives.empty() ? "" : " or ") + type_text(alt, r);
    }
    return "optional " + alternatives;
  }
  const std::string description = s.value("description", "");
  if (description.starts_with("asset: ")) {
    const std::string name = description.substr(7, description.find(' ', 7) - 7);
    return "asset " + link(name, r);
  }
  if (s.contains("type") && s["type"].is_string()) {
    std::string t = s["type"].get<std::string>();
    if (t == "array" && s.contains("minItems") && s["minItems"] == s.value("maxItems", json()) && s.contains("items") &&
        s["items"].value("type", "") == "number")
      return fmt::format("vec{}", s["minItems"].get<int>());
    if (t == "array") return s.contains("items") ? "list of " + type_text(s["items"], r) : "list";
    if (t == "boolean") return "bool";
    if (t == "string") return "text";
    return t;  // number, integer, object
  }
  return "any";
}

std::string range_text(const FieldInfo& f) {
  if (f.minimum && f.maximum) return fmt::format("{} .. {}", *f.minimum, *f.maximum);
  if (f.minimum) return fmt::format(">= {}", *f.minimum);
  if (f.maximum) return fmt::format("<= {}", *f.maximum);
  return "";
}

std::string op_text(const OperationInfo& o) {
  if (o.arg == ArgKind::None) return o.name + "()";
  return fmt::format("{}({})", o.name, o.arg_type.empty() ? std::string(to_string(o.arg)) : o.arg_type);
}

// A table of the keys a schema object has (the scene file's, a node's).
void key_table(std::string& out, const json& object, const Registry& registry) {
  out += "| Key | Type | Required | Description |\n|---|---|---|---|\n";
  const json required = object.value("required", json::array());
  for (const auto& [key, s] : object["properties"].items()) {
    const bool must = std::find(required.begin(), required.end(), key) != required.end();
    out += fmt::format("| `{}` | {} | {} | {} |\n", key, cell(type_text(s, registry)), must ? "yes" : "",
                       cell(s.value("description", "")));
  }
}

void type_section(std::string& out, const TypeInfo& t, const Registry& registry) {
  out += fmt::format("### {}\n\n", t.name);
  if (!t.description.empty()) out += cell(t.description) + "\n\n";
  if (t.trigger_volume)
    out +=
        "A trigger volume: it hears entries of a `Collider` with `isTrigger` on its own node (`rehabvr check` warns "
        "without one).\n\n";
  if (!t.fields.empty()) {
    out += "| Field | Type | Required | Default | Range | Description |\n|---|---|---|---|---|---|\n";
    for (const auto& f : t.fields) {
      const std::string value = f.default_value ? f.default_value() : std::string();
      out += fmt::format("| `{}` | {} | {} | {} | {} | {} |\n", f.name, cell(type_text(f.schema(registry), registry)),
                         f.required ? "yes" : "", value.empty() ? std::string() : "`" + cell(value) + "`",
                         range_text(f), cell(f.description));
    }
    out += "\n";
  }
  if (!t.ops.empty()) {
    out += "| Operation | Description |\n|---|---|\n";
    for (const auto& o : t.ops)
      out += fmt::format("| `{}` | {}{} |\n", op_text(o), cell(o.description),
                         o.names.empty() ? std::string() : fmt::format(" (the argument names a {})", o.names));
    out += "\n";
  }
  if (t.fields.empty() && t.ops.empty()) out += "No fields, no operations.\n\n";
}

}  // namespace

std::string component_reference_markdown(const Registry& registry) {
  const json schema = registry.schema();
  std::string out =
      "# Component reference\n\n"
      "Every component type, data asset and nested record that scene files can name, with\n"
      "its fields and operations. This page is generated from the component registry\n"
      "(the descriptions beside each subsystem's registration, `src/<subsystem>/describe.cpp`);\n"
      "do not edit it by hand, regenerate it:\n\n"
      "    ./build/apps/rehabvr schema --markdown --output docs/components.md\n\n"
      "The scene format itself is described in [scene-format](scene-format.md), the\n"
      "feedback the system gives on these fields in [authoring](authoring.md). A field\n"
      "marked required is reported by `rehabvr check` when a scene leaves it unset. Default\n"
      "is the value a field has when a scene leaves it out (lists and hooks start empty,\n"
      "references unset); Range is the range its description gives.\n\n";

  out += "## Scene file\n\n";
  key_table(out, schema, registry);
  out += "\n## Nodes\n\n";
  key_table(out, schema["definitions"]["node"], registry);
  out +=
      "\nA hook may call these operations on a node itself (`\"component\"` left out):\n\n"
      "| Operation | Description |\n|---|---|\n";
  for (const auto& o : registry.node_operations())
    out += fmt::format("| `{}` | {} |\n", op_text(o), cell(o.description));

  out +=
      "\n## Components\n\n"
      "Every component also has the field `enabled` (bool: whether it starts switched on,\n"
      "default true) and these operations:\n\n"
      "| Operation | Description |\n|---|---|\n";
  for (const auto& o : registry.common_operations())
    out += fmt::format("| `{}` | {} |\n", op_text(o), cell(o.description));
  out += "\n";

  const std::pair<TypeInfo::Kind, const char*> groups[] = {
      {TypeInfo::Kind::Component, nullptr},
      {TypeInfo::Kind::Asset,
       "## Data assets\n\nShared data that fields name by a file path relative to the scene directory (or declare "
       "inline).\n\n"},
      {TypeInfo::Kind::Record,
       "## Records\n\nNested objects held by fields of components, assets and other records.\n\n"},
  };
  for (const auto& [kind, heading] : groups) {
    if (heading) out += heading;
    for (const TypeInfo* t : registry.types())  // by name
      if (t->kind == kind) type_section(out, *t, registry);
  }
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

}  // namespace rehabvr::host
