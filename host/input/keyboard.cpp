/*
 * Maps keys to script names and back through one table indexed by enum value, and tells whether a
 * key went down in the current frame. A press records the world's frame number for its key; a
 * query compares that record with the frame number at the time of asking. Nothing has to release a
 * key, because its press lapses once the frame number moves on.
 */
#include "host/input/keyboard.hpp"

#include <array>
#include <utility>

#include "host/world.hpp"

namespace rehabvr::host::input {

namespace {

constexpr std::array<std::pair<Key, std::string_view>, 57> kNames{{
    {Key::Space, "Space"},
    {Key::Return, "Return"},
    {Key::Escape, "Escape"},
    {Key::Tab, "Tab"},
    {Key::Backspace, "Backspace"},
    {Key::LeftArrow, "LeftArrow"},
    {Key::RightArrow, "RightArrow"},
    {Key::UpArrow, "UpArrow"},
    {Key::DownArrow, "DownArrow"},
    {Key::A, "A"},
    {Key::B, "B"},
    {Key::C, "C"},
    {Key::D, "D"},
    {Key::E, "E"},
    {Key::F, "F"},
    {Key::G, "G"},
    {Key::H, "H"},
    {Key::I, "I"},
    {Key::J, "J"},
    {Key::K, "K"},
    {Key::L, "L"},
    {Key::M, "M"},
    {Key::N, "N"},
    {Key::O, "O"},
    {Key::P, "P"},
    {Key::Q, "Q"},
    {Key::R, "R"},
    {Key::S, "S"},
    {Key::T, "T"},
    {Key::U, "U"},
    {Key::V, "V"},
    {Key::W, "W"},
    {Key::X, "X"},
    {Key::Y, "Y"},
    {Key::Z, "Z"},
    {Key::Alpha0, "Alpha0"},
    {Key::Alpha1, "Alpha1"},
    {Key::Alpha2, "Alpha2"},
    {Key::Alpha3, "Alpha3"},
    {Key::Alpha4, "Alpha4"},
    {Key::Alpha5, "Alpha5"},
    {Key::Alpha6, "Alpha6"},
    {Key::Alpha7, "Alpha7"},
    {Key::Alpha8, "Alpha8"},
    {Key::Alpha9, "Alpha9"},
    {Key::F1, "F1"},
    {Key::F2, "F2"},
    {Key::F3, "F3"},
    {Key::F4, "F4"},
    {Key::F5, "F5"},
    {Key::F6, "F6"},
    {Key::F7, "F7"},
    {Key::F8, "F8"},
    {Key::F9, "F9"},
    {Key::F10, "F10"},
    {Key::F11, "F11"},
    {Key::F12, "F12"},
}};
// Evaluated at compile time: entry i must hold the key whose value is i, because to_string()
// indexes the table instead of searching it.
constexpr bool names_in_enum_order() {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (static_cast<std::size_t>(kNames[i].first) != i || kNames[i].second.empty()) return false;
  // F12 has value 56, so the table needs 57 entries. A key appended after F12 must take F12's
  // place in this test.
  return static_cast<std::size_t>(Key::F12) + 1 == kNames.size();
}
static_assert(names_in_enum_order(), "every key has a name, in the order of the enumeration");

}  // namespace

std::string_view to_string(Key key) {
  const auto i = static_cast<std::size_t>(key);
  // A value cast from outside the enumeration gets "?", which key_from_name() does not map back to
  // a key.
  return i < kNames.size() ? kNames[i].second : std::string_view("?");
}

std::optional<Key> key_from_name(std::string_view name) {
  for (const auto& [key, n] : kNames)
    if (n == name) return key;
  return std::nullopt;
}

std::vector<std::string_view> key_names() {
  std::vector<std::string_view> out;
  out.reserve(std::size(kNames));
  for (const auto& [key, n] : kNames) out.push_back(n);
  return out;
}

void Keyboard::press(Key key) { down_frame_[key] = world_->frame(); }

bool Keyboard::get_key_down(Key key) const {
  auto it = down_frame_.find(key);
  // A key pressed in frame 7 tests true throughout frame 7 and false from frame 8.
  return it != down_frame_.end() && it->second == world_->frame();
}

bool key_down(const World& world, Key key) {
  const Keyboard* kb = world.service<Keyboard>();
  return kb && kb->get_key_down(key);
}

}  // namespace rehabvr::host::input
