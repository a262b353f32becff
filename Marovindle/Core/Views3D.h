// The 3D views of the main window as the commands see them: each keeps its camera in its render
// parameter of the device manager's shared state. The main window gives them to the command manager
// (SCommandManagerServices); tests fake them.
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/Camera.h"

#include <vector>

namespace Application {

class CMarovindleDoc;

class IView3D {
public:
    // A copy of the view's camera; fails when the view has no render parameter.
    virtual BOOL GetCamera(Direct3DUtil::CCamera* pCamera, CStatus* pStatus) = 0;
    // The view's camera becomes the given one; fails as GetCamera.
    virtual BOOL SetCamera(const Direct3DUtil::CCamera& camera, CStatus* pStatus) = 0;

protected:
    ~IView3D() = default;
};

class IViews3D {
public:
    // The 3D view of the active document window; null (traced) when there is none.
    virtual IView3D* GetCurrentView(CStatus* pStatus) = 0;
    // Every 3D view that shows the document.
    virtual std::vector<IView3D*> GetDocumentViews(const CMarovindleDoc& document) = 0;

protected:
    ~IViews3D() = default;
};

} // namespace Application
