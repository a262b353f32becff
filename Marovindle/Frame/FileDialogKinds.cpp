#include "Marovindle/Frame/FileDialogKinds.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace Application {

namespace {

// The columns of the dialog's detail view.
enum EColumn : int { ColumnName, ColumnSize, ColumnType, ColumnDate, ColumnCount };

// The file kinds for the dialog's type column, and the room its columns want once it shows. It is the
// dialog's child, so it goes after the dialog's file model, whose thread asks it for kinds.
class CFileDialogKinds final : public QObject, public QFileIconProvider {
public:
    explicit CFileDialogKinds(QFileDialog& dialog) : QObject(&dialog), m_dialog(dialog) {
        dialog.setIconProvider(this);
        dialog.installEventFilter(this);
        // The kind, size and date show whole; the name takes the rest.
        if (QTreeView* pTree = Tree()) {
            pTree->header()->setSectionResizeMode(ColumnName, QHeaderView::Stretch);
            for (int column = ColumnSize; column < ColumnCount; ++column)
                pTree->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }

    QString type(const QFileInfo& info) const override {
        const QString kind = ProgramFileKind(info);
        return kind.isEmpty() ? QFileIconProvider::type(info) : kind;
    }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        // Before the dialog centres itself on its owner, so that it centres at its new size.
        if (pWatched == &m_dialog && pEvent->type() == QEvent::Show && !m_sized) {
            m_sized = true;
            Widen();
        }
        return false;
    }

private:
    QTreeView* Tree() const { return m_dialog.findChild<QTreeView*>(QStringLiteral("treeView")); }

    // The files' rows come later, from the model's thread: the room is what names of some length, a
    // size, a kind of two or three words and a date in the user's format take.
    void Widen() {
        QTreeView* pTree = Tree();
        if (!pTree)
            return;
        const QFontMetrics metrics = pTree->fontMetrics();
        const int padding =
            2 * pTree->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, pTree->header()) +
            pTree->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, pTree->header());
        const QString date = QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)),
                                                        QLocale::ShortFormat);
        const int wanted = metrics.horizontalAdvance(u'x') * (40 + 10 + 20) +
                           metrics.horizontalAdvance(date) + ColumnCount * padding;
        const int extra = wanted - pTree->viewport()->width();
        if (extra <= 0)
            return;
        QSize size = m_dialog.size() + QSize(extra, 0);
        if (const QScreen* pScreen = m_dialog.screen())
            size = size.boundedTo(pScreen->availableGeometry().size());
        m_dialog.resize(size);
    }

    QFileDialog& m_dialog;
    bool m_sized = false;
};

} // namespace

QString ProgramFileKind(const QFileInfo& file) {
    const QString suffix = file.suffix().toLower();
    if (suffix == QStringLiteral("vkd"))
        return QStringLiteral("VKD シーン");
    if (suffix == QStringLiteral("pmx"))
        return QStringLiteral("PMX モデル");
    if (suffix == QStringLiteral("vmd"))
        return QStringLiteral("VMD モーション");
    return QString();
}

void PrepareFileDialog(QFileDialog& dialog) {
    new CFileDialogKinds(dialog);
}

} // namespace Application
