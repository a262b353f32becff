// The growable array of copyable elements, kept by value in one contiguous block; every operation
// is virtual and reports through the caller's CStatus.
//
//     CVecArray<CBone> bones;
//     CBone* added = nullptr;
//     if (!bones.Add(bone, &added, pStatus)) return PassThrough(pStatus);
//     for (uint32_t i = 0; i < bones.GetCount(); ++i) Use(*bones.GetAt(i));
//     if (!bones.RemoveAt(index, nullptr, pStatus)) return PassThrough(pStatus);
//
// Positions are element pointers (see VecArrayCommon.h). The element type needs default construction
// (Resize), copy construction and copy assignment; over-aligned records get aligned storage.
// Resize, Add, Insert and InsertArray turn any exception (no memory, an element's copy that throws)
// into the fatal StatusFatalNoMemory and leave the array exactly as it was. An index or position
// check that fails gives StatusOutOfRange. Copying the array copies every element and reports nothing.
// Moving it takes the source's block without touching an element and leaves the source empty, so an
// array of arrays (tracks and their keys) grows by moving its elements, never by copying them.
#pragma once

#include "Common/ContainerBase.h"
#include "Common/Status.h"
#include "Common/VecArrayCommon.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <type_traits>

template <class T, class Idx = ContainerIndex>
class CVecArray : public CVecArrayCommon<T, Idx, StatusOutOfRange> {
    using Base = CVecArrayCommon<T, Idx, StatusOutOfRange>;

public:
    using typename Base::ConstIterator;
    using typename Base::Iterator;

    CVecArray() = default;
    CVecArray(const CVecArray&) = default;
    CVecArray& operator=(const CVecArray&) = default;
    CVecArray(CVecArray&&) noexcept = default;
    CVecArray& operator=(CVecArray&&) noexcept = default;

    // New elements are value-initialised (zero bytes for plain records); a smaller n destroys the tail.
    virtual BOOL Resize(Idx n, CStatus* pStatus) {
        if (n < this->GetMinIndex() || n > this->GetMaxIndex())
            return ErrorReturn(pStatus, StatusOutOfRange);
        if (!GuardedStorageStep(pStatus, [&] { this->m_elements.resize(n); }))
            return 0;
        return SuccessReturn(pStatus);
    }

    // x may be an element of this array.
    virtual BOOL Add(const T& x, T** added, CStatus* pStatus) {
        return this->PlaceAt(
            this->m_elements.size(), [&] { this->m_elements.push_back(x); }, added, pStatus);
    }

    // Copies source[0] to source[n - 1] in front of pos; first receives the first copy's position.
    virtual BOOL InsertArray(ConstIterator pos, const T* source, Idx n, Iterator* first, CStatus* pStatus) {
        return InsertCopies(pos, source, n, first, pStatus);
    }

    virtual BOOL Insert(ConstIterator pos, const T& x, Iterator* inserted, CStatus* pStatus) {
        return InsertCopies(pos, &x, 1, inserted, pStatus);
    }

protected:
    // Copies n elements in front of pos (the strided array inserts whole runs of bytes through it).
    BOOL InsertCopies(ConstIterator pos, const T* source, std::size_t n, Iterator* first, CStatus* pStatus,
                      SourceLine where = SourceLine::current()) {
        const std::size_t offset = this->OffsetOf(pos);
        return this->PlaceAt(
            offset, [&] { InsertRange(offset, source, n); }, first, pStatus, where);
    }

private:
    // Element operations that cannot throw leave only the allocation to fail, and the standard
    // insertion then has no effect when it throws. With moves that cannot throw, the copies are made
    // beside the array first and then moved in. Otherwise the new sequence is built beside the old
    // one and swapped in. Either way a copy that throws part-way leaves the array as it was.
    static constexpr bool kMovesCannotThrow =
        std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>;
    static constexpr bool kCopiesCannotThrow =
        kMovesCannotThrow && std::is_nothrow_copy_constructible_v<T> && std::is_nothrow_copy_assignable_v<T>;

    bool OverlapsElements(const T* source, std::size_t n) const {
        const std::less<const T*> before;
        const T* first = this->m_elements.data();
        return before(source, first + this->m_elements.size()) && before(first, source + n);
    }

    void InsertRange(std::size_t offset, const T* source, std::size_t n) {
        auto& elements = this->m_elements;
        if (n == 0)
            return;
        const auto pos = elements.begin() + offset;
        if constexpr (kCopiesCannotThrow) {
            if (!OverlapsElements(source, n)) {
                elements.insert(pos, source, source + n);
                return;
            }
        }
        if constexpr (kMovesCannotThrow) {
            std::vector<T> copies(source, source + n);
            elements.insert(pos, std::make_move_iterator(copies.begin()),
                            std::make_move_iterator(copies.end()));
        } else {
            std::vector<T> rebuilt;
            rebuilt.reserve(std::max(elements.size() + n, elements.capacity()));
            rebuilt.insert(rebuilt.end(), elements.begin(), pos);
            rebuilt.insert(rebuilt.end(), source, source + n);
            rebuilt.insert(rebuilt.end(), pos, elements.end());
            elements.swap(rebuilt);
        }
    }
};

// The array over an element type is compiled once, in the library of that type: the header that
// defines the type declares it with MV_EXTERN_VEC_ARRAY(T) and one source file of the library
// instantiates it with MV_INSTANTIATE_VEC_ARRAY(T). Without that, every file that copies, makes or
// destroys an array compiles all of its virtual operations, and the standard vector's beneath them,
// once more.
#define MV_VEC_ARRAY_INSTANCE(keyword, ...)                                                                  \
    keyword template class CVecArrayCommon<__VA_ARGS__, ContainerIndex, StatusOutOfRange>;                   \
    keyword template class CVecArray<__VA_ARGS__>
#define MV_EXTERN_VEC_ARRAY(...) MV_VEC_ARRAY_INSTANCE(extern, __VA_ARGS__)
#define MV_INSTANTIATE_VEC_ARRAY(...) MV_VEC_ARRAY_INSTANCE(, __VA_ARGS__)

MV_EXTERN_VEC_ARRAY(int);
MV_EXTERN_VEC_ARRAY(uint32_t);
MV_EXTERN_VEC_ARRAY(uint64_t);
MV_EXTERN_VEC_ARRAY(unsigned char);
