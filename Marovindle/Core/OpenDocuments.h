// The documents open in the program, as one of them asks about the others before it takes a file:
// one file has one document, or a second one would save over the first one's work without a word;
// and a file an open scene reads its models or motions from is no place for a scene.
#pragma once

#include "Platform/String.h"

namespace Application {

class CMarovindleDoc;

// What an open document reads a file as, besides its scene file.
enum class EFileUse { None, Model, Motion };

class IOpenDocuments {
public:
    // The open document of the scene file at path, however the path names it (through a link, with
    // "." or ".." in it); null when no document has that file.
    virtual CMarovindleDoc* FindDocumentOfFile(const CString& path) const = 0;
    // What an open document reads the file at path as, however the path names it: a model's model file
    // or motion file; None when no open document reads it.
    virtual EFileUse FindUseOfFile(const CString& path) const = 0;

protected:
    ~IOpenDocuments() = default;
};

} // namespace Application
