// The names of new documents: the program's name and a number counted up through the run
// ("Marovindle1", "Marovindle2", ...), as the document template of the Windows framework names them,
// so that the tabs, the window title and the save question never name two documents alike. A number
// whose name an open document already has (a scene file of that name) is passed over.
//
//     CNewDocumentNames names;
//     document.SetTitle(names.Next(titlesOfTheOpenDocuments));
#pragma once

#include "Platform/String.h"

#include <cstdint>
#include <vector>

namespace Application {

class CNewDocumentNames {
public:
    // The next name no title of openTitles has (a title's trailing modified mark is not its name).
    CString Next(const std::vector<CString>& openTitles);

private:
    uint32_t m_count = 0;
};

} // namespace Application
