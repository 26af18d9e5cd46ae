// Descriptions for authors: every registered type, field and operation has one, the
// scene's own keys too; the generated component reference shows them, and the page
// checked in as docs/components.md is exactly what the generator makes of the registry.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/component_reference.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace {

using rehabvr::host::TypeInfo;
using ::testing::HasSubstr;
using ::testing::Not;

// Binary mode keeps the bytes as they are, so a later comparison is exact, line endings included.
// A file that cannot be opened gives an empty string instead of an error.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The switch has no default, so a compiler with switch warnings on can point out a kind added
// later; the empty string is reached only by a value outside the three.
const char* kind_name(TypeInfo::Kind kind) {
  switch (kind) {
    case TypeInfo::Kind::Component: return "component";
    case TypeInfo::Kind::Asset: return "asset";
    case TypeInfo::Kind::Record: return "record";
  }
  return "";
}

// "Type (kind)", "Type.field", "Type.op()" for everything the registry has no description of.
std::vector<std::string> undescribed(const rehabvr::host::Registry& registry) {
  std::vector<std::string> out;
  // Records are walked here beside components and assets, so a gap in a record is reported under
  // the record's own name, once, however many fields use it.
  for (const TypeInfo* t : registry.types()) {
    if (t->description.empty()) out.push_back(t->name + " (" + kind_name(t->kind) + ")");
    for (const auto& f : t->fields)
      if (f.description.empty()) out.push_back(t->name + "." + f.name);
    for (const auto& o : t->ops)
      if (o.description.empty()) out.push_back(t->name + "." + o.name + "()");
  }
  // These operations are listed apart from the types, so the loop above does not reach them; the
  // bracketed owner keeps them from reading as a type's name.
  for (const auto& o : registry.common_operations())
    if (o.description.empty()) out.push_back("(every component)." + o.name + "()");
  for (const auto& o : registry.node_operations())
    if (o.description.empty()) out.push_back("(node)." + o.name + "()");
  // The scene file's and the nodes' own keys, where the schema defines them.
  const auto schema = registry.schema();
  // The loops need the named copy: items() only refers to the object it walks, and a temporary
  // could be gone before the first pass. The copy is const, so operator[] adds nothing, and the
  // keys looked up here must exist in the schema.
  for (const auto& [key, s] : schema["properties"].items())
    if (!s.contains("description")) out.push_back("(scene file)." + key);
  for (const auto& [key, s] : schema["definitions"]["node"]["properties"].items())
    if (!s.contains("description")) out.push_back("(node)." + key);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "  " + l + "\n";
  return s;
}

TEST(Descriptions, EveryRegisteredTypeFieldAndOperationIsDescribed) {
  rehabvr::host::Registry registry;
  rehabvr::register_all_components(registry);
  const auto missing = undescribed(registry);
  EXPECT_TRUE(missing.empty()) << missing.size()
                               << " without a description (describe them in src/<subsystem>/describe.cpp or "
                                  "src/host_describe.cpp):\n"
                               << joined(missing);
}

// ---------------------------------------------------------------- the generated page

namespace h = rehabvr::host;

// A plain struct used as a record: Gauge holds it both in a list and as an optional, and no test
// registers it directly.
struct Hint {
  static constexpr const char* kTypeName = "Hint";
  static void bind(h::Binder<Hint>& b) { b.field("at", &Hint::at).field("text", &Hint::text); }
  h::Ref<h::SceneNode> at;
  std::string text;
};

// A component with one field for each form the Type column is tested on: node, integer, list,
// vector, hook, component and optional record. The expected rows follow the order of the calls in
// bind, so a field moved there moves its row.
class Gauge : public h::Component {
 public:
  static constexpr const char* kTypeName = "Gauge";
  static void bind(h::Binder<Gauge>& b) {
    b.field("needle", &Gauge::needle)
        .field("steps", &Gauge::steps)
        .field("hints", &Gauge::hints)
        .field("offset", &Gauge::offset)
        .field("onFull", &Gauge::onFull)
        .field("twin", &Gauge::twin)
        .field("spare", &Gauge::spare)
        .op("Fill", &Gauge::Fill)
        .op("Reset", &Gauge::Reset);
  }
  // Only the signature matters: the int parameter appears on the page as Fill(integer).
  void Fill(int) {}
  void Reset() {}
  h::Ref<h::SceneNode> needle;
  // The initialiser is what the Default column is expected to show, here 0, even though the page
  // test gives this field a minimum of 1.
  int steps = 0;
  h::List<Hint> hints;
  glm::vec3 offset{0.0f};
  h::EventHook onFull;
  h::Ref<Gauge> twin;
  std::optional<Hint> spare;
};

TEST(Descriptions, AnUndescribedTypeFieldOrOperationIsNamed) {
  // What the check of the full registry relies on: every gap is named, records too.
  h::Registry registry;
  // Only Gauge is added, yet gaps in Hint are expected below: registering a component must bring
  // in the records its fields use.
  registry.add_component<Gauge>();
  registry.describe_type("Gauge", "A needle over a scale.");
  registry.describe_field("Gauge", "needle", "the needle's node");
  registry.describe_op("Gauge", "Fill", "moves the needle to that mark");
  const auto missing = undescribed(registry);
  // A superset, because other gaps, such as Gauge.hints, are in the list as well. The three checks
  // after it cover the other direction: what has been described must not be named.
  EXPECT_THAT(missing,
              ::testing::IsSupersetOf({"Gauge.steps", "Gauge.onFull", "Gauge.Reset()", "Hint (record)", "Hint.at"}));
  EXPECT_THAT(missing, Not(::testing::Contains("Gauge.needle")));
  EXPECT_THAT(missing, Not(::testing::Contains("Gauge (component)")));
  EXPECT_THAT(missing, Not(::testing::Contains("Gauge.Fill()")));
}

TEST(ComponentReference, ListsEachFieldWithTypeRequiredRangeAndDescriptionAndEachOperation) {
  h::Registry registry;
  registry.add_component<Gauge>();
  registry.describe_type("Gauge", "A needle over a scale.");
  registry.describe_field("Gauge", "needle", "the needle's node").required = true;
  // Held by reference, so that the range set next lands in the registry and not in a copy. The bar
  // in the text would end a Markdown cell, so the page must show it escaped.
  auto& steps = registry.describe_field("Gauge", "steps", "marks on the scale (a | b)");
  steps.minimum = 1;
  steps.maximum = 12;
  // With a minimum and no maximum, the range must read ">= 0" rather than "1 .. 12" as for steps.
  registry.describe_field("Gauge", "hints", "hints shown beside it").minimum = 0;
  registry.describe_field("Gauge", "offset", "from the node, metres");
  registry.describe_op("Gauge", "Fill", "moves the needle to that mark");
  registry.describe_type("Hint", "A hint by the gauge.");

  const std::string page = h::component_reference_markdown(registry);
  // One unbroken text, so the order of the rows and the blank cells of fields without a
  // description are checked too.
  EXPECT_THAT(page, HasSubstr("### Gauge\n\nA needle over a scale.\n\n"
                              "| Field | Type | Required | Default | Range | Description |\n|---|---|---|---|---|---|\n"
                              "| `needle` | node | yes |  |  | the needle's node |\n"
                              "| `steps` | integer |  | `0` | 1 .. 12 | marks on the scale (a \\| b) |\n"
                              "| `hints` | list of [Hint](#hint) |  | `[]` | >= 0 | hints shown beside it |\n"
                              "| `offset` | vec3 |  | `[0, 0, 0]` |  | from the node, metres |\n"
                              "| `onFull` | hook |  | `[]` |  |  |\n"
                              "| `twin` | component [Gauge](#gauge) |  |  |  |  |\n"
                              "| `spare` | optional [Hint](#hint) |  |  |  |  |\n"));
  EXPECT_THAT(page, HasSubstr("| `Fill(integer)` | moves the needle to that mark |\n| `Reset()` |  |\n"));
  // Records get a section of their own after the components; the scene's own keys come first.
  EXPECT_THAT(page, HasSubstr("## Records"));
  // find returns npos, the largest value, for text that is absent, so a missing left-hand heading
  // fails the comparison.
  EXPECT_LT(page.find("### Gauge"), page.find("## Records"));
  EXPECT_LT(page.find("## Records"), page.find("### Hint\n\nA hint by the gauge.\n\n| Field"));
  EXPECT_LT(page.find("## Nodes"), page.find("## Components"));
  EXPECT_THAT(page, HasSubstr("| `nodes` | list of node | yes | the root nodes of the scene, in order |\n"));
  EXPECT_THAT(page, HasSubstr("| `SetActive(bool)` |"));
  // Three newlines in a row would be two blank lines, which the page must not have even where a
  // part is left out.
  EXPECT_THAT(page, Not(HasSubstr("\n\n\n")));
}

// The comparison is byte for byte, so a change to a registered field, default, range or
// description that shows on the page needs the page regenerated with it.
TEST(ComponentReference, TheCheckedInPageIsTheGeneratorsOutput) {
  rehabvr::host::Registry registry;
  rehabvr::register_all_components(registry);
  const std::string expected = h::component_reference_markdown(registry);
  const std::string page = read(std::filesystem::path(REHABVR_DOCS_DIR) / "components.md");
  if (page == expected) return;
  // The first line that differs, to show what changed.
  std::istringstream a(page), b(expected);
  std::string la, lb;
  int line = 0;
  while (true) {
    ++line;
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a || !more_b || la != lb) break;
  }
  ADD_FAILURE() << "docs/components.md is not what the registry generates (first difference at line " << line
                << ":\n  page:      " << la << "\n  generated: " << lb
                << "\n). Regenerate it: ./build/apps/rehabvr schema --markdown --output docs/components.md";
}

}  // namespace
