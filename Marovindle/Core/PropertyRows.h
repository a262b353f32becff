// The rows the properties pane shows for the material, bone or morph selected in its pane: plain
// data built from the model file's record, which the pane only lays out. Every row is read-only
// except a morph's panel and kind rows.
//
//     CVecArray<CPropItem> rows;
//     if (!BuildBoneRows(model.GetModelFile(), bone, &rows, pStatus)) return PassThrough(pStatus);
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "File/FilePMX.h"
#include "Marovindle/Core/PropertyValue.h"
#include "Platform/String.h"

#include <cstdint>
#include <vector>

namespace Application {

class CPropItem {
public:
    enum EKind : uint32_t { KindGroup, KindSubGroup, KindValue, KindColour, KindFile, KindFolder };

    uint32_t kind = KindValue;
    CString name;
    // 0 at the top level; d > 0: a row under the latest row of depth d - 1.
    uint32_t depth = 0;
    // Groups hold the integer 0; colour rows 0x00BBGGRR; file rows the file's path.
    CPropValue value;
    CString description;
    uint32_t enabled = 0;
    // The choices of a drop-down value row.
    std::vector<CString> options;
    // A file row's open dialog: its default extension and its filter.
    CString fileExtension;
    CString fileFilter;
    // A colour row's two buttons, each shown only with a text: other colours, and the automatic colour
    // (0x00BBGGRR) the second stands for.
    CString otherButtonText;
    CString autoButtonText;
    uint32_t autoColour = 0;
};

// The rows of one record of the model file: 48 for a material, 54 for a bone, 8 for a morph. An index
// outside the file's list fails with that list's status and leaves the rows as they were.
BOOL BuildMaterialRows(MMDFileUtil::CFilePMX& model, uint32_t material, CVecArray<CPropItem>* pRows,
                       CStatus* pStatus);
BOOL BuildBoneRows(MMDFileUtil::CFilePMX& model, uint32_t bone, CVecArray<CPropItem>* pRows,
                   CStatus* pStatus);
BOOL BuildMorfRows(MMDFileUtil::CFilePMX& model, uint32_t morf, CVecArray<CPropItem>* pRows,
                   CStatus* pStatus);

// A colour channel as a colour row shows it: the component times 255.9999, held to 0 to 255 and
// truncated; and the row's 0x00BBGGRR from a red, green and blue component.
uint32_t ColourChannel(float component);
uint32_t ColourValue(const float* rgb);

// The choices of the bone rows that name a bone: the empty text, then "name(index)" for each bone.
std::vector<CString> BoneNameOptions(MMDFileUtil::CFilePMX& model);

} // namespace Application
