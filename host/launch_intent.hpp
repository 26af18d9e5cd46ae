#pragma once
// The intent that launched the application, reduced to what the session needs:
// its string extras. On the headset the Android activity's intent fills the
// process-wide instance at start (getIntent().getStringExtra(...) through the
// native bridge, before the first scene starts); the desktop runner fills the
// "vr-medical-data" extra from the file given with `--launch FILE`.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rehabvr::host {

// The extra that carries the launch record.
inline constexpr std::string_view kMedicalDataExtra = "vr-medical-data";

class LaunchIntent {
 public:
  // The text of a string extra, or nothing when the intent has no such extra.
  std::optional<std::string> string_extra(std::string_view name) const;

  void set_string_extra(std::string name, std::string value);
  void remove_string_extra(std::string_view name);
  void clear() { extras_.clear(); }

  // Sets the extra `name` to the whole content of `file` (bytes as they are).
  // Throws std::runtime_error naming the file when it cannot be read.
  void set_string_extra_from_file(std::string name, const std::filesystem::path& file);

  // The process-wide intent of the running application (empty until filled).
  static LaunchIntent& current();

 private:
  std::map<std::string, std::string, std::less<>> extras_;
};

}  // namespace rehabvr::host
