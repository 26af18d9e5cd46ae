// `rehabvr schema`: prints the JSON Schema of the scene format, generated from the
// component registry (every registered component, its fields and operations), for
// editors that validate and complete scene files; with --markdown the component
// reference page for authors (docs/components.md) instead.
#include "commands.hpp"

#include "cli_support.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include "components.hpp"
#include "host/component_reference.hpp"
#include "host/registry.hpp"
#include "test_cases.hpp"

namespace rehabvr::cli {

namespace {

int schema(const std::string& output, bool markdown, bool expect, const std::vector<std::string>& extras) {
  if (!extras.empty()) {
    std::string list;
    for (const auto& e : extras) list += (list.empty() ? "" : " ") + e;
    std::fprintf(stderr, "rehabvr schema: unexpected arguments: %s (see rehabvr schema --help)\n", list.c_str());
    return kExitBadInput;
  }
  host::Registry registry;
  register_all_components(registry);
  const std::string text = expect     ? testing::expectation_schema().dump(2) + "\n"
                           : markdown ? host::component_reference_markdown(registry)
                                      : registry.schema().dump(2) + "\n";
  if (output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return std::ferror(stdout) ? kExitFailure : 0;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  if (!out) {
    std::fprintf(stderr, "rehabvr schema: cannot write %s\n", output.c_str());
    return kExitFailure;
  }
  return 0;
}

}  // namespace

void add_schema_command(CLI::App& app) {
  auto output = std::make_shared<std::string>();
  auto markdown = std::make_shared<bool>(false);
  auto expect = std::make_shared<bool>(false);
  auto* cmd = app.add_subcommand(
      "schema", "Print the JSON Schema of the scene format (or the component reference), generated from the registry");
  cmd->footer(exit_status_help("printed", "the output cannot be written", "bad arguments"));
  cmd->allow_extras();
  cmd->add_option("-o,--output", *output, "Write the schema to this file instead of standard output")
      ->type_name("FILE");
  cmd->add_flag("--markdown", *markdown,
                "Print the component reference (Markdown, docs/components.md) instead of the JSON Schema");
  cmd->add_flag(
         "--expect", *expect,
         "Print the JSON Schema of rehabvr test's expectation files (expect.json, docs/testing-scenes.md) instead")
      ->excludes("--markdown");
  cmd->callback([output, markdown, expect, cmd] {
    run_subcommand("schema", [&] { return schema(*output, *markdown, *expect, cmd->remaining()); });
  });
}

}  // namespace rehabvr::cli
