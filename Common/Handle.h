// Handles: how one object names another that lives by value in a handle array (a document's models,
// a 3D world's meshes, a device manager's worlds). A handle is the issuing array, that array's
// generation and a key; the array keeps the key pointing at its element while other elements move.
//
//     CHandleTemp<CHandleArrayMove<CVecArrayMove<CDocModel>>> model;
//     if (!models.AddWithHandle(std::move(newModel), &model, pStatus)) return PassThrough(pStatus);
//     CDocModel* resolved = model.Get(pStatus);   // null, with the reason, when it names nothing
//
// Failures: an empty handle StatusWrongState; a handle of another array or of an older generation
// StatusStaleHandle; a key the array no longer holds (its element removed, the array cleared)
// StatusNotFound. Keys are never reused within one array, and the array refuses to issue a handle
// once its keys are used up (StatusTooLarge), so a handle never names another element. A handle
// keeps no reference on its array: the array must outlive every handle resolved against it.
#pragma once

#include "Common/ContainerBase.h"
#include "Common/Status.h"

#include <cstdint>
#include <map>

template <class Id, class Idx> class CHandleArrayBase;

template <class Id = uint32_t, class Idx = ContainerIndex> class CHandleBase {
public:
    using Registry = CHandleArrayBase<Id, Idx>;

    CHandleBase() = default;
    CHandleBase(const CHandleBase&) = default;
    CHandleBase& operator=(const CHandleBase&) = default;
    virtual ~CHandleBase() = default;

    // A bare handle never names anything: only a typed handle knows its array's type.
    virtual const Registry* GetOwnerBase() const { return nullptr; }
    virtual Registry* GetOwnerBase() { return nullptr; }

    // An owner of the handle's type and a key; the generation is the array's to judge.
    virtual BOOL IsValid(CStatus* pStatus) {
        if (!GetOwnerBase() || m_key == 0)
            return ErrorReturn(pStatus, StatusWrongState);
        return SuccessReturn(pStatus);
    }
    virtual Id GetGeneration() const { return m_generation; }
    virtual Id GetKey() const { return m_key; }

    // The issuing registry as stored, whatever the handle's type.
    Registry* GetIssuer() const { return m_owner; }

private:
    friend Registry;

    // Only the three fields change: a typed handle stays typed.
    void Assign(Registry* owner, Id generation, Id key) {
        m_owner = owner;
        m_generation = generation;
        m_key = key;
    }

    Registry* m_owner = nullptr;
    Id m_generation = 0;
    Id m_key = 0;
};

// The key map, generation and key counter that every handle array carries.
template <class Id = uint32_t, class Idx = ContainerIndex> class CHandleArrayBase {
public:
    using Handle = CHandleBase<Id, Idx>;

    CHandleArrayBase() = default;
    CHandleArrayBase(const CHandleArrayBase&) = default;
    CHandleArrayBase& operator=(const CHandleArrayBase&) = default;
    virtual ~CHandleArrayBase() = default;

    // Forgets every key; generation and key counter go on.
    virtual void Clear() { m_keyToIndex.clear(); }

    // Issues the next key for the element at index (not checked here).
    virtual BOOL CreateHandle(Idx index, Handle* handle, CStatus* pStatus) {
        if (!handle)
            return ErrorReturn(pStatus, StatusBadArgument);
        if (!CanIssueKey())
            return ErrorReturn(pStatus, StatusTooLarge);
        const Id key = m_nextKey++;
        m_keyToIndex[key] = index;
        handle->Assign(this, m_generation, key);
        return SuccessReturn(pStatus);
    }

protected:
    // After the last key the counter stands at 0, which names no element: nothing more is issued.
    bool CanIssueKey() const { return m_nextKey != 0; }
    static void EmptyHandle(Handle* handle) { handle->Assign(nullptr, 0, 0); }

    std::map<Id, Idx> m_keyToIndex;
    Id m_generation = 0;
    Id m_nextKey = 1;
};

// A handle of one handle array type HA; it resolves to HA's element.
template <class HA, class Id = uint32_t, class Idx = ContainerIndex>
class CHandleTemp : public CHandleBase<Id, Idx> {
    using Base = CHandleBase<Id, Idx>;

public:
    using typename Base::Registry;

    const Registry* GetOwnerBase() const override { return GetOwner(); }
    Registry* GetOwnerBase() override { return GetOwner(); }

    BOOL IsValid(CStatus* pStatus) override {
        CStatus check;
        if (!Base::IsValid(&check))
            return ErrorReturn(pStatus, StatusWrongState);
        if (!GetOwner()->HandleToIndex(*this, nullptr, pStatus))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    }

    virtual const HA* GetOwner() const { return dynamic_cast<const HA*>(this->GetIssuer()); }
    virtual HA* GetOwner() { return dynamic_cast<HA*>(this->GetIssuer()); }

    virtual auto Get(CStatus* pStatus) -> typename HA::Element* {
        if (!IsValid(pStatus)) {
            PassThrough(pStatus);
            return nullptr;
        }
        return GetOwner()->GetElement(*this, pStatus);
    }
    virtual auto GetConst(CStatus* pStatus) -> const typename HA::Element* {
        if (!IsValid(pStatus)) {
            PassThrough(pStatus);
            return nullptr;
        }
        return static_cast<const HA*>(GetOwner())->GetElement(*this, pStatus);
    }
};
