// Where a file named by a path is on the disk: models are remembered by the absolute path they were
// found at, so that a scene document names them whatever the working directory is when it is read.
#pragma once

#include "Platform/String.h"

namespace FileUtil {

// The path made absolute (a relative one taken from folder, or from the working directory when folder
// is empty) and spelt as the disk spells it where a file matches it ignoring letter case; the absolute
// path when nothing matches; empty for an empty path.
CString PathOnDisk(const CString& path, const CString& folder = CString());

} // namespace FileUtil
