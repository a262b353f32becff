// How the document names its models: every model lives by value in the undo history's model store and
// everything else (the model order, undo actions, meshes) holds handles into that store.
#pragma once

#include "Common/HandleArray.h"
#include "Common/VecArrayMove.h"
#include "Doc/DocModel.h"

namespace DocData {

using CDocModelStore = CHandleArrayMove<CVecArrayMove<CDocModel>>;
using CDocModelHandle = CHandleTemp<CDocModelStore>;

} // namespace DocData
