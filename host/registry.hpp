#pragma once
// The component registry: every component class (and every data-asset and nested
// record type) lists, in one short static function `bind` beside the class, its
// authored fields and the operations that a hook or a delayed call may call:
//
//   class Blinker : public host::Component {
//    public:
//     static constexpr const char* kTypeName = "Blinker";
//     static void bind(host::Binder<Blinker>& b) {
//       b.field("every", &Blinker::every)
//        .field("onBlink", &Blinker::onBlink)
//        .op("Blink", &Blinker::Blink)
//        .op("SetEvery", &Blinker::SetEvery);   // one argument: float
//     }
//     ...
//   };
//   registry.add_component<Blinker>();
//
// The scene loader reads fields only through these bindings; the schema printer
// describes them; hooks and delayed calls find operations through them.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/codecs.hpp"
#include "host/component.hpp"
#include "host/config_check.hpp"
#include "host/defined_names.hpp"
#include "host/event_hook.hpp"
#include "host/registry_types.hpp"

namespace rehabvr::host {

template <class T>
class Binder;

template <class T>
struct is_ref : std::false_type {};
template <class T>
struct is_ref<Ref<T>> : std::true_type {};

namespace detail {
template <class T>
T& object_of(void* obj) {
  if constexpr (std::is_base_of_v<Component, T>)
    return static_cast<T&>(*static_cast<Component*>(obj));
  else if constexpr (std::is_base_of_v<Asset, T>)  // the loader passes the Asset subobject
    return static_cast<T&>(*static_cast<Asset*>(obj));
  else
    return *static_cast<T*>(obj);
}

template <class A>
using arg_t = std::remove_cvref_t<A>;

template <class A>
constexpr ArgKind arg_kind() {
  using T = arg_t<A>;
  if constexpr (std::is_same_v<T, bool>)
    return ArgKind::Bool;
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    return ArgKind::Int;
  else if constexpr (std::is_floating_point_v<T>)
    return ArgKind::Float;
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>)
    return ArgKind::String;
  else if constexpr (std::is_same_v<T, SceneNode*>)
    return ArgKind::Node;
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Component, std::remove_pointer_t<T>>)
    return ArgKind::Component;
  else if constexpr (is_shared_ptr<T>::value && std::is_base_of_v<Asset, typename is_shared_ptr<T>::element>)
    return ArgKind::Asset;
  else
    static_assert(sizeof(T) == 0, "operation argument type cannot be bound to a hook argument");
}

// A nested plain record type: a class with a static bind that is neither a component
// nor an asset (the same test as the record codec's).
template <class R>
inline constexpr bool is_record_v =
    std::is_class_v<R> && !std::is_base_of_v<Component, R> && !std::is_base_of_v<Asset, R> && requires { &R::bind; };

// The record type a field holds: the field's own type, or the element of a list,
// vector or optional of records; void for any other field.
template <class M, class = void>
struct record_of {
  using type = void;
};
template <class M>
struct record_of<M, std::enable_if_t<is_record_v<M>>> {
  using type = M;
};
template <class X>
struct record_of<std::vector<X>, void> : record_of<X> {};
template <class X>
struct record_of<List<X>, void> : record_of<X> {};
template <class X>
struct record_of<std::optional<X>, void> : record_of<X> {};

template <class M>
void visit_records(M& m, const std::string& path, const FieldInfo::RecordVisitor& visit) {
  if constexpr (is_record_v<M>) {
    visit(&m, path);
  } else if constexpr (requires { m.has_value(); }) {
    if (m) visit_records(*m, path, visit);
  } else {
    std::size_t i = 0;
    for (auto& item : m) visit_records(item, path + "[" + std::to_string(i++) + "]", visit);
  }
}

// A field's default value as a scene would author it (see FieldInfo::default_value).
template <class M>
std::string default_text(const M& m) {
  if constexpr (std::is_same_v<M, bool>) {
    return m ? "true" : "false";
  } else if constexpr (std::is_enum_v<M>) {
    for (const auto& [name, value] : EnumNames<M>::values)
      if (value == m) return fmt::format("\"{}\"", name);
    return "";
  } else if constexpr (std::is_arithmetic_v<M>) {
    return fmt::format("{}", m);
  } else if constexpr (std::is_same_v<M, std::string>) {
    return nlohmann::json(m).dump();
  } else if constexpr (std::is_same_v<M, glm::vec2>) {
    return fmt::format("[{}, {}]", m.x, m.y);
  } else if constexpr (std::is_same_v<M, glm::vec3>) {
    return fmt::format("[{}, {}, {}]", m.x, m.y, m.z);
  } else if constexpr (std::is_same_v<M, glm::vec4>) {
    return fmt::format("[{}, {}, {}, {}]", m.x, m.y, m.z, m.w);
  } else if constexpr (requires { m.empty(); }) {
    return m.empty() ? "[]" : "";  // lists and hooks: shown when they start empty
  } else {
    return "";
  }
}

// The bindings of a nested plain record type, made once on first use.
template <class R>
const TypeInfo& record_info() {
  static const TypeInfo info = [] {
    TypeInfo t;
    t.kind = TypeInfo::Kind::Record;
    if constexpr (requires { R::kTypeName; })
      t.name = R::kTypeName;
    else
      t.name = demangled_name(typeid(R));
    Binder<R> b(nullptr, t);
    R::bind(b);
    return t;
  }();
  return info;
}

// Converts a hook argument to an operation parameter (throws AuthoringError on mismatch).
double number_arg(const HookArg& a, std::string_view op);
bool bool_arg(const HookArg& a, std::string_view op);
const std::string& string_arg(const HookArg& a, std::string_view op);
SceneNode* node_arg(const HookArg& a, std::string_view op);
Component* component_arg(const HookArg& a, std::string_view op);
std::shared_ptr<const Asset> asset_arg(const HookArg& a, std::string_view op);

[[noreturn]] void throw_arg_range(std::string_view op, double value, std::string_view what);

template <class A>
arg_t<A> convert_arg(const HookArg& a, std::string_view op) {
  using T = arg_t<A>;
  if constexpr (std::is_same_v<T, bool>)
    return bool_arg(a, op);
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    using I = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    const double d = number_arg(a, op);
    // Checked before converting: a double outside the integer's range has no defined conversion.
    if (!fits_integer<I>(d)) throw_arg_range(op, d, "a whole number in the range of the operation's integer");
    return static_cast<T>(static_cast<I>(d));
  } else if constexpr (std::is_floating_point_v<T>) {
    const double d = number_arg(a, op);
    if (!fits_float<T>(d)) throw_arg_range(op, d, "a number in the range of the operation's floating-point type");
    return static_cast<T>(d);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>)
    return T(string_arg(a, op));
  else if constexpr (std::is_same_v<T, SceneNode*>)
    return node_arg(a, op);
  else if constexpr (std::is_pointer_v<T>) {
    Component* c = component_arg(a, op);
    auto* p = dynamic_cast<T>(c);
    if (!p && c)
      throw AuthoringError(fmt::format("{}: the argument {} is not a {}", op, c->describe(),
                                       demangled_name(typeid(std::remove_pointer_t<T>))));
    return p;
  } else {
    auto asset = asset_arg(a, op);
    using E = typename is_shared_ptr<T>::element;
    auto p = std::dynamic_pointer_cast<E>(std::const_pointer_cast<Asset>(asset));
    if (!p && asset) throw AuthoringError(fmt::format("{}: the argument is not a {}", op, E::kTypeName));
    return p;
  }
}
}  // namespace detail

template <class T>
class Binder {
 public:
  Binder(Registry* registry, TypeInfo& info) : registry_(registry), info_(info) {}

  template <class M, class Owner>
  Binder& field(std::string name, M Owner::*member) {
    static_assert(std::is_base_of_v<Owner, T> || std::is_same_v<Owner, T>);
    FieldInfo& f = info_.fields.emplace_back();
    f.name = std::move(name);
    f.read = [member](void* obj, const nlohmann::json& v, LoadContext& ctx) {
      Codec<M>::read(v, detail::object_of<T>(obj).*member, ctx);
    };
    f.schema = [](const Registry& r) { return Codec<M>::schema(r); };
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      f.default_value = [member] {
        const auto made = std::make_unique<T>();
        return detail::default_text((*made).*member);
      };
    if constexpr (is_ref<M>::value) {
      f.label = [member](void* obj, const char* field_name) {
        (detail::object_of<T>(obj).*member).set_field_name(field_name);
      };
      f.is_set = [member](void* obj) { return static_cast<bool>(detail::object_of<T>(obj).*member); };
    }
    using Rec = typename detail::record_of<M>::type;
    if constexpr (!std::is_void_v<Rec>) {
      f.record_type = &typeid(Rec);
      f.each_record = [member](void* obj, const FieldInfo::RecordVisitor& visit) {
        detail::visit_records(detail::object_of<T>(obj).*member, "", visit);
      };
      add_record_type<Rec>();
    }
    return *this;
  }

  // An operation with no argument or one argument bound from the hook's constant.
  template <class R, class Owner>
  Binder& op(std::string name, R (Owner::*fn)()) {
    add_op(std::move(name), ArgKind::None, "", [fn](Component& c, const HookArg&) { (static_cast<T&>(c).*fn)(); });
    return *this;
  }
  template <class R, class Owner, class A>
  Binder& op(std::string name, R (Owner::*fn)(A)) {
    std::string opname = name;
    std::string arg_type;
    if constexpr (detail::arg_kind<A>() == ArgKind::Component)
      arg_type = component_type_name<std::remove_pointer_t<detail::arg_t<A>>>();
    add_op(std::move(name), detail::arg_kind<A>(), std::move(arg_type), [fn, opname](Component& c, const HookArg& a) {
      (static_cast<T&>(c).*fn)(detail::convert_arg<A>(a, opname));
    });
    return *this;
  }
  // An operation written as a free function or lambda taking (T&) or (T&, Arg).
  template <class F>
  Binder& op_fn(std::string name, ArgKind kind, F fn) {
    add_op(std::move(name), kind, "", [fn](Component& c, const HookArg& a) { fn(static_cast<T&>(c), a); });
    return *this;
  }

  // Declares the hooks (field paths of this component) that the operation added
  // last may invoke before it returns.
  Binder& invokes(std::initializer_list<std::string> hooks) {
    if (!info_.ops.empty()) info_.ops.back().invokes.insert(info_.ops.back().invokes.end(), hooks);
    return *this;
  }

  // Fields and operations of a registered base class.
  template <class B>
  Binder& base() {
    static_assert(std::is_base_of_v<B, T>);
    Binder<B> b(registry_, info_);
    B::bind(b);
    return *this;
  }

 private:
  void add_op(std::string name, ArgKind kind, std::string arg_type,
              std::function<void(Component&, const HookArg&)> call) {
    info_.ops.push_back(OperationInfo{std::move(name), kind, std::move(arg_type), std::move(call), {}, {}, {}});
  }
  template <class C>
  static std::string component_type_name() {
    if constexpr (requires { C::kTypeName; })
      return std::string(C::kTypeName);
    else
      return demangled_name(typeid(C));
  }
  // Defined after Registry, which must be complete there.
  template <class Rec>
  void add_record_type();

  Registry* registry_;  // null while binding a nested record
  TypeInfo& info_;
};

class Registry {
 public:
  Registry();

  template <class T>
  void add_component() {
    add_component<T>(&T::bind);
  }
  // With the bindings given by a function other than T::bind (host classes whose
  // bindings live beside the registration of the host's components).
  template <class T>
  void add_component(void (*bind)(Binder<T>&)) {
    static_assert(std::is_base_of_v<Component, T>);
    TypeInfo& info = add_type(T::kTypeName, TypeInfo::Kind::Component, typeid(T));
    info.create_component = [] { return std::make_shared<T>(); };
    info.is_instance = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    info.phases = phases_of<T>();
    // A component class may check its authored data: `void check(host::ConfigCheck&) const`.
    if constexpr (requires(const T& t, ConfigCheck& c) { t.check(c); })
      info.check = [](const Component& c, ConfigCheck& out) { static_cast<const T&>(c).check(out); };
    // A component class may define names that hook arguments name (steps, gates, ...):
    // `void defined_names(host::DefinedNames&) const`.
    if constexpr (requires(const T& t, DefinedNames& n) { t.defined_names(n); })
      info.defines = [](const Component& c, DefinedNames& out) { static_cast<const T&>(c).defined_names(out); };
    Binder<T> b(this, info);
    bind(b);
  }
  template <class T>
  void add_asset() {
    static_assert(std::is_base_of_v<Asset, T>);
    TypeInfo& info = add_type(T::kTypeName, TypeInfo::Kind::Asset, typeid(T));
    info.create_asset = [] { return std::make_shared<T>(); };
    Binder<T> b(this, info);
    T::bind(b);
  }
  // A nested record type, registered when a field of a registered type holds it (so
  // that its fields can be described like a component's); once per type.
  template <class R>
  void add_record() {
    if (find(typeid(R))) return;
    std::string name;
    if constexpr (requires { R::kTypeName; })
      name = R::kTypeName;
    else
      name = demangled_name(typeid(R));
    TypeInfo& info = add_type(std::move(name), TypeInfo::Kind::Record, typeid(R));
    Binder<R> b(this, info);
    R::bind(b);
  }
  const TypeInfo* find(std::string_view name) const;
  const TypeInfo* find(const std::type_info& type) const;
  std::vector<const TypeInfo*> types() const;
  // The registered type of a component (its most derived registered class).
  const TypeInfo* type_of(const Component& c) const;

  // Finds an operation of a component by name: the component's own type's, then the
  // operations every component has ("enabled", "Destroy").
  const OperationInfo* find_operation(const Component& c, std::string_view op) const;
  // Operations a hook may call on a node itself ("SetActive", "Destroy").
  const OperationInfo* find_node_operation(std::string_view op) const;
  // The operations every component has, and those of a node.
  const std::vector<OperationInfo>& common_operations() const { return common_ops_; }
  const std::vector<OperationInfo>& node_operations() const { return node_ops_; }
  // Calls an operation; throws AuthoringError when there is no such operation.
  void call(Component& c, std::string_view op, const HookArg& arg) const;
  void call_node(SceneNode& n, std::string_view op, const HookArg& arg) const;

  // Descriptions for authors, kept beside each subsystem's registration. Each throws
  // std::logic_error for a type, field or operation that is not registered.
  // An operation's description is also where it declares what its argument names
  // (`.names = "step"`, see OperationInfo::names), a type's where it declares itself a
  // trigger volume (`.trigger_volume = true`).
  TypeInfo& describe_type(std::string_view type, std::string text);
  FieldInfo& describe_field(std::string_view type, std::string_view field, std::string text);
  OperationInfo& describe_op(std::string_view type, std::string_view op, std::string text);

  // JSON Schema of the scene format, generated from the bindings.
  nlohmann::json schema() const;

  // Readers of asset files by file extension (lower case, with the dot: ".png"), for
  // the asset kinds that a layer other than the scene loader decodes (images, meshes).
  // The reader throws std::runtime_error naming the file when it cannot read it.
  using AssetFileReader = std::function<std::shared_ptr<Asset>(const std::string& path)>;
  void add_asset_file_type(std::string extension, AssetFileReader read);
  const AssetFileReader* asset_file_reader(std::string_view extension) const;

  // Readers of assets declared inline in a scene file (a JSON object), for the asset
  // kinds that are not data assets read through their bound fields (a clip declared by
  // its length), by asset type name: they serve a field of that asset type and an
  // object whose "type" names it. The reader reports what is wrong through the context
  // and returns null then.
  using InlineAssetReader = std::function<std::shared_ptr<Asset>(const nlohmann::json& value, LoadContext& ctx)>;
  void add_inline_asset_type(std::string type_name, const std::type_info& type, InlineAssetReader read);
  // The reader for an inline declaration of `value` held by a field of asset type
  // `type`, or null (a data asset, or an unknown type).
  const InlineAssetReader* inline_asset_reader(const nlohmann::json& value, const std::type_info& type) const;

  // Work a subsystem does in every world once, before the first component of its first
  // scene starts (the session platform reads the launch record there, so that every
  // component sees the session's configuration at its own start), in the order added.
  using WorldStart = std::function<void(World&)>;
  void add_world_start(WorldStart fn) { world_starts_.push_back(std::move(fn)); }
  const std::vector<WorldStart>& world_starts() const { return world_starts_; }

 private:
  TypeInfo& add_type(std::string name, TypeInfo::Kind kind, const std::type_info& type);

  std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> types_;
  std::map<std::type_index, const TypeInfo*> by_type_;
  std::map<std::string, AssetFileReader, std::less<>> file_readers_;
  std::map<std::string, InlineAssetReader, std::less<>> inline_readers_;
  std::map<std::type_index, std::string> inline_reader_types_;
  std::vector<OperationInfo> common_ops_;
  std::vector<OperationInfo> node_ops_;
  // Node operations take the node through the component argument slot.
  std::vector<std::function<void(SceneNode&, const HookArg&)>> node_calls_;
  std::vector<WorldStart> world_starts_;
};

template <class T>
template <class Rec>
void Binder<T>::add_record_type() {
  if (registry_) registry_->add_record<Rec>();
}

}  // namespace rehabvr::host
