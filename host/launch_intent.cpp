/*
 * Keeps the launch extras in a map by name, filled directly or from a whole file, with one shared
 * instance for the process.
 */
#include "host/launch_intent.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rehabvr::host {

std::optional<std::string> LaunchIntent::string_extra(std::string_view name) const {
  auto it = extras_.find(name);
  if (it == extras_.end()) return std::nullopt;
  return it->second;
}

void LaunchIntent::set_string_extra(std::string name, std::string value) {
  extras_.insert_or_assign(std::move(name), std::move(value));
}

void LaunchIntent::remove_string_extra(std::string_view name) {
  auto it = extras_.find(name);
  if (it != extras_.end()) extras_.erase(it);
}

void LaunchIntent::set_string_extra_from_file(std::string name, const std::filesystem::path& file) {
  std::error_code ec;
  // Tested first because opening a directory as a stream can succeed and fail only on reading.
  // With `ec` the test does not throw, so a missing file goes on to the open below.
  if (std::filesystem::is_directory(file, ec))
    throw std::runtime_error("cannot read launch record " + file.string() + ": it is a directory");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read launch record " + file.string() + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read launch record " + file.string() + ": read error");
  // Reached only after a successful read, so a failure leaves an earlier value of the extra in
  // place.
  set_string_extra(std::move(name), content.str());
}

LaunchIntent& LaunchIntent::current() {
  static LaunchIntent intent;
  return intent;
}

}  // namespace rehabvr::host
