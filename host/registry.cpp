/*
 * Keeps the table of component, asset and record types with their bound fields and operations, and
 * finds entries by name or by C++ type. Registration comes first: add_type() makes an entry, the
 * Binder fills it, and the describe functions attach texts to what is already bound. A hook then
 * goes through call() or call_node() to an operation, whose function converts the argument with
 * the detail converters. The same entries feed schema(), which generates the scene format's JSON
 * Schema. Registration mistakes throw std::logic_error; wrong operation names and hook arguments
 * throw AuthoringError.
 */
#include "host/registry.hpp"

#include <algorithm>
#include <filesystem>

#include "host/assets.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host {

// These words appear in the operation signatures that schema() writes, such as "SetEvery(number)".
// The switch has no default, so a compiler can warn when a new kind has no case here.
std::string_view to_string(ArgKind kind) {
  switch (kind) {
    case ArgKind::None: return "none";
    case ArgKind::Bool: return "bool";
    case ArgKind::Int: return "integer";
    case ArgKind::Float: return "number";
    case ArgKind::String: return "text";
    case ArgKind::Node: return "node";
    case ArgKind::Component: return "component";
    case ArgKind::Asset: return "asset";
  }
  return "none";
}

// Searches in binding order, so the first field bound under a name wins. The pointer leads into
// the fields vector and is invalidated when another field is bound to this type.
const FieldInfo* TypeInfo::find_field(std::string_view n) const {
  for (const auto& f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

const OperationInfo* TypeInfo::find_op(std::string_view n) const {
  for (const auto& o : ops)
    if (o.name == n) return &o;
  return nullptr;
}

namespace detail {

namespace {
// The table is indexed by the variant's active alternative, so its texts must stay in the order of
// HookArg's alternatives, with one entry for each.
[[noreturn]] void wrong_arg(const HookArg& a, std::string_view op, std::string_view expected) {
  static constexpr const char* kinds[] = {"no argument", "a bool", "a number", "a text", "an object"};
  throw AuthoringError(fmt::format("{} takes {} but the callback gives {}", op, expected, kinds[a.index()]));
}
}  // namespace

// convert_arg() calls this for a value of the right kind that does not fit the parameter, such as
// 2.5 for an integer.
void throw_arg_range(std::string_view op, double value, std::string_view what) {
  throw AuthoringError(fmt::format("{} takes {}; the callback gives {}", op, what, value));
}

// Hook numbers arrive as double whatever the parameter's type; convert_arg() checks the range
// before it narrows them. A bool or a text is not converted to a number but refused.
double number_arg(const HookArg& a, std::string_view op) {
  if (const double* d = std::get_if<double>(&a)) return *d;
  wrong_arg(a, op, "a number");
}
bool bool_arg(const HookArg& a, std::string_view op) {
  if (const bool* b = std::get_if<bool>(&a)) return *b;
  wrong_arg(a, op, "a bool");
}
// The reference points into the argument itself, so it is valid only as long as that argument is.
const std::string& string_arg(const HookArg& a, std::string_view op) {
  if (const std::string* s = std::get_if<std::string>(&a)) return *s;
  wrong_arg(a, op, "a text");
}
// An argument that names a component also serves as a node: when its node reference is empty or
// destroyed, the node of its live component is used. The locked pointers end with the call, so the
// returned raw pointer does not keep the node alive.
SceneNode* node_arg(const HookArg& a, std::string_view op) {
  const ObjectRef* r = std::get_if<ObjectRef>(&a);
  if (!r) wrong_arg(a, op, "a node");
  if (auto n = r->node.lock(); n && !n->destroyed()) return n.get();
  if (auto c = r->component.lock(); c && !c->destroyed()) return &c->node();
  throw AuthoringError(fmt::format("{}: the node given as argument is missing or destroyed", op));
}
// Unlike node_arg(), there is no fallback: a reference that holds just a node is refused. The
// result is never null, so a failed cast in convert_arg() means a component of another type.
Component* component_arg(const HookArg& a, std::string_view op) {
  const ObjectRef* r = std::get_if<ObjectRef>(&a);
  if (!r) wrong_arg(a, op, "a component");
  if (auto c = r->component.lock(); c && !c->destroyed()) return c.get();
  throw AuthoringError(fmt::format("{}: the component given as argument is missing or destroyed", op));
}
// A reference without an asset gives null rather than an error, and convert_arg() passes that null
// on to the operation. Just an asset of the wrong type is refused there.
std::shared_ptr<const Asset> asset_arg(const HookArg& a, std::string_view op) {
  const ObjectRef* r = std::get_if<ObjectRef>(&a);
  if (!r) wrong_arg(a, op, "an asset");
  return r->asset;
}

// Gives null for an unregistered type and also for a registered component or asset type.
const TypeInfo* registered_record(const Registry& r, const std::type_info& type) {
  const TypeInfo* t = r.find(type);
  return t && t->kind == TypeInfo::Kind::Record ? t : nullptr;
}

}  // namespace detail

Registry::Registry() {
  // Sound files are the host's own asset files: read like images and meshes, by the
  // reader of their extension. A clip is named by its file name.
  for (const char* extension : {".wav", ".ogg", ".flac", ".aiff"})
    add_asset_file_type(extension, [](const std::string& path) -> std::shared_ptr<Asset> {
      auto clip = AudioClip::from_file(path);
      // The stem drops both directory and extension: "sounds/bell.wav" gives "bell".
      clip->set_asset_name(std::filesystem::path(path).stem().string());
      return clip;
    });
  // A clip can also be declared inline by its length alone (a silent clip of that many
  // seconds), named "clip" unless it has a name.
  add_inline_asset_type(
      AudioClip::kTypeName, typeid(AudioClip),
      [](const nlohmann::json& value, LoadContext& ctx) -> std::shared_ptr<Asset> {
        // The presence test comes first because a const JSON value must not be indexed with a
        // missing key. It is also false for a value that is not an object, so that case ends in
        // the same error. A length of 0 is accepted.
        if (!value.contains("length") || !value["length"].is_number() || value["length"].get<double>() < 0) {
          ctx.error("an inline clip needs \"length\": a number of seconds >= 0");
          return nullptr;
        }
        // Unknown keys are reported one by one and the clip is still made, so an author sees all
        // of them in one load. "type" is accepted because inline_asset_reader() may have picked
        // this reader by it.
        for (auto it = value.begin(); it != value.end(); ++it)
          if (it.key() != "length" && it.key() != "name" && it.key() != "type")
            ctx.error(fmt::format("unknown field \"{}\" of an inline clip (known: name, length)", it.key()));
        std::string name =
            value.contains("name") && value["name"].is_string() ? value["name"].get<std::string>() : "clip";
        return std::make_shared<AudioClip>(name, value["length"].get<double>());
      });
  // The initialisers are positional and must follow the member order of OperationInfo.
  // find_operation() looks here after the type's own operations, so a component type can bind its
  // own "enabled" or "Destroy" and take precedence.
  common_ops_.push_back(
      OperationInfo{"enabled",
                    ArgKind::Bool,
                    "",
                    [](Component& c, const HookArg& a) { c.set_enabled(detail::bool_arg(a, "enabled")); },
                    {},
                    "switches the component on (true) or off (false)",
                    {}});
  common_ops_.push_back(OperationInfo{"Destroy",
                                      ArgKind::None,
                                      "",
                                      [](Component& c, const HookArg&) { c.destroy(); },
                                      {},
                                      "removes the component from its node",
                                      {}});
  // Node operations: the call goes through node_calls_ (same order as node_ops_).
  node_ops_.push_back(OperationInfo{"SetActive",
                                    ArgKind::Bool,
                                    "",
                                    nullptr,
                                    {},
                                    "activates (true) or deactivates (false) the node and its children",
                                    {}});
  // Pushed together with its description so that both have the same index, which is how
  // call_node() pairs them. The description's own call is null, so a node operation must not be
  // run through it.
  node_calls_.push_back([](SceneNode& n, const HookArg& a) { n.set_active(detail::bool_arg(a, "SetActive")); });
  node_ops_.push_back(OperationInfo{
      "Destroy", ArgKind::None, "", nullptr, {}, "removes the node with its children and components", {}});
  node_calls_.push_back([](SceneNode& n, const HookArg&) { n.destroy(); });
}

// The entry is in both maps before its fields are bound. A record type that holds a list of itself
// is therefore found by add_record() while it is being bound, which ends the recursion. The
// returned reference stays valid when binding a field registers further types, because each entry
// has its own allocation.
TypeInfo& Registry::add_type(std::string name, TypeInfo::Kind kind, const std::type_info& type) {
  if (types_.count(name)) throw std::logic_error("type registered twice: " + name);
  auto info = std::make_unique<TypeInfo>();
  info->name = name;
  info->kind = kind;
  // Taken before the owning pointer is moved into the map; the move leaves the object at its
  // address, so by_type_ can point to it too.
  TypeInfo& ref = *info;
  by_type_[std::type_index(type)] = &ref;
  types_.emplace(std::move(name), std::move(info));
  return ref;
}

namespace {
// Lets the describe functions run only after the type's registration. The map's transparent
// comparison finds a string_view without building a string.
TypeInfo& described(std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>>& types, std::string_view type) {
  auto it = types.find(type);
  if (it == types.end()) throw std::logic_error(fmt::format("description of an unregistered type {}", type));
  return *it->second;
}
}  // namespace

TypeInfo& Registry::describe_type(std::string_view type, std::string text) {
  TypeInfo& t = described(types_, type);
  t.description = std::move(text);
  return t;
}

// Replaces an earlier text and returns the field so that the caller can set more on it. Use the
// reference at once: binding another field to the type may move the vector's elements.
FieldInfo& Registry::describe_field(std::string_view type, std::string_view field, std::string text) {
  TypeInfo& t = described(types_, type);
  for (auto& f : t.fields)
    if (f.name == field) {
      f.description = std::move(text);
      return f;
    }
  throw std::logic_error(fmt::format("description of an unknown field {}.{}", type, field));
}

// Looks at the type's own operations; the common ones and those of a node are not reachable from
// here. If a name was bound twice, the first gets the text, the same one that find_op() returns.
OperationInfo& Registry::describe_op(std::string_view type, std::string_view op, std::string text) {
  TypeInfo& t = described(types_, type);
  for (auto& o : t.ops)
    if (o.name == op) {
      o.description = std::move(text);
      return o;
    }
  throw std::logic_error(fmt::format("description of an unknown operation {}.{}", type, op));
}

const TypeInfo* Registry::find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

// Matches the exact C++ type; a class derived from a registered one is not found.
const TypeInfo* Registry::find(const std::type_info& type) const {
  auto it = by_type_.find(std::type_index(type));
  return it == by_type_.end() ? nullptr : it->second;
}

// The order is by name, as the map keeps it, and does not depend on the order of registration. The
// registry still owns the entries.
std::vector<const TypeInfo*> Registry::types() const {
  std::vector<const TypeInfo*> out;
  out.reserve(types_.size());
  for (const auto& [name, t] : types_) out.push_back(t.get());
  return out;
}

// typeid gives the object's dynamic type, so a registered class is found directly even through a
// base reference. A class that is not registered itself falls back to the name it reports, which
// can be that of a registered base.
const TypeInfo* Registry::type_of(const Component& c) const {
  if (auto* t = find(typeid(c))) return t;
  return find(c.type_name());
}

// The common operations are searched even when the component's type is not registered.
const OperationInfo* Registry::find_operation(const Component& c, std::string_view op) const {
  if (const TypeInfo* t = type_of(c))
    if (const auto* o = t->find_op(op)) return o;
  for (const auto& o : common_ops_)
    if (o.name == op) return &o;
  return nullptr;
}

const OperationInfo* Registry::find_node_operation(std::string_view op) const {
  for (const auto& o : node_ops_)
    if (o.name == op) return &o;
  return nullptr;
}

// Conversion happens inside the bound function, so a wrong argument throws before the component's
// method runs. An operation bound without a parameter ignores whatever argument the hook gives.
void Registry::call(Component& c, std::string_view op, const HookArg& arg) const {
  const OperationInfo* o = find_operation(c, op);
  if (!o) throw AuthoringError(fmt::format("{} has no operation named \"{}\"", c.type_name(), op));
  o->call(c, arg);
}

void Registry::call_node(SceneNode& n, std::string_view op, const HookArg& arg) const {
  for (std::size_t i = 0; i < node_ops_.size(); ++i)
    if (node_ops_[i].name == op) return node_calls_[i](n, arg);
  throw AuthoringError(fmt::format("a node has no operation named \"{}\"", op));
}

}  // namespace rehabvr::host

namespace rehabvr::host {

namespace {

using nlohmann::json;

// An array of exactly n numbers: floats(3) sets both minItems and maxItems to 3.
json floats(int n) { return {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", n}, {"maxItems", n}}; }

// Replaces every inline vector shape by a reference to its shared definition.
void share_vectors(json& j) {
  static const json shapes[] = {floats(2), floats(3), floats(4)};
  static const char* names[] = {"#/definitions/vec2", "#/definitions/vec3", "#/definitions/vec4"};
  if (j.is_object()) {
    // The comparison is on the whole value, so a shape with one more key, such as a description,
    // is left as it is. A bare array of 3 numbers becomes {"$ref": "#/definitions/vec3"}, and
    // nothing below it is left to visit.
    for (int i = 0; i < 3; ++i)
      if (j == shapes[i]) {
        j = {{"$ref", names[i]}};
        return;
      }
  }
  if (j.is_structured())
    for (auto& v : j) share_vectors(v);
}

// The alternatives have different JSON types, so a value can match no more than one, as oneOf
// demands. Null stands for an empty reference.
json reference_definition(const std::string& what) {
  return {
      {"description", "reference to a " + what + ": node path \"Root/Child\" or {\"node\": path, \"component\": type}"},
      {"oneOf", json::array({{{"type", "string"}},
                             {{"type", "null"}},
                             {{"type", "object"},
                              {"properties",
                               {{"node", {{"type", "string"}, {"description", "node path"}}},
                                {"component", {{"type", "string"}, {"description", "component type on that node"}}}}},
                              {"required", {"node"}},
                              {"additionalProperties", false}}})}};
}

// "arg" has no type here, so the schema accepts whatever value is given; its kind is checked when
// the operation is called.
json hook_definition() {
  return {
      {"type", "array"},
      {"description", "callbacks, called in order"},
      {"items",
       {{"type", "object"},
        {"properties",
         {{"target", {{"type", "string"}, {"description", "node path"}}},
          {"component", {{"type", "string"}, {"description", "component type; omitted: an operation of the node"}}},
          {"operation", {{"type", "string"}, {"description", "an operation of the component (or of the node)"}}},
          {"arg",
           {{"description",
             "constant argument: text, number, bool, {\"node\": path[, \"component\": type]} or {\"asset\": path}"}}}}},
        {"required", {"target", "operation"}},
        {"additionalProperties", false}}}};
}

}  // namespace

namespace detail {
// A required field is marked in its description text; the "required" list that schema() writes for
// a type names just "type".
nlohmann::json field_schema(const FieldInfo& f, const Registry& r) {
  json fs = f.schema(r);
  share_vectors(fs);  // before the description: a described vector still refers to vec3
  if (!f.description.empty()) fs["description"] = f.description + (f.required ? " (required)" : "");
  if (f.minimum) fs["minimum"] = *f.minimum;
  if (f.maximum) fs["maximum"] = *f.maximum;
  return fs;
}
}  // namespace detail

nlohmann::json Registry::schema() const {
  json components = json::object();
  json assets = json::object();
  json component_names = json::array();
  json branches = json::array();
  for (const auto& [name, t] : types_) {
    if (t->kind == TypeInfo::Kind::Record) continue;  // inline where a field holds them
    json props = json::object();
    // The constant ties the definition to one type name, the same name that the component branches
    // below test.
    props["type"] = {{"const", name}};
    if (t->kind == TypeInfo::Kind::Component)
      props["enabled"] = {{"type", "boolean"},
                          {"description", "whether the component starts switched on (default true)"}};
    for (const auto& f : t->fields) {
      props[f.name] = detail::field_schema(f, *this);
    }
    // Operations are not properties of the JSON object, so they are listed as text for authors. A
    // type with Blink and SetEvery bound gets "Operations: Blink(); SetEvery(number)", with
    // descriptions after a colon where there are some. The common operations are not included.
    json ops = json::array();
    for (const auto& o : t->ops)
      ops.push_back(o.name + "(" + std::string(o.arg == ArgKind::None ? "" : to_string(o.arg)) + ")" +
                    (o.description.empty() ? "" : ": " + o.description));
    // Unknown keys are refused, so whatever a scene may write must be in props by now, "type" and
    // "enabled" included.
    json def = {{"type", "object"},
                {"title", name},
                {"properties", props},
                {"required", {"type"}},
                {"additionalProperties", false}};
    std::string text = t->description;
    if (!ops.empty()) {
      std::string s;
      for (const auto& o : ops) s += (s.empty() ? "" : "; ") + o.get<std::string>();
      text += (text.empty() ? "" : " ") + std::string("Operations: ") + s;
    }
    if (!text.empty()) def["description"] = text;
    if (t->kind == TypeInfo::Kind::Component) {
      component_names.push_back(name);
      // The condition must require "type" as well: "properties" alone also holds for an object
      // without that key, and then the rules of every component type would apply to it at once.
      branches.push_back({{"if", {{"properties", {{"type", {{"const", name}}}}}, {"required", {"type"}}}},
                          {"then", {{"$ref", "#/definitions/components/" + name}}}});
      components[name] = std::move(def);
    } else {
      assets[name] = std::move(def);
    }
  }
  // One branch per component type, chosen by "type": a validator reports the mistakes
  // of that type only ("'Delayd' was unexpected", "'Cube' is not one of ...").
  json component = {{"type", "object"},
                    {"properties", {{"type", {{"description", "component type"}, {"enum", component_names}}}}},
                    {"required", {"type"}},
                    {"allOf", branches}};
  // A node refers to its own definition for its children, so the schema covers a tree of unlimited
  // depth. A node needs nothing but a name.
  json node = {
      {"type", "object"},
      {"properties",
       {{"name", {{"type", "string"}, {"description", "node name, unique among its siblings in paths"}}},
        {"tag", {{"type", "string"}, {"description", "tag that triggers and searches compare"}}},
        {"active", {{"type", "boolean"}, {"description", "whether the node starts active (default true)"}}},
        {"keepAcrossScenes", {{"type", "boolean"}, {"description", "root nodes only: kept when another scene loads"}}},
        {"position", {{"$ref", "#/definitions/vec3"}, {"description", "local position, metres"}}},
        {"rotation", {{"$ref", "#/definitions/vec3"}, {"description", "local rotation, Euler angles in degrees"}}},
        {"scale", {{"$ref", "#/definitions/vec3"}, {"description", "local scale"}}},
        {"components",
         {{"type", "array"},
          {"description", "the node's components, each an object with its \"type\" and fields"},
          {"items", {{"$ref", "#/definitions/component"}}}}},
        {"children",
         {{"type", "array"},
          {"description", "child nodes, placed relative to this one"},
          {"items", {{"$ref", "#/definitions/node"}}}}}}},
      {"required", {"name"}},
      {"additionalProperties", false}};
  share_vectors(assets);
  // The keys under "definitions" are the targets of the "$ref" paths written above and in
  // share_vectors(), so a key and its paths must be renamed together.
  return {{"$schema", "http://json-schema.org/draft-07/schema#"},
          {"title", "rehabvr scene"},
          {"type", "object"},
          {"properties",
           {{"description", {{"type", "string"}, {"description", "what the scene is, for its authors"}}},
            {"nodes",
             {{"type", "array"},
              {"description", "the root nodes of the scene, in order"},
              {"items", {{"$ref", "#/definitions/node"}}}}}}},
          {"required", {"nodes"}},
          {"additionalProperties", false},
          {"definitions",
           {{"node", node},
            {"component", component},
            {"components", components},
            {"assets", assets},
            {"hook", hook_definition()},
            {"nodeReference", reference_definition("node")},
            {"componentReference", reference_definition("component")},
            {"vec2", floats(2)},
            {"vec3", floats(3)},
            {"vec4", floats(4)}}}};
}

// A second reader for the same extension replaces the first.
void Registry::add_asset_file_type(std::string extension, AssetFileReader read) {
  file_readers_[std::move(extension)] = std::move(read);
}

// The extension is compared exactly, including case and dot, so ".WAV" does not find the reader of
// ".wav".
const Registry::AssetFileReader* Registry::asset_file_reader(std::string_view extension) const {
  auto it = file_readers_.find(extension);
  return it == file_readers_.end() ? nullptr : &it->second;
}

// The name is copied into the first map before it is moved into the second; the other order would
// store a moved-from string. Filling both maps here is what lets inline_asset_reader() use at()
// without a missing key.
void Registry::add_inline_asset_type(std::string type_name, const std::type_info& type, InlineAssetReader read) {
  inline_reader_types_[std::type_index(type)] = type_name;
  inline_readers_[std::move(type_name)] = std::move(read);
}

const Registry::InlineAssetReader* Registry::inline_asset_reader(const nlohmann::json& value,
                                                                 const std::type_info& type) const {
  // The field's asset type decides first, so a field of type AudioClip takes {"length": 2} without
  // a "type". The object's own "type" is consulted when no reader is registered for the field's
  // type, for example when the field is of a base asset type.
  auto by_type = inline_reader_types_.find(std::type_index(type));
  if (by_type != inline_reader_types_.end()) return &inline_readers_.at(by_type->second);
  if (value.is_object() && value.contains("type") && value["type"].is_string()) {
    auto it = inline_readers_.find(value["type"].get<std::string>());
    if (it != inline_readers_.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace rehabvr::host
