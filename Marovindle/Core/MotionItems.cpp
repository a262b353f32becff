// The motion items' arrays, compiled once here for every file that lists a motion's rows.
#include "Marovindle/Core/MotionItems.h"

MV_INSTANTIATE_VEC_ARRAY(Application::CMotionKeyFrame);
MV_INSTANTIATE_VEC_ARRAY(Application::CMotionKeyEnable);
MV_INSTANTIATE_VEC_ARRAY(Application::CMotionItem);
MV_INSTANTIATE_VEC_ARRAY(Application::CMotionItemKeyFrames);
