#include "Bullet/BodyPairCache.h"

namespace PhysicsUtil {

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
    // One sweep that frees each pair's collision algorithm, then empty tables: Bullet's removal of one
    // pair at a time also unlinks it from its hash chain and moves the last pair into its place, which
    // for a million pairs takes longer than the freeing.
    btBroadphasePairArray& pairs = getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i)
        cleanOverlappingPair(pairs[i], dispatcher);
    pairs.resize(0);
    for (int i = 0; i < m_hashTable.size(); ++i)
        m_hashTable[i] = BT_NULL_PAIR;
    for (int i = 0; i < m_next.size(); ++i)
        m_next[i] = BT_NULL_PAIR;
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
