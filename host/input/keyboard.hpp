#pragma once
// Keyboard stand-in: the key-down test of a frame. A key "goes down" in the frame in
// which it is pressed (the runner presses keys for the trainee script in the
// frame-begin phase) and is down for that frame only, for every component that asks
// in it. Only where a keyboard is attached (the runner provides one to the World)
// can a key go down; components ask through key_down(world, key).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rehabvr::host {
class World;
}

namespace rehabvr::host::input {

enum class Key {
  Space,
  Return,
  Escape,
  Tab,
  Backspace,
  LeftArrow,
  RightArrow,
  UpArrow,
  DownArrow,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

// The key's name as scripts write it ("Space", "A", "Alpha1", "F5", ...).
std::string_view to_string(Key key);
// The key of a name (exact, case-sensitive), or nothing.
std::optional<Key> key_from_name(std::string_view name);
// Every key name, in the order of the enumeration.
std::vector<std::string_view> key_names();

class Keyboard {
 public:
  explicit Keyboard(const World& world) : world_(&world) {}

  // The key goes down in the current frame of the world.
  void press(Key key);
  // True in the frame in which the key went down.
  bool get_key_down(Key key) const;

 private:
  const World* world_;
  std::map<Key, long long> down_frame_;
};

// The key-down test of the keyboard attached to the world; false when none is.
bool key_down(const World& world, Key key);

}  // namespace rehabvr::host::input
