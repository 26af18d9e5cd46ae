// Every ```json block of the pages in docs/ is checked against the code, so the docs
// cannot drift from it: a whole scene loads without errors and runs; a node or a
// component loads in a scene of its own (only references to nodes the example leaves
// out may fail); a trainee script parses; a fragment of fields ("key": value, ...)
// names fields some registered type has. And every registered component type is
// named on some page.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/runner/trainee_script.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Block {
  std::string where;  // page:line
  std::string text;
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<fs::path> pages() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(REHABVR_DOCS_DIR))
    if (e.path().extension() == ".md") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Block> json_blocks() {
  std::vector<Block> out;
  for (const auto& page : pages()) {
    std::istringstream lines(read(page));
    std::string line, text;
    int number = 0, start = 0;
    bool inside = false;
    while (std::getline(lines, line)) {
      ++number;
      if (!inside && line == "```json") {
        inside = true;
        start = number;
        text.clear();
      } else if (inside && line.starts_with("```")) {
        inside = false;
        out.push_back({page.filename().string() + ":" + std::to_string(start), text});
      } else if (inside) {
        text += line + "\n";
      }
    }
  }
  return out;
}

// Every property name anywhere in the registry's schema (fields of components and records).
void collect_fields(const json& schema, std::set<std::string>& names) {
  if (schema.is_object()) {
    if (auto p = schema.find("properties"); p != schema.end() && p->is_object())
      for (const auto& [key, value] : p->items()) names.insert(key);
    for (const auto& [key, value] : schema.items()) collect_fields(value, names);
  } else if (schema.is_array()) {
    for (const auto& v : schema) collect_fields(v, names);
  }
}

class DocsExamples : public ::testing::Test {
 protected:
  DocsExamples() { rehabvr::register_all_components(registry); }

  // Loads a scene and returns its load errors, then (when asked) runs it for `seconds` and
  // adds every error line of the log.
  std::vector<std::string> load_and_run(const json& scene, const std::string& where, double seconds) {
    rehabvr::host::WorldSettings settings;
    settings.scene_directory = REHABVR_DOCS_DIR;
    rehabvr::host::World world(&registry, settings);
    rehabvr::host::SceneFiles files(registry, REHABVR_DOCS_DIR);
    std::vector<std::string> errors = files.load_text(world, scene.dump(), where);
    if (errors.empty())
      for (int frame = 0; frame * (1.0 / 72) <= seconds; ++frame) world.step();
    for (const auto& line : world.log().lines())
      if (line.level == rehabvr::host::LogLevel::Error) errors.push_back(where + ": " + line.text);
    world.shutdown();
    return errors;
  }

  bool is_component_type(const std::string& name) const {
    const auto* t = registry.find(name);
    return t && t->kind == rehabvr::host::TypeInfo::Kind::Component;
  }

  rehabvr::host::Registry registry;
};

// An example may leave out the nodes its references point at.
bool only_missing_references(const std::vector<std::string>& errors) {
  for (const auto& e : errors)
    if (e.find("does not exist") == std::string::npos && e.find("no node named") == std::string::npos &&
        e.find("no node at the path") == std::string::npos && e.find("is not set") == std::string::npos)
      return false;
  return true;
}

TEST_F(DocsExamples, EveryJsonExampleMatchesTheCode) {
  std::set<std::string> fields;
  collect_fields(registry.schema(), fields);
  const auto blocks = json_blocks();
  ASSERT_GT(blocks.size(), 20u);
  int scenes = 0, fragments = 0;
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.where);
    json value = json::parse(b.text, nullptr, false);
    if (value.is_discarded()) {
      // A fragment of fields: "key": value, ...
      value = json::parse("{" + b.text + "}", nullptr, false);
      ASSERT_FALSE(value.is_discarded()) << "neither JSON nor a list of fields:\n" << b.text;
      for (const auto& [key, v] : value.items())
        EXPECT_TRUE(fields.count(key)) << "no registered type has the field " << key;
      ++fragments;
      continue;
    }
    ASSERT_TRUE(value.is_object()) << b.text;
    if (value.contains("nodes")) {
      EXPECT_THAT(load_and_run(value, b.where, 2.0), ::testing::IsEmpty());
      ++scenes;
    } else if (value.contains("components")) {
      const auto errors = load_and_run(json{{"nodes", json::array({value})}}, b.where, 0);
      EXPECT_TRUE(only_missing_references(errors)) << ::testing::PrintToString(errors);
    } else if (value.contains("type") && is_component_type(value["type"].get<std::string>())) {
      const auto errors = load_and_run(
          json{{"nodes", json::array({json{{"name", "Example"}, {"components", json::array({value})}}})}}, b.where, 0);
      EXPECT_TRUE(only_missing_references(errors)) << ::testing::PrintToString(errors);
    } else if (value.contains("actions")) {
      EXPECT_NO_THROW(
          rehabvr::host::runner::parse_script(b.text, b.where, rehabvr::host::runner::ActionTable::standard()));
    }
    // Other objects (launch records, report bodies, trace lines) are checked by their own pages' tests.
  }
  EXPECT_GE(scenes, 1);
  EXPECT_GE(fragments, 4);
}

// On a written page: the generated reference (components.md) names every type anyway
// (its own test keeps it equal to the registry).
TEST_F(DocsExamples, EveryRegisteredComponentIsNamedOnSomePage) {
  std::string all;
  for (const auto& page : pages())
    if (page.filename() != "components.md") all += read(page);
  for (const auto* t : registry.types()) {
    if (t->kind != rehabvr::host::TypeInfo::Kind::Component) continue;
    const std::regex word("(^|[^A-Za-z0-9_])" + t->name + "($|[^A-Za-z0-9_])");
    EXPECT_TRUE(std::regex_search(all, word)) << t->name << " is described on no written page of docs/";
  }
}

}  // namespace
