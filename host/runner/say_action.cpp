/*
 * Builds the "say" action in two stages. When the script is read, the outer function checks the
 * keys, loads the sound, cuts and scales it, and reports bad input as a ScriptError. It returns a
 * second function that holds the finished samples and, when the action is due, passes them to the
 * simulated microphone, so playing touches no file.
 */
#include "host/runner/say_action.hpp"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "host/audio/microphone.hpp"
#include "host/audio/simulated_source.hpp"
#include "host/audio/sound_file.hpp"
#include "host/log.hpp"
#include "host/world.hpp"

namespace rehabvr::host::runner {

using nlohmann::json;

namespace {

// A missing key gives the fallback, while a present key of the wrong type is an error. The finite
// check matters to the callers: NaN compares false with everything and would pass their range
// checks.
double number_key(const json& a, const char* key, double fallback) {
  auto it = a.find(key);
  if (it == a.end()) return fallback;
  if (!it->is_number()) throw ScriptError(fmt::format("\"{}\" must be a number", key));
  const double v = it->get<double>();
  if (!std::isfinite(v)) throw ScriptError(fmt::format("\"{}\" must be a finite number", key));
  return v;
}

}  // namespace

ActionHandler say_action(std::string base_dir) {
  return {{"file", "gain", "noise", "from", "samples"}, [base_dir = std::move(base_dir)](const json& a) -> ActionRun {
            const bool has_noise = a.contains("noise");
            auto it = a.find("file");
            if (it == a.end() && !has_noise)
              throw ScriptError("needs \"file\" (the sound file to say) or \"noise\" (the room's noise floor)");
            // An empty name is refused here, so from now on an empty path means that no file was
            // given.
            if (it != a.end() && (!it->is_string() || it->get<std::string>().empty()))
              throw ScriptError("\"file\" must be the name of a sound file (a text)");
            std::filesystem::path path = it != a.end() ? it->get<std::string>() : std::string();
            if (!path.empty() && path.is_relative() && !base_dir.empty()) path = std::filesystem::path(base_dir) / path;
            const double gain = number_key(a, "gain", 1.0);
            if (gain < 0 || gain > 100) throw ScriptError("\"gain\" must lie between 0 and 100");
            const double noise = number_key(a, "noise", 0.0);
            if (noise < 0 || noise > 1) throw ScriptError("\"noise\" must lie between 0 and 1 (a mean magnitude)");
            // Stays empty for an action with noise alone. A file that cannot be read fails the
            // script at once, not in the middle of the session.
            std::vector<float> samples;
            try {
              if (!path.empty()) samples = audio::read_sound_as_mono(path.string(), audio::kCaptureRate);
            } catch (const audio::SoundFileError& e) {
              throw ScriptError(e.what());
            }
            // A part of the file: `samples` samples (at the capture rate) from sample `from`.
            const auto index_key = [&](const char* key) -> std::optional<std::size_t> {
              auto k = a.find(key);
              if (k == a.end()) return std::nullopt;
              if (!k->is_number_integer() || k->get<long long>() < 0)
                throw ScriptError(fmt::format("\"{}\" must be a whole number of samples, 0 or more", key));
              return static_cast<std::size_t>(k->get<long long>());
            };
            const auto from = index_key("from");
            const auto count = index_key("samples");
            if ((from || count) && path.empty()) throw ScriptError("\"from\" and \"samples\" belong to \"file\"");
            if (from || count) {
              const std::size_t first = from.value_or(0);
              // Without "samples" the part runs to the end. For a file of 1000 samples, "from" 400
              // gives 600 samples and "from" 1000 gives none; "from" 1001 also gives n = 0, but
              // 1001 + 0 exceeds 1000 and is refused below.
              const std::size_t n = count.value_or(samples.size() > first ? samples.size() - first : 0);
              if (first + n > samples.size())
                throw ScriptError(fmt::format("{} holds {} samples at {} Hz, not {} from sample {}", path.string(),
                                              samples.size(), audio::kCaptureRate, n, first));
              samples = std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(first),
                                           samples.begin() + static_cast<std::ptrdiff_t>(first + n));
            }
            for (float& v : samples) v = static_cast<float>(v * gain);
            // Shared and constant, so copies of the returned function use one buffer.
            auto sound = std::make_shared<const std::vector<float>>(std::move(samples));
            const std::string name = path.filename().string();
            return [sound, name, has_noise, noise](ScriptContext& ctx) {
              auto* mic = ctx.world.service<audio::Microphone>();
              // Null without a microphone and also for a source of another kind, such as a real
              // device; both end in the warning.
              auto* simulated = mic ? dynamic_cast<audio::SimulatedSource*>(&mic->source()) : nullptr;
              if (!simulated) {
                ctx.world.log().warning(fmt::format("say {}: no simulated microphone hears it", name));
                return;
              }
              // Uniform noise in -2m .. 2m has the mean magnitude m.
              if (has_noise) simulated->set_noise_floor(static_cast<float>(2.0 * noise));
              if (sound->empty()) return;
              // Passes the scripted time, not the time of the frame that happens to run the
              // action.
              simulated->say(ctx.action().at, *sound);
              if (ctx.world.tracing())
                ctx.world.trace(
                    "voice", {{"event", "say"}, {"file", name}, {"at", ctx.action().at}, {"samples", sound->size()}});
            };
          }};
}

}  // namespace rehabvr::host::runner
