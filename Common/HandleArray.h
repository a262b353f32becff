// Handle arrays: containers that issue handles to their elements and keep every handle naming its
// element while others are added, removed or swapped. CHandleArray holds copied elements (over
// CVecArray or the strided byte array), CHandleArrayMove moved-in ones (over CVecArrayMove or
// CListArrayMove).
//
//     CHandleArrayMove<CVecArrayMove<CDocModel>> models;
//     CHandleTemp<CHandleArrayMove<CVecArrayMove<CDocModel>>> handle;
//     if (!models.AddWithHandle(std::move(model), &handle, pStatus)) return PassThrough(pStatus);
//     CDocModel* model = handle.Get(pStatus);
//     if (!models.RemoveByHandle(handle, nullptr, pStatus)) return PassThrough(pStatus);
//
// Every operation that moves elements keeps the key map right, the container's own ones included:
// RemoveAt drops the removed element's keys and renumbers the later ones, Insert and InsertArray
// move the later keys up, a shrinking Resize drops the keys of the elements it destroys. Swap
// exchanges the keys of the two elements; on the strided array, whose Swap exchanges single bytes,
// it is refused (StatusNotSupported). Handles are taken by value: the array works on its own copy.
#pragma once

#include "Common/ContainerBase.h"
#include "Common/Handle.h"
#include "Common/ListArray.h"
#include "Common/Status.h"

#include <cstddef>
#include <memory>
#include <type_traits>

// The handle operations shared by both kinds over any container C.
template <class C> class CHandleArrayCore : public C, public CHandleArrayBase<uint32_t, typename C::Index> {
public:
    using Idx = typename C::Index;
    using Id = uint32_t;
    using Registry = CHandleArrayBase<Id, Idx>;
    using Handle = CHandleBase<Id, Idx>;
    using Element = typename C::Element;
    using Iterator = typename C::Iterator;
    using ConstIterator = typename C::ConstIterator;

    // Serves the container's Clear and the registry's: elements and keys go together.
    void Clear() override {
        C::Clear();
        Registry::Clear();
    }

    // A position that is not an element of this array removes nothing and gives GetEnd.
    Iterator Erase(ConstIterator it) override {
        CStatus lookup;
        const Idx index = C::IndexOf(it, &lookup);
        if (IsFailureCode(lookup.GetStatus()))
            return this->GetEnd();
        OnElementRemoved(index, &lookup);
        return C::Erase(it);
    }

    BOOL Swap(Iterator a, Iterator b, CStatus* pStatus) override {
        if constexpr (kByteRecords) {
            return ErrorReturn(pStatus, StatusNotSupported);
        } else {
            if (!C::Swap(a, b, pStatus))
                return PassThrough(pStatus);
            CStatus lookup;
            const Idx ia = C::IndexOf(a, &lookup);
            const Idx ib = C::IndexOf(b, &lookup);
            for (auto& entry : this->m_keyToIndex) {
                if (entry.second == ia)
                    entry.second = ib;
                else if (entry.second == ib)
                    entry.second = ia;
            }
            return SuccessReturn(pStatus);
        }
    }

    virtual BOOL CreateHandleFromIterator(ConstIterator it, Handle* handle, CStatus* pStatus) {
        if (!handle)
            return ErrorReturn(pStatus, StatusBadArgument);
        CStatus lookup;
        const Idx index = C::IndexOf(it, &lookup);
        if (IsFailureCode(lookup.GetStatus()))
            return ErrorReturn(pStatus, lookup.GetStatus());
        return CreateHandleAt(index, handle, pStatus);
    }

    virtual BOOL CreateHandleAt(Idx index, Handle* handle, CStatus* pStatus) {
        if (!handle)
            return ErrorReturn(pStatus, StatusBadArgument);
        if (!C::IsValidIndex(index, pStatus))
            return PassThrough(pStatus);
        if (!Registry::CreateHandle(index, handle, pStatus))
            return PassThrough(pStatus);
        return 1;
    }

    virtual BOOL RemoveByHandle(Handle handle, Iterator* next, CStatus* pStatus) {
        Idx index = 0;
        if (!HandleToIndex(handle, &index, pStatus))
            return PassThrough(pStatus);
        return RemoveAtWithHandles(index, next, pStatus);
    }

    // Fails with the container's own lookup code for an index not below the count.
    virtual BOOL RemoveAtWithHandles(Idx index, Iterator* next, CStatus* pStatus) {
        CStatus lookup;
        const Iterator it = this->IteratorAt(index, &lookup);
        if (it == this->GetEnd())
            return ErrorReturnHr(pStatus, lookup.GetStatus(), lookup.GetHResult());
        OnElementRemoved(index, &lookup);
        const Iterator following = C::Erase(it);
        if (next)
            *next = following;
        return SuccessReturn(pStatus);
    }

    // Called just before the element at index is taken out: its keys go, later keys move down.
    virtual BOOL OnElementRemoved(Idx index, CStatus* pStatus) {
        auto& keys = this->m_keyToIndex;
        for (auto entry = keys.begin(); entry != keys.end();) {
            if (entry->second == index) {
                entry = keys.erase(entry);
                continue;
            }
            if (entry->second > index)
                --entry->second;
            ++entry;
        }
        return SuccessReturn(pStatus);
    }

    // Every handle issued so far goes stale; the elements stay and keys continue.
    virtual void InvalidateHandles() {
        this->m_keyToIndex.clear();
        ++this->m_generation;
    }

    virtual Iterator IteratorFromHandle(Handle handle, CStatus* pStatus) {
        return PositionOf(*this, handle, pStatus);
    }
    virtual ConstIterator IteratorFromHandle(Handle handle, CStatus* pStatus) const {
        return PositionOf(*this, handle, pStatus);
    }

    virtual Element* GetElement(Handle handle, CStatus* pStatus) { return ElementOf(*this, handle, pStatus); }
    virtual const Element* GetElement(Handle handle, CStatus* pStatus) const {
        return ElementOf(*this, handle, pStatus);
    }

    // The handle's key when this very array issued it in its present generation, else 0.
    virtual Id KeyIfCurrent(Handle handle) const {
        const bool current = handle.GetIssuer() == static_cast<const Registry*>(this) &&
                             handle.GetGeneration() == this->m_generation;
        return current ? handle.GetKey() : 0;
    }

    virtual BOOL HandleToIndex(Handle handle, Idx* index, CStatus* pStatus) const {
        const Id key = KeyIfCurrent(handle);
        if (key == 0)
            return ErrorReturn(pStatus, StatusStaleHandle);
        const auto entry = this->m_keyToIndex.find(key);
        if (entry == this->m_keyToIndex.end())
            return ErrorReturn(pStatus, StatusNotFound);
        if (index)
            *index = entry->second;
        return SuccessReturn(pStatus);
    }

protected:
    CHandleArrayCore() = default;
    CHandleArrayCore(const CHandleArrayCore&) = default;
    CHandleArrayCore& operator=(const CHandleArrayCore&) = default;

    // The strided array's positions are bytes and its Swap exchanges single bytes.
    static constexpr bool kByteRecords = requires(const C& c, ConstIterator it, CStatus* s) {
        c.OffsetInElement(it, s);
    };

    // Adds one element through add (which writes the position of what it added), then issues its
    // handle. A handle that cannot be issued is refused before anything is added.
    template <class AddStep> BOOL AddAndIssue(AddStep add, Handle* handle, CStatus* pStatus) {
        if (handle && !this->CanIssueKey())
            return ErrorReturn(pStatus, StatusTooLarge);
        Iterator added{};
        if (!add(&added, pStatus))
            return PassThrough(pStatus);
        if (!handle)
            return SuccessReturn(pStatus);
        Registry::EmptyHandle(handle);
        if (CreateHandleFromIterator(added, handle, pStatus))
            return SuccessReturn(pStatus);
        TakeOutAgain(added);
        return PassThrough(pStatus);
    }

    // Inserts n elements in front of pos through insert and moves the keys from there on up by n.
    template <class InsertStep>
    BOOL InsertKeepingHandles(ConstIterator pos, Idx n, InsertStep insert, CStatus* pStatus) {
        const Idx index = IndexBefore(pos);
        if (!insert(pStatus))
            return PassThrough(pStatus);
        for (auto& entry : this->m_keyToIndex) {
            if (entry.second >= index)
                entry.second += n;
        }
        return 1;
    }

    // Drops the keys of the elements from index count on (after the container shrank to count).
    void DropKeysFrom(Idx count) {
        std::erase_if(this->m_keyToIndex, [count](const auto& entry) { return entry.second >= count; });
    }

private:
    Idx IndexBefore(ConstIterator pos) const {
        if (pos == this->GetEnd())
            return this->GetCount();
        CStatus lookup;
        return C::IndexOf(pos, &lookup);
    }

    void TakeOutAgain(ConstIterator added) {
        CStatus lookup;
        const Idx index = C::IndexOf(added, &lookup);
        if (!IsFailureCode(lookup.GetStatus()))
            this->Erase(this->IteratorAtConst(index, &lookup));
    }

    // Whatever the reason a handle does not resolve, the position lookup reports StatusNotFound.
    template <class Self>
    static auto PositionOf(Self& self, const Handle& handle, CStatus* pStatus,
                           SourceLine where = SourceLine::current()) {
        Idx index = 0;
        CStatus lookup;
        if (!self.HandleToIndex(handle, &index, &lookup)) {
            ErrorReturn(pStatus, StatusNotFound, where);
            return self.GetEnd();
        }
        if constexpr (std::is_const_v<Self>)
            return self.IteratorAtConst(index, pStatus);
        else
            return self.IteratorAt(index, pStatus);
    }

    template <class Self>
    static auto ElementOf(Self& self, const Handle& handle, CStatus* pStatus,
                          SourceLine where = SourceLine::current()) {
        const auto it = self.IteratorFromHandle(handle, pStatus);
        using Pointer = decltype(std::addressof(*it));
        if (it == self.GetEnd()) {
            ErrorReturn(pStatus, StatusNotFound, where);
            return Pointer(nullptr);
        }
        return std::addressof(*it);
    }
};

// Over a container of copied elements: CVecArray or CVecArrayStride<unsigned char>.
template <class C, class Idx = ContainerIndex> class CHandleArray : public CHandleArrayCore<C> {
    using Core = CHandleArrayCore<C>;

public:
    using typename Core::ConstIterator;
    using typename Core::Element;
    using typename Core::Handle;
    using typename Core::Iterator;

    // value is the fill byte on the strided array. A null handle adds the element without a key.
    virtual BOOL AddWithHandle(const Element& value, Handle* handle, CStatus* pStatus) {
        return this->AddAndIssue([&](Iterator* added, CStatus* s) { return C::Add(value, added, s); }, handle,
                                 pStatus);
    }

    // Only the first inserted element gets the handle.
    virtual BOOL InsertArrayWithHandle(ConstIterator pos, const Element* source, Idx count, Handle* handle,
                                       CStatus* pStatus) {
        return this->AddAndIssue(
            [&](Iterator* first, CStatus* s) { return InsertArray(pos, source, count, first, s); }, handle,
            pStatus);
    }

    BOOL RemoveAt(Idx i, Iterator* next, CStatus* pStatus) override {
        return this->RemoveAtWithHandles(i, next, pStatus);
    }
    BOOL Insert(ConstIterator pos, const Element& x, Iterator* inserted, CStatus* pStatus) override {
        return this->InsertKeepingHandles(
            pos, 1, [&](CStatus* s) { return C::Insert(pos, x, inserted, s); }, pStatus);
    }
    BOOL InsertArray(ConstIterator pos, const Element* source, Idx n, Iterator* first,
                     CStatus* pStatus) override {
        return this->InsertKeepingHandles(
            pos, n, [&](CStatus* s) { return C::InsertArray(pos, source, n, first, s); }, pStatus);
    }
    BOOL Resize(Idx n, CStatus* pStatus) override {
        if (!C::Resize(n, pStatus))
            return PassThrough(pStatus);
        this->DropKeysFrom(n);
        return 1;
    }
};

// Over a CVecArrayMove of moved-in elements.
template <class C, class Idx = ContainerIndex> class CHandleArrayMove : public CHandleArrayCore<C> {
    using Core = CHandleArrayCore<C>;

public:
    using typename Core::ConstIterator;
    using typename Core::Element;
    using typename Core::Handle;
    using typename Core::Iterator;

    virtual BOOL AddWithHandle(Element&& value, Handle* handle, CStatus* pStatus) {
        return this->AddAndIssue(
            [&](Iterator* added, CStatus* s) { return C::Add(std::move(value), added, s); }, handle, pStatus);
    }

    BOOL RemoveAt(Idx i, Iterator* next, CStatus* pStatus) override {
        return this->RemoveAtWithHandles(i, next, pStatus);
    }
    BOOL Insert(ConstIterator pos, Element&& x, Iterator* inserted, CStatus* pStatus) override {
        return this->InsertKeepingHandles(
            pos, 1, [&](CStatus* s) { return C::Insert(pos, std::move(x), inserted, s); }, pStatus);
    }

    // This array is cleared (keys included) and takes other's elements in order, without keys; the
    // rules of the move vector array's transfer hold. other keeps its count and its key map.
    CHandleArrayMove& MoveElementsFrom(CHandleArrayMove& other) {
        this->MoveEachFrom(other, [this](Element&& element, CStatus* pStatus) {
            return AddWithHandle(std::move(element), nullptr, pStatus);
        });
        return *this;
    }
};

// Over the list, which has no RemoveAt and no whole-array move.
template <class T, class ListIdx, class Idx>
class CHandleArrayMove<CListArrayMove<T, ListIdx>, Idx>
    : public CHandleArrayCore<CListArrayMove<T, ListIdx>> {
    using C = CListArrayMove<T, ListIdx>;
    using Core = CHandleArrayCore<C>;

public:
    using typename Core::ConstIterator;
    using typename Core::Handle;
    using typename Core::Iterator;

    virtual BOOL AddWithHandle(T&& value, Handle* handle, CStatus* pStatus) {
        return this->AddAndIssue(
            [&](Iterator* added, CStatus* s) { return C::Add(std::move(value), added, s); }, handle, pStatus);
    }

    BOOL Insert(ConstIterator pos, T&& x, Iterator* inserted, CStatus* pStatus) override {
        return this->InsertKeepingHandles(
            pos, 1, [&](CStatus* s) { return C::Insert(pos, std::move(x), inserted, s); }, pStatus);
    }
};
