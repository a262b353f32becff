// How the document names its models: every model lives by value in the undo history's model store and
// everything else (the model order, undo actions, meshes) holds handles into that store.
#pragma once

// (The model's own header names the store and the handle, which its snapshot operations take.)
#include "Doc/DocModel.h"
