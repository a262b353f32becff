// The indexed container whose elements never move: each lives in its own node of a linked list, so
// adding, inserting, erasing or swapping other elements leaves its address alone. It offers the
// container family's virtual, status-reporting operations; an index is a number of steps from the
// front, so turning an index into a position (and back) walks the list.
//
//     CListArrayMove<CDevice3DWorld11> worlds;
//     CListArrayMove<CDevice3DWorld11>::Iterator added;
//     if (!worlds.Add(CDevice3DWorld11(std::move(source)), &added, pStatus)) return PassThrough(pStatus);
//     for (auto it = worlds.GetBegin(); it != worlds.GetEnd(); ++it) it->Render(...);
//
// Positions are the list's iterators; a position keeps naming its element until that element is
// erased, and a Swap changes only its index. The element type needs construction from an rvalue and
// destruction, nothing else. IteratorAt of an index outside the list reports StatusWrongState,
// IndexOf of the end position StatusOutOfRange.
#pragma once

#include "Common/ContainerBase.h"
#include "Common/Status.h"

#include <iterator>
#include <list>
#include <utility>

template <class T, class Idx = ContainerIndex> class CListArrayMove {
public:
    using Element = T;
    using Index = Idx;
    using Iterator = typename std::list<T>::iterator;
    using ConstIterator = typename std::list<T>::const_iterator;

    CListArrayMove() = default;
    CListArrayMove(const CListArrayMove&) = delete;
    CListArrayMove& operator=(const CListArrayMove&) = delete;
    virtual ~CListArrayMove() = default;

    virtual ConstIterator GetBegin() const { return m_elements.begin(); }
    virtual Iterator GetBegin() { return m_elements.begin(); }
    virtual ConstIterator GetEnd() const { return m_elements.end(); }
    virtual Iterator GetEnd() { return m_elements.end(); }

    virtual Idx GetMinIndex() const { return 0; }
    virtual Idx GetMaxIndex() const { return NoIndexOf<Idx>(); }
    virtual Idx GetStride() const { return 1; }
    virtual Idx GetCount() const { return static_cast<Idx>(m_elements.size()); }

    // The list is empty before the first element is destroyed; elements then go front to back.
    virtual void Clear() {
        std::list<T> detached;
        detached.splice(detached.end(), m_elements);
    }

    virtual BOOL Add(T&& x, Iterator* added, CStatus* pStatus) {
        return Build(m_elements.end(), std::move(x), added, pStatus);
    }
    virtual BOOL Insert(ConstIterator pos, T&& x, Iterator* inserted, CStatus* pStatus) {
        return Build(pos, std::move(x), inserted, pStatus);
    }

    // Erasing the end position removes nothing and returns GetBegin.
    virtual Iterator Erase(ConstIterator it) {
        if (it == m_elements.end())
            return GetBegin();
        return m_elements.erase(it);
    }

    virtual Idx IndexOf(ConstIterator it, CStatus* pStatus) const {
        Idx steps = 0;
        for (ConstIterator walk = m_elements.begin(); walk != it && walk != m_elements.end(); ++walk)
            ++steps;
        if (!CheckIndexRange(steps, GetMinIndex(), GetCount(), pStatus))
            return GetMaxIndex();
        return steps;
    }

    virtual Iterator IteratorAt(Idx i, CStatus* pStatus) { return PositionAt(*this, i, pStatus); }
    virtual ConstIterator IteratorAtConst(Idx i, CStatus* pStatus) const {
        return PositionAt(*this, i, pStatus);
    }

    virtual BOOL IsValidIndex(Idx i, CStatus* pStatus) const {
        return CheckIndexRange(i, GetMinIndex(), GetCount(), pStatus);
    }

    // The two nodes change places by relinking; no element is built, moved or destroyed, and a and b
    // still name their elements.
    virtual BOOL Swap(Iterator a, Iterator b, CStatus* pStatus) {
        if (a == GetEnd() || b == GetEnd())
            return ErrorReturn(pStatus, StatusBadArgument);
        if (a == b)
            return ErrorReturn(pStatus, StatusBadArgument);
        const Iterator afterA = std::next(a);
        if (afterA == b) {
            m_elements.splice(a, m_elements, b);
        } else {
            m_elements.splice(b, m_elements, a);
            m_elements.splice(afterA, m_elements, b);
        }
        return SuccessReturn(pStatus);
    }

private:
    BOOL Build(ConstIterator pos, T&& x, Iterator* built, CStatus* pStatus,
               SourceLine where = SourceLine::current()) {
        Iterator made;
        if (!GuardedStorageStep(
                pStatus, [&] { made = m_elements.emplace(pos, std::move(x)); }, where))
            return 0;
        if (built)
            *built = made;
        return SuccessReturn(pStatus);
    }

    template <class Self>
    static auto PositionAt(Self& self, Idx i, CStatus* pStatus, SourceLine where = SourceLine::current()) {
        if (!CheckLookupIndex(self, i, StatusWrongState, pStatus, where))
            return self.GetEnd();
        auto position = self.GetBegin();
        for (; i > 0 && position != self.GetEnd(); --i)
            ++position;
        return position;
    }

    std::list<T> m_elements;
};
