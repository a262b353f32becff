// The formats mmd-inspect reads: each is one function that loads a file through the system's reader
// and writes its JSON description, or fails with the reader's status.
#pragma once

#include "Common/Common.h"
#include "Doc/DocModel.h"
#include "JsonWriter.h"

#include <cstdio>
#include <string>
#include <vector>

BOOL InspectPMX(const CString& path, CJsonWriter& json, CStatus* pStatus);
BOOL InspectVMD(const CString& path, CJsonWriter& json, CStatus* pStatus);
BOOL InspectVKD(const CString& path, CJsonWriter& json, CStatus* pStatus);
// The whole usage of mmd-inspect (Usage.cpp).
void PrintUsage(std::FILE* stream);
// A failed command: the status's code, name and meaning on standard error, the status cleared; exit code 1
// (StatusText.cpp).
int PrintFailure(CStatus& status);
// mmd-inspect --pose and --bench: the exit code, or -1 when the arguments ask for neither.
int InspectPoseCommand(int argc, char** argv);
// mmd-inspect --render (RenderModel.cpp): the exit code, or -1 when the arguments do not ask for it.
int InspectRenderCommand(int argc, char** argv);
// mmd-inspect --phone-server (PhoneServer.cpp): the exit code, or -1 when the arguments do not ask for it.
int InspectPhoneServerCommand(int argc, char** argv);
// The model file read and its elements made, then, unless motion is empty, the motion file imported
// onto it (LoadModel.cpp). The store form keeps the model where a 3D world can hold it by handle.
BOOL LoadModelAndMotion(const std::string& model, const std::string& motion, DocData::CDocModel& target,
                        CStatus* pStatus);
BOOL LoadModelAndMotion(const std::string& model, const std::string& motion, DocData::CDocModelStore& store,
                        DocData::CDocModelHandle* pHandle, CStatus* pStatus);
// mmd-inspect --pose/--bench ... --physics on a loaded model (PhysicsPlayback.cpp): the exit code.
int InspectPhysics(DocData::CDocModel& model, bool bench, const std::vector<uint32_t>& times, uint64_t count);
