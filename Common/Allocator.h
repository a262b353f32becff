// Raw byte blocks whose size is known only at run time (buffer contents, shader byte code, file
// contents, static vertex tables), held by an owning handle that takes and returns its memory
// through an exchangeable allocator.
//
//     CPAllocatableArray<unsigned char> block;           // the default allocator, no block yet
//     if (!block.Allocate(size, pStatus)) return PassThrough(pStatus);  // size zero bytes
//     unsigned char* locked = block.Lock();
//     unsigned char* bytes = block.GetAt(0, locked, pStatus);
//     ...
//     block.Unlock();
//
//     CPAllocatableArray<unsigned char> table(s_cubeVertices, sizeof(s_cubeVertices)); // not owned
//
// A block with no allocator refers to memory it does not own and never releases it.
#pragma once

#include "Common/ContainerBase.h"
#include "Common/Status.h"

#include <type_traits>
#include <utility>

template <class T, class Idx = ContainerIndex> class CAllocatorBase {
public:
    virtual T* Allocate(Idx count) = 0;
    // A block for a writer that sets every element before anything reads one. A zero-filled block
    // serves as well, so that is what an allocator gives unless it can skip the fill.
    virtual T* AllocateUninitialised(Idx count) { return Allocate(count); }
    virtual void Free(T* block) = 0;
    virtual T* Lock(T* block) = 0;
    virtual BOOL Unlock(T* block) = 0;
    virtual T* GetPointer(T* block, T* locked, Idx index, CStatus* pStatus) = 0;
    virtual const T* GetPointerConst(T* block, T* locked, Idx index, CStatus* pStatus) = 0;
    virtual ~CAllocatorBase() = default;
};

// Zero-filled blocks from the free store; the locked address is the block itself.
template <class T, class Idx = ContainerIndex> class CAllocatorNew : public CAllocatorBase<T, Idx> {
public:
    // Null when the free store cannot supply the block; a count of 0 still gives a distinct block.
    T* Allocate(Idx count) override {
        T* block = nullptr;
        TryStep([&] { block = new T[count](); });
        return block;
    }
    // Elements of plain types stay unset: fresh memory is then written once, by its writer, instead of
    // being zero-filled first.
    T* AllocateUninitialised(Idx count) override {
        T* block = nullptr;
        TryStep([&] { block = new T[count]; });
        return block;
    }
    void Free(T* block) override { delete[] block; }
    T* Lock(T* block) override { return block; }
    BOOL Unlock(T*) override { return 1; }
    T* GetPointer(T* block, T*, Idx index, CStatus* pStatus) override {
        return ElementAddress(block, index, pStatus);
    }
    const T* GetPointerConst(T* block, T*, Idx index, CStatus* pStatus) override {
        return ElementAddress(block, index, pStatus);
    }

private:
    static T* ElementAddress(T* block, Idx index, CStatus* pStatus,
                             SourceLine where = SourceLine::current()) {
        if (!block) {
            ErrorReturn(pStatus, StatusWrongState, where);
            return nullptr;
        }
        SuccessReturn(pStatus);
        return block + index;
    }
};

// The process-wide allocator of every block; it has no state, so all blocks share it. It is never
// destroyed: a block held by an object with static storage (the command manager's, say) may be freed
// at exit after an allocator first used later would already be gone.
template <class T, class Idx = ContainerIndex> CAllocatorBase<T, Idx>* DefaultAllocator() {
    static CAllocatorNew<T, Idx>* const allocator = new CAllocatorNew<T, Idx>();
    return allocator;
}

// One owned element (the base of the array form, which is the one the system creates).
template <class T, class Idx = ContainerIndex> class CPAllocatable {
public:
    explicit CPAllocatable(CAllocatorBase<T, Idx>* allocator = DefaultAllocator<T, Idx>()) {
        SetAllocator(allocator);
    }
    CPAllocatable(const CPAllocatable&) = delete;
    CPAllocatable& operator=(const CPAllocatable&) = delete;

    virtual CAllocatorBase<T, Idx>* GetAllocator() { return m_allocator; }
    // The present block goes back to the allocator that made it before the new one is stored.
    virtual void SetAllocator(CAllocatorBase<T, Idx>* allocator) {
        Free();
        m_allocator = allocator;
    }
    virtual ~CPAllocatable() {
        if (m_allocator && m_data)
            m_allocator->Free(m_data);
        m_data = nullptr;
        m_allocator = nullptr;
    }
    virtual BOOL Allocate(CStatus* pStatus) { return ReplaceBlock(1, pStatus); }
    // Without an allocator the block is only forgotten: it was never owned.
    virtual void Free() {
        if (m_allocator && m_data)
            m_allocator->Free(m_data);
        m_data = nullptr;
    }
    virtual BOOL IsEmpty() { return m_data == nullptr; }
    virtual T* GetPointer(T* locked, CStatus* pStatus) { return FirstAddress(locked, pStatus); }
    virtual const T* GetPointerConst(T* locked, CStatus* pStatus) {
        return FirstAddress<const T*>(locked, pStatus);
    }
    virtual void Swap(CPAllocatable& other) {
        std::swap(m_allocator, other.m_allocator);
        std::swap(m_data, other.m_data);
    }
    virtual T* Lock() { return m_allocator ? m_allocator->Lock(m_data) : m_data; }
    virtual BOOL Unlock() {
        if (!m_allocator)
            return 0;
        m_allocator->Unlock(m_data);
        return 1;
    }

protected:
    struct NotOwned {};
    CPAllocatable(T* block, NotOwned) : m_allocator(nullptr), m_data(block) {}

    // Releases the present block (through the virtual Free, so the array's count drops to 0 too),
    // then takes a new one of count elements, zero-filled unless the caller writes them all.
    BOOL ReplaceBlock(Idx count, CStatus* pStatus, bool zeroFilled = true) {
        if (!m_allocator)
            return ErrorReturn(pStatus, StatusWrongState);
        Free();
        m_data = zeroFilled ? m_allocator->Allocate(count) : m_allocator->AllocateUninitialised(count);
        if (!m_data)
            return ErrorReturn(pStatus, StatusFatalNoMemory);
        return SuccessReturn(pStatus);
    }
    // Element index of the block through the allocator; without one, the plain address, and the
    // status is cleared only when asked (the single-element accessors leave it as it was).
    template <class Address = T*>
    Address AddressOf(Idx index, T* locked, CStatus* pStatus, bool clearWithoutAllocator,
                      SourceLine where = SourceLine::current()) {
        if (IsEmpty()) {
            ErrorReturn(pStatus, StatusWrongState, where);
            return nullptr;
        }
        if (m_allocator) {
            if constexpr (std::is_const_v<std::remove_pointer_t<Address>>)
                return m_allocator->GetPointerConst(m_data, locked, index, pStatus);
            else
                return m_allocator->GetPointer(m_data, locked, index, pStatus);
        }
        if (clearWithoutAllocator)
            SuccessReturn(pStatus);
        return m_data + index;
    }

    CAllocatorBase<T, Idx>* m_allocator = DefaultAllocator<T, Idx>();
    T* m_data = nullptr;

private:
    template <class Address = T*>
    Address FirstAddress(T* locked, CStatus* pStatus, SourceLine where = SourceLine::current()) {
        return AddressOf<Address>(0, locked, pStatus, false, where);
    }
};

template <class T, class Idx = ContainerIndex> class CPAllocatableArray : public CPAllocatable<T, Idx> {
    using Base = CPAllocatable<T, Idx>;

public:
    using Base::Allocate;
    using Base::Swap;

    explicit CPAllocatableArray(CAllocatorBase<T, Idx>* allocator = DefaultAllocator<T, Idx>())
        : Base(allocator) {}
    // Refers to memory owned elsewhere (a static table); it is never released.
    CPAllocatableArray(T* block, Idx count) : Base(block, typename Base::NotOwned{}), m_count(count) {}

    // Takes the other's block and count; the other keeps its allocator but holds no block and
    // reports a count of 0, so nobody walks its former elements.
    CPAllocatableArray& operator=(CPAllocatableArray&& other) {
        if (&other == this)
            return *this;
        Free();
        this->m_allocator = other.m_allocator;
        this->m_data = std::exchange(other.m_data, nullptr);
        m_count = std::exchange(other.m_count, 0);
        return *this;
    }

    void Free() override {
        Base::Free();
        m_count = 0;
    }
    virtual Idx& GetCount() { return m_count; }
    // The old block is released first, so a failure leaves the array empty with count 0.
    virtual BOOL Allocate(Idx count, CStatus* pStatus) { return TakeBlock(count, true, pStatus); }
    // As Allocate, with the elements left unset: only for a reader that writes every one of them
    // before anything reads the block (a loader filling it from a file).
    virtual BOOL AllocateUninitialised(Idx count, CStatus* pStatus) {
        return TakeBlock(count, false, pStatus);
    }
    // The index is not compared with the count: callers stay below it.
    virtual T* GetAt(Idx index, T* locked, CStatus* pStatus) {
        return this->AddressOf(index, locked, pStatus, true);
    }
    virtual const T* GetAtConst(Idx index, T* locked, CStatus* pStatus) {
        return this->template AddressOf<const T*>(index, locked, pStatus, true);
    }
    virtual void Swap(CPAllocatableArray& other) {
        Base::Swap(other);
        std::swap(m_count, other.m_count);
    }

private:
    BOOL TakeBlock(Idx count, bool zeroFilled, CStatus* pStatus) {
        if (!this->ReplaceBlock(count, pStatus, zeroFilled))
            return 0;
        m_count = count;
        return 1;
    }

    Idx m_count = 0;
};
