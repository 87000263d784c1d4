#include "core/zkapp.h"

#include "core/zksub_dialogs.h"
#include "platform/rtl/exceptions.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {
QString g_title = APP_TITLE;

// Qt's file list writes sizes and dates by the system locale ("411 bytes",
// "12 Dec" under C.UTF-8); the program's dialogs write them by its own,
// Japanese, as its other controls do.
class TzkFileListInLocale : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        constexpr int kSize = 1;
        constexpr int kModified = 3;
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != kSize && index.column() != kModified))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kModified)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
    }
};

void showsInLocale(QFileDialog *dialog)
{
    if (!dialog->proxyModel())
        dialog->setProxyModel(new TzkFileListInLocale(dialog));
}

void defaultHandler(const std::exception &e)
{
    const auto *ex = dynamic_cast<const Exception *>(&e);
    const QString text = ex ? ex->message() : QString::fromUtf8(e.what());
    ShowAppMessage(text, MB_ICONERROR);
}

TzkApplication::ExceptionHandler g_handler = defaultHandler;
} // namespace

TzkApplication::TzkApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

TzkApplication::~TzkApplication() = default;

QString TzkApplication::Title()
{
    return g_title;
}

void TzkApplication::SetTitle(const QString &title)
{
    g_title = title;
}

void TzkApplication::SetExceptionHandler(ExceptionHandler handler)
{
    g_handler = handler ? handler : defaultHandler;
}

void TzkApplication::HandleException(const std::exception &e)
{
    if (dynamic_cast<const EAbort *>(&e))
        return;
    try {
        g_handler(e);
    } catch (...) {
        // The display itself failed: nothing more can be shown.
    }
}

bool TzkApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::LayoutRequest)
            return QApplication::notify(receiver, event);
        // Every file dialog, whoever opens it (Qt's static functions too).
        if (auto *dialog = qobject_cast<QFileDialog *>(receiver); dialog && type == QEvent::Show)
            showsInLocale(dialog);
        const bool done = QApplication::notify(receiver, event);
        // Every dialog and message box as wide as its caption: after its own
        // show handling sized it and before the window manager gets it, and
        // again after each layout pass that may narrow it (a message box
        // fits itself to its text on each).
        if (auto *dialog = qobject_cast<QDialog *>(receiver);
            dialog && dialog->isWindow() && (type == QEvent::Show || dialog->isVisible()))
            FitToCaption(dialog);
        return done;
    } catch (const std::exception &e) {
        HandleException(e);
    } catch (...) {
        HandleException(Exception(QStringLiteral("予期しないエラーが発生しました。")));
    }
    return false;
}
