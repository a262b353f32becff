// Containers that hand out their elements as proxy values rather than by reference (the vertex and
// face buffers, whose layout a format decides at run time), and the iterators that walk them by index.
//
//     for (auto it = buffer.Begin(); it != buffer.End(); ++it) {
//         CVertex vertex = buffer.GetAt(it.GetIndex(), pStatus);
//         if (pStatus->GetStatus()) return PassThrough(pStatus);
//         ...
//     }
//
// An iterator is an index and a container pointer; it neither owns nor locks its container, and asks
// the container's count anew at every End and every increment. Incrementing an iterator that stands
// beyond the end throws std::range_error; standing at the end it may still advance once.
#pragma once

#include "Common/ContainerBase.h"
#include "Common/Status.h"

#include <stdexcept>

template <class Idx = ContainerIndex> class CIndexedIteratorBase {
public:
    CIndexedIteratorBase() = default;
    explicit CIndexedIteratorBase(Idx index) : m_index(index) {}
    CIndexedIteratorBase(const CIndexedIteratorBase&) = default;
    CIndexedIteratorBase& operator=(const CIndexedIteratorBase&) = default;
    virtual ~CIndexedIteratorBase() = default;

    virtual Idx& GetIndex() { return m_index; }
    virtual const Idx& GetIndex() const { return m_index; }
    // The index that the End of the walked container has: its element count.
    virtual Idx GetEndIndex() const = 0;
    virtual Idx GetInvalidIndex() const { return NoIndexOf<Idx>(); }

protected:
    // The bound is i > n, not i >= n: the walks of the system test against End before they advance,
    // and an iterator at End may still be advanced once.
    void Advance() {
        const Idx i = m_index;
        const Idx n = GetEndIndex();
        if (i > n)
            throw std::range_error("CIndexedIterator ++ range error");
        m_index = i + 1;
    }

    Idx m_index = 0;
};

// Container is the walked type with its constness: the container kind, or const of it.
template <class Container, class T, class Idx> class CIndexedIteratorOver : public CIndexedIteratorBase<Idx> {
public:
    CIndexedIteratorOver() = default;
    CIndexedIteratorOver(Container* container, Idx index)
        : CIndexedIteratorBase<Idx>(index), m_container(container) {}

    Idx GetEndIndex() const override { return m_container ? m_container->GetCount() : 0; }
    virtual Container* GetContainer() const { return m_container; }

    CIndexedIteratorOver& operator++() {
        this->Advance();
        return *this;
    }
    // When the advance throws, the copy is dropped and this iterator keeps its index.
    CIndexedIteratorOver operator++(int) {
        CIndexedIteratorOver before(*this);
        ++*this;
        return before;
    }

    // Equal only over the very same container object at the same index.
    friend bool operator==(const CIndexedIteratorOver& a, const CIndexedIteratorOver& b) {
        return a.m_container == b.m_container && a.m_index == b.m_index;
    }

private:
    Container* m_container = nullptr;
};

template <class C, class T, class Idx = ContainerIndex>
using CIndexedIterator = CIndexedIteratorOver<C, T, Idx>;
template <class C, class T, class Idx = ContainerIndex>
using CIndexedIteratorConst = CIndexedIteratorOver<const C, T, Idx>;

// The interface of a proxy container. A failing GetAt reports through the caller's status and
// returns an empty proxy. Never destroyed through this interface.
template <class T, class Idx = ContainerIndex> class CIndexedConteiner {
public:
    using Iterator = CIndexedIterator<CIndexedConteiner, T, Idx>;

    virtual T GetAt(Idx index, CStatus* pStatus) = 0;
    virtual T GetAtConst(Idx index, CStatus* pStatus) const = 0;
    virtual Idx GetCount() const = 0;

    Iterator Begin() { return Iterator(this, 0); }
    Iterator End() { return Iterator(this, GetCount()); }

protected:
    CIndexedConteiner() = default;
    CIndexedConteiner(const CIndexedConteiner&) = default;
    CIndexedConteiner& operator=(const CIndexedConteiner&) = default;
    ~CIndexedConteiner() = default;
};
