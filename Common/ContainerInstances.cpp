// The container instantiations over the foundation library's own element types, compiled once here
// so that every operation of each is built and checked with the library.
#include "Common/Allocator.h"
#include "Common/ElementWrappers.h"
#include "Common/StrideArray.h"
#include "Common/VecArray.h"

#include <cstdint>

class btRigidBody;
class btTypedConstraint;

template class CAllocatorBase<unsigned char>;
template class CAllocatorNew<unsigned char>;
template class CPAllocatable<unsigned char>;
template class CPAllocatableArray<unsigned char>;

template class CVecArray<int>;
template class CVecArray<uint32_t>;
template class CVecArray<uint64_t>;
template class CVecArray<unsigned char>;
template class CVecArray<CStdType<int, -2147483648, 2147483647>>;
template class CVecArray<CStdType<uint32_t, 0, 0xFFFFFFFF>>;
template class CVecArray<CStdP<btRigidBody, 1>>;
template class CVecArray<CStdVP<btTypedConstraint>>;

template class CVecArrayStride<unsigned char>;
