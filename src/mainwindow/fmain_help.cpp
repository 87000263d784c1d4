// The main window's help and what faces the user from the top: the help
// component with the help buttons of the dialogs, the help menu's commands,
// the product's web pages, the news check of "活用のヒント(&I)", the tool-bar
// pop-up of the top bar and the colour of the menu bar.

#include "mainwindow/fmain.h"
#include "mainwindow/foptionmigration.h"
#include "mainwindow/fsupport.h"

#include "connection/fscriptoption.h"
#include "controls/fprint.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zkurls.h"
#include "platform/help/zkhhelp.h"
#include "sqleditor/feoption.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QToolBar>
#include <QUrl>

TfrmMain::TzkWebServices TfrmMain::WebServices = {
    [] { return IsInternetConnected(); },
    [](const QString &url) { return GetUrlInfo(url); },
    [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); },
};

namespace {

constexpr int kNewsImage = 166;
const QString kNewsValue = QStringLiteral("NewZkInfoTime");
// The menu bar's own colour ($FAECF1 is blue, green, red: a pale lavender).
const QColor kMenuBarColor(0xF1, 0xEC, 0xFA);

void showHelp(QWidget *, int context)
{
    ApplicationHelp::HelpContext(context);
}

// The menu bar in its own colour where no item is hot or pressed, and a
// top-level item's image (the news marker) drawn beside its caption, not in
// its place.
class TzkMenuBarStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuBarItem)
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
                item && !item->icon.isNull() && !item->text.isEmpty())
                // The bar sizes an item with an image by the image alone.
                s.rwidth() +=
                    QFontMetrics(widget ? widget->font() : QFont()).size(Qt::TextShowMnemonic, item->text).width() + 4;
        return s;
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_MenuBarEmptyArea) {
            painter->fillRect(option->rect, kMenuBarColor);
            return;
        }
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuBarItem || !item) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem plain = *item;
        const bool hot = (item->state & State_Selected) && (item->state & State_Enabled);
        if (!hot) {
            painter->fillRect(item->rect, kMenuBarColor);
            for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
                plain.palette.setColor(role, kMenuBarColor);
        }
        if (item->icon.isNull() || item->text.isEmpty()) {
            QProxyStyle::drawControl(element, &plain, painter, widget);
            return;
        }
        // The background (hot or not) without the image, then the image on
        // the left and the caption beside it.
        plain.icon = QIcon();
        plain.text.clear();
        QProxyStyle::drawControl(element, &plain, painter, widget);
        const int size = iconSize(widget);
        const QRect iconRect(item->rect.left() + 4, item->rect.center().y() - size / 2, size, size);
        item->icon.paint(painter, iconRect);
        const bool pressed = hot && (item->state & State_Sunken);
        QRect textRect = item->rect;
        textRect.setLeft(iconRect.right() + 1);
        proxy()->drawItemText(painter, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, item->palette,
                              item->state & State_Enabled, item->text,
                              pressed ? QPalette::HighlightedText : QPalette::ButtonText);
    }

private:
    int iconSize(const QWidget *widget) const { return pixelMetric(PM_SmallIconSize, nullptr, widget); }
};

} // namespace

void TfrmMain::CreateHelp()
{
    m_hlpMain = new THTMLHelp(this);
    m_hlpMain->OnError = [](const QString &text) { ShowAppMessage(text, MB_ICONERROR); };
    TfrmOptionMigration::HelpHook = showHelp;
    TfrmEditorOption::HelpHook = showHelp;
    TfrmScriptOption::HelpHook = showHelp;
    PrintHelpHook = showHelp;

    auto execute = [this](const char *name, std::function<void()> handler) {
        m_actMain->SetOnExecute(Action(QLatin1String(name)), std::move(handler));
    };
    execute("actHelp", [] { ApplicationHelp::HelpCommand(HELP_CONTENTS, 0); });
    execute("actHelpHomePageTop", [] { WebServices.OpenPage(HomePageAddress()); });
    execute("actHelpHomePageFAQ", [] { WebServices.OpenPage(FAQPageAddress()); });
    if (QAction *item = menuBar()->findChild<QAction *>(QStringLiteral("mnuNewFeatures")))
        connect(item, &QAction::triggered, this, [this] { mnuNewFeaturesClick(); });
    if (QAction *item = menuBar()->findChild<QAction *>(QStringLiteral("mnuZkInfo"))) {
        // Without a news page there is nothing to open.
        item->setVisible(!NewsPageAddress().isEmpty());
        item->setProperty("ImageIndex", -1);
        connect(item, &QAction::triggered, this, [this] { mnuZkInfoClick(); });
    }

    auto *style = new TzkMenuBarStyle;
    style->setParent(menuBar());
    menuBar()->setStyle(style);

    // A right-button release anywhere on the top bar pops the tool-bar menu
    // up: on a bar's buttons and boxes (here) and between the bars
    // (mouseReleaseEvent).
    for (QToolBar *bar : std::as_const(m_toolBars)) {
        bar->installEventFilter(this);
        for (QWidget *child : bar->findChildren<QWidget *>())
            child->installEventFilter(this);
    }
}

void TfrmMain::ReleaseHelp()
{
    TfrmOptionMigration::HelpHook = nullptr;
    TfrmEditorOption::HelpHook = nullptr;
    TfrmScriptOption::HelpHook = nullptr;
    PrintHelpHook = nullptr;
    delete m_hlpMain;
    m_hlpMain = nullptr;
}

// --- Help menu ----------------------------------------------------------------------------

void TfrmMain::mnuNewFeaturesClick()
{
    // The help reports no success, so the topic stays in front.
    if (ApplicationHelp::HelpContext(50))
        ApplicationHelp::HelpCommand(HELP_CONTENTS, 0);
}

void TfrmMain::actHelpSupportExecute()
{
    TfrmSupport::ShowWindow();
}

// --- News check ------------------------------------------------------------------------------

TDateTime TfrmMain::DefaultNewZkInfoTime()
{
    // Built from its parts: a text in the user's date format could be read
    // back as another day.
    return TDateTimeFromDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
}

TDateTime TfrmMain::ReadNewZkInfoTime()
{
    zkReg->OpenKey(ZK_REG_ROOT, true);
    const TDateTime seen = zkReg->GetDateTime(kNewsValue, DefaultNewZkInfoTime());
    zkReg->CloseKey();
    return seen;
}

int TfrmMain::ZkInfoImageIndex() const
{
    const QAction *item = menuBar()->findChild<QAction *>(QStringLiteral("mnuZkInfo"));
    return item ? item->property("ImageIndex").toInt() : -1;
}

namespace {

void setZkInfoImage(QMenuBar *bar, const TzkImageList *images, int index)
{
    QAction *item = bar->findChild<QAction *>(QStringLiteral("mnuZkInfo"));
    if (!item || item->property("ImageIndex").toInt() == index)
        return;
    item->setProperty("ImageIndex", index);
    item->setIcon(index >= 0 && images ? images->Icon(index) : QIcon());
}

} // namespace

void TfrmMain::prcCheckZKInfoUpdated()
{
    if (L_bCheckingZkInfo || !(L_bZkInfoInitCheck || (L_bInternetConnected && L_bExistZkInfoUpFlg)))
        return;
    // No news file: nothing to ask for, and no need to be online.
    const QString address = NewsFileAddress();
    if (address.isEmpty())
        return;
    L_bCheckingZkInfo = true;
    L_bZkInfoInitCheck = false;
    L_bExistNewZkInfo = false;
    L_bInternetConnected = WebServices.Connected();
    if (!L_bInternetConnected) {
        ShowAppMessage(QStringLiteral("インターネットに繋がりませんでした。\r\n"
                                      "現在、インターネットに接続できない環境でご利用の場合は\r\n"
                                      "オプション画面 - 詳細設定2 にて\r\n"
                                      "[Zekalon起動時にインターネットが利用かをチェックしない]の\r\n"
                                      "チェックをONにしてください。"),
                       MB_ICONWARNING);
        L_bCheckingZkInfo = false;
        return;
    }
    try {
        const TDateTime seen = ReadNewZkInfoTime();
        const TzkUrlInfo info = WebServices.UrlInfo(address);
        if (info.Size == 0 && info.LastModified == 0) {
            L_bExistZkInfoUpFlg = false;
        } else {
            L_bExistZkInfoUpFlg = true;
            L_bExistNewZkInfo = seen == DefaultNewZkInfoTime() || info.LastModified > seen;
            setZkInfoImage(menuBar(), m_imgMain, L_bExistNewZkInfo ? kNewsImage : -1);
        }
    } catch (...) {
        // The check is a courtesy: nothing of it may stop the start.
    }
    L_bCheckingZkInfo = false;
}

void TfrmMain::mnuZkInfoClick()
{
    L_bInternetConnected = WebServices.Connected();
    if (!L_bInternetConnected) {
        ShowAppMessage(QStringLiteral("インターネットに接続できませんでした。"), MB_ICONWARNING);
        return;
    }
    const TDateTime seen = ReadNewZkInfoTime();
    const TzkUrlInfo info = WebServices.UrlInfo(NewsFileAddress());
    L_bExistZkInfoUpFlg = !(info.Size == 0 && info.LastModified == 0);
    if (L_bExistZkInfoUpFlg && (seen == DefaultNewZkInfoTime() || info.LastModified > seen)) {
        zkReg->OpenKey(ZK_REG_ROOT, true);
        zkReg->WriteDateTime(kNewsValue, info.LastModified);
        L_bExistNewZkInfo = false;
        zkReg->CloseKey();
        setZkInfoImage(menuBar(), m_imgMain, -1);
    }
    WebServices.OpenPage(NewsPageAddress());
}

// --- Tool-bar pop-up -------------------------------------------------------------------------

QRect TfrmMain::ctlTopRect() const
{
    const int top = menuBar()->isVisible() ? menuBar()->geometry().bottom() + 1 : 0;
    const int bottom = centralWidget()->geometry().top();
    return QRect(0, top, width(), std::max(0, bottom - top));
}

bool TfrmMain::ctlTopMouseUp(Qt::MouseButton button, const QPoint &globalPos)
{
    if (button != Qt::RightButton || !ctlTopRect().contains(mapFromGlobal(globalPos)))
        return false;
    QMenu *menu = menuBar()->findChild<QMenu *>(QStringLiteral("mnuToolbar"));
    if (!menu)
        return false;
    menu->popup(globalPos);
    return true;
}

void TfrmMain::mouseReleaseEvent(QMouseEvent *event)
{
    if (ctlTopMouseUp(event->button(), event->globalPosition().toPoint()))
        event->accept();
    else
        QMainWindow::mouseReleaseEvent(event);
}
