// The JSON description of a VKD scene document: per model record the name and path as stored, whether
// the model file could be loaded, the placement, the visibility, the entry count of each section and
// whether a motion is embedded; then the current model and frame. Model files that cannot be loaded
// are left out as the document's open would be told to, never asked about.
#include "Doc/DocData.h"
#include "Doc/FileVKD.h"
#include "Inspect.h"
#include "Platform/TextCodec.h"

#include <string>

namespace {

class CIgnoreMissingModels : public V7KFileUtil::IModelFileQuestion {
public:
    uint32_t AskAbortRetryIgnore(const CString&) override { return AnswerIgnore; }
    CString ChooseFileToOpen(const CString&, const CString&) override { return CString(); }
};

std::string VersionText(const FileUtil::CFileVersion& version) {
    const uint8_t* parts = version.GetVersion(); // revision, build, minor, major
    return std::to_string(parts[3]) + "." + std::to_string(parts[2]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[0]);
}

void WriteModel(CJsonWriter& json, const V7KFileUtil::SVKDRecordInfo& record, DocData::CDocModel& model) {
    json.BeginObject();
    json.Field("name", Platform::Utf16ToUtf8(record.name));
    json.Field("path", Platform::Utf16ToUtf8(record.path));
    json.Field("loaded", record.loaded);
    Platform::Float4x4 placement;
    Platform::StoreFloat4x4(&placement, model.GetPlacement());
    json.Key("placement");
    json.BeginArray();
    for (const auto& row : placement.m)
        json.Numbers(row, 4);
    json.EndArray();
    json.Field("visible", model.GetVisible());
    json.Field("materials", record.materialCount);
    json.Field("bones", record.boneCount);
    json.Field("morphs", record.morfCount);
    json.Field("has_motion", record.hasMotion);
    json.EndObject();
}

} // namespace

BOOL InspectVKD(const CString& path, CJsonWriter& json, CStatus* pStatus) {
    DocData::CDocData doc;
    V7KFileUtil::CFileVKD file;
    CIgnoreMissingModels ignore;
    file.SetQuestion(&ignore);
    if (!file.LoadDocument(path, &doc, pStatus))
        return PassThrough(pStatus);
    json.BeginObject();
    json.Field("format", "VKD");
    json.Field("version", VersionText(file.GetReadVersion()));
    json.Key("models");
    json.BeginArray();
    for (uint32_t i = 0; i < file.GetRecords().size(); ++i) {
        DocData::CDocModel* pModel = doc.GetModelAt(i, pStatus);
        if (!pModel)
            return PassThrough(pStatus);
        WriteModel(json, file.GetRecords()[i], *pModel);
    }
    json.EndArray();
    json.Field("active_model", doc.GetActiveModelIndex());
    json.Field("frame", doc.GetFrame());
    json.EndObject();
    return SuccessReturn(pStatus);
}
