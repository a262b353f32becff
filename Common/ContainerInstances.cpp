// The container instantiations over the foundation library's own element types, compiled once here
// so that every operation of each is built and checked with the library.
#include "Common/Allocator.h"
#include "Common/ElementWrappers.h"
#include "Common/Handle.h"
#include "Common/HandleArray.h"
#include "Common/StrideArray.h"
#include "Common/VecArray.h"
#include "Platform/String.h"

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
template class CVecArray<CString>;

template class CVecArrayStride<unsigned char>;
template class CHandleBase<uint32_t, uint32_t>;
template class CHandleArrayBase<uint32_t, uint32_t>;
template class CHandleArray<CVecArrayStride<unsigned char>>;
template class CHandleTemp<CHandleArray<CVecArrayStride<unsigned char>>>;
