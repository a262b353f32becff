// Test element types that count what a container does to them and can fail on demand.
#pragma once

#include "Common/Status.h"
#include "Common/tests/FatalCounter.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

struct ElementCounts {
    int defaults = 0;
    int copies = 0;
    int moves = 0;
    int copyAssigns = 0;
    int moveAssigns = 0;
    int destructions = 0;
    // The construction (of any kind) that throws, counted down; 0 never throws.
    int failAfter = 0;

    int Constructions() const { return defaults + copies + moves; }
    int Live() const { return Constructions() - destructions; }
};

inline ElementCounts g_counts;

// Makes the n-th construction from now throw, as a copy that cannot get its memory would.
inline void FailNthConstruction(int n) {
    g_counts.failAfter = n;
}

inline void CountConstruction(int& counter) {
    if (g_counts.failAfter > 0 && --g_counts.failAfter == 0)
        throw std::runtime_error("element construction failed");
    ++counter;
}

// Shared life checks: a slot is destroyed exactly once and only used while alive.
class CLifeMark {
public:
    void Born() { m_mark = kAlive; }
    void Die() {
        EXPECT_EQ(m_mark, kAlive) << "element destroyed twice or never built";
        m_mark = kDead;
        ++g_counts.destructions;
    }
    void ExpectAlive() const { EXPECT_EQ(m_mark, kAlive) << "element used while not alive"; }

private:
    static constexpr uint32_t kAlive = 0xA11FE;
    static constexpr uint32_t kDead = 0xDEAD;
    uint32_t m_mark = 0;
};

// A copyable record with a virtual accessor and no move operations, as the file records are.
class CCounted {
public:
    CCounted() {
        CountConstruction(g_counts.defaults);
        m_life.Born();
    }
    CCounted(int value) : m_value(value) {
        CountConstruction(g_counts.defaults);
        m_life.Born();
    }
    CCounted(const CCounted& other) : m_value(other.m_value) {
        other.m_life.ExpectAlive();
        CountConstruction(g_counts.copies);
        m_life.Born();
    }
    CCounted& operator=(const CCounted& other) {
        m_life.ExpectAlive();
        other.m_life.ExpectAlive();
        m_value = other.m_value;
        ++g_counts.copyAssigns;
        return *this;
    }
    virtual ~CCounted() { m_life.Die(); }

    virtual int GetValue() const { return m_value; }

private:
    int m_value = 0;
    CLifeMark m_life;
};

// A record whose copy may throw (it owns a list, as a morph does) but whose moves cannot.
class CCopyThrowsMoveCannot {
public:
    CCopyThrowsMoveCannot(int value = 0) : m_value(value) {
        CountConstruction(g_counts.defaults);
        m_life.Born();
    }
    CCopyThrowsMoveCannot(const CCopyThrowsMoveCannot& other) : m_value(other.m_value) {
        CountConstruction(g_counts.copies);
        m_life.Born();
    }
    CCopyThrowsMoveCannot(CCopyThrowsMoveCannot&& other) noexcept : m_value(other.m_value) {
        ++g_counts.moves;
        m_life.Born();
    }
    CCopyThrowsMoveCannot& operator=(const CCopyThrowsMoveCannot& other) {
        m_value = other.m_value;
        ++g_counts.copyAssigns;
        return *this;
    }
    CCopyThrowsMoveCannot& operator=(CCopyThrowsMoveCannot&& other) noexcept {
        m_value = other.m_value;
        ++g_counts.moveAssigns;
        return *this;
    }
    ~CCopyThrowsMoveCannot() { m_life.Die(); }

    int GetValue() const { return m_value; }

private:
    int m_value = 0;
    CLifeMark m_life;
};

// A move-only element whose moves may throw, as the drawables and document models are.
class CMoveCounted {
public:
    explicit CMoveCounted(int value) : m_value(value) {
        CountConstruction(g_counts.defaults);
        m_life.Born();
    }
    CMoveCounted(CMoveCounted&& other) noexcept(false) : m_value(other.m_value) {
        other.m_life.ExpectAlive();
        CountConstruction(g_counts.moves);
        m_life.Born();
        other.m_value = kMovedFrom;
    }
    CMoveCounted& operator=(CMoveCounted&& other) noexcept(false) {
        m_life.ExpectAlive();
        other.m_life.ExpectAlive();
        m_value = other.m_value;
        if (&other != this)
            other.m_value = kMovedFrom;
        ++g_counts.moveAssigns;
        return *this;
    }
    CMoveCounted(const CMoveCounted&) = delete;
    CMoveCounted& operator=(const CMoveCounted&) = delete;
    virtual ~CMoveCounted() { m_life.Die(); }

    virtual int GetValue() const { return m_value; }

    static constexpr int kMovedFrom = -1;

private:
    int m_value = 0;
    CLifeMark m_life;
};

template <class Array> std::vector<int> ValuesOf(const Array& array) {
    std::vector<int> values;
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        values.push_back(array.GetAt(i)->GetValue());
    return values;
}

// 1, 2, 3, 4 added one by one: the storage is full, so the next addition grows it.
template <class Array> void FillOneToFour(Array& array) {
    CStatus status;
    for (int value = 1; value <= 4; ++value)
        ASSERT_TRUE(array.Add(typename Array::Element(value), nullptr, &status));
}

// One change made to the array FillOneToFour leaves, and the values it must leave in turn.
template <class Array> struct ChangeCase {
    std::string name;
    std::function<BOOL(Array&, CStatus*)> change;
    std::vector<int> expected;
};
template <class Array> void PrintTo(const ChangeCase<Array>& c, std::ostream* os) {
    *os << c.name;
}

// Resets the counts before each test and checks afterwards that every element built was destroyed.
class CountedTest : public ::testing::Test {
protected:
    void SetUp() override { g_counts = {}; }
    void TearDown() override {
        EXPECT_EQ(g_counts.Live(), 0) << "elements leaked or destroyed twice";
        g_counts = {};
    }
};

} // namespace test
