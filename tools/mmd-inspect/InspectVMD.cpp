// The JSON description of a VMD motion: the model name, every bone and morph key, the counts of the
// carried camera, light and self-shadow keys, and the show/IK records. Names are code page 932 bytes in
// the file and UTF-8 here.
#include "File/FileVMD.h"
#include "Inspect.h"
#include "Platform/TextCodec.h"

#include <cstring>
#include <string_view>

using MMDFileUtil::CFileVMD;

namespace {

// A name field up to its first zero byte (all of it when it has none), as UTF-8.
std::string NameUtf8(const char* field, size_t size) {
    return Platform::Utf16ToUtf8(Platform::CodePage932ToUtf16(std::string_view(field, strnlen(field, size))));
}

template <typename Records, typename WriteRecord>
void WriteRecords(CJsonWriter& json, const char* key, const Records& records, WriteRecord writeRecord) {
    json.Key(key);
    json.BeginArray();
    for (uint32_t i = 0; i < records.GetCount(); ++i)
        writeRecord(*records.GetAt(i));
    json.EndArray();
}

void WriteBones(CJsonWriter& json, const CFileVMD& vmd) {
    WriteRecords(json, "bones", vmd.GetBoneKeys(), [&](const CFileVMD::STMotionBone& key) {
        json.BeginObject();
        json.Field("name", NameUtf8(key.name, sizeof key.name));
        json.Field("frame", key.frame);
        json.Key("position");
        json.Numbers(key.position, 3);
        json.Key("rotation");
        json.Numbers(key.rotation, 4);
        json.Key("interpolation");
        json.BeginArray(true);
        for (const uint8_t byte : key.interpolation)
            json.Number(int64_t(byte));
        json.EndArray();
        json.EndObject();
    });
}

void WriteMorphs(CJsonWriter& json, const CFileVMD& vmd) {
    WriteRecords(json, "morphs", vmd.GetMorphKeys(), [&](const CFileVMD::STMotionMorf& key) {
        json.BeginObject();
        json.Field("name", NameUtf8(key.name, sizeof key.name));
        json.Field("frame", key.frame);
        json.Field("weight", key.weight);
        json.EndObject();
    });
}

void WriteShowIK(CJsonWriter& json, const CFileVMD& vmd) {
    WriteRecords(json, "show_ik", vmd.GetIKKeys(), [&](const CFileVMD::STMotionEnableIK& key) {
        json.BeginObject();
        json.Field("frame", key.frame);
        json.Field("show", key.show);
        WriteRecords(json, "ik", key.entries, [&](const CFileVMD::STIKInfo& entry) {
            json.BeginArray(true);
            json.String(NameUtf8(entry.name, sizeof entry.name));
            json.Number(int64_t(entry.enabled));
            json.EndArray();
        });
        json.EndObject();
    });
}

} // namespace

BOOL InspectVMD(const CString& path, CJsonWriter& json, CStatus* pStatus) {
    CFileVMD vmd;
    if (!vmd.LoadFile(path, pStatus))
        return PassThrough(pStatus);
    json.BeginObject();
    json.Field("format", "VMD");
    json.Field("model", NameUtf8(reinterpret_cast<const char*>(vmd.GetHeader()) + CFileVMD::MagicBytes,
                                 CFileVMD::ModelNameBytes));
    WriteBones(json, vmd);
    WriteMorphs(json, vmd);
    json.Field("cameras", vmd.GetCameraKeys().GetCount());
    json.Field("lights", vmd.GetLightKeys().GetCount());
    json.Field("self_shadows", vmd.GetSelfShadowKeys().GetCount());
    WriteShowIK(json, vmd);
    json.EndObject();
    return SuccessReturn(pStatus);
}
