// The common base of a model's state elements (bones, morphs, materials, motions) and of the undo
// payloads: owners hold them through owning pointers to this base and find the kind by a dynamic cast.
#pragma once

#include "Common/ContainerBase.h"
#include "Common/ElementWrappers.h"
#include "Common/Status.h"

namespace DocData {

class CDocElement {
public:
    virtual ~CDocElement() = default;
};

// A new copy of the element, owned by *pClone; null and the fatal out-of-memory status when it cannot
// be made.
template <class Element>
BOOL CloneElement(const Element& element, CUnqP<CDocElement>* pClone, CStatus* pStatus,
                  SourceLine where = SourceLine::current()) {
    *pClone = CUnqP<CDocElement>();
    CDocElement* pCopy = nullptr;
    if (!GuardedStorageStep(
            pStatus, [&] { pCopy = new Element(element); }, where))
        return 0;
    *pClone = CUnqP<CDocElement>(pCopy);
    return SuccessReturn(pStatus);
}

} // namespace DocData
