// The application's text (UTF-16 CString) to and from Qt's QString, for every window that shows it.
#pragma once

#include "Platform/String.h"

#include <QString>
#include <string>

namespace Application {

inline QString ToQString(const CString& text) {
    return QString::fromUtf16(text.GetString(), text.GetLength());
}

inline CString FromQString(const QString& text) {
    return CString(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

} // namespace Application
