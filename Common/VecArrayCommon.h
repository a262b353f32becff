// The operations that the vector array (copyable elements) and the move vector array (move-only
// elements) share: positions, bounds, removal, element access, index checks and swap over one
// contiguous block. Use CVecArray or CVecArrayMove; this base is not a container of its own.
//
// Positions: a position is a plain element pointer (`Iterator` is T*, `ConstIterator` const T*), so
// the address that Add hands out, GetAt, GetBegin + i and the strided array's byte positions are all
// the same kind of value. A position stays valid until an operation adds, inserts, removes or clears
// elements (a growth moves every element).
//
// Conventions of every container: each operation is virtual and the operations call one another
// through the virtual table, so a derived container's override takes part. An operation that can fail
// takes the caller's CStatus last, clears it on success and fails through the traced error return.
// GetAt, Erase and the position of an insertion are not checked: callers stay within the array.
// Index checks report StatusOutOfRange; IteratorAt and IteratorAtConst report LookupFailure, which
// the two arrays choose differently (callers rely on the difference).
#pragma once

#include "Common/ContainerBase.h"
#include "Common/Status.h"

#include <iterator>
#include <utility>
#include <vector>

template <class T, class Idx, uint32_t LookupFailure> class CVecArrayCommon {
public:
    using Element = T;
    using Index = Idx;
    using Iterator = T*;
    using ConstIterator = const T*;
    using ReverseIterator = std::reverse_iterator<Iterator>;
    using ConstReverseIterator = std::reverse_iterator<ConstIterator>;

    virtual ~CVecArrayCommon() = default;

    virtual ConstIterator GetBegin() const { return m_elements.data(); }
    virtual Iterator GetBegin() { return m_elements.data(); }
    virtual ConstReverseIterator RBegin() const { return ConstReverseIterator(GetEnd()); }
    virtual ReverseIterator RBegin() { return ReverseIterator(GetEnd()); }
    virtual ConstIterator GetEnd() const { return m_elements.data() + m_elements.size(); }
    virtual Iterator GetEnd() { return m_elements.data() + m_elements.size(); }
    virtual ConstReverseIterator REnd() const { return ConstReverseIterator(GetBegin()); }
    virtual ReverseIterator REnd() { return ReverseIterator(GetBegin()); }

    virtual Idx GetMinIndex() const { return 0; }
    virtual Idx GetMaxIndex() const { return NoIndexOf<Idx>(); }
    virtual Idx GetStride() const { return 1; }
    virtual Idx GetCount() const { return static_cast<Idx>(m_elements.size()); }

    // Destroys every element, first to last; the storage stays reserved.
    virtual void Clear() { m_elements.clear(); }

    // Each following element is assigned to its predecessor, the last one destroyed. Returns it,
    // which now names the element that followed (or the end).
    virtual Iterator Erase(ConstIterator it) { return RemoveElement(it); }

    virtual BOOL RemoveAt(Idx i, Iterator* next, CStatus* pStatus) {
        const ConstIterator it = IteratorAtConst(i, pStatus);
        if (it == GetEnd())
            return PassThrough(pStatus);
        const Iterator following = RemoveElement(it);
        if (next)
            *next = following;
        return SuccessReturn(pStatus);
    }

    virtual T* GetAt(Idx i) { return m_elements.data() + i; }
    virtual const T* GetAt(Idx i) const { return m_elements.data() + i; }

    // GetEnd, a position past it and a position before the first element are refused.
    virtual Idx IndexOf(ConstIterator it, CStatus* pStatus) const {
        const int64_t index = ElementDistance(m_elements.data(), it);
        if (!CheckIndexRange<int64_t>(index, GetMinIndex(), GetCount(), pStatus))
            return GetMaxIndex();
        return static_cast<Idx>(index);
    }

    virtual Iterator IteratorAt(Idx i, CStatus* pStatus) { return PositionAt(*this, i, pStatus); }
    virtual ConstIterator IteratorAtConst(Idx i, CStatus* pStatus) const {
        return PositionAt(*this, i, pStatus);
    }

    virtual BOOL IsValidIndex(Idx i, CStatus* pStatus) const {
        return CheckIndexRange(i, GetMinIndex(), GetCount(), pStatus);
    }

    // Exchanges the contents of two elements in place, so positions keep naming the same slots.
    // Swapping an element with itself is refused. Exceptions of the element's moves pass through.
    virtual BOOL Swap(Iterator a, Iterator b, CStatus* pStatus) {
        if (a == GetEnd() || b == GetEnd())
            return ErrorReturn(pStatus, StatusBadArgument);
        if (a == b)
            return ErrorReturn(pStatus, StatusBadArgument);
        T temporary(std::move(*a));
        *a = std::move(*b);
        *b = std::move(temporary);
        return SuccessReturn(pStatus);
    }

protected:
    CVecArrayCommon() = default;
    CVecArrayCommon(const CVecArrayCommon&) = default;
    CVecArrayCommon& operator=(const CVecArrayCommon&) = default;
    // A move takes the source's block whole and leaves the source empty.
    CVecArrayCommon(CVecArrayCommon&& source) noexcept : m_elements(std::move(source.m_elements)) {
        source.m_elements.clear();
    }
    CVecArrayCommon& operator=(CVecArrayCommon&& source) noexcept {
        if (&source != this) {
            m_elements = std::move(source.m_elements);
            source.m_elements.clear();
        }
        return *this;
    }

    std::size_t OffsetOf(ConstIterator position) const {
        return static_cast<std::size_t>(position - m_elements.data());
    }

    // Runs a storage step that puts new elements at offset; placed receives the first of them.
    template <class Step>
    BOOL PlaceAt(std::size_t offset, Step&& step, Iterator* placed, CStatus* pStatus,
                 SourceLine where = SourceLine::current()) {
        if (!GuardedStorageStep(pStatus, std::forward<Step>(step), where))
            return 0;
        if (placed)
            *placed = m_elements.data() + offset;
        return SuccessReturn(pStatus);
    }

    Iterator RemoveElement(ConstIterator it) {
        const std::size_t offset = OffsetOf(it);
        m_elements.erase(m_elements.begin() + offset);
        return m_elements.data() + offset;
    }

    std::vector<T> m_elements;

private:
    // The lookup reports its own code at the calling form's line.
    template <class Self>
    static auto PositionAt(Self& self, Idx i, CStatus* pStatus, SourceLine where = SourceLine::current()) {
        if (!CheckLookupIndex(self, i, LookupFailure, pStatus, where))
            return self.GetEnd();
        return self.GetBegin() + i;
    }
};
