// Writes a model's motion at one time (hundredths of a frame) into its state: the pose rotation and
// translation and the IK switch of every bone with a track, the weight of every morph with a track, and
// the visibility. The pose update that follows is the bones element's. Tracks that match nothing in
// the model and bones driven by physics are left alone.
#pragma once

#include <cstdint>

namespace DocData {

class CDocModel;

// Visibility, then every bone track, then every morph track.
void ApplyMotionAtTime(CDocModel& model, uint32_t time);
void ApplyBoneTrackAtTime(CDocModel& model, uint32_t track, uint32_t time);
void ApplyMorfTrackAtTime(CDocModel& model, uint32_t track, uint32_t time);
// Only the IK switches of the IK bones that have a track.
void ApplyIKStateAtTime(CDocModel& model, uint32_t time);

} // namespace DocData
