// The thread that runs the window message loop, every command and every dialog. Other threads (the
// render thread, the phone server) never touch documents or show prompts; what they must have done
// there they post to it. The main window posts through its event loop; tests run the posted work
// when they choose.
#pragma once

#include <functional>

namespace Application {

class IUserInterfaceThread {
public:
    // True on the user-interface thread itself.
    virtual bool IsUserInterfaceThread() const = 0;
    // Runs the work later on the user-interface thread; callable from any thread.
    virtual void Post(std::function<void()> work) = 0;

protected:
    ~IUserInterfaceThread() = default;
};

} // namespace Application
