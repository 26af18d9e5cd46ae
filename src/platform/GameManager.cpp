#include "platform/GameManager.hpp"

#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/ReportClient.hpp"

namespace rehabvr::platform {

void GameManager::bind(host::Binder<GameManager>& b) {
  b.field("RestComun", &GameManager::RestComun)
      .field("DebugText", &GameManager::DebugText)
      .field("ErrorText", &GameManager::ErrorText)
      .op("MetodaKdyzChciPosilatVysledky", &GameManager::MetodaKdyzChciPosilatVysledky)
      .op("UkonceniAplikace", &GameManager::UkonceniAplikace);
}

void GameManager::check(host::ConfigCheck& c) const {
  // A GameManager that only reads the launch record needs none; its two operations do.
  if (!node().get_component<RestCommunication>())
    c.warning("RestComun",
              "the node has no RestCommunication: MetodaKdyzChciPosilatVysledky and UkonceniAplikace fail");
}

void GameManager::start() {
  RestComun = host::Ref<RestCommunication>(node().get_component<RestCommunication>());
  auto& config = GlobalsManager::ConfigurationManager();
  if (!config.InitConfigurationFromJSONOrLog(log())) return;  // "No intend. No config."
  // The diagnostic text is never filled, so this clears the label.
  if (host::TextLabel* label = DebugText.get()) label->text = config.MyText.value_or("");
}

void GameManager::MetodaKdyzChciPosilatVysledky() { RestComun->PostData(GlobalsManager::LastGameScore()); }

void GameManager::UkonceniAplikace() {
  try {
    RestComun->ThisSceneEnd();
  } catch (const std::exception& e) {
    const std::string text = DescribeException(e);
    if (host::TextLabel* label = ErrorText.get()) label->text = text;
    // Also in the log, so that the failure is not lost when no label is authored.
    world().report_error(*this, "UkonceniAplikace", text);
  }
}

}  // namespace rehabvr::platform
