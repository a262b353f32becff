/*
 * Formats a local time with zero-padded fields, so texts with four-digit years sort in time order.
 */
#include "Marovindle/Core/RecoveredCopy.h"

namespace Application {

CString LocalTimeText(const Platform::SLocalTime& time) {
    return CString::Formatted(u"%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                              time.minute, time.second);
}

} // namespace Application
