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

MV_INSTANTIATE_VEC_ARRAY(int);
MV_INSTANTIATE_VEC_ARRAY(uint32_t);
MV_INSTANTIATE_VEC_ARRAY(uint64_t);
MV_INSTANTIATE_VEC_ARRAY(unsigned char);
MV_INSTANTIATE_VEC_ARRAY(CStdType<int, -2147483648, 2147483647>);
MV_INSTANTIATE_VEC_ARRAY(CStdType<uint32_t, 0, 0xFFFFFFFF>);
MV_INSTANTIATE_VEC_ARRAY(CStdP<btRigidBody, 1>);
MV_INSTANTIATE_VEC_ARRAY(CStdVP<btTypedConstraint>);
MV_INSTANTIATE_VEC_ARRAY(CString);

template class CVecArrayStride<unsigned char>;
template class CHandleBase<uint32_t, uint32_t>;
template class CHandleArrayBase<uint32_t, uint32_t>;
template class CHandleArray<CVecArrayStride<unsigned char>>;
template class CHandleTemp<CHandleArray<CVecArrayStride<unsigned char>>>;
