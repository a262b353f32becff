// The current weight of every morph of one model, in the order of the model's PMX morphs, each with
// the mark that says whether it differs from the motion at the current frame.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArray.h"
#include "Doc/DocElement.h"
#include "File/FilePMX.h"

#include <cstdint>
#include <string_view>

namespace DocData {

class CMorfWeight {
public:
    virtual ~CMorfWeight() = default;
    virtual const float& GetWeight() const { return m_weight; }
    virtual const uint32_t& GetDiffers() const { return m_differs; }
    virtual float& GetWeight() { return m_weight; }
    virtual uint32_t& GetDiffers() { return m_differs; }

private:
    float m_weight = 0.0f; // no range is imposed
    uint32_t m_differs = 0;
};

class CDocMorfs : public CDocElement {
public:
    using PMXMorfs = CVecArray<MMDFileUtil::CFilePMX::CMorf>;
    using Weights = CVecArray<CMorfWeight>;

    CDocMorfs() = default;
    CDocMorfs(const CDocMorfs&) = default;
    CDocMorfs& operator=(const CDocMorfs&) = default;
    CDocMorfs(CDocMorfs&&) = default;
    CDocMorfs& operator=(CDocMorfs&&) = default;
    ~CDocMorfs() override = default;

    // The number of linked PMX morphs; 0 when not linked.
    virtual uint32_t GetMorfCount() const { return m_pSourceMorfs ? m_pSourceMorfs->GetCount() : 0; }
    virtual const Weights& GetWeights() const { return m_weights; }
    virtual Weights& GetWeights() { return m_weights; }
    virtual BOOL Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const;
    virtual BOOL SetSourceLink(const PMXMorfs* pMorfs, CStatus* pStatus);
    // Every weight to 0; the marks stay.
    virtual void ResetWeights();
    // The weight at the index, or -1 for an index outside the weights.
    virtual float GetWeight(uint32_t index) const;
    // Stores the weight as given; StatusOutOfRange for an index outside the weights.
    virtual BOOL SetWeight(uint32_t index, float weight, CStatus* pStatus);
    // The first linked PMX morph whose name is exactly the given text; StatusNotFound without one.
    virtual BOOL FindMorf(std::u16string_view name, uint32_t* pIndex, CStatus* pStatus) const;

    // The linked PMX morphs; StatusWrongState when not linked.
    const PMXMorfs* GetSourceMorfs(CStatus* pStatus) const;

private:
    const PMXMorfs* m_pSourceMorfs = nullptr;
    Weights m_weights;
};

} // namespace DocData

MV_EXTERN_VEC_ARRAY(DocData::CMorfWeight);
