#include "core/zkapp.h"
#include "platform/rtl/exceptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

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

} // namespace

// Qt's file dialogs list sizes and dates by the program's locale (Japanese),
// not by the system's (the C locale here, as on many servers), whoever opens
// them.
TEST(FileDialogs, ListSizesAndDatesInTheProgramsLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("a.sql")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(411, 'x'));
    file.close();
    const QDateTime modified = QFileInfo(file).lastModified();

    QFileDialog dialog(nullptr, QStringLiteral("開く"), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_TRUE(view);
    QAbstractItemModel *model = view->model();
    QModelIndex name;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QModelIndexList found =
            model->match(view->rootIndex().isValid() ? model->index(0, 0, view->rootIndex()) : QModelIndex(),
                         Qt::DisplayRole, QStringLiteral("a.sql"), 1, Qt::MatchExactly);
        if (!found.isEmpty()) {
            name = found.first();
            break;
        }
    }
    ASSERT_TRUE(name.isValid());
    EXPECT_EQ(name.siblingAtColumn(1).data().toString(), QStringLiteral("411 バイト"));
    EXPECT_EQ(name.siblingAtColumn(3).data().toString(), QLocale().toString(modified, QLocale::ShortFormat));
    EXPECT_TRUE(name.siblingAtColumn(3).data().toString().startsWith(modified.toString(QStringLiteral("yyyy/MM/dd"))));
    dialog.close();
    QLocale::setDefault(before);
}
