#include "host/errors.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "host/ref.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host {

void throw_index_error(long long index, std::size_t size) {
  throw AuthoringError(fmt::format("index {} is out of range (the list has {} entries)", index, size));
}

std::string demangle(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return (status == 0 && name) ? name.get() : type.name();
}

std::string demangled_name(const std::type_info& type) {
  std::string out = demangle(type);
  // Drop namespaces: "rehabvr::host::AudioSource" reads as "AudioSource".
  const auto templ = out.find('<');
  const auto colons = out.rfind("::", templ);
  if (colons != std::string::npos) out = out.substr(colons + 2);
  return out;
}

void throw_missing_reference(const std::type_info& type, const char* field) {
  if (field)
    throw AuthoringError(
        fmt::format("the reference {} (a {}) is not set or its target was destroyed", field, demangled_name(type)));
  throw AuthoringError(
      fmt::format("the reference to a {} is not set or its target was destroyed", demangled_name(type)));
}

}  // namespace rehabvr::host
