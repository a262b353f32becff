// The modal dialog a long operation runs in: a caption (the procedure's own for each step when it
// gives one), a "%d/%d" counter and a progress bar over the procedure's range, and Cancel. The steps run on
// the user-interface thread once the dialog shows; after each step the window handles its pending events,
// which is where Cancel is clicked.
//
//     CDialogProgressProcedure dialog(parent);
//     dialog.SetProcedure(&procedure);
//     dialog.SetCaption(u"キーフレームにIKを適用中です・・・");
//     const int result = dialog.exec(); // 0 ended well, -1 failed or cancelled
#pragma once

#include "Common/Status.h"
#include "Doc/ProgressProcedure.h"
#include "Platform/String.h"

#include <QDialog>

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace Application {

class CDialogProgressProcedure : public QDialog {
    Q_OBJECT
public:
    explicit CDialogProgressProcedure(QWidget* pParent = nullptr);
    // Still running: the procedure undoes what it did.
    ~CDialogProgressProcedure() override;

    virtual const uint32_t* GetRunning() const { return &m_running; }
    virtual DocData::CProgressProcedureBase* GetProcedure() const { return m_pProcedure; }
    virtual const CStatus* GetStatus() const { return &m_status; }
    virtual const CString* GetCaption() const { return &m_caption; }
    // The dialog never owns the procedure.
    virtual void SetProcedure(DocData::CProgressProcedureBase* pProcedure) { m_pProcedure = pProcedure; }
    virtual void SetCaption(const CString& caption) { m_caption = caption; }
    // The run loop; the dialog ends with 0 when the status is no failure, else -1.
    virtual void RunProcedure();
    // Shows the caption and starts the run from the event loop; 0 when it runs already.
    virtual BOOL StartProcedure();
    // Cancels the procedure when it runs; 0 when it does not.
    virtual BOOL CancelProcedure();

    QString GetCaptionText() const;
    QString GetCounterText() const;
    int GetProgressMinimum() const;
    int GetProgressMaximum() const;

public slots:
    // Cancel, Escape and the close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void OnStartProcedure();
    // The procedure's caption for the step about to run, when it gives one.
    void ShowStepCaption();
    void EndRun();

    uint32_t m_running = 0;
    // Set by Cancel: the run ends as failed whatever the status says.
    bool m_cancelled = false;
    DocData::CProgressProcedureBase* m_pProcedure = nullptr;
    CStatus m_status;
    CString m_caption;
    QLineEdit* m_captionField = nullptr;
    QLineEdit* m_counterField = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace Application
