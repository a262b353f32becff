// The container instantiations over the foundation library's own element types, compiled once here
// so that every operation of each is built and checked with the library.
#include "Common/VecArray.h"

#include <cstdint>

template class CVecArray<int>;
template class CVecArray<uint32_t>;
template class CVecArray<uint64_t>;
template class CVecArray<unsigned char>;
