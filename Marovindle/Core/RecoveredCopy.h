// What a document recovered after a crash keeps of the automatic-save copy it came from: the scene
// file the copy was saved from (empty for a document never saved) and when the copy was written.
// Copies of one scene that come back untitled are told apart by them.
#pragma once

#include "Platform/Process.h"
#include "Platform/String.h"

namespace Application {

struct SRecoveredCopy {
    CString scenePath;
    Platform::SLocalTime written{};
};

// The time as the program shows it to the user: "2026-03-14 07:40:00".
CString LocalTimeText(const Platform::SLocalTime& time);

} // namespace Application
