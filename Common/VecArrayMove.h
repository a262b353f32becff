// The growable array of move-only elements (objects that own unique resources, document models,
// undo actions, owning pointers), kept by value in one contiguous block. It never copies and never
// default-constructs an element: Add and Insert take the element by move.
//
//     CVecArrayMove<CUnqP<CWndControl>> controls;
//     if (!controls.Add(CUnqP<CWndControl>(new CEditControl), nullptr, pStatus))
//         return PassThrough(pStatus);
//     target.MoveElementsFrom(source);   // the array's move: every element or none
//
// Positions are element pointers (see VecArrayCommon.h). IteratorAt, IteratorAtConst and RemoveAt of
// an index outside the array report StatusWrongState here, where the vector array reports
// StatusOutOfRange. Add and Insert turn an exception into StatusFatalNoMemory and leave the array as
// it was when the new element's construction throws; moving the existing elements (growth, the
// rotation of Insert) must not throw.
#pragma once

#include "Common/ContainerBase.h"
#include "Common/Status.h"
#include "Common/VecArrayCommon.h"

#include <algorithm>

template <class T, class Idx = ContainerIndex>
class CVecArrayMove : public CVecArrayCommon<T, Idx, StatusWrongState> {
    using Base = CVecArrayCommon<T, Idx, StatusWrongState>;

public:
    using typename Base::ConstIterator;
    using typename Base::Iterator;

    CVecArrayMove() = default;
    CVecArrayMove(const CVecArrayMove&) = delete;
    CVecArrayMove& operator=(const CVecArrayMove&) = delete;

    // x may be an element of this array; the new element is made from it before any growth.
    virtual BOOL Add(T&& x, T** added, CStatus* pStatus) {
        return this->PlaceAt(
            this->m_elements.size(), [&] { this->m_elements.push_back(std::move(x)); }, added, pStatus);
    }

    // Appends, then rotates the new element down to pos; the later elements keep their order.
    virtual BOOL Insert(ConstIterator pos, T&& x, Iterator* inserted, CStatus* pStatus) {
        const std::size_t offset = this->OffsetOf(pos);
        auto& elements = this->m_elements;
        return this->PlaceAt(
            offset,
            [&] {
                elements.push_back(std::move(x));
                std::rotate(elements.begin() + offset, elements.end() - 1, elements.end());
            },
            inserted, pStatus);
    }

    // The array's move: this array is cleared and takes every element of source, in order. The
    // storage is reserved first, so a shortage moves nothing; an element whose move throws stops the
    // transfer with the elements moved so far kept here. Failures are traced and reported as fatal
    // when the local status ends; the source keeps its count and its moved-from elements.
    CVecArrayMove& MoveElementsFrom(CVecArrayMove& source) {
        MoveEachFrom(source, [this](T&& element, CStatus* pStatus) {
            return Add(std::move(element), nullptr, pStatus);
        });
        return *this;
    }

protected:
    template <class AddOne> void MoveEachFrom(CVecArrayMove& source, AddOne addOne) {
        if (&source == this)
            return;
        this->Clear();
        CStatus status;
        const Idx count = source.GetCount();
        if (!GuardedStorageStep(&status, [&] { this->m_elements.reserve(count); }))
            return;
        for (Idx i = 0; i < count; ++i) {
            if (!addOne(std::move(*source.GetAt(i)), &status))
                return;
        }
    }
};

// As for the vector array (see VecArray.h): the header that defines a move-only element type declares
// its array with MV_EXTERN_VEC_ARRAY_MOVE(T), and one source file of its library instantiates it with
// MV_INSTANTIATE_VEC_ARRAY_MOVE(T).
#define MV_VEC_ARRAY_MOVE_INSTANCE(keyword, ...)                                                             \
    keyword template class CVecArrayCommon<__VA_ARGS__, ContainerIndex, StatusWrongState>;                   \
    keyword template class CVecArrayMove<__VA_ARGS__>
#define MV_EXTERN_VEC_ARRAY_MOVE(...) MV_VEC_ARRAY_MOVE_INSTANCE(extern, __VA_ARGS__)
#define MV_INSTANTIATE_VEC_ARRAY_MOVE(...) MV_VEC_ARRAY_MOVE_INSTANCE(, __VA_ARGS__)
