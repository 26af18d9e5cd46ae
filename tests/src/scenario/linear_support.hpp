/*
 * Turns a short C++ recipe into the JSON of a complete scene, and decodes what the test server
 * received from it. make_linear_scene calls entry for each EntryRecipe, adds the nodes which that
 * entry refers to, and joins them with a fixed set of nodes that refer to one another by name or
 * path. The entry hooks and the end hook hit the probe with text arguments, which lets a test
 * follow the course of the run. Afterwards reports_of and finished_of sort the server's requests
 * by HTTP method: POST for reports, PUT for finished notices.
 */
#pragma once
// Scenes of the linear runner (ProgressManager on "Progress_Manager") for the tests:
// the platform node with the REST client, the minigame manager and mistake counter,
// the camera rig with the start recenter node and two teleport stations, two finger
// colliders, one text node per language, the audio node, and the entries of the recipe.
#include <string>

#include "session_support.hpp"

namespace rehabvr::testing {

// A clip is described by a name and a length alone, so a scene needs no sound data and a test can
// recognise the clip by its name.
inline json clip(const std::string& name, double length) { return {{"name", name}, {"length", length}}; }

// The name is also the stem of the clip names, the probe argument and the own nodes, so two
// entries of one scene need different names to be told apart.
struct EntryRecipe {
  std::string name;
  double delay = 0.0;     // DelayToNext
  int flags = 1;          // number of completion flags
  bool playSuccess = false;
  double clip = 1.0;      // length of each language's instruction (0: none)
  bool own_nodes = false; // a collider "<name>Col", a highlight "<name>Hi" and a renderer "<name>Ren"
};

// An entry whose instructions are "<name>-CZE" ... "<name>-UA" and whose hook reports
// "entry:<name>" to the probe.
inline json entry(const EntryRecipe& e) {
  // With flags = 2 the field bools becomes [false, false]: nothing is completed at the start. The
  // cast to size_t would turn a negative count into a huge one, so flags must be zero or more.
  json j = {
      {"name", e.name},
      {"DelayToNext", e.delay},
      {"playSuccess", e.playSuccess},
      {"bools", json(std::vector<bool>(static_cast<std::size_t>(e.flags), false))},
      {"entryEvent",
       json::array({{{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", "entry:" + e.name}}})}};
  // With a length of 0 the four clip fields are left out altogether instead of being written with
  // a zero length. For the name "A" the loop adds clipCZE with the clip "A-CZE", and so on up to
  // clipUA.
  if (e.clip > 0)
    for (const char* lang : {"CZE", "ENG", "DE", "UA"})
      j[std::string("clip") + lang] = clip(e.name + "-" + lang, e.clip);
  // The paths begin with "Entries/" because make_linear_scene puts these nodes under that parent.
  // The name "A" leads to Entries/ACol, Entries/AHi and Entries/ARen, so a suffix changed here has
  // to be changed there too.
  if (e.own_nodes) {
    // Empty slots are allowed in all three lists.
    j["colliders"] = json::array({{{"node", "Entries/" + e.name + "Col"}, {"component", "Collider"}}, nullptr});
    // The empty slot comes first here and last in the other two lists, so both positions are
    // covered.
    j["Highlights"] = json::array({nullptr, "Entries/" + e.name + "Hi"});
    j["renderers"] = json::array({{{"node", "Entries/" + e.name + "Ren"}, {"component", "MeshRenderer"}}, nullptr});
  }
  return j;
}

struct LinearRecipe {
  std::vector<EntryRecipe> entries;
  json runner = json::object();  // extra fields of the runner
  double finalClip = 2.0;
  double successSound = 0.75;
  // This is JSON text, not a JSON value. It is parsed while the scene is built, so malformed text
  // throws there.
  std::string minigames = R"({})";
};

inline json make_linear_scene(const LinearRecipe& recipe) {
  json entries = json::array();
  json entry_nodes = json::array();
  // Entries and their nodes are made in the same pass from the same recipe, so a reference written
  // by entry finds its node in the scene.
  for (const auto& e : recipe.entries) {
    entries.push_back(entry(e));
    if (e.own_nodes) {
      entry_nodes.push_back(
          {{"name", e.name + "Col"}, {"components", json::array({{{"type", "Collider"}, {"isTrigger", true}}})}});
      // The highlight starts inactive, so a change to active can be observed.
      entry_nodes.push_back({{"name", e.name + "Hi"}, {"active", false}});
      entry_nodes.push_back({{"name", e.name + "Ren"}, {"components", json::array({{{"type", "MeshRenderer"}}})}});
    }
  }
  json runner = {
      {"type", "ProgressManager"},
      {"audioGO", "Audio"},
      {"successSound", clip("success", recipe.successSound)},
      {"FingerColliders", json::array({{{"node", "Finger1"}, {"component", "Collider"}},
                                       {{"node", "Finger2"}, {"component", "Collider"}}})},
      {"firstRecenter", {{"node", "RecenterStart"}, {"component", "Recenter_CameraUplneNovy"}}},
      {"teleports", json::array({{{"node", "StationA"}, {"component", "TeleportAndBool"}},
                                 {{"node", "StationB"}, {"component", "TeleportAndBool"}}})},
      {"texts",
       {{"text_cze", json::array({"Texts/CZ"})},
        {"text_eng", json::array({"Texts/EN"})},
        {"text_de", json::array({"Texts/DE"})},
        {"text_ua", json::array({"Texts/UA"})}}},
      {"progress", entries},
      {"finalClipCZE", clip("final-CZE", recipe.finalClip)},
      {"finalClipENG", clip("final-ENG", recipe.finalClip)},
      {"finalClipDE", clip("final-DE", recipe.finalClip)},
      {"finalClipUA", clip("final-UA", recipe.finalClip)},
      {"endEvent", json::array({{{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", "end"}}})},
      {"GM", "Platform"},
      {"RestComun", {{"node", "Platform"}, {"component", "RestCommunication"}}},
      {"mistakeManager", {{"node", "Mistakes"}, {"component", "MistakesManager"}}},
      {"minigameManager", {{"node", "Minigames"}, {"component", "MinigameManager"}}},
  };
  // The extra fields are applied last so that they win over a default of the same name. A value is
  // replaced as a whole, not merged: a recipe that sets "texts" has to list each language it wants
  // to keep.
  for (auto it = recipe.runner.begin(); it != recipe.runner.end(); ++it) runner[it.key()] = it.value();
  // Each label starts with its own node name as its text, so Texts/CZ shows "CZ".
  auto text = [](const char* name) {
    return json{{"name", name}, {"components", json::array({{{"type", "TextLabel"}, {"text", name}}})}};
  };
  // The minigame manager and the mistake counter refer to each other, and the runner refers to
  // both, so neither node can be renamed or dropped on its own.
  return {{"nodes",
           json::array({
               {{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}},
               {{"name", "Platform"}, {"components", json::array({{{"type", "RestCommunication"}}})}},
               {{"name", "Minigames"},
                {"components",
                 json::array({{{"type", "MinigameManager"},
                               {"minigames", json::parse(recipe.minigames)},
                               {"mistakesManager", {{"node", "Mistakes"}, {"component", "MistakesManager"}}}}})}},
               {{"name", "Mistakes"},
                {"components", json::array({{{"type", "MistakesManager"},
                                             {"minigameMan", {{"node", "Minigames"}, {"component", "MinigameManager"}}},
                                             {"mistakes", json::array({mistake("Entry", 0, "an entry was left out")})},
                                             {"sceneName", "Linear"}}})}},
               camera_rig(),
               recenter_node("RecenterStart", {0, 0, 0}, 0),
               station("StationA", {2, 0, 0}, 90, "ProgressManager"),
               station("StationB", {0, 0, 3}, 180, "ProgressManager"),
               {{"name", "Finger1"}, {"components", json::array({{{"type", "Collider"}, {"isTrigger", true}}})}},
               {{"name", "Finger2"}, {"components", json::array({{{"type", "Collider"}, {"isTrigger", true}}})}},
               {{"name", "Texts"}, {"children", json::array({text("CZ"), text("EN"), text("DE"), text("UA")})}},
               {{"name", "Entries"}, {"children", entry_nodes}},
               {{"name", "Audio"}, {"components", json::array({{{"type", "AudioSource"}, {"playOnAwake", true}}})}},
               {{"name", "Progress_Manager"}, {"components", json::array({runner})}},
           })}};
}

// The body is JSON whose reportData field is a string that holds JSON again, hence the two parses.
// The inner one uses ordered_json so that the fields keep the order in which they were sent. A
// body without reportData throws.
inline nlohmann::ordered_json report_data_of(const std::string& body) {
  return nlohmann::ordered_json::parse(json::parse(body).at("reportData").get<std::string>());
}

// The POSTed reports that `server` received, decoded, in arrival order.
inline std::vector<nlohmann::ordered_json> reports_of(const ReportServer& server) {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& r : server.received())
    if (r.method == "POST") out.push_back(report_data_of(r.body));
  return out;
}

inline std::size_t finished_of(const ReportServer& server) {
  std::size_t n = 0;
  // The comparison yields 0 or 1, so the sum is the number of PUT requests. Their path and body
  // are not looked at.
  for (const auto& r : server.received()) n += r.method == "PUT";
  return n;
}

}  // namespace rehabvr::testing
