// The large model of the memory benchmark and its scene (LargeModel.cpp tells them).
#pragma once

#include <filesystem>

// Writes LargeModel.pmx and LargeModel.vkd into the folder; false, having said why, when it cannot.
bool WriteLargeModel(const std::filesystem::path& folder);
