#include "core/zkapp.h"
#include "platform/rtl/exceptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

QStringList g_shown;

void record(const std::exception &e)
{
    const auto *ex = dynamic_cast<const Exception *>(&e);
    g_shown << (ex ? ex->message() : QString::fromUtf8(e.what()));
}

// Exceptions thrown by event handlers end at the application's event
// boundary: the silent abort quietly, others through the message display.
TEST(EventBoundary, AbortIsSilentOtherErrorsAreShown)
{
    g_shown.clear();
    TzkApplication::SetExceptionHandler(record);
    QTimer::singleShot(0, [] { Abort(); });
    QTimer::singleShot(0, [] { throw Exception("失敗しました"); });
    QTimer::singleShot(0, [] { throw std::runtime_error("plain"); });
    QTimer::singleShot(20, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    TzkApplication::SetExceptionHandler(nullptr);
    EXPECT_EQ(g_shown, (QStringList{"失敗しました", "plain"}));
}

// A file of `size` bytes in the folder, the folder shown in Qt's own file
// dialog in the Japanese locale, and the file's row once the list has it.
class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        dialog.reset();
        QLocale::setDefault(before);
    }
    QModelIndex ShowRow(const QString &name, qint64 size)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        modified = QFileInfo(file).lastModified();
        dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("開く"), dir.path());
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setViewMode(QFileDialog::Detail);
        dialog->show();
        view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        if (!view)
            return {};
        QAbstractItemModel *model = view->model();
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const QModelIndexList found =
                model->match(view->rootIndex().isValid() ? model->index(0, 0, view->rootIndex()) : QModelIndex(),
                             Qt::DisplayRole, name, 1, Qt::MatchExactly);
            if (!found.isEmpty())
                return found.first();
        }
        return {};
    }
    const QLocale before;
    QTemporaryDir dir;
    QDateTime modified;
    std::unique_ptr<QFileDialog> dialog;
    QTreeView *view = nullptr;
};

// Qt's file dialogs list sizes and dates by the program's locale (Japanese),
// not by the system's (the C locale here, as on many servers), whoever opens
// them.
TEST_F(FileDialogTest, ListSizesAndDatesInTheProgramsLocale)
{
    const QModelIndex name = ShowRow(QStringLiteral("a.sql"), 411);
    ASSERT_TRUE(name.isValid());
    EXPECT_EQ(name.siblingAtColumn(1).data().toString(), QStringLiteral("411 バイト"));
    EXPECT_EQ(name.siblingAtColumn(3).data().toString(), QLocale().toString(modified, QLocale::ShortFormat));
    EXPECT_TRUE(name.siblingAtColumn(3).data().toString().startsWith(modified.toString(QStringLiteral("yyyy/MM/dd"))));
}

// The size, type and date columns are as wide as the Japanese texts they
// show, and as their headers.
TEST_F(FileDialogTest, ColumnsShowTheirTextsWhole)
{
    const QModelIndex name = ShowRow(QStringLiteral("insert.sql"), 15565);
    ASSERT_TRUE(name.isValid());
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QHeaderView *header = view->header();
    for (int c = 1; c <= 3; ++c) {
        const QString text = name.siblingAtColumn(c).data().toString();
        const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
        SCOPED_TRACE(title.toStdString() + ": " + text.toStdString());
        EXPECT_FALSE(text.isEmpty());
        EXPECT_GE(header->sectionSize(c), view->fontMetrics().horizontalAdvance(text) + 8);
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title) + 8);
    }
    // The dialog opens wide enough that the list shows them whole.
    EXPECT_LE(header->sectionViewportPosition(3) + header->sectionSize(3), view->viewport()->width());
}

} // namespace
