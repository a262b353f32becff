// The file dialogs as the user sees them: each filter shows its patterns once, each of the program's
// own files is named by its kind, and the dialog opens wide enough for its columns.
#include "Marovindle/Frame/QtServices.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Marovindle/Panes/QtText.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <fstream>
#include <map>

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

TEST(DialogFilter, EachFilterShowsItsPatternsOnce) {
    const struct {
        const char16_t* filter;
        const char* shown;
    } cases[] = {
        {u"VMD Files(*.vmd)|*.vmd|All Files(*.*)|*.*||", "VMD Files (*.vmd);;All Files (*.*)"},
        {u"VMD Files(*.vmd)|*.vmd||", "VMD Files (*.vmd)"},
        {u"PMX Files(*.pmx)|*.pmx|All Files(*.*)|*.*||", "PMX Files (*.pmx);;All Files (*.*)"},
        // The patterns the filter matches are shown, not the ones its description names.
        {u"VKD Files (*.VKD)|*.vkd;*.VKD|All Files(*.*)|*.*||", "VKD Files (*.vkd *.VKD);;All Files (*.*)"},
        {u"Scenes|*.vkd||", "Scenes (*.vkd)"},
        // Brackets inside a description that do not end it stay.
        {u"Motion (VMD) files|*.vmd||", "Motion (VMD) files (*.vmd)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogFilter(c.filter).toStdString(), c.shown) << Platform::Utf16ToUtf8(c.filter);
}

class FileDialogTest : public MainFrameTest {
protected:
    // The open dialog on the folder as the user sees it, once its rows have come: the type column's
    // text of each file, and the columns against the room they have.
    void ReadDialog(const fs::path& start, const char16_t* filter) {
        CQtServices services(registry, /*unattended=*/false);
        QTimer::singleShot(0, [&] {
            auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!pDialog) {
                ADD_FAILURE() << "no file dialog";
                return;
            }
            filters = pDialog->nameFilters();
            auto* pTree = pDialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(pTree, nullptr);
            pDialog->setViewMode(QFileDialog::Detail);
            // The rows come from the dialog's own thread; only a hang waits out the deadline.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            const auto loaded = [&] {
                const QAbstractItemModel& model = *pTree->model();
                if (model.rowCount(pTree->rootIndex()) < 4)
                    return false;
                for (int row = 0; row < model.rowCount(pTree->rootIndex()); ++row)
                    if (model.index(row, 2, pTree->rootIndex()).data().toString().isEmpty())
                        return false;
                return true;
            };
            while (!loaded() && std::chrono::steady_clock::now() < deadline)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            QApplication::processEvents();
            const QAbstractItemModel& model = *pTree->model();
            for (int row = 0; row < model.rowCount(pTree->rootIndex()); ++row)
                types[model.index(row, 0, pTree->rootIndex()).data().toString().toStdString()] =
                    model.index(row, 2, pTree->rootIndex()).data().toString().toStdString();
            for (int column = 0; column < 4; ++column)
                cut[column] = pTree->columnWidth(column) <
                              static_cast<QAbstractItemView*>(pTree)->sizeHintForColumn(column);
            scrolls = pTree->header()->length() > pTree->viewport()->width();
            pDialog->reject();
        });
        CString path;
        SOpenFileRequest request;
        request.filter = filter;
        request.folder = CString(Platform::Utf8ToUtf16(start.string()));
        services.ChooseFileToOpen(request, &path);
    }

    QStringList filters;
    std::map<std::string, std::string> types;
    bool cut[4] = {};
    bool scrolls = false;
};

TEST_F(FileDialogTest, TheProgramsFilesAreNamedByKindAndEveryColumnShowsWhole) {
    const fs::path files = folder / "files";
    fs::create_directories(files / "Textures");
    for (const char* name : {"a scene with a rather long name.vkd", "Model.PMX", "walk.vmd"})
        std::ofstream(files / name, std::ios::binary) << std::string("\x01\x00\xFF\xFE", 4);
    ReadDialog(files, u"All Files(*.*)|*.*||");
    EXPECT_EQ(filters, QStringList{QStringLiteral("All Files (*.*)")});
    EXPECT_EQ(types["a scene with a rather long name.vkd"], "VKD シーン");
    EXPECT_EQ(types["Model.PMX"], "PMX モデル");
    EXPECT_EQ(types["walk.vmd"], "VMD モーション");
    EXPECT_NE(types["Textures"], "");
    for (int column = 0; column < 4; ++column)
        EXPECT_FALSE(cut[column]) << "column " << column;
    EXPECT_FALSE(scrolls);
}

} // namespace
} // namespace Application
