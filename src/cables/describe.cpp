// What the cable components' fields and operations mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// Types and fields are named by string here, so a renamed kTypeName or bind name has to be changed
// in these calls too.
void describe_cables_components(host::Registry& r) {
  r.describe_type("LineRendererController",
                  "Keeps the node's LineRenderer on a fixed list of nodes: every frame point i goes to the world "
                  "position of endPoints[i], so the line follows objects that move.");
  r.describe_field("LineRendererController", "endPoints",
                   "the nodes the line passes through, in order (one point each); a missing one keeps its last point");

  const char* cable = "LineRendererControllerCabelManagement";
  r.describe_type(cable,
                  "A cable laid anchor by anchor: the collider that first touches anchor 0 becomes the free end, each "
                  "further anchor counts when that collider touches it right after the one before; the line runs "
                  "through the anchors reached and on to the free end, and stays fixed once all are reached.");
  // Required because Render draws through it: without a line it switches the component off and
  // throws.
  r.describe_field(cable, "lineRenderer", "the LineRenderer that draws the cable").required = true;
  // Order matters because anchor i counts only once anchor i - 1 is reached: with three anchors,
  // touching the third before the second changes nothing.
  r.describe_field(cable, "points", "the anchors, in the order the cable must reach them");

  r.describe_type("LineManagement", "One anchor of a laid cable.");
  // MakeNextLine compares this node with the one MakeLine sends and rejects a null one, so an
  // entry without posTrans can never be reached.
  r.describe_field("LineManagement", "posTrans", "the anchor's node (it carries a trigger Collider and a MakeLine)")
      .required = true;

  r.describe_type(
       "MakeLine",
       "An anchor of a laid cable: a collider tagged tagControl entering the node's trigger volume hands the "
       "anchor and that collider to the cable's manager.")
      .trigger_volume = true;
  r.describe_field("MakeLine", "tagControl", "tag of the collider that lays the cable (the free end)");
  // Required because on_trigger_enter calls straight through it for a collider with the right tag.
  r.describe_field("MakeLine", "manager", "the cable this node is an anchor of").required = true;
}

}  // namespace rehabvr
