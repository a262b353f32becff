/*
 * Counts up until a numbered name matches no open title, with or without its "*"; the kept count
 * means a passed-over number is not tried again.
 */
#include "Marovindle/Core/NewDocumentNames.h"

#include <algorithm>

namespace Application {

CString CNewDocumentNames::Next(const std::vector<CString>& openTitles) {
    for (;;) {
        const CString name = CString::Formatted(u"Marovindle%u", ++m_count);
        const CString marked = name + u"*";
        if (std::none_of(openTitles.begin(), openTitles.end(),
                         [&](const CString& title) { return title == name || title == marked; }))
            return name;
    }
}

} // namespace Application
