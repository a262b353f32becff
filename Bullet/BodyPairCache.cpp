#include "Bullet/BodyPairCache.h"

namespace PhysicsUtil {

namespace {

class CEveryPair final : public btOverlapCallback {
public:
    bool processOverlap(btBroadphasePair&) override { return true; }
};

} // namespace

btBroadphasePair* CBodyPairCache::addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) {
    btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(proxy0, proxy1);
    if (pair) {
        MarkPaired(proxy0);
        MarkPaired(proxy1);
    }
    return pair;
}

void CBodyPairCache::removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy,
                                                           btDispatcher* dispatcher) {
    if (HasHadPairs(proxy))
        btHashedOverlappingPairCache::removeOverlappingPairsContainingProxy(proxy, dispatcher);
}

void CBodyPairCache::cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    if (HasHadPairs(proxy))
        btHashedOverlappingPairCache::cleanProxyFromPairs(proxy, dispatcher);
}

void CBodyPairCache::RemoveAllPairs(btDispatcher* dispatcher) {
    CEveryPair every;
    processAllOverlappingPairs(&every, dispatcher);
}

bool CBodyPairCache::HasHadPairs(const btBroadphaseProxy* proxy) const {
    const int id = proxy->getUid();
    // An id the broadphase did not count is not known to have been without pairs.
    if (id < 0)
        return true;
    return size_t(id) < m_paired.size() && m_paired[size_t(id)];
}

void CBodyPairCache::MarkPaired(const btBroadphaseProxy* proxy) {
    const int id = proxy->getUid();
    if (id < 0)
        return;
    if (size_t(id) >= m_paired.size())
        m_paired.resize(size_t(id) + 1);
    m_paired[size_t(id)] = true;
}

} // namespace PhysicsUtil
