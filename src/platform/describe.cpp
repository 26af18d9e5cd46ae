// What the session platform's fields and operations mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// Attaches the hover texts to types, fields and operations by name. The names are plain strings,
// so for RestCommunication and StreamingServerSetup they have to stay equal to kTypeName and to
// the names given in bind(); renaming a member there means renaming it here too.
void describe_platform_components(host::Registry& r) {
  const char* rc = "RestCommunication";
  r.describe_type(rc,
                  "The REST client of the platform-setup node: posts the session's report to the launch record's "
                  "reportsUrl and the finished notice to its finishedUrl; every request outcome is logged.");
  // The flag affects the label only; logging goes on without it. Setting it with no TmErrory draws
  // a warning from RestCommunication::check.
  r.describe_field(rc, "reportToLabel", "also show every request outcome on TmErrory");
  r.describe_field(rc, "TmErrory", "label that shows the outcome of each request while reportToLabel is set");
  r.describe_op(rc, "ThisSceneEnd",
                "sends the finished notice: PUT {\"completed\":true} to finishedUrl, without waiting");

  const char* gm = "GameManager";
  r.describe_type(gm,
                  "Beside RestCommunication on the platform-setup node: reads the launch record at start (\"No intend. "
                  "No config.\" when there is none) and offers sending the score and the finished notice.");
  r.describe_field(gm, "RestComun",
                   "replaced at start by the RestCommunication of this node; an authored value is not used");
  r.describe_field(gm, "DebugText", "label cleared at start, once the launch record has been read (optional)");
  r.describe_field(gm, "ErrorText", "label that shows why UkonceniAplikace failed (optional)");
  // The 10 s repeats the default of ReportClient::Options::synchronous_wait; being a literal, it
  // does not follow a change made there.
  r.describe_op(
      gm, "MetodaKdyzChciPosilatVysledky",
      "\"method for sending results\": posts the current score as a report, waiting at most 10 s of real time");
  r.describe_op(gm, "UkonceniAplikace",
                "\"ending of the application\": sends the finished notice; a failure shows on ErrorText");

  const char* ss = "StreamingServerSetup";
  r.describe_type(
      ss, "Fires AfterFewSeconds once, TimeToInit seconds after it is created (never if its node is destroyed first).");
  r.describe_field(ss, "AfterFewSeconds", "callbacks fired TimeToInit seconds after creation");
  // describe_field returns the field's description, through which the lower bound of 0 seconds is
  // set.
  r.describe_field(ss, "TimeToInit", "seconds of scene time from creation to AfterFewSeconds").minimum = 0;
  // The same operation is what awake() schedules, so calling it early fires the hook without
  // withdrawing the scheduled call.
  r.describe_op(ss, "LateEvents", "fires AfterFewSeconds now");
}

}  // namespace rehabvr
