// The common base of a model's state elements (bones, morphs, materials, motions) and of the undo
// payloads: owners hold them through owning pointers to this base and find the kind by a dynamic cast.
#pragma once

namespace DocData {

class CDocElement {
public:
    virtual ~CDocElement() = default;
};

} // namespace DocData
