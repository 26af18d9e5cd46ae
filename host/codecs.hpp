#pragma once
// How authored field values are read from scene files (and described in the schema).
// Codec<T> exists for: bool, integers, float, double, std::string, enumerations with
// EnumNames, Vec3 / glm::vec2 / glm::vec4, Quat (Euler degrees), std::vector and List
// (std::vector<bool> too), std::optional (null: empty),
// Ref<SceneNode>, Ref<component>, shared_ptr<asset>, EventHook, and nested plain records
// (types with a static bind function).
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/assets.hpp"
#include "host/errors.hpp"
#include "host/event_hook.hpp"
#include "host/json_input.hpp"
#include "host/math.hpp"
#include "host/ref.hpp"
#include "host/registry_types.hpp"

namespace rehabvr::host {

class World;
class SceneNode;
class Component;

std::string demangled_name(const std::type_info& type);

template <class T>
struct is_shared_ptr : std::false_type {};
template <class T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {
  using element = T;
};

// Names of an enumeration's values as authored: specialise with
//   template <> struct EnumNames<MyEnum> {
//     static constexpr std::array<std::pair<const char*, MyEnum>, 2> values{{{"A", MyEnum::A}, {"B", MyEnum::B}}};
//   };
template <class E>
struct EnumNames;

// What the scene loader knows while it reads one scene file.
struct LoadContext {
  World& world;
  const Registry& registry;
  std::string file;       // the scene file, for error lines
  std::string scene_dir;  // asset paths are relative to it
  std::vector<std::string> errors;
  // Reference resolution, run in order once every node exists (a deque: a large scene's
  // list grows without moving what it holds, and shrinks as it is run).
  std::deque<std::function<void()>> fixups;
  std::vector<std::string> where;             // node path, component, field path
  Component* component = nullptr;             // the component whose fields are read
  // Every hook of a component read, for the check of hooks that reach themselves.
  struct HookSite {
    const Component* owner;
    const EventHook* hook;
  };
  std::vector<HookSite> hooks;
  // The roots this file made (off the world until the scene enters it).
  std::vector<std::shared_ptr<SceneNode>> roots;

  LoadContext(World& w, const Registry& r, std::string f, std::string dir)
      : world(w), registry(r), file(std::move(f)), scene_dir(std::move(dir)) {}

  std::string location() const;
  // Records an error for the current location ("file: node path: Type.field: message").
  void error(const std::string& message);
  void error_at(const std::string& location, const std::string& message);

  // A reference's node: the scene's own node of that path; else, when it has none, a
  // node of a root kept across the scene change; else any node of the world at that
  // path that is not going with the scene being replaced.
  SceneNode* resolve_node(std::string_view path) const;
  // Assets by path relative to the scene directory, or declared inline; loaded once.
  std::shared_ptr<Asset> load_asset(const nlohmann::json& value, const std::string& type_name,
                                    const std::type_info& type);

  struct Scope {
    LoadContext& ctx;
    Scope(LoadContext& c, std::string part) : ctx(c) { ctx.where.push_back(std::move(part)); }
    ~Scope() { ctx.where.pop_back(); }
  };
};

std::string json_type_name(const nlohmann::json& v);
void read_hook(const nlohmann::json& value, EventHook& hook, LoadContext& ctx);
nlohmann::json hook_schema();
// A reference: "Root/Child" or {"node": "Root/Child", "component": "Type"}.
void read_node_ref(const nlohmann::json& value, LoadContext& ctx, std::function<void(SceneNode*)> set);
void read_component_ref(const nlohmann::json& value, LoadContext& ctx, const std::type_info& type,
                        std::function<bool(Component&)> accepts, std::function<void(Component*)> set);
nlohmann::json reference_schema(const std::string& what);

namespace detail {
template <class R>
const TypeInfo& record_info();
void read_record(const TypeInfo& info, void* obj, const nlohmann::json& value, LoadContext& ctx);
nlohmann::json record_schema(const TypeInfo& info, const Registry& r);
// The schema of one field: its type's, with its description ("(required)" appended
// for a required field) and range.
nlohmann::json field_schema(const FieldInfo& f, const Registry& r);
// The registry's own bindings of a record type (with its descriptions), or null.
const TypeInfo* registered_record(const Registry& r, const std::type_info& type);
}  // namespace detail

template <class T, class = void>
struct Codec;

template <>
struct Codec<bool> {
  static void read(const nlohmann::json& v, bool& out, LoadContext& ctx) {
    if (!v.is_boolean()) return ctx.error(fmt::format("expected true or false, found {}", json_type_name(v)));
    out = v.get<bool>();
  }
  static nlohmann::json schema(const Registry&) { return {{"type", "boolean"}}; }
};

// Whether a double is a whole number that the integer type T holds: checked before any
// conversion, since converting a double outside the integer's range is undefined.
// 2^digits is max + 1 exactly, and min is 0 or -2^digits, both exact in a double.
template <class T>
inline bool fits_integer(double d) {
  return std::trunc(d) == d && d >= static_cast<double>(std::numeric_limits<T>::min()) &&
         d < std::ldexp(1.0, std::numeric_limits<T>::digits);
}

// Whether a JSON number converts to the floating-point type T (a double beyond float's
// range has no defined conversion to float).
template <class T>
inline bool fits_float(double d) {
  return !std::isfinite(d) || std::abs(d) <= static_cast<double>(std::numeric_limits<T>::max());
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void read(const nlohmann::json& v, T& out, LoadContext& ctx) {
    if (v.is_number_unsigned()) {  // 0 and above (may exceed the range of long long)
      const auto x = v.get<unsigned long long>();
      if (x > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        return ctx.error(fmt::format("the integer {} is out of range ({} to {})", x, std::numeric_limits<T>::min(),
                                     std::numeric_limits<T>::max()));
      out = static_cast<T>(x);
      return;
    }
    if (v.is_number_integer()) {  // below 0
      const auto x = v.get<long long>();
      if (x < static_cast<long long>(std::numeric_limits<T>::min()))
        return ctx.error(fmt::format("the integer {} is out of range ({} to {})", x, std::numeric_limits<T>::min(),
                                     std::numeric_limits<T>::max()));
      out = static_cast<T>(x);
      return;
    }
    if (v.is_number_float()) {
      // Range first: converting a double outside the integer's range is undefined.
      const double d = v.get<double>();
      if (fits_integer<T>(d)) {
        out = static_cast<T>(d);
        return;
      }
    }
    ctx.error(fmt::format("expected an integer, found {}", json_type_name(v)));
  }
  static nlohmann::json schema(const Registry&) { return {{"type", "integer"}}; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void read(const nlohmann::json& v, T& out, LoadContext& ctx) {
    if (!v.is_number()) return ctx.error(fmt::format("expected a number, found {}", json_type_name(v)));
    const double d = v.get<double>();
    if (!fits_float<T>(d)) return ctx.error(fmt::format("the number {} is out of range", json_excerpt(v)));
    out = static_cast<T>(d);
  }
  static nlohmann::json schema(const Registry&) { return {{"type", "number"}}; }
};

template <>
struct Codec<std::string> {
  static void read(const nlohmann::json& v, std::string& out, LoadContext& ctx) {
    if (!v.is_string()) return ctx.error(fmt::format("expected a text, found {}", json_type_name(v)));
    out = v.get<std::string>();
  }
  static nlohmann::json schema(const Registry&) { return {{"type", "string"}}; }
};

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static void read(const nlohmann::json& v, E& out, LoadContext& ctx) {
    if (v.is_string()) {
      const auto s = v.get<std::string>();
      for (const auto& [name, value] : EnumNames<E>::values)
        if (s == name) {
          out = value;
          return;
        }
    }
    std::string names;
    for (const auto& [name, value] : EnumNames<E>::values)
      names += (names.empty() ? "" : ", ") + std::string("\"") + name + "\"";
    ctx.error(fmt::format("expected one of {}, found {}", names, json_excerpt(v)));
  }
  static nlohmann::json schema(const Registry&) {
    nlohmann::json names = nlohmann::json::array();
    for (const auto& [name, value] : EnumNames<E>::values) names.push_back(name);
    return {{"enum", names}};
  }
};

template <int N>
inline bool read_floats(const nlohmann::json& v, float* out, LoadContext& ctx) {
  if (!v.is_array() || v.size() != static_cast<std::size_t>(N)) {
    ctx.error(fmt::format("expected an array of {} numbers, found {}", N, json_type_name(v)));
    return false;
  }
  for (int i = 0; i < N; ++i) {
    if (!v[static_cast<std::size_t>(i)].is_number()) {
      ctx.error(fmt::format("expected an array of {} numbers, found {}", N, json_excerpt(v)));
      return false;
    }
    const double d = v[static_cast<std::size_t>(i)].get<double>();
    if (!fits_float<float>(d)) {
      ctx.error(fmt::format("the number {} is out of range", json_excerpt(v[static_cast<std::size_t>(i)])));
      return false;
    }
    out[i] = static_cast<float>(d);
  }
  return true;
}

inline nlohmann::json floats_schema(int n) {
  return {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", n}, {"maxItems", n}};
}

template <>
struct Codec<glm::vec2> {
  static void read(const nlohmann::json& v, glm::vec2& out, LoadContext& ctx) {
    float f[2];
    if (read_floats<2>(v, f, ctx)) out = {f[0], f[1]};
  }
  static nlohmann::json schema(const Registry&) { return floats_schema(2); }
};
template <>
struct Codec<glm::vec3> {
  static void read(const nlohmann::json& v, glm::vec3& out, LoadContext& ctx) {
    float f[3];
    if (read_floats<3>(v, f, ctx)) out = {f[0], f[1], f[2]};
  }
  static nlohmann::json schema(const Registry&) { return floats_schema(3); }
};
template <>
struct Codec<glm::vec4> {
  static void read(const nlohmann::json& v, glm::vec4& out, LoadContext& ctx) {
    float f[4];
    if (read_floats<4>(v, f, ctx)) out = {f[0], f[1], f[2], f[3]};
  }
  static nlohmann::json schema(const Registry&) { return floats_schema(4); }
};
// Rotations are authored as Euler angles in degrees.
template <>
struct Codec<glm::quat> {
  static void read(const nlohmann::json& v, glm::quat& out, LoadContext& ctx) {
    float f[3];
    if (read_floats<3>(v, f, ctx)) out = quat_from_euler({f[0], f[1], f[2]});
  }
  static nlohmann::json schema(const Registry&) { return floats_schema(3); }
};

template <class T>
struct Codec<std::vector<T>> {
  static void read(const nlohmann::json& v, std::vector<T>& out, LoadContext& ctx) {
    if (!v.is_array()) return ctx.error(fmt::format("expected an array, found {}", json_type_name(v)));
    // Sized first: references inside elements are resolved later through their addresses.
    out.clear();
    out.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      LoadContext::Scope s(ctx, fmt::format("[{}]", i));
      Codec<T>::read(v[i], out[i], ctx);
    }
  }
  static nlohmann::json schema(const Registry& r) { return {{"type", "array"}, {"items", Codec<T>::schema(r)}}; }
};

// A list of flags (std::vector<bool> packs its elements, so it is read element by element).
template <>
struct Codec<std::vector<bool>> {
  static void read(const nlohmann::json& v, std::vector<bool>& out, LoadContext& ctx) {
    if (!v.is_array()) return ctx.error(fmt::format("expected an array, found {}", json_type_name(v)));
    out.assign(v.size(), false);
    for (std::size_t i = 0; i < v.size(); ++i) {
      LoadContext::Scope s(ctx, fmt::format("[{}]", i));
      bool b = false;
      Codec<bool>::read(v[i], b, ctx);
      out[i] = b;
    }
  }
  static nlohmann::json schema(const Registry& r) { return {{"type", "array"}, {"items", Codec<bool>::schema(r)}}; }
};

// A value that may be left empty: `null` (or a missing key) is empty, anything else is a T.
template <class T>
struct Codec<std::optional<T>> {
  static void read(const nlohmann::json& v, std::optional<T>& out, LoadContext& ctx) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    out.emplace();
    Codec<T>::read(v, *out, ctx);
  }
  static nlohmann::json schema(const Registry& r) {
    return {{"anyOf", nlohmann::json::array({{{"type", "null"}}, Codec<T>::schema(r)})}};
  }
};

template <class T>
struct Codec<List<T>> {
  static void read(const nlohmann::json& v, List<T>& out, LoadContext& ctx) {
    Codec<std::vector<T>>::read(v, out.items(), ctx);
  }
  static nlohmann::json schema(const Registry& r) { return Codec<std::vector<T>>::schema(r); }
};

template <>
struct Codec<Ref<SceneNode>> {
  static void read(const nlohmann::json& v, Ref<SceneNode>& out, LoadContext& ctx);
  static nlohmann::json schema(const Registry&) { return reference_schema("node"); }
};

template <class C>
struct Codec<Ref<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
  static void read(const nlohmann::json& v, Ref<C>& out, LoadContext& ctx) {
    Ref<C>* target = &out;
    read_component_ref(
        v, ctx, typeid(C),
        [](Component& c) {
          if constexpr (std::is_same_v<C, Component>)
            return true;  // any component (a pointer from a reference is never null)
          else
            return dynamic_cast<C*>(&c) != nullptr;
        },
        [target](Component* c) { *target = Ref<C>(dynamic_cast<C*>(c)); });
  }
  // The component type as the title (beside "$ref" a validator ignores it; editors
  // and the component reference show it).
  static nlohmann::json schema(const Registry&) {
    nlohmann::json s = reference_schema("component");
    if constexpr (requires { C::kTypeName; })
      s["title"] = C::kTypeName;
    else
      s["title"] = demangled_name(typeid(C));
    return s;
  }
};

template <class A>
struct Codec<std::shared_ptr<A>, std::enable_if_t<std::is_base_of_v<Asset, A>>> {
  static void read(const nlohmann::json& v, std::shared_ptr<A>& out, LoadContext& ctx) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    auto asset = ctx.load_asset(v, A::kTypeName, typeid(A));
    if (!asset) return;
    auto typed = std::dynamic_pointer_cast<A>(asset);
    if (!typed) return ctx.error(fmt::format("the asset {} is not a {}", json_excerpt(v), A::kTypeName));
    out = std::move(typed);
  }
  static nlohmann::json schema(const Registry&) {
    return {
        {"description", std::string("asset: ") + A::kTypeName + " (path relative to the scene directory, or inline)"},
        {"type", nlohmann::json::array({"string", "object", "null"})}};
  }
};

template <>
struct Codec<EventHook> {
  static void read(const nlohmann::json& v, EventHook& out, LoadContext& ctx) { read_hook(v, out, ctx); }
  static nlohmann::json schema(const Registry&) { return hook_schema(); }
};

// Nested plain records: any other class type with a static bind function.
template <class R>
concept PlainRecord =
    std::is_class_v<R> && !std::is_base_of_v<Component, R> && !std::is_base_of_v<Asset, R> && requires { &R::bind; };

template <class R>
struct Codec<R, std::enable_if_t<PlainRecord<R>>> {
  static void read(const nlohmann::json& v, R& out, LoadContext& ctx) {
    detail::read_record(detail::record_info<R>(), &out, v, ctx);
  }
  static nlohmann::json schema(const Registry& r) {
    const TypeInfo* described = detail::registered_record(r, typeid(R));
    return detail::record_schema(described ? *described : detail::record_info<R>(), r);
  }
};

}  // namespace rehabvr::host
