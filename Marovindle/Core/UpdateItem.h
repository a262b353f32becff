// The menu item or tool button whose state a command's query form sets: the check-mark commands take
// one in place of their query flag, and a null item means "carry the command out".
#pragma once

#include "Platform/Types.h"

namespace Application {

class IUpdateItem {
public:
    virtual void Enable(BOOL enabled) = 0;
    // 0 unchecked, 1 checked.
    virtual void SetCheck(int check) = 0;

protected:
    ~IUpdateItem() = default;
};

} // namespace Application
