/*
 * Puts arrays of owning pointers, plain pointers and scalar wrappers through their operations and
 * checks what becomes of the objects behind them. Each owned control adds its id to one list
 * shared by the tests when it is destroyed, so a test empties that list before the step it wants
 * to observe. The parameterised suite fills an array with ids 1 to 4, applies one change, and
 * compares both the deletions and the survivors. Blocks inside the tests end the owners' lives
 * early, so that the final deletions can be checked too.
 */
#include "Common/ElementWrappers.h"

#include "Common/VecArray.h"
#include "Common/VecArrayMove.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Owned objects record their deletion by id, through their virtual destructor.
std::vector<int> g_deleted;

class CControl {
public:
    explicit CControl(int id) : m_id(id) {}
    virtual ~CControl() { g_deleted.push_back(m_id); }
    int Id() const { return m_id; }

private:
    int m_id;
};

// Its destructor runs before the base one, so the flag shows that deletion through a CControl
// pointer reached the derived type. The flag must outlive the object, which writes to it while
// dying.
class CEditControl : public CControl {
public:
    explicit CEditControl(int id, bool* destroyed) : CControl(id), m_destroyed(destroyed) {}
    ~CEditControl() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

using Owner = CUnqP<CControl, 1>;
using Controls = CVecArrayMove<Owner>;

// A slot whose owner holds nothing reads as 0. The controls here have ids from 1 up, so an owner
// emptied by mistake shows as a mismatch instead of a null dereference.
std::vector<int> IdsOf(const Controls& controls) {
    std::vector<int> ids;
    for (uint32_t i = 0; i < controls.GetCount(); ++i)
        ids.push_back(*controls.GetAt(i) ? (*controls.GetAt(i))->Id() : 0);
    return ids;
}

// One change to an array owning ids 1 to 4. The remaining list is used twice: as the content after
// the change, and as the deletion order when the array dies. For RemoveAt(1), 2 is deleted at
// once, then 1, 3, 4 at the end.
struct OwnerCase {
    std::string name;
    std::function<void(Controls&)> change;
    std::vector<int> deleted; // during the change, in order
    std::vector<int> remaining;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const OwnerCase& c, std::ostream* os) {
    *os << c.name;
}

class OwningArray : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwningArray, DeletesExactlyTheRemovedObjects) {
    std::vector<int> deletedAtEnd;
    {
        Controls controls;
        CStatus status;
        for (int id = 1; id <= 4; ++id)
            ASSERT_TRUE(controls.Add(Owner(new CControl(id)), nullptr, &status));
        // Drops anything recorded while filling, so the next comparison sees the deletions of the
        // change alone.
        g_deleted.clear();
        GetParam().change(controls);
        EXPECT_EQ(g_deleted, GetParam().deleted);
        EXPECT_EQ(IdsOf(controls), GetParam().remaining);
        // Cleared again, so the check after the block sees just what the array's destructor
        // deletes.
        g_deleted.clear();
    }
    EXPECT_EQ(g_deleted, GetParam().remaining) << "destroying the array deletes what it still owns, in order";
}

// The last argument names each test after its case, so case names must be unique and hold only
// characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Operations, OwningArray,
    ::testing::Values(
        OwnerCase{"EraseFirst", [](Controls& c) { c.Erase(c.GetBegin()); }, {1}, {2, 3, 4}},
        OwnerCase{"EraseMiddle", [](Controls& c) { c.Erase(c.GetBegin() + 2); }, {3}, {1, 2, 4}},
        OwnerCase{"EraseLast", [](Controls& c) { c.Erase(c.GetBegin() + 3); }, {4}, {1, 2, 3}},
        OwnerCase{"RemoveAt",
                  [](Controls& c) {
                      CStatus status;
                      EXPECT_TRUE(c.RemoveAt(1, nullptr, &status));
                  },
                  {2},
                  {1, 3, 4}},
        OwnerCase{"Swap",
                  [](Controls& c) {
                      CStatus status;
                      EXPECT_TRUE(c.Swap(c.GetBegin(), c.GetBegin() + 3, &status));
                  },
                  {},
                  {4, 2, 3, 1}},
        OwnerCase{"GrowthAndInsertAtFront",
                  [](Controls& c) {
                      // Four elements become nine, so the owners have to be moved to new places.
                      // The empty deletion list requires that an owner which was moved from no
                      // longer deletes its object.
                      CStatus status;
                      EXPECT_TRUE(c.Insert(c.GetBegin(), Owner(new CControl(9)), nullptr, &status));
                      for (int id = 5; id <= 8; ++id)
                          EXPECT_TRUE(c.Add(Owner(new CControl(id)), nullptr, &status));
                  },
                  {},
                  {9, 1, 2, 3, 4, 5, 6, 7, 8}},
        OwnerCase{"Clear", [](Controls& c) { c.Clear(); }, {1, 2, 3, 4}, {}}),
    [](const auto& info) { return info.param.name; });

// Follows three objects through their owners: 1 dies when an empty owner is assigned over it, 2
// when b takes over 3, and 3 only at the end of the block, where moved is its sole owner.
TEST(OwningPointer, MoveAssignmentRules) {
    g_deleted.clear();
    {
        Owner a(new CControl(1));
        // The alias makes source and target one object. An assignment that deleted its target
        // first would lose the control it is about to keep.
        Owner& same = a;
        a = std::move(same);
        EXPECT_TRUE(g_deleted.empty()) << "self-assignment deleted its object";
        ASSERT_TRUE(a);
        EXPECT_EQ(a->Id(), 1);

        Owner empty;
        a = std::move(empty);
        EXPECT_EQ(g_deleted, std::vector<int>{1}) << "an empty source deletes the target's object";
        EXPECT_FALSE(a);

        Owner b(new CControl(2));
        Owner c(new CControl(3));
        b = std::move(c);
        EXPECT_EQ(g_deleted, (std::vector<int>{1, 2}));
        EXPECT_FALSE(c);
        EXPECT_EQ(b->Id(), 3);

        Owner moved(std::move(b));
        EXPECT_FALSE(b);
        EXPECT_EQ(moved->Id(), 3);
    }
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 2, 3}));
}

// Two owners hold one pointer, which would be deleted twice if both still held it at the end of
// the block. The assignment has to notice the equal pointers, keep the object and empty the
// source.
TEST(OwningPointer, SameObjectMovedInIsKeptAndDeletedOnce) {
    g_deleted.clear();
    CControl* shared = new CControl(5);
    {
        Owner target(shared);
        Owner source(shared);
        target = std::move(source);
        EXPECT_TRUE(g_deleted.empty());
        EXPECT_FALSE(source);
        EXPECT_EQ(static_cast<CControl*>(target), shared);
    }
    EXPECT_EQ(g_deleted, std::vector<int>{5});
}

TEST(OwningPointer, SwapExchangesObjectsAndDeletesNothing) {
    g_deleted.clear();
    // Declared outside the block because the control's destructor writes to it when its owner goes
    // at the closing brace.
    bool editDestroyed = false;
    {
        Owner a(new CControl(1));
        Owner b(new CEditControl(2, &editDestroyed));
        a.Swap(b);
        EXPECT_EQ(a->Id(), 2);
        EXPECT_EQ(b->Id(), 1);
        a.Swap(a);
        EXPECT_EQ(a->Id(), 2) << "swapping an owner with itself lost its object";
        Owner empty;
        empty.Swap(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(empty->Id(), 1);
        EXPECT_TRUE(g_deleted.empty());
    }
    EXPECT_TRUE(editDestroyed) << "the most derived destructor did not run";
    EXPECT_EQ(g_deleted.size(), 2u);
}

TEST(PlainPointer, ArrayNeverTouchesItsPointees) {
    struct CBody {
        int mass = 7;
    };
    // The bodies live on the stack, so a wrapper that deleted its pointee would free memory that
    // never came from new.
    CBody bodies[3];
    CStatus status;
    {
        CVecArray<CStdP<CBody, 1>> slots;
        CVecArray<CStdVP<CBody>> sameKind;
        for (CBody& body : bodies)
            ASSERT_TRUE(slots.Add(&body, nullptr, &status));
        // The second array takes a pointer from a wrapper of the other kind and must end up naming
        // the same body, not a copy of it.
        ASSERT_TRUE(sameKind.Add(*slots.GetAt(1), nullptr, &status));
        EXPECT_EQ(static_cast<CBody*>(*sameKind.GetAt(0)), &bodies[1]);
        EXPECT_EQ((*slots.GetAt(2))->mass, 7);
        *slots.GetAt(0) = nullptr;
        // Grows from three slots to five, so indices 3 and 4 are new while the null written to
        // slot 0 must survive.
        ASSERT_TRUE(slots.Resize(5, &status));
        EXPECT_EQ(static_cast<CBody*>(*slots.GetAt(0)), nullptr);
        EXPECT_EQ(static_cast<CBody*>(*slots.GetAt(4)), nullptr) << "new slots are null";
        slots.Clear();
    }
    for (const CBody& body : bodies)
        EXPECT_EQ(body.mass, 7);
}

TEST(ScalarValue, DefaultsToZeroAndAcceptsTheWholeRange) {
    CVecArray<CStdType<int, -2147483648, 2147483647>> numbers;
    CVecArray<CStdType<uint32_t, 0, 0xFFFFFFFF>> indices;
    CStatus status;
    ASSERT_TRUE(numbers.Add(-5, nullptr, &status));
    ASSERT_TRUE(numbers.Resize(3, &status));
    EXPECT_EQ(int(*numbers.GetAt(0)), -5);
    EXPECT_EQ(int(*numbers.GetAt(2)), 0) << "a signed value defaults to 0, not to its minimum";
    // The largest unsigned value must be stored unchanged: taking 1 from it gives 0xFFFFFFFE, and
    // adding 0xFFFFFFFF directly below reads back as NoIndex.
    ASSERT_TRUE(indices.Add(NoIndex, nullptr, &status));
    *indices.GetAt(0) = *indices.GetAt(0) - 1;
    EXPECT_EQ(uint32_t(*indices.GetAt(0)), 0xFFFFFFFEu);
    ASSERT_TRUE(indices.Add(0xFFFFFFFF, nullptr, &status));
    EXPECT_EQ(uint32_t(*indices.GetAt(1)), NoIndex);
    // The wrappers must add no storage, so an array of them is as compact as one of raw values or
    // pointers.
    static_assert(sizeof(CStdType<uint32_t, 0, 0xFFFFFFFF>) == sizeof(uint32_t));
    static_assert(sizeof(CUnqP<CControl, 1>) == sizeof(void*));
    static_assert(sizeof(CStdP<CControl, 1>) == sizeof(void*));
}

} // namespace
