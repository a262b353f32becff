/*
 * Runs a long procedure step by step on the user-interface thread inside a modal dialog. Showing
 * the dialog queues the run, which then loops over the procedure's steps and lets the event loop
 * turn between them. Cancel re-enters through that turn, clears the running flag the loop tests,
 * and the loop then falls out to the common end. The result is 0 or -1, taken from the status and
 * the cancel flag together.
 */
#include "Marovindle/Frame/ProgressDialog.h"

#include "Marovindle/Panes/QtText.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Application {

CDialogProgressProcedure::CDialogProgressProcedure(QWidget* pParent)
    : QDialog(pParent), m_captionField(new QLineEdit(this)), m_counterField(new QLineEdit(this)),
      m_progress(new QProgressBar(this)), m_cancel(new QPushButton(QStringLiteral("キャンセル"), this)) {
    setWindowTitle(QStringLiteral("Marovindle"));
    setModal(true);
    m_captionField->setReadOnly(true);
    m_counterField->setReadOnly(true);
    m_counterField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_progress->setTextVisible(false);
    // Without this Enter could press Cancel, since a dialog's push buttons are auto-default.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &CDialogProgressProcedure::reject);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_captionField);
    auto* pCounterRow = new QHBoxLayout;
    pCounterRow->addStretch(1);
    pCounterRow->addWidget(m_counterField, 1);
    pLayout->addLayout(pCounterRow);
    pLayout->addWidget(m_progress);
    auto* pButtonRow = new QHBoxLayout;
    pButtonRow->addStretch(1);
    pButtonRow->addWidget(m_cancel);
    pLayout->addLayout(pButtonRow);
    resize(480, 160);
}

CDialogProgressProcedure::~CDialogProgressProcedure() {
    if (m_running && m_pProcedure)
        m_pProcedure->Cancel();
    m_pProcedure = nullptr;
}

void CDialogProgressProcedure::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    StartProcedure();
}

BOOL CDialogProgressProcedure::StartProcedure() {
    // The flag goes up here, before the queued call arrives, so a second show event during a run
    // cannot queue another one.
    if (m_running)
        return 0;
    m_captionField->setText(ToQString(m_caption));
    m_running = 1;
    m_cancelled = false;
    // The run starts from the event loop, once the dialog is on the screen.
    QMetaObject::invokeMethod(this, &CDialogProgressProcedure::OnStartProcedure, Qt::QueuedConnection);
    return 1;
}

void CDialogProgressProcedure::OnStartProcedure() {
    // Cancelled before the run began: the dialog has ended already.
    if (m_running && !m_cancelled)
        RunProcedure();
}

void CDialogProgressProcedure::RunProcedure() {
    if (!m_pProcedure) {
        m_running = 0;
        return done(-1);
    }
    uint32_t first = 0, last = 0;
    m_pProcedure->GetRange(&first, &last);
    m_progress->setRange(static_cast<int32_t>(first), static_cast<int32_t>(last));
    m_progress->setValue(static_cast<int32_t>(first));
    // Begin may decline without a failure status; the dialog then ends with 0 and no step is run.
    if (!m_pProcedure->Begin(&m_status)) {
        m_running = 0;
        return done(IsFailureCode(m_status.GetStatus()) ? -1 : 0);
    }
    ShowStepCaption();
    uint32_t current = first;
    // Both ends count: a range of 10 to 19 gives 10, and a step that leaves current at 12 shows
    // "3/10".
    const int32_t count = static_cast<int32_t>(last) - static_cast<int32_t>(first) + 1;
    while (m_running) {
        if (!m_pProcedure->Step(&current, &m_status))
            break;
        // Compared as signed, so a last of 0xFFFFFFFF counts as -1 and a run from 0 ends after its
        // first step.
        if (static_cast<int32_t>(current) > static_cast<int32_t>(last))
            break;
        const int32_t shown = static_cast<int32_t>(current) - static_cast<int32_t>(first) + 1;
        m_counterField->setText(QStringLiteral("%1/%2").arg(shown).arg(count));
        ShowStepCaption();
        m_progress->setValue(static_cast<int32_t>(current));
        m_progress->repaint();
        // One turn of the event loop per step: a click on Cancel is handled here.
        QCoreApplication::processEvents();
    }
    m_progress->setValue(static_cast<int32_t>(current));
    EndRun();
}

void CDialogProgressProcedure::ShowStepCaption() {
    const CString caption = m_pProcedure->GetStepCaption();
    if (caption.IsEmpty())
        return;
    m_captionField->setText(ToQString(caption));
    // A caption longer than the field shows its start, which says what is being done to what.
    m_captionField->setCursorPosition(0);
}

void CDialogProgressProcedure::EndRun() {
    // After Cancel this is the second done() of the run, and exec() returns the later result; the
    // flag keeps it at -1 even if the status holds no failure.
    const bool failed = m_cancelled || IsFailureCode(m_status.GetStatus());
    m_running = 0;
    done(failed ? -1 : 0);
}

BOOL CDialogProgressProcedure::CancelProcedure() {
    if (!m_running)
        return 0;
    // The running flag is set before Begin, so this can reach a procedure that has not begun.
    if (m_pProcedure)
        m_pProcedure->Cancel();
    m_running = 0;
    m_cancelled = true;
    return 1;
}

void CDialogProgressProcedure::reject() {
    CancelProcedure();
    // QDialog::reject() would end with 0, which callers read as success.
    QDialog::done(-1);
}

QString CDialogProgressProcedure::GetCaptionText() const {
    return m_captionField->text();
}

QString CDialogProgressProcedure::GetCounterText() const {
    return m_counterField->text();
}

int CDialogProgressProcedure::GetProgressMinimum() const {
    return m_progress->minimum();
}

int CDialogProgressProcedure::GetProgressMaximum() const {
    return m_progress->maximum();
}

} // namespace Application
