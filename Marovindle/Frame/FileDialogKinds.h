// The program's file dialogs: each of the program's own files named by its kind in the type column
// (the system's file kinds know none of them), and a dialog wide enough for its columns.
#pragma once

class QFileDialog;
class QFileInfo;
class QString;

namespace Application {

// The kind of a scene, model or motion file by its extension (any case); empty for any other file.
QString ProgramFileKind(const QFileInfo& file);

// Gives the dialog the program's file kinds and, once it shows, the width its columns need (within
// its screen).
void PrepareFileDialog(QFileDialog& dialog);

} // namespace Application
