// How the core asks the user something: a message box with a text, a set of buttons and an icon, which
// gives back the button pressed. The main window shows it as a modal dialog; tests script the answers.
// The application object stands in front of every prompt of the core and raises its modal-dialog flag
// while one is up (CMarovindleApp::ShowMessage).
#pragma once

#include "Platform/String.h"

#include <cstdint>

namespace Application {

enum class EPromptButtons : uint32_t { OK, OKCancel, YesNoCancel };
// Warning: an operation failed and nothing was changed; Error: the program cannot go on as it was.
enum class EPromptIcon : uint32_t { None, Question, Error, Warning };
// The values of the message box's answers on the system the program was designed for.
enum class EPromptAnswer : uint32_t { OK = 1, Cancel = 2, Yes = 6, No = 7 };

class IMessagePrompt {
public:
    // Shows the text until the user presses a button; the text is shown as it is, never as a format.
    virtual EPromptAnswer ShowMessage(const CString& text, EPromptButtons buttons, EPromptIcon icon) = 0;

protected:
    ~IMessagePrompt() = default;
};

} // namespace Application
