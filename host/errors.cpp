/*
 * Words and throws the AuthoringErrors for a bad list index and an unset reference. The reference
 * message names the C++ type as an author would read it: demangled, stripped of its namespaces,
 * then given an article.
 */
#include "host/errors.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "host/ref.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host {

void throw_index_error(long long index, std::size_t size) {
  throw AuthoringError(fmt::format("index {} is out of range (the list has {} entries)", index, size));
}

std::string demangle(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the pointer must be released with
  // std::free, not delete.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return (status == 0 && name) ? name.get() : type.name();
}

std::string demangled_name(const std::type_info& type) {
  std::string out = demangle(type);
  // Drop namespaces: "rehabvr::host::AudioSource" reads as "AudioSource".
  const auto templ = out.find('<');
  // The search runs backwards from the first '<', so a "::" inside template arguments is not
  // taken: "a::List<b::Item>" becomes "List<b::Item>". Without a '<' it covers the whole name.
  const auto colons = out.rfind("::", templ);
  if (colons != std::string::npos) out = out.substr(colons + 2);
  return out;
}

namespace {
// "a Collider", "an Animator".
std::string with_article(const std::string& name) {
  const bool vowel = !name.empty() && std::string_view("AEIOUaeiou").find(name.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + name;
}
}  // namespace

void throw_missing_reference(const std::type_info& type, const char* field) {
  if (field)
    throw AuthoringError(fmt::format("the reference {} ({}) is not set or its target was destroyed", field,
                                     with_article(demangled_name(type))));
  throw AuthoringError(
      fmt::format("the reference to {} is not set or its target was destroyed", with_article(demangled_name(type))));
}

}  // namespace rehabvr::host
