// The world's pair cache skips Bullet's search for the pairs of a body that never had one; the pairs
// it keeps, in their order (which decides the order the solver meets the contacts in), must stay
// those of Bullet's own cache through any sequence of bodies entering, moving and leaving.
#include "Bullet/BodyPairCache.h"

#include "Bullet/BulletWorld.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace PhysicsUtil {
namespace {

// A collision world over the given pair cache with the program's overlap filter.
class CCollisionScene {
public:
    explicit CCollisionScene(btOverlappingPairCache* pairs)
        : m_dispatcher(&m_configuration), m_broadphase(pairs),
          m_world(&m_dispatcher, &m_broadphase, &m_configuration) {
        pairs->setOverlapFilterCallback(&CCustomCollisionFilterCallback::GetShared());
    }
    ~CCollisionScene() {
        for (auto& object : m_objects)
            if (object->getBroadphaseHandle())
                m_world.removeCollisionObject(object.get());
    }

    void Add(const btVector3& at, int group, int mask) {
        m_objects.push_back(std::make_unique<btCollisionObject>());
        btCollisionObject& object = *m_objects.back();
        object.setCollisionShape(&m_sphere);
        object.setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        m_world.addCollisionObject(&object, group, mask);
    }
    void Move(size_t index, const btVector3& to) {
        m_objects[index]->setWorldTransform(btTransform(btQuaternion::getIdentity(), to));
    }
    void Remove(size_t index) { m_world.removeCollisionObject(m_objects[index].get()); }
    void Detect() { m_world.performDiscreteCollisionDetection(); }

    // The pairs in the cache's order, by the bodies' places in the scene.
    std::vector<std::pair<size_t, size_t>> Pairs() {
        std::vector<std::pair<size_t, size_t>> pairs;
        btBroadphasePairArray& array = m_broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < array.size(); ++i)
            pairs.emplace_back(IndexOf(array[i].m_pProxy0), IndexOf(array[i].m_pProxy1));
        return pairs;
    }
    btDispatcher* Dispatcher() { return &m_dispatcher; }

private:
    size_t IndexOf(const btBroadphaseProxy* proxy) const {
        for (size_t i = 0; i < m_objects.size(); ++i)
            if (m_objects[i]->getBroadphaseHandle() == proxy)
                return i;
        return SIZE_MAX;
    }

    btDefaultCollisionConfiguration m_configuration;
    btCollisionDispatcher m_dispatcher;
    btDbvtBroadphase m_broadphase;
    btCollisionWorld m_world;
    btSphereShape m_sphere{0.5f};
    std::vector<std::unique_ptr<btCollisionObject>> m_objects;
};

// Bodies of a model crowded together: some that pair by their groups, some (as bone bodies, group and
// mask 0) that never pair.
template <class Scene> void Crowd(Scene& scene, std::mt19937& random, size_t count) {
    std::uniform_real_distribution<float> place(-2.0f, 2.0f);
    for (size_t i = 0; i < count; ++i) {
        const bool paired = random() % 3 != 0;
        scene.Add(btVector3(place(random), place(random), place(random)), paired ? 1 : 0,
                  paired ? 0xFFFF : 0);
    }
}

TEST(BodyPairCacheTest, KeepsBulletsPairsInBulletsOrderAsBodiesComeMoveAndGo) {
    btHashedOverlappingPairCache bulletPairs;
    CBodyPairCache ownPairs;
    CCollisionScene bullet(&bulletPairs), own(&ownPairs);
    std::mt19937 random(5);
    constexpr size_t Count = 120;
    for (CCollisionScene* scene : {&bullet, &own}) {
        std::mt19937 same = random;
        Crowd(*scene, same, Count);
        scene->Detect();
    }
    ASSERT_GT(bullet.Pairs().size(), Count);
    ASSERT_EQ(own.Pairs(), bullet.Pairs());

    // Some move, then they leave in a shuffled order, the pairs compared after each.
    std::uniform_real_distribution<float> place(-2.0f, 2.0f);
    for (size_t i = 0; i < Count; i += 4) {
        const btVector3 to(place(random), place(random), place(random));
        bullet.Move(i, to);
        own.Move(i, to);
    }
    bullet.Detect();
    own.Detect();
    ASSERT_EQ(own.Pairs(), bullet.Pairs());
    std::vector<size_t> order(Count);
    for (size_t i = 0; i < Count; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (const size_t leaving : order) {
        bullet.Remove(leaving);
        own.Remove(leaving);
        ASSERT_EQ(own.Pairs(), bullet.Pairs()) << "after body " << leaving << " left";
    }
}

TEST(BodyPairCacheTest, AllPairsGoAtOnceAndTheBodiesThenLeaveAnEmptyCache) {
    CBodyPairCache pairs;
    CCollisionScene scene(&pairs);
    std::mt19937 random(9);
    Crowd(scene, random, 60);
    scene.Detect();
    ASSERT_GT(pairs.getNumOverlappingPairs(), 0);
    const btBroadphasePair first = pairs.getOverlappingPairArray()[0];
    pairs.RemoveAllPairs(scene.Dispatcher());
    EXPECT_EQ(pairs.getNumOverlappingPairs(), 0);
    EXPECT_EQ(scene.Dispatcher()->getNumManifolds(), 0);
    EXPECT_EQ(pairs.findPair(first.m_pProxy0, first.m_pProxy1), nullptr) << "no pair is still hashed";
    // The emptied cache takes pairs as a new one does.
    ASSERT_NE(pairs.addOverlappingPair(first.m_pProxy0, first.m_pProxy1), nullptr);
    EXPECT_EQ(pairs.findPair(first.m_pProxy0, first.m_pProxy1), &pairs.getOverlappingPairArray()[0]);
    for (size_t i = 0; i < 60; ++i)
        scene.Remove(i);
    EXPECT_EQ(pairs.getNumOverlappingPairs(), 0);
}

} // namespace
} // namespace PhysicsUtil
