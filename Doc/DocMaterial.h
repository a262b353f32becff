// The display mode of each material of one model: as the PMX file defines it, hidden, or shown opaque.
// The mesh leaves hidden materials out and draws shown ones with an alpha of 1.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArray.h"
#include "Doc/DocElement.h"
#include "File/FilePMX.h"

#include <cstdint>

namespace DocData {

class CMaterialEditable {
public:
    enum : uint32_t {
        ModeNormal, // "通常(&N)"
        ModeHidden, // "非表示(透明化) (&T)"
        ModeShown,  // "表示(不透明化) (&O)"
    };

    virtual ~CMaterialEditable() = default;
    virtual const uint32_t& GetMode() const { return m_mode; }
    virtual uint32_t& GetMode() { return m_mode; }

private:
    uint32_t m_mode = ModeNormal;
};

class CDocMaterials : public CDocElement {
public:
    using PMXMaterials = CVecArray<MMDFileUtil::CFilePMX::CMaterial>;
    using Modes = CVecArray<CMaterialEditable>;

    CDocMaterials() = default;
    CDocMaterials(const CDocMaterials&) = default;
    CDocMaterials& operator=(const CDocMaterials&) = default;
    CDocMaterials(CDocMaterials&&) = default;
    CDocMaterials& operator=(CDocMaterials&&) = default;
    ~CDocMaterials() override = default;

    // The number of linked PMX materials; 0 when not linked.
    virtual uint32_t GetSourceCount() const { return m_pSource ? m_pSource->GetCount() : 0; }
    virtual const Modes& GetModes() const { return m_modes; }
    virtual const PMXMaterials* GetSourceLink() const { return m_pSource; }
    virtual Modes& GetModes() { return m_modes; }
    virtual BOOL Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const;
    virtual BOOL SetSourceLink(const PMXMaterials* pSource, CStatus* pStatus);
    // Every material back to the file's own look.
    virtual void ResetAll();

private:
    const PMXMaterials* m_pSource = nullptr;
    Modes m_modes;
};

} // namespace DocData

MV_EXTERN_VEC_ARRAY(DocData::CMaterialEditable);
