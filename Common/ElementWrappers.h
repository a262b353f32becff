// Class types around a pointer or a scalar, so that pointers and plain numbers can be container
// elements and an array can own the objects its elements point at. Each is exactly one pointer or one
// value, with no virtual operations.
//
//     CVecArray<CStdP<btRigidBody>> bodies;       // never deletes a body: the body list does
//     CVecArrayMove<CUnqP<CWndControl>> controls; // owns every control: Erase deletes exactly one
//     CUnqP<CDocElement> element(new CDocElementModel(...));
//     link.m_next.Swap(other.m_next);             // exchanges the owned objects, deletes nothing
//     CVecArray<CStdType<uint32_t, 0, 0xFFFFFFFF>> rows;   // read and written as plain numbers
#pragma once

#include <utility>

// A pointer that the element does not own; copies share the pointee. N selects nothing.
template <class T, int N = 1> class CStdP {
public:
    CStdP() = default;
    CStdP(T* pointer) : m_pointer(pointer) {}
    CStdP& operator=(T* pointer) {
        m_pointer = pointer;
        return *this;
    }

    operator T*() const { return m_pointer; }
    T* operator->() const { return m_pointer; }

private:
    T* m_pointer = nullptr;
};

// The same non-owning pointer, named without the second argument.
template <class T> using CStdVP = CStdP<T, 1>;

// The sole owner of one heap object made with a single-object new, released through its virtual
// destructor. Moved, never copied; a move assignment deletes the target's previous object unless it
// is the very object being moved in. N selects nothing.
template <class T, int N = 1> class CUnqP {
public:
    CUnqP() = default;
    explicit CUnqP(T* owned) : m_pointer(owned) {}
    CUnqP(CUnqP&& source) noexcept { *this = std::move(source); }
    CUnqP(const CUnqP&) = delete;
    CUnqP& operator=(const CUnqP&) = delete;
    ~CUnqP() { Delete(m_pointer); }

    CUnqP& operator=(CUnqP&& source) noexcept {
        if (&source == this)
            return *this;
        T* taken = std::exchange(source.m_pointer, nullptr);
        if (taken == m_pointer)
            return *this;
        // The old object goes while the target still names it.
        Delete(m_pointer);
        m_pointer = taken;
        return *this;
    }

    // Three moves through a temporary owner; no object is deleted.
    void Swap(CUnqP& other) noexcept {
        CUnqP temporary(std::move(*this));
        *this = std::move(other);
        other = std::move(temporary);
    }

    operator T*() const { return m_pointer; }
    T* operator->() const { return m_pointer; }

private:
    static void Delete(T* owned) {
        static_assert(sizeof(T) > 0, "an owner deletes only objects of a complete type");
        delete owned;
    }

    T* m_pointer = nullptr;
};

// One scalar with its bounds carried in the type. The bounds are documentation only: every value of
// T is accepted (the index lists store 0xFFFFFFFF, the no-index value). Default construction gives 0.
template <class T, T Min, T Max> class CStdType {
public:
    static constexpr T MinValue = Min;
    static constexpr T MaxValue = Max;

    CStdType() = default;
    CStdType(T value) : m_value(value) {}

    operator T() const { return m_value; }

private:
    T m_value = 0;
};
