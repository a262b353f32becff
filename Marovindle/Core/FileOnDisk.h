// What the documents ask of the scene files on disk: whether two paths name one file.
#pragma once

#include "Platform/String.h"

namespace Application {

// Whether both paths name one file: the same file when both exist (through a link, with "." or ".."
// in a path), else the same whole path.
bool IsSameFile(const CString& first, const CString& second);

} // namespace Application
