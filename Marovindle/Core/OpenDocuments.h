// The documents open in the program, as one of them asks about the others before it takes a file:
// one file has one document, or a second one would save over the first one's work without a word.
#pragma once

#include "Platform/String.h"

namespace Application {

class CMarovindleDoc;

class IOpenDocuments {
public:
    // The open document of the scene file at path, however the path names it (through a link, with
    // "." or ".." in it); null when no document has that file.
    virtual CMarovindleDoc* FindDocumentOfFile(const CString& path) const = 0;

protected:
    ~IOpenDocuments() = default;
};

} // namespace Application
