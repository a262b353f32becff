// The JSON description of a PMX model: header, texts, counts and the records' main fields, with
// indices as the reader holds them.
#include "File/FilePMX.h"
#include "Inspect.h"
#include "Platform/TextCodec.h"

using MMDFileUtil::CFilePMX;
using MMDFileUtil::STVertex;

namespace {

// Converts the UTF-16 text the reader holds to UTF-8 before it goes to the JSON writer. Every
// name, comment and texture path in this description passes through here.
std::string Utf8(const FileUtil::CTextBuf& text) {
    return Platform::Utf16ToUtf8(text.GetText());
}

// Writes one key whose value is an array with an object per record, in file order, so a record's
// position in the array is the index other records refer to it by. The braces are opened and
// closed here, so writeRecord must add only fields and leave anything it opens itself closed. An
// empty list still gives its key, with an empty array. Calls may nest, as the IK links do inside a
// bone.
template <typename T, typename WriteRecord>
void WriteRecords(CJsonWriter& json, const char* key, CVecArray<T>& records, WriteRecord writeRecord) {
    json.Key(key);
    json.BeginArray();
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        json.BeginObject();
        writeRecord(*records.GetAt(i));
        json.EndObject();
    }
    json.EndArray();
}

// Adds its fields straight to the object the caller has open, as the other section writers do, so
// it must run between BeginObject and EndObject.
void WriteHeader(CJsonWriter& json, CFilePMX& pmx) {
    json.Field("format", "PMX");
    // A constant, not a value taken from the loaded file.
    json.Field("version", 2.0);
    json.Key("globals");
    json.BeginArray(true);
    for (int i = 0; i < CFilePMX::GlobalCount; ++i) {
        json.Number(int64_t(pmx.GetGlobals()[i]));
    }
    json.EndArray();
    json.Field("name", Utf8(pmx.GetModelName()));
    json.Field("name_en", Utf8(pmx.GetModelNameEnglish()));
    json.Field("comment", Utf8(pmx.GetComment()));
    json.Field("comment_en", Utf8(pmx.GetCommentEnglish()));
}

// Vertices and faces are given as totals only, while textures and materials are listed one by one.
void WriteGeometry(CJsonWriter& json, CFilePMX& pmx) {
    json.Field("vertices", pmx.GetVertexCount());
    // Tally indexed by the vertex's deform type. Three vertices of types 0, 0 and 2 give BDEF1 2,
    // BDEF2 0, BDEF4 1 and SDEF 0; types that do not occur are still written, as zero.
    uint32_t deforms[CFilePMX::DeformTypeCount] = {};
    CStatus status;
    for (uint32_t i = 0; i < pmx.GetVertexCount(); ++i) {
        STVertex vertex;
        pmx.GetVertex(i, &vertex, &status);
        ++deforms[vertex.deformType];
    }
    // Looked up by the deform type's value, so the order must match the reader's constants, with
    // one name for each type up to DeformTypeCount.
    static const char* const DeformNames[] = {"BDEF1", "BDEF2", "BDEF4", "SDEF"};
    json.Key("deforms");
    json.BeginObject();
    for (uint32_t type = 0; type < CFilePMX::DeformTypeCount; ++type) {
        json.Field(DeformNames[type], deforms[type]);
    }
    json.EndObject();
    json.Field("face_indices", pmx.GetFaceIndexCount());
    json.Key("textures");
    json.BeginArray();
    for (uint32_t i = 0; i < pmx.GetTextures().GetCount(); ++i) {
        json.String(Utf8(pmx.GetTextures().GetAt(i)->GetPath()));
    }
    json.EndArray();
    WriteRecords(json, "materials", pmx.GetMaterials(), [&](CFilePMX::CMaterial& material) {
        json.Field("name", Utf8(material.GetName()));
        json.Field("texture", material.GetTexture());
        json.Field("sphere", material.GetSphereTexture());
        json.Field("toon", material.GetToon());
        json.Field("shared_toon", material.GetSharedToon());
        json.Field("flags", material.GetDrawFlags());
        json.Field("index_count", material.GetIndexCount());
    });
}

// The key is written before the flag is tested, so each path must supply exactly one value: null
// for a bone without IK, an object otherwise. Readers of the JSON thus find "ik" on every bone.
void WriteIK(CJsonWriter& json, CFilePMX::CBone& bone) {
    json.Key("ik");
    if ((bone.GetFlags() & CFilePMX::BoneIK) == 0) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Field("target", bone.GetIKTarget());
    json.Field("loops", bone.GetIKLoopCount());
    json.Field("limit", bone.GetIKLimitAngle());
    WriteRecords(json, "links", bone.GetIKLinks(), [&](CFilePMX::CIKLink& link) {
        json.Field("bone", link.GetBone());
        // Both limits take the same path, so a link without a limit shows null for lower and upper
        // alike, and a limited one shows three numbers for each.
        for (auto [key, pLimit] :
             {std::pair{"lower", link.GetLowerLimit()}, std::pair{"upper", link.GetUpperLimit()}}) {
            json.Key(key);
            if (link.GetHasLimit() == 0) {
                json.Null();
            } else {
                json.Numbers(pLimit, 3);
            }
        }
    });
    json.EndObject();
}

void WriteBones(CJsonWriter& json, CFilePMX& pmx) {
    WriteRecords(json, "bones", pmx.GetBones(), [&](CFilePMX::CBone& bone) {
        json.Field("name", Utf8(bone.GetName()));
        json.Key("position");
        json.Numbers(bone.GetPosition(), 3);
        json.Field("parent", bone.GetParent());
        json.Field("level", bone.GetTransformLevel());
        json.Field("flags", bone.GetFlags());
        json.Key("inherit");
        // Either flag is enough, since rotation and translation inheritance share one parent and
        // one ratio. The pair is written as [parent, ratio]; which of the two is inherited has to
        // be read from "flags".
        if ((bone.GetFlags() & (CFilePMX::BoneInheritRotation | CFilePMX::BoneInheritTranslation)) == 0) {
            json.Null();
        } else {
            json.BeginArray(true);
            json.Number(int64_t(bone.GetInheritParent()));
            json.Number(double(bone.GetInheritRatio()));
            json.EndArray();
        }
        WriteIK(json, bone);
    });
}

// Adds up all five lists instead of choosing one by the morph's kind: a morph with 3 vertex
// offsets and the other lists empty counts 3. A new kind of offset list must be added here or its
// entries go uncounted.
uint32_t OffsetCount(CFilePMX::CMorf& morph) {
    return morph.GetGroupEntries().GetCount() + morph.GetVertexOffsets().GetCount() +
           morph.GetBoneOffsets().GetCount() + morph.GetUVOffsets().GetCount() +
           morph.GetMaterialOffsets().GetCount();
}

void WriteFrames(CJsonWriter& json, CFilePMX& pmx) {
    WriteRecords(json, "morphs", pmx.GetMorfs(), [&](CFilePMX::CMorf& morph) {
        json.Field("name", Utf8(morph.GetName()));
        json.Field("panel", morph.GetPanel());
        json.Field("kind", morph.GetKind());
        json.Field("count", OffsetCount(morph));
    });
    WriteRecords(json, "display_groups", pmx.GetDisplayGroups(), [&](CFilePMX::CDisplayGroup& group) {
        json.Field("name", Utf8(group.GetName()));
        json.Field("special", group.GetSpecial());
        json.Field("count", group.GetElements().GetCount());
    });
    WriteRecords(json, "rigid_bodies", pmx.GetRigidBodies(), [&](CFilePMX::CRigidBody& body) {
        json.Field("name", Utf8(body.GetName()));
        json.Field("bone", body.GetBone());
        json.Field("group", body.GetGroup());
        json.Field("mask", body.GetNoCollisionMask());
        json.Field("shape", body.GetShape());
        json.Key("size");
        json.Numbers(body.GetSize(), 3);
        json.Field("mode", body.GetPhysicsMode());
        json.Field("mass", body.GetMass());
    });
    WriteRecords(json, "joints", pmx.GetJoints(), [&](CFilePMX::CJoint& joint) {
        json.Field("name", Utf8(joint.GetName()));
        json.Field("type", joint.GetType());
        json.Field("a", joint.GetBodyA());
        json.Field("b", joint.GetBodyB());
    });
}

} // namespace

BOOL InspectPMX(const CString& path, CJsonWriter& json, CStatus* pStatus) {
    CFilePMX pmx;
    // Loading comes before any output, so a file that cannot be read leaves the writer untouched
    // and the reader's status goes back to the caller.
    if (!pmx.LoadFile(path, pStatus)) {
        return PassThrough(pStatus);
    }
    json.BeginObject();
    WriteHeader(json, pmx);
    WriteGeometry(json, pmx);
    WriteBones(json, pmx);
    WriteFrames(json, pmx);
    json.EndObject();
    return SuccessReturn(pStatus);
}
