// The broadphase's pairs of overlapping bodies: Bullet's hashed pair cache, with what a body's leaving
// the world costs bounded. Bullet looks through every pair of the world, twice, for those of a body
// that leaves; in a scene of many models that is a pass over hundreds of thousands of pairs for each
// of thousands of bodies. Here a body that never had a pair (a bone body, which only a hand touches)
// leaves without the look, which would have found nothing, and a world whose bodies all go drops every
// pair in one pass first. The pairs kept, and their order, are always those of Bullet's own cache.
//
//     CBodyPairCache pairs;
//     btDbvtBroadphase broadphase(&pairs);    // the broadphase does not own it: it outlives the world
//     ...
//     pairs.RemoveAllPairs(dispatcher);       // before every body leaves
#pragma once

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <vector>

namespace PhysicsUtil {

class CBodyPairCache final : public btHashedOverlappingPairCache {
public:
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override;
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    // Every pair at once, with its collision algorithm and contacts; no overlap callback is told.
    void RemoveAllPairs(btDispatcher* dispatcher);

private:
    // Whether the body of the proxy has ever had a pair; one that has may still have some.
    bool HasHadPairs(const btBroadphaseProxy* proxy) const;
    void MarkPaired(const btBroadphaseProxy* proxy);

    // By the proxies' unique ids, which the broadphase counts up from 1.
    std::vector<bool> m_paired;
};

} // namespace PhysicsUtil
