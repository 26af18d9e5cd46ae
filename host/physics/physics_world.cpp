#include "host/physics/physics_world.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

// Two Bullet worlds serve different purposes:
// - the query world holds one collision object per taking-part collider (triggers and
//   solid ones) at the pose of its node; it finds trigger contacts (broad phase, then
//   an exact narrow-phase test per pair) and answers ray casts;
// - the dynamics world simulates the rigid bodies: each body is a compound of the
//   solid colliders it owns (on its node and on descendants without a body of their
//   own); solid colliders owned by no body are static obstacles there.
// Shapes are built from the authored fields and the node's scale, and shared between
// both worlds; they are rebuilt when the fields or the scale change.

namespace rehabvr::host {

namespace {

btVector3 to_bt(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 to_vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion to_bt(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
Quat to_quat(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }
btTransform to_bt(const Vec3& p, const Quat& q) { return btTransform(to_bt(q), to_bt(p)); }

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const Quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Smallest half extent / radius a shape gets, so that a zero-sized authored collider
// is a tiny shape rather than a degenerate one.
constexpr float kMinExtent = 1e-5f;
// Longest ray a cast traces (an infinite max_distance is clamped to it).
constexpr float kMaxRayLength = 1e6f;

// The authored geometry of a collider in world units, from which its shape is built.
struct ShapeKey {
  ColliderShape kind = ColliderShape::Box;
  Vec3 dims{0.0f};  // box: half extents; sphere: (radius, 0, 0); capsule: (radius, cylinder length, 0)
  int axis = 1;     // capsule axis
  bool operator==(const ShapeKey&) const = default;
};

ShapeKey shape_key(const Collider& c) {
  const Vec3 s = glm::abs(c.node().lossy_scale());
  ShapeKey k;
  k.kind = c.shape;
  switch (c.shape) {
    case ColliderShape::Sphere: {
      const float r = std::abs(c.radius) * std::max({s.x, s.y, s.z});
      k.dims = {std::max(r, kMinExtent), 0.0f, 0.0f};
      break;
    }
    case ColliderShape::Capsule: {
      // An axis outside 0..2 is taken as Y, the default.
      k.axis = (c.direction >= 0 && c.direction <= 2) ? c.direction : 1;
      const float across = std::max(s[(k.axis + 1) % 3], s[(k.axis + 2) % 3]);
      const float r = std::max(std::abs(c.radius) * across, kMinExtent);
      const float h = std::abs(c.height) * s[k.axis];
      // The authored height is the full length, caps included; a height below the
      // diameter makes a sphere.
      k.dims = {r, std::max(h - 2.0f * r, 0.0f), 0.0f};
      break;
    }
    case ColliderShape::Box:
    default:
      k.kind = ColliderShape::Box;
      k.dims = glm::max(0.5f * glm::abs(c.size) * s, Vec3(kMinExtent));
      break;
  }
  return k;
}

std::unique_ptr<btConvexInternalShape> make_shape(const ShapeKey& k) {
  switch (k.kind) {
    case ColliderShape::Sphere: return std::make_unique<btSphereShape>(k.dims.x);
    case ColliderShape::Capsule:
      if (k.axis == 0) return std::make_unique<btCapsuleShapeX>(k.dims.x, k.dims.y);
      if (k.axis == 2) return std::make_unique<btCapsuleShapeZ>(k.dims.x, k.dims.y);
      return std::make_unique<btCapsuleShape>(k.dims.x, k.dims.y);
    case ColliderShape::Box:
    default: {
      auto box = std::make_unique<btBoxShape>(to_bt(k.dims));
      // Bullet keeps the margin inside the box (the faces stay exact, the corners are
      // rounded by it); keep it small against the box so small colliders stay boxes.
      const float smallest = std::min({k.dims.x, k.dims.y, k.dims.z});
      box->setMargin(std::min(0.001f, 0.1f * smallest));
      return box;
    }
  }
}

using PairKey = std::pair<std::uint64_t, std::uint64_t>;  // (lower id, higher id)

// The broad phase's pair cache. Bullet takes an object out of a world with two passes
// over every pair the world holds (to drop the object's pairs), so taking N objects out
// one by one costs N times the pairs: a scene of many overlapping triggers would take
// a time quadratic in its size to tear down. The host takes objects out in batches
// (take_out): one pass drops the pairs of the whole batch, then the objects leave
// while the cache skips those passes (they would find nothing).
class PairCache : public btHashedOverlappingPairCache {
 public:
  bool pairless = false;  // the objects leaving now have no pairs left
  void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override {
    if (!pairless) btHashedOverlappingPairCache::cleanProxyFromPairs(proxy, dispatcher);
  }
  void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override {
    if (!pairless) btHashedOverlappingPairCache::removeOverlappingPairsContainingProxy(proxy, dispatcher);
  }
};

// Takes objects out of a world whose broad phase keeps its pairs in `pairs`: one pass
// over the pairs for the whole batch, then a constant time per object.
void take_out(btCollisionWorld& world, PairCache& pairs, std::vector<btCollisionObject*>& objects) {
  if (objects.empty()) return;
  struct Leaving : btOverlapCallback {
    std::unordered_set<const btBroadphaseProxy*> proxies;
    bool processOverlap(btBroadphasePair& pair) override {
      return proxies.count(pair.m_pProxy0) != 0 || proxies.count(pair.m_pProxy1) != 0;
    }
  } leaving;
  for (const btCollisionObject* o : objects)
    if (o->getBroadphaseHandle()) leaving.proxies.insert(o->getBroadphaseHandle());
  pairs.processAllOverlappingPairs(&leaving, world.getDispatcher());
  pairs.pairless = true;
  for (btCollisionObject* o : objects) world.removeCollisionObject(o);
  pairs.pairless = false;
  objects.clear();
}

// Collision groups of the query world: solid colliders only pair with triggers.
constexpr int kSolidGroup = 1;
constexpr int kTriggerGroup = 2;

}  // namespace

struct PhysicsWorld::Impl {
  struct ColliderEntry {
    Collider* collider = nullptr;
    std::uint64_t id = 0;
    SceneNode* node = nullptr;   // node at the last sync (pairs on one node are no contacts)
    bool taking_part = false;    // at the last sync
    bool trigger = false;        // at the last sync
    ShapeKey key;
    std::unique_ptr<btConvexInternalShape> shape;
    std::uint64_t shape_generation = 0;
    btCollisionObject query;     // in the query world
    bool in_query = false;
    btCollisionObject solid;     // static obstacle in the dynamics world
    bool in_dynamics = false;
    std::uint64_t owner_body = 0;  // body owning this solid collider (0: none)
    btTransform pose;            // world pose of the shape
  };

  struct BodyEntry {
    Rigidbody* rigidbody = nullptr;
    std::uint64_t id = 0;
    bool taking_part = false;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> children;  // (collider id, shape generation)
    bool in_world = false;
    bool kinematic = false;
    bool solid = false;        // has at least one solid collider
    float applied_mass = -1.0f;
    bool written = false;      // the node pose below was written by the simulation
    Vec3 written_position{0.0f};
    Quat written_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  };

  static ColliderEntry* entry_of(btBroadphaseProxy* proxy) {
    auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
    return obj ? static_cast<ColliderEntry*>(obj->getUserPointer()) : nullptr;
  }

  explicit Impl(World& w)
      : world(w),
        query_dispatcher(&query_config),
        query_broadphase(&query_pairs),
        query_world(&query_dispatcher, &query_broadphase, &query_config),
        dyn_dispatcher(&dyn_config),
        dyn_broadphase(&dyn_pairs),
        dyn_world(&dyn_dispatcher, &dyn_broadphase, &dyn_solver, &dyn_config) {
    dyn_world.setGravity(btVector3(0, 0, 0));  // each body gets its own (useGravity)
  }

  ~Impl() {
    // Bodies and objects are removed before the worlds go; the components they stand
    // for are not touched (they may already be gone when the host shuts down).
    for (auto& [id, b] : bodies)
      if (b->in_world) leaving_dynamics.push_back(b->body.get());
    for (auto& [id, e] : colliders) {
      if (e->in_query) leaving_query.push_back(&e->query);
      if (e->in_dynamics) leaving_dynamics.push_back(&e->solid);
    }
    take_out_leaving();
  }

  // --- leaving the Bullet worlds, in batches (see PairCache)

  void leave_query(ColliderEntry& e) {
    if (e.in_query) leaving_query.push_back(&e.query);
    e.in_query = false;
  }
  void leave_dynamics(ColliderEntry& e) {
    if (e.in_dynamics) leaving_dynamics.push_back(&e.solid);
    e.in_dynamics = false;
  }
  // Takes out what left since the last time, then frees the entries of removed colliders.
  void take_out_leaving() {
    take_out(query_world, query_pairs, leaving_query);
    take_out(dyn_world, dyn_pairs, leaving_dynamics);
    for (auto& e : removed)
      if (e->shape) retired_shapes.push_back(std::move(e->shape));  // a compound may still point at it
    removed.clear();
  }

  // --- registration

  std::uint64_t add_collider(Collider& c) {
    const std::uint64_t id = next_id++;
    auto e = std::make_unique<ColliderEntry>();
    e->collider = &c;
    e->id = id;
    e->query.setUserPointer(e.get());
    e->solid.setUserPointer(e.get());
    index.emplace(id, e.get());
    colliders.emplace(id, std::move(e));
    return id;
  }

  // The entry waits (in `removed`) until its objects are out of the Bullet worlds, at the
  // start of the next step or cast, together with every other collider removed by then.
  void remove_collider(std::uint64_t id) {
    auto it = colliders.find(id);
    if (it == colliders.end()) return;
    ColliderEntry& e = *it->second;
    leave_query(e);
    leave_dynamics(e);
    if (e.owner_body) mark_body_dirty(e.owner_body);
    e.collider = nullptr;
    e.taking_part = false;
    removed.push_back(std::move(it->second));
    colliders.erase(it);
    index.erase(id);
    drop_contacts_of(id);
  }

  std::uint64_t add_body(Rigidbody& b) {
    const std::uint64_t id = next_id++;
    auto e = std::make_unique<BodyEntry>();
    e->rigidbody = &b;
    e->id = id;
    bodies.emplace(id, std::move(e));
    return id;
  }

  void remove_body(std::uint64_t id) {
    auto it = bodies.find(id);
    if (it == bodies.end()) return;
    if (it->second->in_world) dyn_world.removeRigidBody(it->second->body.get());
    if (it->second->compound) retired_compounds.push_back(std::move(it->second->compound));
    bodies.erase(it);
  }

  void mark_body_dirty(std::uint64_t id) {
    auto it = bodies.find(id);
    if (it != bodies.end()) it->second->children.clear();
  }

  // The contacts of a collider that left end without notification. Noted here and taken
  // out of `contacts` in one pass before the contacts are next used, so that many
  // colliders leaving at once cost one pass, not one each.
  void drop_contacts_of(std::uint64_t id) { dropped.insert(id); }
  bool is_dropped(const PairKey& k) const { return dropped.count(k.first) != 0 || dropped.count(k.second) != 0; }
  void prune_contacts() {
    if (dropped.empty()) return;
    std::erase_if(contacts, [this](const PairKey& k) { return is_dropped(k); });
    dropped.clear();
  }

  // --- taking part

  static bool node_live(const SceneNode& n) { return !n.destroyed() && n.active_in_hierarchy(); }

  bool collider_live(const ColliderEntry& e) const {
    const Collider& c = *e.collider;
    return !c.destroyed() && c.enabled() && node_live(c.node());
  }

  bool body_live(const BodyEntry& b) const {
    const Rigidbody& r = *b.rigidbody;
    return !r.destroyed() && r.enabled() && node_live(r.node());
  }

  // --- collider sync: shapes, membership of the query world, static obstacles

  // Objects that must leave a world and enter it again (a new shape, a changed trigger
  // flag) enter after the batch has left.
  void sync_colliders() {
    for (auto& [id, ep] : colliders) sync_collider(*ep);
    take_out_leaving();
    // Bullet's bounding-volume tree grows one branch deep when it is given objects in
    // the order they lie in (a row of volumes, made one after the other), and each
    // insertion then walks that branch: many colliders enter in a mixed order (the same
    // on every run), which keeps the tree shallow.
    if (entering.size() > 64) std::shuffle(entering.begin(), entering.end(), std::mt19937(entering.size()));
    for (ColliderEntry* e : entering) enter(*e);
    entering.clear();
  }

  void sync_collider(ColliderEntry& e) {
    Collider& c = *e.collider;
    bool live = collider_live(e);
    ShapeKey key;
    btTransform pose;
    if (live) {
      key = shape_key(c);
      const Vec3 p = c.world_center();
      const Quat q = c.node().rotation();
      live = finite(key.dims) && finite(p) && finite(q);
      pose = to_bt(p, q);
    }
    if (!live) {
      leave_query(e);
      leave_dynamics(e);
      if (e.owner_body) mark_body_dirty(e.owner_body);
      e.owner_body = 0;
      if (e.taking_part) drop_contacts_of(e.id);
      e.taking_part = false;
      return;
    }
    if (!e.taking_part) drop_contacts_of(e.id);  // whatever came before, it starts afresh
    e.taking_part = true;

    bool readd = false;
    if (!e.shape || !(key == e.key)) {
      if (e.shape) retired_shapes.push_back(std::move(e.shape));
      // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete): Bullet's operator delete, not a use after free
      e.shape = make_shape(key);
      e.key = key;
      e.shape_generation = ++shape_generations;
      e.query.setCollisionShape(e.shape.get());
      e.solid.setCollisionShape(e.shape.get());
      readd = true;
    }
    // The broad phase keeps only pairs with a trigger (by collision group, read when an
    // object is inserted): a changed flag re-inserts the object.
    if (c.isTrigger != e.trigger) readd = true;
    e.trigger = c.isTrigger;
    e.node = &c.node();
    e.pose = pose;

    e.query.setWorldTransform(pose);
    if (readd) leave_query(e);

    // Solid colliders: part of the nearest body above them, else a static obstacle.
    const std::uint64_t owner = e.trigger ? 0 : owning_body(c);
    if (owner != e.owner_body) {
      if (e.owner_body) mark_body_dirty(e.owner_body);
      if (owner) mark_body_dirty(owner);
      e.owner_body = owner;
    }
    const bool obstacle = !e.trigger && owner == 0;
    if (!obstacle || readd) leave_dynamics(e);
    if (obstacle) e.solid.setWorldTransform(pose);
    if (!e.in_query || (obstacle && !e.in_dynamics)) entering.push_back(&e);
  }

  // Puts a taking-part collider's objects into the worlds it belongs to.
  void enter(ColliderEntry& e) {
    if (!e.in_query) {
      if (e.trigger)
        query_world.addCollisionObject(&e.query, kTriggerGroup, kTriggerGroup | kSolidGroup);
      else
        query_world.addCollisionObject(&e.query, kSolidGroup, kTriggerGroup);
      e.in_query = true;
    }
    if (!e.trigger && e.owner_body == 0 && !e.in_dynamics) {
      dyn_world.addCollisionObject(&e.solid, btBroadphaseProxy::StaticFilter,
                                   btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
      e.in_dynamics = true;
    }
  }

  // The body of the nearest node, from the collider's own node up, with a taking-part
  // Rigidbody; 0 if none.
  std::uint64_t owning_body(const Collider& c) const {
    if (bodies.empty()) return 0;
    for (const SceneNode* n = &c.node(); n; n = n->parent())
      for (const auto& comp : n->components())
        if (auto* rb = dynamic_cast<const Rigidbody*>(comp.get())) {
          auto it = bodies.find(rb->physics_id());
          if (rb->physics_id() != 0 && it != bodies.end() && body_live(*it->second)) return rb->physics_id();
        }
    return 0;
  }

  // Re-poses the query objects after the simulation moved nodes.
  void repose_query() {
    for (auto& [id, ep] : colliders) {
      ColliderEntry& e = *ep;
      if (!e.taking_part) continue;
      const Vec3 p = e.collider->world_center();
      const Quat q = e.collider->node().rotation();
      if (!finite(p) || !finite(q)) continue;
      e.pose = to_bt(p, q);
      e.query.setWorldTransform(e.pose);
    }
  }

  // --- bodies

  // Returns whether any body simulates (then the dynamics world is stepped).
  bool sync_bodies(const Vec3& gravity) {
    bool any = false;
    std::unordered_set<const SceneNode*> nodes_with_body;
    // The solid colliders of each body, in registration order.
    std::unordered_map<std::uint64_t, std::vector<ColliderEntry*>> owned;
    for (auto& [cid, ep] : colliders)
      if (ep->taking_part && ep->owner_body) owned[ep->owner_body].push_back(ep.get());
    for (auto& [id, bp] : bodies) {
      BodyEntry& b = *bp;
      Rigidbody& rb = *b.rigidbody;
      const SceneNode& node = rb.node();
      const Vec3 pos = node.position();
      const Quat rot = node.rotation();
      // One body per node: a second Rigidbody on the same node does not simulate.
      bool live = body_live(b) && finite(pos) && finite(rot) && nodes_with_body.insert(&node).second;
      if (!live) {
        if (b.in_world) dyn_world.removeRigidBody(b.body.get());
        b.in_world = false;
        b.taking_part = false;
        b.written = false;
        b.children.clear();
        continue;
      }
      b.taking_part = true;
      any = true;
      const btTransform body_pose = to_bt(pos, rot);

      // The solid colliders it owns, in registration order, posed relative to the body.
      std::vector<std::pair<std::uint64_t, std::uint64_t>> children;
      std::vector<std::pair<btCollisionShape*, btTransform>> parts;
      const btTransform inv = body_pose.inverse();
      if (auto it = owned.find(id); it != owned.end())
        for (ColliderEntry* ep : it->second) {
          children.emplace_back(ep->id, ep->shape_generation);
          parts.emplace_back(ep->shape.get(), inv * ep->pose);
        }

      const bool kinematic = rb.isKinematic;
      const float mass = std::isfinite(rb.mass) ? std::max(rb.mass, 1e-7f) : 1.0f;
      bool rebuild = !b.body || children != b.children;
      bool readd = rebuild || !b.in_world || kinematic != b.kinematic || mass != b.applied_mass;

      if (rebuild) {
        auto compound = std::make_unique<btCompoundShape>(false);
        for (auto& [shape, t] : parts) compound->addChildShape(t, shape);
        if (b.in_world) {
          dyn_world.removeRigidBody(b.body.get());
          b.in_world = false;
        }
        if (!b.body) {
          btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, compound.get());
          info.m_startWorldTransform = body_pose;
          // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete): Bullet's operator delete, not a use after free
          b.body = std::make_unique<btRigidBody>(info);
          b.body->setActivationState(DISABLE_DEACTIVATION);
          // Own gravity per body; no gyroscopic term, so a free body keeps its angular velocity.
          b.body->setFlags(BT_DISABLE_WORLD_GRAVITY);
          b.body->setSleepingThresholds(0, 0);
        } else {
          b.body->setCollisionShape(compound.get());
        }
        if (b.compound) retired_compounds.push_back(std::move(b.compound));
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete): Bullet's operator delete, not a use after free
        b.compound = std::move(compound);
        b.children = std::move(children);
        b.solid = !parts.empty();
      } else {
        bool moved = false;
        for (int i = 0; i < static_cast<int>(parts.size()); ++i)
          if (!(b.compound->getChildTransform(i) == parts[i].second)) {
            b.compound->updateChildTransform(i, parts[i].second, false);
            moved = true;
          }
        if (moved) {
          b.compound->recalculateLocalAabb();
          readd = true;  // inertia follows the new layout
        }
      }

      if (readd) {
        const bool was_in_world = b.in_world;
        if (b.in_world) dyn_world.removeRigidBody(b.body.get());
        b.in_world = false;
        btVector3 inertia(0, 0, 0);
        if (kinematic) {
          b.body->setCollisionFlags(b.body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
          b.body->setMassProps(0, inertia);
        } else {
          b.body->setCollisionFlags(b.body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
          if (b.solid)
            b.compound->calculateLocalInertia(mass, inertia);
          else
            inertia = btVector3(1, 1, 1) * (0.1f * mass);  // a solid sphere of 0.5 m radius
          b.body->setMassProps(mass, inertia);
        }
        b.body->updateInertiaTensor();
        if (kinematic != b.kinematic || !was_in_world) {
          // Entering the world or changing mode: start from the node without a jump.
          b.body->setCenterOfMassTransform(body_pose);
          b.body->setInterpolationWorldTransform(body_pose);
          if (kinematic) {
            b.body->setLinearVelocity(btVector3(0, 0, 0));
            b.body->setAngularVelocity(btVector3(0, 0, 0));
          }
          b.written = false;
        }
        if (b.solid) {
          if (kinematic)
            dyn_world.addRigidBody(b.body.get(), btBroadphaseProxy::StaticFilter,
                                   btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
          else
            dyn_world.addRigidBody(b.body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        } else {
          dyn_world.addRigidBody(b.body.get(), 0, 0);  // nothing to collide with
        }
        b.in_world = true;
        b.kinematic = kinematic;
        b.applied_mass = mass;
      }

      if (kinematic) {
        // Moved by its node; Bullet derives its velocity from the move for the contacts.
        b.body->setWorldTransform(body_pose);
        b.written = false;
      } else {
        // The node was moved by someone else since the last step: the body teleports there.
        if (!b.written || pos != b.written_position || rot != b.written_rotation)
          b.body->setCenterOfMassTransform(body_pose);
        b.body->setLinearVelocity(finite(rb.velocity) ? to_bt(rb.velocity) : btVector3(0, 0, 0));
        b.body->setAngularVelocity(finite(rb.angularVelocity) ? to_bt(rb.angularVelocity) : btVector3(0, 0, 0));
        b.body->setGravity(rb.useGravity && finite(gravity) ? to_bt(gravity) : btVector3(0, 0, 0));
      }
    }
    retired_shapes.clear();
    retired_compounds.clear();
    return any;
  }

  // Writes the simulated poses and velocities back; returns whether a node moved.
  bool write_back() {
    bool moved = false;
    for (auto& [id, bp] : bodies) {
      BodyEntry& b = *bp;
      if (!b.in_world || b.kinematic) continue;
      Rigidbody& rb = *b.rigidbody;
      SceneNode& node = rb.node();
      const btTransform& t = b.body->getWorldTransform();
      node.set_position(to_vec(t.getOrigin()));
      node.set_rotation(to_quat(t.getRotation()));
      b.written_position = node.position();
      b.written_rotation = node.rotation();
      b.written = true;
      rb.velocity = to_vec(b.body->getLinearVelocity());
      rb.angularVelocity = to_vec(b.body->getAngularVelocity());
      moved = true;
    }
    return moved;
  }

  // --- contacts

  struct OverlapTest : btCollisionWorld::ContactResultCallback {
    bool overlap = false;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
      if (cp.getDistance() <= 0) overlap = true;
      return 0;
    }
  };

  // Exact overlap (touching counts) of two taking-part colliders. A sphere against
  // anything is decided here in closed form (the common case: finger tips); other
  // pairs go to Bullet's narrow phase (GJK / EPA).
  bool overlaps(ColliderEntry& a, ColliderEntry& b) {
    if (b.key.kind == ColliderShape::Sphere) return sphere_overlaps(b, a);
    if (a.key.kind == ColliderShape::Sphere) return sphere_overlaps(a, b);
    OverlapTest test;
    query_world.contactPairTest(&a.query, &b.query, test);
    return test.overlap;
  }

  static bool sphere_overlaps(const ColliderEntry& s, const ColliderEntry& o) {
    const btVector3 c = s.pose.getOrigin();
    const btScalar r = s.key.dims.x;
    if (o.key.kind == ColliderShape::Sphere) {
      const btScalar reach = r + o.key.dims.x;
      return c.distance2(o.pose.getOrigin()) <= reach * reach;
    }
    const btVector3 local = o.pose.invXform(c);
    btVector3 nearest(0, 0, 0);
    btScalar reach = r;
    if (o.key.kind == ColliderShape::Box) {
      for (int i = 0; i < 3; ++i) nearest[i] = std::clamp(local[i], -o.key.dims[i], o.key.dims[i]);
    } else {  // capsule: nearest point of its axis segment
      const btScalar half = 0.5f * o.key.dims.y;
      nearest[o.key.axis] = std::clamp(local[o.key.axis], -half, half);
      reach += o.key.dims.x;
    }
    return local.distance2(nearest) <= reach * reach;
  }

  std::vector<PairKey> find_contacts() {
    query_world.updateAabbs();
    query_world.computeOverlappingPairs();
    std::vector<PairKey> now;
    btBroadphasePairArray& pairs = query_world.getPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
      ColliderEntry* a = entry_of(pairs[i].m_pProxy0);
      ColliderEntry* b = entry_of(pairs[i].m_pProxy1);
      if (!a || !b || !a->collider || !b->collider || !(a->trigger || b->trigger) || a->node == b->node) continue;
      if (overlaps(*a, *b)) now.emplace_back(std::min(a->id, b->id), std::max(a->id, b->id));
    }
    std::sort(now.begin(), now.end());
    return now;
  }

  // Delivers one notification of a pair to both nodes, lower id first. Either side
  // that stopped taking part (even during this delivery) ends the pair silently.
  void deliver(TriggerPhase phase, const PairKey& key) {
    for (int side = 0; side < 2; ++side) {
      ColliderEntry* receiver = find_live(side == 0 ? key.first : key.second);
      ColliderEntry* other = find_live(side == 0 ? key.second : key.first);
      if (!receiver || !other) return;
      world.dispatch_trigger(phase, receiver->collider->node(), *other->collider);
    }
  }

  ColliderEntry* find_live(std::uint64_t id) {
    auto it = index.find(id);
    if (it == index.end() || !it->second->taking_part || !collider_live(*it->second)) return nullptr;
    return it->second;
  }

  void update_contacts() {
    prune_contacts();
    std::vector<PairKey> now = find_contacts();
    std::vector<PairKey> exits, enters, stays;
    std::set_difference(contacts.begin(), contacts.end(), now.begin(), now.end(), std::back_inserter(exits));
    std::set_difference(now.begin(), now.end(), contacts.begin(), contacts.end(), std::back_inserter(enters));
    std::set_intersection(now.begin(), now.end(), contacts.begin(), contacts.end(), std::back_inserter(stays));
    contacts = std::move(now);
    // Exits first, so that a volume that one collider leaves while another enters ends
    // the step occupied; then enters, then stays; each in pair order.
    for (const PairKey& k : exits) deliver(TriggerPhase::Exit, k);
    for (const PairKey& k : enters) deliver(TriggerPhase::Enter, k);
    for (const PairKey& k : stays) deliver(TriggerPhase::Stay, k);
  }

  World& world;
  btDefaultCollisionConfiguration query_config;
  btCollisionDispatcher query_dispatcher;
  PairCache query_pairs;
  btDbvtBroadphase query_broadphase;
  btCollisionWorld query_world;

  btDefaultCollisionConfiguration dyn_config;
  btCollisionDispatcher dyn_dispatcher;
  PairCache dyn_pairs;
  btDbvtBroadphase dyn_broadphase;
  btSequentialImpulseConstraintSolver dyn_solver;
  btDiscreteDynamicsWorld dyn_world;

  std::uint64_t next_id = 1;
  std::uint64_t shape_generations = 0;
  std::map<std::uint64_t, std::unique_ptr<ColliderEntry>> colliders;  // by registration order
  std::unordered_map<std::uint64_t, ColliderEntry*> index;  // the same, for lookups
  std::map<std::uint64_t, std::unique_ptr<BodyEntry>> bodies;
  std::vector<PairKey> contacts;  // sorted; without those of `dropped` once pruned
  std::unordered_set<std::uint64_t> dropped;  // colliders whose contacts ended
  std::vector<std::unique_ptr<ColliderEntry>> removed;  // removed colliders, their objects leaving
  std::vector<btCollisionObject*> leaving_query, leaving_dynamics;
  std::vector<ColliderEntry*> entering;
  std::vector<std::unique_ptr<btConvexInternalShape>> retired_shapes;
  std::vector<std::unique_ptr<btCompoundShape>> retired_compounds;
  bool in_step = false;
};

PhysicsWorld::PhysicsWorld(World& world) : impl_(std::make_unique<Impl>(world)) {}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::add(Collider& c) {
  if (c.physics_id() != 0 && impl_->colliders.count(c.physics_id())) return;
  c.set_physics_id(impl_->add_collider(c));
}

void PhysicsWorld::remove(Collider& c) {
  if (c.physics_id() == 0) return;
  impl_->remove_collider(c.physics_id());
  c.set_physics_id(0);
}

void PhysicsWorld::add(Rigidbody& b) {
  if (b.physics_id() != 0 && impl_->bodies.count(b.physics_id())) return;
  b.set_physics_id(impl_->add_body(b));
}

void PhysicsWorld::remove(Rigidbody& b) {
  if (b.physics_id() == 0) return;
  impl_->remove_body(b.physics_id());
  b.set_physics_id(0);
}

void PhysicsWorld::step(double dt) {
  Impl& m = *impl_;
  if (m.in_step) return;  // a step started from inside a notification is ignored
  m.in_step = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{m.in_step};

  m.sync_colliders();
  if (m.sync_bodies(gravity) && dt > 0 && std::isfinite(dt)) {
    m.dyn_world.stepSimulation(static_cast<btScalar>(dt), 0, static_cast<btScalar>(dt));
    if (m.write_back()) m.repose_query();
  }
  m.update_contacts();
}

std::optional<RaycastHit> PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, float max_distance,
                                                std::uint32_t layer_mask) const {
  if (!finite(origin) || !finite(direction) || !(max_distance > 0)) return std::nullopt;
  const float len = glm::length(direction);
  if (!(len > 1e-12f)) return std::nullopt;
  const Vec3 dir = direction / len;
  const float dist = std::min(max_distance, kMaxRayLength);

  // Casts see the colliders where their nodes are now, not where the last step left them.
  Impl& m = *impl_;
  m.sync_colliders();
  m.query_world.updateAabbs();

  struct Nearest : btCollisionWorld::ClosestRayResultCallback {
    Nearest(const btVector3& from, const btVector3& to, const Impl& impl, std::uint32_t mask)
        : ClosestRayResultCallback(from, to), impl(impl), mask(mask) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      const Impl::ColliderEntry* e = Impl::entry_of(proxy);
      if (!e || !e->taking_part || !impl.collider_live(*e)) return false;
      const int layer = e->collider->layer;
      // A layer outside 0..31 is in no mask.
      if (layer < 0 || layer > 31 || layer == kIgnoreRaycastLayer) return false;
      return (mask >> layer) & 1u;
    }
    const Impl& impl;
    std::uint32_t mask;
  };
  const btVector3 from = to_bt(origin);
  const btVector3 to = to_bt(origin + dir * dist);
  Nearest cb(from, to, m, layer_mask);
  m.query_world.rayTest(from, to, cb);
  if (!cb.hasHit() || !cb.m_collisionObject) return std::nullopt;
  auto* e = static_cast<const Impl::ColliderEntry*>(cb.m_collisionObject->getUserPointer());
  if (!e) return std::nullopt;
  RaycastHit hit;
  hit.collider = e->collider;
  hit.point = to_vec(cb.m_hitPointWorld);
  hit.normal = to_vec(cb.m_hitNormalWorld.normalized());
  hit.distance = cb.m_closestHitFraction * dist;
  return hit;
}

std::size_t PhysicsWorld::collider_count() const { return impl_->colliders.size(); }
std::size_t PhysicsWorld::contact_count() const {
  const Impl& m = *impl_;
  if (m.dropped.empty()) return m.contacts.size();
  return static_cast<std::size_t>(
      std::count_if(m.contacts.begin(), m.contacts.end(), [&m](const PairKey& k) { return !m.is_dropped(k); }));
}

}  // namespace rehabvr::host
