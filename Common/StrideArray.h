// Records whose size is known only at run time (the vertices of a vertex format, faces of an index
// format) kept as one contiguous block of bytes: element i is the run of `stride` bytes that starts at
// byte i × stride. The array keeps the vector array's interface, counted in elements.
//
//     CVecArrayStride<unsigned char> vertices;
//     vertices.Reset(format.GetVertexSize());            // empties the array, sets the stride
//     if (!vertices.Resize(count, pStatus)) return PassThrough(pStatus);   // zero bytes
//     unsigned char* vertex = vertices.GetAt(i);          // first byte of element i
//     Upload(vertices.GetBegin(), vertices.GetCount() * vertices.GetStride());
//
// Positions are byte pointers. An element position is the first byte of an element; IndexOf maps any
// byte to the element that holds it and OffsetInElement to its place inside. IndexOf and
// OffsetInElement of a byte outside the elements report StatusWrongState; the other index checks
// StatusOutOfRange. Swap exchanges the two single bytes at its positions (no operation exchanges
// whole elements). A stride of 0 is refused: the stride is a divisor.
#pragma once

#include "Common/ContainerBase.h"
#include "Common/Status.h"
#include "Common/VecArray.h"

template <class B = unsigned char> class CVecArrayStride : public CVecArray<B, ContainerIndex> {
    using Base = CVecArray<B, ContainerIndex>;
    using Idx = ContainerIndex;

public:
    using typename Base::ConstIterator;
    using typename Base::Iterator;

    Idx GetStride() const override { return m_stride; }

    // Empties the array (through the virtual Clear, so a handle array drops its keys too) and takes
    // the new stride. A stride of 0 is refused and traced; the array then stays as it was.
    virtual void Reset(const Idx& stride) {
        if (stride == 0) {
            CStatus refused;
            ErrorReturn(&refused, StatusBadArgument);
            return;
        }
        this->Clear();
        m_stride = stride;
    }

    Idx GetCount() const override { return static_cast<Idx>(this->m_elements.size()) / m_stride; }

    // Refused when count × stride bytes would not fit the 32-bit byte length; added bytes are 0.
    BOOL Resize(Idx count, CStatus* pStatus) override {
        if (count > this->GetMaxIndex() / this->GetStride())
            return ErrorReturn(pStatus, StatusOutOfRange);
        return Base::Resize(count * m_stride, pStatus);
    }

    // One element of fill bytes; added receives its last byte.
    BOOL Add(const B& fill, B** added, CStatus* pStatus) override {
        Iterator first = nullptr;
        if (!InsertFilled(this->GetEnd(), fill, &first, pStatus))
            return 0;
        if (added)
            *added = first + m_stride - 1;
        return 1;
    }

    // One element of fill bytes in front of the byte at pos; added receives its first byte.
    BOOL Insert(ConstIterator pos, const B& fill, Iterator* added, CStatus* pStatus) override {
        return InsertFilled(pos, fill, added, pStatus);
    }

    // count elements copied from source; added receives the first inserted byte.
    BOOL InsertArray(ConstIterator pos, const B* source, Idx count, Iterator* added,
                     CStatus* pStatus) override {
        return this->InsertCopies(pos, source, std::size_t(count) * m_stride, added, pStatus);
    }

    // it must be an element position of this array.
    Iterator Erase(ConstIterator it) override { return EraseElement(it); }

    BOOL RemoveAt(Idx index, Iterator* next, CStatus* pStatus) override {
        const ConstIterator it = this->IteratorAtConst(index, pStatus);
        if (it == this->GetEnd())
            return PassThrough(pStatus);
        const Iterator following = EraseElement(it);
        if (next)
            *next = following;
        return SuccessReturn(pStatus);
    }

    B* GetAt(Idx index) override { return this->m_elements.data() + Idx(m_stride * index); }
    const B* GetAt(Idx index) const override { return this->m_elements.data() + Idx(m_stride * index); }

    Idx IndexOf(ConstIterator it, CStatus* pStatus) const override {
        return ByteLookup(it, pStatus, [this](Idx byte) { return byte / m_stride; });
    }
    virtual Idx OffsetInElement(ConstIterator it, CStatus* pStatus) const {
        return ByteLookup(it, pStatus, [this](Idx byte) { return byte % m_stride; });
    }

    Iterator IteratorAt(Idx index, CStatus* pStatus) override { return ElementAt(*this, index, pStatus); }
    ConstIterator IteratorAtConst(Idx index, CStatus* pStatus) const override {
        return ElementAt(*this, index, pStatus);
    }

    virtual Iterator ByteIteratorAt(Idx index, Idx byteOffset, CStatus* pStatus) {
        return ByteAt(*this, index, byteOffset, pStatus);
    }
    virtual ConstIterator ByteIteratorAtConst(Idx index, Idx byteOffset, CStatus* pStatus) const {
        return ByteAt(*this, index, byteOffset, pStatus);
    }
    // Traces nothing.
    virtual BOOL IsValidByte(Idx index, Idx byteOffset) const {
        return index >= this->GetMinIndex() && index < this->GetCount() && byteOffset < this->GetStride();
    }

private:
    BOOL InsertFilled(ConstIterator pos, B fill, Iterator* first, CStatus* pStatus,
                      SourceLine where = SourceLine::current()) {
        auto& bytes = this->m_elements;
        const std::size_t offset = this->OffsetOf(pos);
        if (!GuardedStorageStep(
                pStatus, [&] { bytes.insert(bytes.begin() + offset, m_stride, fill); }, where))
            return 0;
        if (first)
            *first = bytes.data() + offset;
        return SuccessReturn(pStatus);
    }

    Iterator EraseElement(ConstIterator it) {
        auto& bytes = this->m_elements;
        const std::size_t offset = this->OffsetOf(it);
        bytes.erase(bytes.begin() + offset, bytes.begin() + offset + m_stride);
        return bytes.data() + offset;
    }

    // Bytes outside [0, count × stride) are refused with StatusWrongState and the no-index value.
    template <class Map>
    Idx ByteLookup(ConstIterator it, CStatus* pStatus, Map map,
                   SourceLine where = SourceLine::current()) const {
        const int64_t byte = ElementDistance(this->m_elements.data(), it);
        if (byte < 0 || byte >= int64_t(this->GetCount()) * this->GetStride()) {
            ErrorReturn(pStatus, StatusWrongState, where);
            return this->GetMaxIndex();
        }
        SuccessReturn(pStatus);
        return map(static_cast<Idx>(byte));
    }

    // The vector array's own index test (not an override), under a status of its own.
    template <class Self>
    static auto ElementAt(Self& self, Idx index, CStatus* pStatus, SourceLine where = SourceLine::current()) {
        CStatus check;
        if (!self.Base::IsValidIndex(index, &check)) {
            ErrorReturn(pStatus, StatusOutOfRange, where);
            return self.GetEnd();
        }
        SuccessReturn(pStatus);
        return self.GetBegin() + self.GetStride() * index;
    }

    template <class Self>
    static auto ByteAt(Self& self, Idx index, Idx byteOffset, CStatus* pStatus,
                       SourceLine where = SourceLine::current()) {
        if (!self.IsValidByte(index, byteOffset)) {
            ErrorReturn(pStatus, StatusOutOfRange, where);
            return self.GetEnd();
        }
        SuccessReturn(pStatus);
        return self.GetBegin() + self.GetStride() * index + byteOffset;
    }

    Idx m_stride = 1;
};
