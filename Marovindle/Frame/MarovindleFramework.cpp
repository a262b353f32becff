#include "Marovindle/Frame/MarovindleFramework.h"

#include "Doc/FileVKD.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/QtServices.h"

#include <QApplication>
#include <QMessageBox>

namespace Application {

namespace {

CString FileTitle(const CString& path) {
    const std::u16string_view text = path;
    const size_t slash = text.find_last_of(u'/');
    return CString(std::u16string(slash == std::u16string_view::npos ? text : text.substr(slash + 1)));
}

} // namespace

CMarovindleFramework::CMarovindleFramework(CMarovindleMan& manager, CQtServices& services,
                                           Platform::CRegistry& registry,
                                           Direct3DUtil::CDirect3DManager& direct3D, SCommandLine commandLine)
    : m_manager(manager), m_services(services), m_registry(registry), m_direct3D(direct3D),
      m_commandLine(std::move(commandLine)) {}

CMarovindleFramework::~CMarovindleFramework() {
    DestroyMainFrame();
}

void CMarovindleFramework::DestroyMainFrame() {
    if (!m_frame)
        return;
    m_manager.SetMainFrame(nullptr);
    m_frame.reset();
}

IMainFrame* CMarovindleFramework::CreateMainFrame(CStatus* pStatus) {
    auto frame = std::make_unique<CMainFrame>(m_manager, m_services, m_services, m_registry, m_direct3D);
    // The core reaches the window through the manager already while the window starts.
    m_manager.SetMainFrame(frame.get());
    if (!frame->Create(pStatus)) {
        m_manager.SetMainFrame(nullptr);
        PassThrough(pStatus);
        return nullptr;
    }
    connect(frame.get(), &CMainFrame::CommandInvoked, this, &CMarovindleFramework::OnCommand);
    m_frame = std::move(frame);
    return m_frame.get();
}

BOOL CMarovindleFramework::ProcessCommandLine(CStatus* pStatus) {
    if (m_commandLine.documentPath.IsEmpty())
        return NewDocument(pStatus);
    return OpenDocumentFile(m_commandLine.documentPath, pStatus);
}

void CMarovindleFramework::ShowMainWindow() {
    m_frame->resize(1280, 800);
    m_frame->show();
}

BOOL CMarovindleFramework::NewDocument(CStatus* pStatus) {
    auto document = std::make_unique<CMarovindleDoc>(m_manager);
    if (!document->OnNewDocument(pStatus))
        return PassThrough(pStatus);
    document->SetTitle(u"Marovindle1");
    return ShowDocument(std::move(document), pStatus);
}

BOOL CMarovindleFramework::OpenDocumentFile(const CString& path, CStatus* pStatus) {
    auto document = std::make_unique<CMarovindleDoc>(m_manager);
    if (!document->OnNewDocument(pStatus))
        return PassThrough(pStatus);
    DocData::CDocData loaded;
    V7KFileUtil::CFileVKD file;
    file.SetQuestion(&m_services);
    CStatus closing;
    if (!file.LoadDocument(path, &loaded, pStatus)) {
        document->OnCloseDocument(&closing);
        return PassThrough(pStatus);
    }
    // Models left out while loading keep their place with an empty path; the document drops them.
    for (uint32_t i = 0; i < loaded.GetModelOrder().GetCount(); ++i) {
        DocData::CDocModel* pModel = loaded.GetModelOrder().GetAt(i)->Get(pStatus);
        if (!pModel)
            return PassThrough(pStatus);
        if (pModel->GetModelFile().GetPath().IsEmpty())
            continue;
        DocData::CDocModelHandle handle;
        if (!document->AddModelData(std::move(*pModel), &handle, pStatus) ||
            !document->AddModel(handle, pStatus)) {
            document->OnCloseDocument(&closing);
            return PassThrough(pStatus);
        }
    }
    document->SetPathName(path);
    document->SetTitle(FileTitle(path));
    document->SetModifiedFlag(0);
    if (!ShowDocument(std::move(document), pStatus))
        return PassThrough(pStatus);
    if (m_commandLine.play) {
        CStatus playing;
        m_app->GetDocuments().back()->SetMotionState(Direct3DUtil::CMotionState::Playing, &playing);
    }
    return SuccessReturn(pStatus);
}

BOOL CMarovindleFramework::ShowDocument(std::unique_ptr<CMarovindleDoc> document, CStatus* pStatus) {
    CMarovindleDoc* pDocument = m_app->AddDocument(std::move(document));
    if (!m_frame && !m_manager.GetMainFrameOrNull())
        return ErrorReturn(pStatus, StatusWrongState);
    CMainFrame* pFrame = m_frame ? m_frame.get() : static_cast<CMainFrame*>(m_manager.GetMainFrameOrNull());
    if (!pFrame->AddDocumentWindow(*pDocument, pStatus))
        return PassThrough(pStatus);
    pFrame->OnDocumentTitleChanged(*pDocument);
    return m_manager.ActivateDocument(pDocument, 1, pStatus);
}

void CMarovindleFramework::OnCommand(uint32_t id) {
    CStatus status;
    switch (id) {
    case CommandFileNew:
        NewDocument(&status);
        break;
    case CommandFileOpen: {
        SOpenFileRequest request;
        request.filter = u"VKD Files (*.VKD)|*.vkd;*.VKD|All Files(*.*)|*.*||";
        request.defaultExtension = u".vkd";
        CString path;
        if (m_services.ChooseFileToOpen(request, &path))
            OpenDocumentFile(path, &status);
        break;
    }
    case CommandAppAbout:
        ShowAboutBox();
        break;
    case CommandAppExit:
        m_frame->close();
        break;
    default:
        break;
    }
}

void CMarovindleFramework::ShowAboutBox() {
    QMessageBox::about(
        m_frame.get(), QStringLiteral("バージョン情報 Marovindle"),
        QStringLiteral("Marovindle, Version %1\nCopyright (C) Vuskolab").arg(QStringLiteral(MV_VERSION)));
}

} // namespace Application
