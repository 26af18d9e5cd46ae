#pragma once
// Descriptions of registered types: their authored fields and callable operations.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/event_hook.hpp"

namespace rehabvr::host {

class Component;
class Asset;
class Registry;
struct LoadContext;
class ConfigCheck;
class DefinedNames;

// How an operation takes its one constant argument.
enum class ArgKind { None, Bool, Int, Float, String, Node, Component, Asset };
std::string_view to_string(ArgKind kind);

struct FieldInfo {
  std::string name;
  // obj points at the Component subobject (components) or at the record itself.
  std::function<void(void* obj, const nlohmann::json& value, LoadContext& ctx)> read;
  std::function<nlohmann::json(const Registry&)> schema;
  // References only: tells the reference (in obj) the name of its field, so that a use
  // of the unset reference names the field. The name outlives the object (the registry's).
  std::function<void(void* obj, const char* name)> label;
  // References only: whether the reference (in obj) has a live target; a field marked
  // `required` is checked with it after loading.
  std::function<bool(void* obj)> is_set;
  // Fields that hold nested records (a record, or a list or optional of them): the
  // record type, and a walk over the records held (in obj), each with its path below
  // the field ("", "[2]"). The configuration check follows it to required fields of
  // records.
  const std::type_info* record_type = nullptr;
  using RecordVisitor = std::function<void(void* record, const std::string& path)>;
  std::function<void(void* obj, const RecordVisitor& visit)> each_record;
  // For authors (schema, docs): what the field means, whether a scene must set it, its range.
  std::string description;
  bool required = false;
  std::optional<double> minimum, maximum;
  // The value a scene that leaves the field out gets, as it would be authored ("0.5",
  // "true", "\"Name\"", "[0, 1.6, 0]", "[]"); "" where there is nothing to show (a
  // reference, an asset, a record). Null for fields of a class that cannot be made alone.
  std::function<std::string()> default_value;
};

struct OperationInfo {
  std::string name;
  ArgKind arg = ArgKind::None;
  std::string arg_type;  // component or asset type name for Component / Asset arguments
  std::function<void(Component&, const HookArg&)> call;
  // Hooks of the same component that the operation may invoke before it returns, by
  // field path ("Spustit", "mainKroky[0].mainEvent"; "[]" stands for any index):
  // what `rehabvr check` follows to find a hook that reaches itself.
  std::vector<std::string> invokes;
  std::string description;  // for authors (schema, docs)
  // What the constant argument names, when it names something the scene defines: a
  // kind of name ("step", "gate", ...; see host/defined_names.hpp). A text argument is
  // one of the names of that kind, a number an index into them. `rehabvr check` checks
  // every constant argument of such an operation against the names the scene defines.
  std::string names;
};

struct TypeInfo {
  std::string name;
  enum class Kind { Component, Asset, Record } kind = Kind::Component;
  std::function<std::shared_ptr<Component>()> create_component;
  std::function<std::shared_ptr<Asset>()> create_asset;
  std::function<bool(const Component&)> is_instance;  // components: dynamic type test
  std::uint8_t phases = 0;
  std::vector<FieldInfo> fields;
  std::vector<OperationInfo> ops;
  std::string description;  // for authors (schema, docs)
  // Components: checks the authored data after loading (ConfigCheck); null when the
  // type has no check.
  std::function<void(const Component&, ConfigCheck&)> check;
  // Components: the names the component defines for hook arguments to name (steps,
  // gates, ...; DefinedNames); null when it defines none.
  std::function<void(const Component&, DefinedNames&)> defines;
  // Components that hear trigger entries of their own node's collider only (a volume):
  // `rehabvr check` warns when that collider is not a trigger.
  bool trigger_volume = false;

  const FieldInfo* find_field(std::string_view n) const;
  const OperationInfo* find_op(std::string_view n) const;
};

}  // namespace rehabvr::host
