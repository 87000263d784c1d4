// The main window's commands: the actions of actMain with their captions,
// keys and images, the menus, the editor pop-up and the six tool bars, and
// the shortcut settings kept for the actions.

#include "mainwindow/fmain.h"
#include "mainwindow/foption.h"
#include "mainwindow/foptionmigration.h"
#include "mainwindow/fsupport.h"
#include "mainwindow/ftmplate.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"

#include "core/zkactions.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zkshortcut.h"
#include "core/zkstsbar.h"
#include "core/zksub.h"

#include <QAction>
#include <QActionGroup>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

namespace {

// One row of the table that drives the commands. CreateActions turns each row into a QAction, and
// the two handlers of RegisterShortCutSettings walk the same rows to load and save the keys. A new
// command therefore starts with a row here, and its menu and tool-bar entries then refer to it by
// name.
struct ActionDef
{
    // The key Action() looks up. The menu and tool-bar lists in this file repeat it as plain text,
    // so renaming a row means changing those lists too; a missed one makes the lookup return null.
    const char *name;
    // Japanese text read with fromUtf8, so the source has to stay UTF-8. The "(&X)" part is the
    // menu accelerator, which tipOf strips for the tooltip.
    const char *caption;
    // A row without a key holds an empty string, not null: CreateActions and the save handler both
    // read its first character without a null check.
    const char *shortcut; // built-in key, portable text
    int image;            // index in imgMain; -1 for none
    // The name need not follow the action's: actEditJumpDefine is kept as "EditOpen" and actNew as
    // "ObjectNew". Changing one here makes the load handler miss the key a user has already stored
    // under the old name.
    const char *setting;  // value under SHORTCUT; null when not kept
};

// In the order of the shortcut settings, then the actions that keep no key.
const ActionDef kActions[] = {
    {"actDBCommit", "コミット(&C)", "", 15, "DBCommit"},
    {"actDBRollback", "ロールバック(&R)", "", 16, "DBRollback"},
    {"actDBLogon", "データベース接続(&L)", "", 13, "DBLogon"},
    {"actDBLogoff", "データベース切断(&D)", "", 14, "DBLogoff"},
    {"actFileExit", "終了(&X)", "", -1, "FileExit"},
    {"actEditUndo", "元に戻す(&U)", "Ctrl+Z", 19, "EditUndo"},
    {"actEditRedo", "やり直し(&R)", "Ctrl+Y", 143, "EditRedo"},
    {"actEditCut", "切り取り(&T)", "Ctrl+X", 20, "EditCut"},
    {"actEditCopy", "コピー(&C)", "Ctrl+C", 21, "EditCopy"},
    {"actEditPaste", "貼り付け(&P)", "Ctrl+V", 22, "EditPaste"},
    {"actEditDelete", "削除(&D)", "", 41, "EditDelete"},
    {"actEditSelectAll", "すべて選択(&L)", "Ctrl+A", 149, "EditSelectAll"},
    {"actEditSelectMode", "矩形選択モード(&B)", "", 150, "EditSelectMode"},
    {"actEditFind", "検索(&F)", "Ctrl+F", 23, "EditFind"},
    {"actEditFindNext", "次を検索(&S)", "F3", 140, "EditFindNext"},
    {"actEditFindPrev", "前を検索(&P)", "Shift+F3", 141, "EditFindPrev"},
    {"actEditReplace", "置換(&E)...", "Ctrl+R", 139, "EditReplace"},
    {"actEditJump", "行ジャンプ(&J)...", "Ctrl+G", 157, "EditJump"},
    {"actEditFormat", "SQL整形(&O)", "", 145, "EditFormat"},
    {"actEditUpperCase", "大文字に変更", "", 161, "EditUpperCase"},
    {"actEditLowerCase", "小文字に変更", "", 160, "EditLowerCase"},
    {"actEditIndentF", "インデント", "Ctrl+Shift+I", 151, "EditIndentF"},
    {"actEditIndentR", "逆インデント", "Ctrl+Shift+U", 152, "EditIndentR"},
    {"actEditMacroSave", "キーマクロの保存", "", 164, "EditMacroSave"},
    {"actEditMacroExec", "キーマクロ実行", "Ctrl+Shift+L", 153, "EditMacroExec"},
    {"actEditJumpDefine", "定義情報ジャンプ", "", 158, "EditOpen"},
    {"actNew", "新規作成(&N)", "", -1, "ObjectNew"},
    {"actOpen", "開く(&O)", "", 17, "ObjectOpen"},
    {"actOpenDefine", "定義情報を開く", "", 17, "ObjectOpenDefine"},
    {"actOpenSource", "ソースを開く", "", -1, "ObjectOpenSource"},
    {"actOpenData", "データを開く", "", -1, "ObjectOpenData"},
    {"actOpenDataTop", "データを開く(件数指定)", "", -1, "ObjectOpenDataTop"},
    {"actExec", "実行(&E)", "", 28, "ObjectExec"},
    {"actCompile", "再コンパイル(&C)", "", 15, "ObjectCompile"},
    {"actScript", "スクリプト出力(&S)", "", 18, "ObjectScript"},
    {"actPrint", "印刷(&P)", "", 98, "ObjectPrint"},
    {"actSynonym", "シノニム作成(&Y)", "", 60, "ObjectSynonym"},
    {"actCross", "クロスリファレンス(&F)", "", 92, "ObjectCross"},
    {"actMatrix", "マトリックス表(&M)", "", -1, "ObjectMatrix"},
    {"actGrant", "権限(&G)", "", 91, "ObjectGrant"},
    {"actAnalyze", "統計情報(&A)", "", -1, "ObjectAnalyze"},
    {"actDelete", "削除(&D)", "Del", 41, "ObjectDelete"},
    {"actGrep", "全文検索", "", 24, "ObjectGrep"},
    {"actExport", "エクスポート(&R)", "", 7, "ObjectExport"},
    {"actRestore", "復元(&R)", "", 8, "ObjectRestore"},
    {"actLoad", "BCP(&O)", "", 9, "ObjectLoad"},
    {"actViewSQL", "SQL実行(&S)", "Ctrl+S", 10, "ViewSQL"},
    {"actViewScript", "スクリプト実行", "", 11, "ViewScript"},
    {"actViewTemplate", "SQLリファレンス", "Ctrl+J", 163, "ViewTemplate"},
    {"actViewComp", "オブジェクト比較(&C)", "", 135, "ViewComp"},
    {"actAdminUser", "ユーザー情報(&U)", "", 3, "AdminUser"},
    {"actAdminStorage", "ファイルグループ情報(&F)", "", 69, "AdminStorage"},
    {"actAdminSession", "プロセス情報(&S)", "", 124, "AdminSession"},
    {"actAdminLock", "ロック情報(&L)", "", 6, "AdminLock"},
    {"actAdminJob", "ジョブ情報(&J)", "", 97, "AdminJob"},
    {"actAdminDatabase", "データベース情報(&D)", "", 116, "AdminDatabase"},
    {"actAdminPerform", "パフォーマンス情報(&Q)", "", 107, "AdminPerform"},
    {"actAdminExport", "エクスポート(&P)", "", -1, "AdminExport"},
    {"actAdminImport", "インポート(&I)", "", -1, "AdminImport"},
    {"actAdminLoad", "BCP(&O)", "", 9, "AdminLoad"},
    {"actToolCommandSetup", "ユーザー定義コマンドの登録(&M)", "", -1, "ToolCommandSetup"},
    {"actToolReportSetup", "レポート定義の登録(&R)", "", -1, "ToolReportSetup"},
    {"actToolOption", "オプション(&P)...", "", 156, "ToolOption"},
    {"actToolEditorOption", "エディタオプション(&E)...", "", 148, "ToolEditorOption"},
    {"actToolScriptOption", "スクリプト出力オプション(&S)...", "", -1, "ToolScriptOption"},
    {"actEditComment", "コメント挿入/削除", "Ctrl+-", 147, "EditComment"},
    {"actEditGetSQL", "SQL抽出(&G)", "", -1, "EditGetSQL"},
    {"actAdminBackup", "バックアップ(&B)", "", 7, "AdminBackup"},
    {"actAdminRestore", "復元(&R)", "", 8, "AdminRestore"},
    {"actAdminAttach", "アタッチ(&A)", "", 1, "AdminAttach"},
    {"actToolIndexAdviser", "インデックスアドバイザ(&I)", "", 134, "ToolIndexAdviser"},
    {"actToolDBTest", "DB負荷テスト(&D)", "", -1, "ToolDBTest"},
    {"actViewSQLCRUD", "テーブルアクセス表(&A)", "", 106, "ViewSQLCRUD"},
    {"actViewSQLCatch", "SQLキャッチ(&T)", "", 105, "ViewSQLCatch"},
    {"actViewMS", "fisql (FreeTDS)", "", 132, "ViewMS"},
    {"actViewMSDTS", "SSIS(DTS)", "", 131, "ViewMSDTS"},
    {"actViewMSProfiler", "SQL Server Profiler", "", 133, "ViewMSProfiler"},
    {"actComment", "コメントチェック(&O)", "", 87, "Comment"},
    {"actConstEnable", "制約を有効にする", "", -1, "ConstEnable"},
    {"actConstDisable", "制約を無効にする", "", -1, "ConstDisable"},
    {"actAddWorkSpace", "ワークスペースに追加(&W)", "", -1, "AddWorkSpace"},
    // No shortcut setting of their own.
    {"actViewField", "表・列", "Ctrl+T", 12, nullptr},
    {"actEditFindClear", "検索クリア", "", 142, nullptr},
    {"actEditHanToZen", "全角に変換", "", 162, nullptr},
    {"actEditZenToHan", "半角に変換", "", 159, nullptr},
    {"actEditMacroRec", "マクロ記録開始", "Ctrl+Shift+M", 154, nullptr},
    {"actEditMacroLoad", "キーマクロを開く", "", 165, nullptr},
    {"actToolOptionMigration", "設定移行(&O)", "", -1, nullptr},
    {"actAdminDustBox", "ごみ箱", "", 111, nullptr},
    {"actViewIndexAdviser", "インデックスアドバイザ(&I)", "", -1, nullptr},
    {"actWindowCascade", "重ねて表示(&C)", "", 25, nullptr},
    {"actWindowTileH", "上下に並べて表示(&H)", "", 26, nullptr},
    {"actWindowTileV", "左右に並べて表示(&V)", "", 27, nullptr},
    {"actWindowMinimizeAll", "全てを最小化(&M)", "", -1, nullptr},
    {"actWindowArrange", "アイコンの整列(&A)", "", -1, nullptr},
    {"actWindowClose", "閉じる(&L)", "", -1, nullptr},
    {"actHelp", "Zekalon ヘルプ(&C)", "", -1, nullptr},
    {"actHelpHomePageTop", "Zekalon ホームページ(&P)", "", -1, nullptr},
    {"actHelpHomePageFAQ", "Zekalon FAQ(&F)", "", -1, nullptr},
    {"actHelpHomePageTech", "Zekalon 便利機能紹介(&T)", "", -1, nullptr},
    {"actHelpSupport", "サポート情報(&S)...", "", -1, nullptr},
};

// The caption as a tooltip: no accelerator "(&X)", no "...".
QString tipOf(const QString &caption)
{
    // Traced for "置換(&E)...": removing the accelerator gives "置換...", and dropping the dots gives
    // "置換". A caption such as "インデント" passes through unchanged.
    QString tip = caption;
    static const QRegularExpression accel(QStringLiteral("\\(&.\\)"));
    // This has to come before the bare "&" is removed. The other way round "(&E)" would become
    // "(E)", which the pattern no longer matches, and the letter would stay in the tooltip.
    tip.remove(accel);
    tip.remove(QLatin1Char('&'));
    if (tip.endsWith(QLatin1String("...")))
        tip.chop(3);
    return tip;
}

// One button of the new-object bar. CreateToolBars builds the buttons from left to right in table
// order.
struct NewObjectButton
{
    const char *name;
    const char *hint;
    // Serves twice: as the index of the icon in imgMain and as the button's "ImageIndex" property,
    // from which btnNewClick learns what to create. Changing the number to get another picture
    // would also change the object that is made.
    int kind;
};
const NewObjectButton kNewObjectButtons[] = {
    {"btnNewTable", "新規テーブル", 45},      {"btnNewIndex", "新規インデックス", 46},
    {"btnNewView", "新規ビュー", 47},         {"btnNewProc", "新規プロシージャ", 51},
    {"btnNewFunc", "新規ファンクション", 52}, {"btnNewTrigger", "新規トリガー", 57},
    {"btnNewSequence", "新規シーケンス", 58}, {"btnNewSynonym", "新規シノニム", 60},
    {"btnNewConst", "新規制約", 66},
};

} // namespace

// Builds the action list from kActions and then attaches the handlers of the commands this window
// carries out itself. m_imgMain must exist before the call because the icons come from it.
// CreateMenus and CreateToolBars must come after it because they find the actions by name.
void TfrmMain::CreateActions()
{
    // Assigned before anything else, since Action() answers null as long as m_actMain is null, and
    // the handler set-up below depends on that lookup.
    m_actMain = new TzkActionList(this, QStringLiteral("actMain"));
    for (const ActionDef &def : kActions) {
        const QString caption = QString::fromUtf8(def.caption);
        QAction *action = m_actMain->Add(QLatin1String(def.name), caption);
        action->setToolTip(tipOf(caption));
        // Tests the first character, so a row with "" leaves the action without a key.
        if (*def.shortcut)
            action->setShortcut(QKeySequence::fromString(QLatin1String(def.shortcut), QKeySequence::PortableText));
        // Keeps the number beside the icon, because a QIcon cannot tell which image of the list it
        // was made from.
        action->setProperty("ImageIndex", def.image);
        action->setIcon(m_imgMain->Icon(def.image));
        // Set per action because a platform style or an application-wide attribute can otherwise
        // leave icons out of menus.
        action->setIconVisibleInMenu(true);
    }
    Action(QStringLiteral("actEditSelectMode"))->setCheckable(true);
    Action(QStringLiteral("actToolIndexAdviser"))->setToolTip(QStringLiteral("インデックスアドバイザ"));

    // What this window does itself; the other commands come with their windows.
    m_actMain->SetOnExecute(Action(QStringLiteral("actFileExit")), [this] { close(); });
    m_actMain->SetOnExecute(Action(QStringLiteral("actDBLogon")), [this] { actDBLogonExecute(); });
    m_actMain->SetOnExecute(Action(QStringLiteral("actHelpSupport")), [this] { actHelpSupportExecute(); });
    m_actMain->SetOnExecute(Action(QStringLiteral("actToolOption")), [] { TfrmOption::ShowWindow(); });
    m_actMain->SetOnExecute(Action(QStringLiteral("actToolOptionMigration")),
                            [] { TfrmOptionMigration::ShowWindow(); });
    // The argument is evaluated before ShowWindow runs, so the selected text is taken while the
    // focus is still where the user left it, not in the window being opened.
    m_actMain->SetOnExecute(Action(QStringLiteral("actViewTemplate")),
                            [] { TfrmTemplate::ShowWindow(TfrmTemplate::FocusedSelText()); });
    m_actMain->SetOnExecute(Action(QStringLiteral("actWindowCascade")), [this] {
        // Each a step below and right of the one before, three quarters of
        // the area in size (a plain cascade would shrink the windows to
        // their smallest layout).
        const QRect area = m_mdiArea->viewport()->rect();
        // An area of 1200 x 800 gives windows of 900 x 600.
        const QSize size(area.width() * 3 / 4, area.height() * 3 / 4);
        const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
        int n = 0;
        // Creation order keeps the cascade the same whichever window was used last. As each window
        // is raised in turn, the newest ends up on top.
        for (QMdiSubWindow *w : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
            // Skipped windows do not advance n, so they leave no gap in the steps.
            if (w->isMinimized() || !w->isVisible())
                continue;
            // Leaves the maximised state first, so that the geometry set below is the one the
            // window shows.
            w->showNormal();
            // Wraps the offset so that the bottom edge stays inside the area. With a height of
            // 800, windows 600 high and a step of 30, the divisor is 201: offsets run 0, 30 and so
            // on to 180, and the eighth window gets 210 % 201 = 9. When the spare height is less
            // than a step, the divisor is the step itself and all windows start at 0.
            const int offset = (n++ * step) % qMax(step, area.height() - size.height() + 1);
            w->setGeometry(QRect(QPoint(offset, offset), size));
            w->raise();
        }
    });
    // TileWindows takes the direction in which the windows are lined up. "上下に並べて" puts them one
    // above the other, hence Vertical for TileH and Horizontal for TileV.
    m_actMain->SetOnExecute(Action(QStringLiteral("actWindowTileH")), [this] { TileWindows(Qt::Vertical); });
    m_actMain->SetOnExecute(Action(QStringLiteral("actWindowTileV")), [this] { TileWindows(Qt::Horizontal); });
    m_actMain->SetOnExecute(Action(QStringLiteral("actWindowMinimizeAll")), [this] {
        // The list is a copy, so changes of the active window while the others are being minimised
        // do not disturb the loop.
        const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList();
        for (qsizetype i = windows.size() - 1; i >= 0; --i)
            windows.at(i)->showMinimized();
    });
    m_actMain->SetOnExecute(Action(QStringLiteral("actWindowArrange")), [this] { m_mdiArea->tileSubWindows(); });
    m_actMain->SetOnExecute(Action(QStringLiteral("actWindowClose")), [this] {
        // Null when no window is active. close() is a request that the window can refuse in its
        // close event, so it may still be open afterwards.
        if (QMdiSubWindow *w = m_mdiArea->activeSubWindow())
            w->close();
    });
    // Keeps the command's enabled state in step with whether there is an active window. The
    // handler above still tests for null, since the state is only as fresh as the last update.
    m_actMain->SetOnUpdate(Action(QStringLiteral("actWindowClose")), [this] {
        Action(QStringLiteral("actWindowClose"))->setEnabled(m_mdiArea->activeSubWindow());
    });
    for (const char *name : {"actWindowCascade", "actWindowTileH", "actWindowTileV", "actWindowMinimizeAll"}) {
        QAction *action = Action(QLatin1String(name));
        // Counts minimised and hidden windows as well, so the tile commands can be enabled with
        // nothing to arrange; TileWindows then returns without doing anything. The action is
        // captured by value because the loop variable is gone by the time the handler runs.
        m_actMain->SetOnUpdate(action, [this, action] { action->setEnabled(!m_mdiArea->subWindowList().isEmpty()); });
    }
    CreateEditCommands();
}

// Works in two passes: it first collects the windows that take part, because the size of a part
// depends on how many there are, and then places them in that order.
void TfrmMain::TileWindows(Qt::Orientation orientation)
{
    // One row (Horizontal) or one column (Vertical) of equal parts of the
    // area; minimised windows keep their place.
    QList<QMdiSubWindow *> windows;
    // subWindowList() defaults to creation order, so the oldest window gets the left or top part.
    // Hidden windows are left out along with the minimised ones.
    for (QMdiSubWindow *w : m_mdiArea->subWindowList())
        if (!w->isMinimized() && w->isVisible())
            windows << w;
    // Must stay ahead of the division by n below.
    if (windows.isEmpty())
        return;
    const QRect area = m_mdiArea->viewport()->rect();
    const int n = int(windows.size());
    const bool sideBySide = orientation == Qt::Horizontal;
    // Integer division: three windows side by side in 1000 pixels get 333 each, and the last pixel
    // column stays uncovered.
    const int step = (sideBySide ? area.width() : area.height()) / n;
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *w = windows.at(i);
        w->showNormal();
        // The second of those three windows gets x = 333, width 333 and the full height. Stacked
        // windows take the same step from the top and the full width.
        w->setGeometry(sideBySide ? QRect(i * step, 0, step, area.height()) : QRect(0, i * step, area.width(), step));
    }
}

// Makes a second QAction that stands for an existing one, so that one place can have its own key
// or enabled state. Caption, icon and tooltip are copied once and do not follow later changes of
// the action; its shortcut and check state are not copied at all. The named action must exist,
// since it is used without a null check.
QAction *TfrmMain::CommandItem(const QString &name, const QString &actionName, bool mirror)
{
    QAction *action = Action(actionName);
    // Parented to the window, because a menu or tool bar that is given an existing action does not
    // take ownership of it.
    auto *item = new QAction(action->icon(), action->text(), this);
    item->setObjectName(name);
    item->setToolTip(action->toolTip());
    item->setIconVisibleInMenu(true);
    // Goes through the action's trigger(), so the command keeps a single handler in the action
    // list. With the action as the connection's context, the link ends when the action is
    // destroyed.
    connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    if (mirror) {
        // The signal reports only later changes, so the present state is copied first.
        item->setEnabled(action->isEnabled());
        connect(action, &QAction::enabledChanged, item, &QAction::setEnabled);
    }
    return item;
}

// Fills the menu bar and the editor pop-up from the actions, and so needs CreateActions to have
// run. The tool bars need not exist yet: their menu items look them up when clicked.
void TfrmMain::CreateMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("mnuMain"));
    // Puts the action itself into the menu, so its caption, key, enabled and visible state are the
    // same wherever it appears. It returns the action so that the caller can go on with it.
    auto add = [this](QMenu *menu, const char *name) {
        QAction *action = Action(QLatin1String(name));
        // The check exists only in builds with assertions on. It catches a name in the lists below
        // that has no row in kActions.
        Q_ASSERT(action);
        menu->addAction(action);
        return action;
    };
    auto submenu = [](QMenu *parent, const QString &name, const QString &caption) {
        QMenu *menu = parent->addMenu(caption);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        return menu;
    };
    auto topMenu = [bar](const QString &name, const QString &caption) {
        QMenu *menu = bar->addMenu(caption);
        menu->setObjectName(name);
        return menu;
    };

    QMenu *file = topMenu(QStringLiteral("mnuFile"), QStringLiteral("ファイル(&F)"));
    // Commit and roll back are enabled in the menu and on the tool bar by
    // their own rule, while the actions stay usable by their keys.
    file->addAction(CommandItem(QStringLiteral("mnuDBCommit"), QStringLiteral("actDBCommit"), false));
    file->addAction(CommandItem(QStringLiteral("mnuDBRollback"), QStringLiteral("actDBRollback"), false));
    add(file, "actDBLogon");
    add(file, "actDBLogoff");
    file->addSeparator();
    QMenu *recent = submenu(file, QStringLiteral("mnuRecentObject"), QStringLiteral("最近開いたオブジェクト"));
    recent->setToolTip(QStringLiteral("現在の接続先で最近表示したオブジェクト10件を表示します。"));
    // Ten fixed slots, mnuRecentObject0 to mnuRecentObject9, are created empty and hidden.
    // SetRecentObjectMenu shows the current connection's objects in them when the File menu opens.
    for (int i = 0; i < 10; ++i) {
        QAction *item = recent->addAction(QString());
        item->setObjectName(QStringLiteral("mnuRecentObject%1").arg(i));
        item->setVisible(false);
    }
    // No connection exists yet at this point, and without one the submenu is off.
    recent->menuAction()->setEnabled(false);
    file->addSeparator();
    add(file, "actFileExit");

    QMenu *edit = topMenu(QStringLiteral("mnuEdit"), QStringLiteral("編集(&E)"));
    // A null entry stands for a separator here and in popItems below. The loops test for null
    // before they compare names.
    const char *editItems[] = {"actEditUndo",
                               "actEditRedo",
                               nullptr,
                               "actEditCut",
                               "actEditCopy",
                               "actEditPaste",
                               "actEditDelete",
                               "actEditSelectAll",
                               "actEditSelectMode",
                               nullptr,
                               "actEditFind",
                               "actEditFindNext",
                               "actEditFindPrev",
                               "actEditReplace",
                               "actEditFindClear",
                               "actEditJump",
                               nullptr,
                               "actEditUpperCase",
                               "actEditLowerCase",
                               "actEditHanToZen",
                               "actEditZenToHan",
                               nullptr,
                               "actEditIndentF",
                               "actEditIndentR",
                               "actEditComment",
                               "actEditFormat",
                               nullptr,
                               "actEditMacroRec",
                               "actEditMacroExec",
                               "actEditMacroSave",
                               "actEditMacroLoad",
                               nullptr,
                               "actEditJumpDefine"};
    for (const char *name : editItems) {
        if (!name) {
            edit->addSeparator();
        } else if (qstrcmp(name, "actEditMacroExec") == 0) {
            // The menu's item has a key of its own beside the action's.
            QAction *item = CommandItem(QStringLiteral("mnuEditMacroExec"), QLatin1String(name), true);
            // A fixed key: the shortcut settings change the action's key and not this item's, so
            // Ctrl+M stays the same whatever the user sets for the macro command.
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
            edit->addAction(item);
        } else {
            add(edit, name);
        }
    }

    QMenu *view = topMenu(QStringLiteral("mnuDisplay"), QStringLiteral("表示(&V)"));
    m_mnuDisplay = view;
    add(view, "actViewSQL");
    add(view, "actViewScript");
    add(view, "actViewField");
    add(view, "actViewTemplate");
    view->addSeparator();
    QMenu *toolbars = submenu(view, QStringLiteral("mnuToolbar"), QStringLiteral("ツールバー"));
    // Pairs of caption and the object name of the bar. The names must match those given in
    // CreateToolBars, because ToolBar() is searched with them on a click.
    const std::pair<const char *, const char *> toolbarItems[] = {{"標準", "pnlDB"},      {"編集", "pnlEdit"},
                                                                  {"表示", "pnlTool"},    {"管理", "pnlAdmin"},
                                                                  {"ツール", "pnlTool2"}, {"新規作成", "pnlNewObj"}};
    for (const auto &[caption, barName] : toolbarItems) {
        QAction *item = toolbars->addAction(QString::fromUtf8(caption));
        item->setObjectName(QStringLiteral("mnuToolbar_") + QLatin1String(barName));
        item->setCheckable(true);
        item->setChecked(true);
        // A named copy, because a lambda cannot capture a structured binding before C++20, and the
        // handler needs a string that outlives this loop pass.
        const QString target = QLatin1String(barName);
        // Uses triggered rather than toggled: triggered comes from the user and not from
        // setChecked(), so mnuDisplayClick can correct the check marks without showing or hiding a
        // bar.
        connect(item, &QAction::triggered, this, [this, target](bool on) { SetToolBarVisible(ToolBar(target), on); });
    }
    toolbars->addSeparator();
    QAction *reset = toolbars->addAction(QStringLiteral("位置の初期化"));
    reset->setObjectName(QStringLiteral("mnuToolbarReset"));
    connect(reset, &QAction::triggered, this, [this] { mnuToolbarResetClick(); });

    QAction *workSpace = view->addAction(QStringLiteral("ワークスペース"));
    workSpace->setObjectName(QStringLiteral("mnuWorkSpace"));
    workSpace->setCheckable(true);
    // This item and the two bar items after it start unchecked; mnuDisplayClick sets their marks
    // when the menu opens. As they listen to triggered as well, setting the mark does not call
    // back here.
    connect(workSpace, &QAction::triggered, this, [this](bool on) { mnuWorkSpaceClick(on); });
    QAction *taskBarItem = view->addAction(QStringLiteral("タスクバー"));
    taskBarItem->setObjectName(QStringLiteral("mnuTaskBar"));
    taskBarItem->setCheckable(true);
    connect(taskBarItem, &QAction::triggered, this, [this](bool on) { m_pnlTaskBar->setVisible(on); });
    QAction *statusItem = view->addAction(QStringLiteral("ステータスバー"));
    statusItem->setObjectName(QStringLiteral("mnuStsbar"));
    statusItem->setCheckable(true);
    connect(statusItem, &QAction::triggered, this, [this](bool on) { m_stsMain->setVisible(on); });
    view->addSeparator();
    // A QActionGroup is exclusive by default, so choosing one style unchecks the other.
    auto *listStyle = new QActionGroup(this);
    QAction *dispList = view->addAction(QStringLiteral("一覧(&L)"));
    dispList->setObjectName(QStringLiteral("mnuDispList"));
    QAction *dispReport = view->addAction(QStringLiteral("詳細(&D)"));
    dispReport->setObjectName(QStringLiteral("mnuDispReport"));
    for (QAction *item : {dispList, dispReport}) {
        item->setCheckable(true);
        listStyle->addAction(item);
    }
    dispReport->setChecked(true);
    // The style reaches every connection window's list; it is not stored.
    for (QAction *item : {dispList, dispReport}) {
        // Fixed per item when it is connected: false for "一覧(&L)", true for "詳細(&D)". The cast in
        // the handler skips MDI children that are not connection windows.
        const bool report = item == dispReport;
        connect(item, &QAction::triggered, this, [this, report] {
            for (QMdiSubWindow *w : MDIChildren())
                if (auto *form = qobject_cast<TfrmObject *>(w->widget()))
                    form->SetListStyle(report);
        });
    }
    view->addSeparator();
    QAction *reload = view->addAction(QStringLiteral("最新の情報に更新(&R)"));
    reload->setObjectName(QStringLiteral("mnuReload"));
    reload->setShortcut(QKeySequence(Qt::Key_F5));
    // The key reaches the item as a shortcut event just before it triggers.
    reload->installEventFilter(this);
    connect(reload, &QAction::triggered, this, [this] {
        // Reads and clears the flag in one step. If it stayed set, a later click on the menu item
        // would be taken for the F5 key and could go to the SQL editor instead of reloading the
        // window.
        const bool fromKey = std::exchange(m_reloadFromKey, false);
        mnuReloadClick(fromKey);
    });
    connect(view, &QMenu::aboutToShow, this, [this] { mnuDisplayClick(); });
    // The tool-bar submenu also opens by itself, as a pop-up on a right click over the top bar.
    // The View menu's signal does not come then, so the check marks are refreshed from here too.
    connect(toolbars, &QMenu::aboutToShow, this, [this] { mnuDisplayClick(); });
    // They need a connection window, and there is none while the menus are being built;
    // mnuDisplayClick sets them again later.
    for (QAction *item : {dispList, dispReport, reload})
        item->setEnabled(false);

    QMenu *admin = topMenu(QStringLiteral("mnuAdmin"), QStringLiteral("管理(&A)"));
    for (const char *name :
         {"actAdminUser", "actAdminSession", "actAdminLock", "actAdminStorage", "actAdminDatabase", "actAdminJob"})
        add(admin, name);
    admin->addSeparator();
    for (const char *name :
         {"actAdminBackup", "actAdminRestore", "actAdminExport", "actAdminImport", "actAdminLoad", "actAdminAttach"})
        add(admin, name);
    // Visibility belongs to the action and not to the menu entry, so this hides the command in
    // whatever menu or bar holds it. Both entries keep their place in the menu, and their keys are
    // still loaded and saved with the shortcut settings.
    Action(QStringLiteral("actAdminExport"))->setVisible(false);
    Action(QStringLiteral("actAdminImport"))->setVisible(false);

    QMenu *tool = topMenu(QStringLiteral("mnuTool"), QStringLiteral("ツール(&T)"));
    QMenu *commands = submenu(tool, QStringLiteral("mnuCommandMenu"), QStringLiteral("ユーザー定義コマンド"));
    commands->addSeparator()->setObjectName(QStringLiteral("mnuTB1"));
    add(commands, "actToolCommandSetup")->setObjectName(QStringLiteral("actToolCommandSetup"));
    QMenu *reports = submenu(tool, QStringLiteral("mnuReportMenu"), QStringLiteral("レポート出力"));
    reports->addSeparator()->setObjectName(QStringLiteral("mnuTB2"));
    reports->addAction(CommandItem(QStringLiteral("mnuReportSetup"), QStringLiteral("actToolReportSetup"), false));
    for (const char *name :
         {"actViewComp", "actToolIndexAdviser", "actViewSQLCatch", "actViewSQLCRUD", "actToolDBTest"})
        add(tool, name);
    tool->addSeparator();
    // The shell's item says why it is off, which a greyed item's tip cannot.
    tool->addAction(CommandItem(QStringLiteral("mnuViewMS"), QStringLiteral("actViewMS"), true));
    for (const char *name : {"actViewMSDTS", "actViewMSProfiler"})
        add(tool, name);
    tool->addSeparator();
    for (const char *name : {"actToolOption", "actToolEditorOption", "actToolScriptOption", "actToolOptionMigration"})
        add(tool, name);

    QMenu *window = topMenu(QStringLiteral("mnuWindow"), QStringLiteral("ウィンドウ(&W)"));
    for (const char *name :
         {"actWindowCascade", "actWindowTileH", "actWindowTileV", "actWindowMinimizeAll", "actWindowArrange"})
        add(window, name);
    Action(QStringLiteral("actWindowArrange"))->setVisible(false);
    window->addSeparator();
    add(window, "actWindowClose");
    // The list of open windows follows, rebuilt each time the menu opens.
    QAction *listStart = window->addSeparator();
    // Marks where the fixed items end: everything after this separator belongs to the window list
    // and is thrown away on the next opening. An item meant to stay has to be added before it.
    listStart->setObjectName(QStringLiteral("mnuWindowList"));
    connect(window, &QMenu::aboutToShow, this, [this, window, listStart] {
        // A copy, so that items can be removed from the menu while the loop runs.
        const QList<QAction *> items = window->actions();
        bool after = false;
        for (QAction *item : items) {
            // Tested before the marker is recognised, so the separator itself survives. Removing
            // an item does not delete it; without deleteLater the old entries would pile up as
            // children of the menu, one set per opening.
            if (after)
                window->removeAction(item), item->deleteLater();
            if (item == listStart)
                after = true;
        }
        const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList();
        // Avoids a loose separator at the end of the menu when no window is open.
        listStart->setVisible(!windows.isEmpty());
        int n = 0;
        for (QMdiSubWindow *w : windows) {
            ++n;
            // Windows of two connections of one caption are told apart by
            // their session.
            const QString title = w->windowTitle() + SessionMark(ConnectionOfWindow(w->widget()));
            // The first nine windows get their number as accelerator, for example "&3 title" for
            // the third. From the tenth on the title stands alone, since an accelerator is a
            // single character.
            QAction *item = window->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(title) : title);
            item->setCheckable(true);
            item->setChecked(w == m_mdiArea->activeSubWindow());
            connect(item, &QAction::triggered, this, [this, w] {
                // Brings a minimised window back before it is activated; a maximised one returns
                // to its normal size as well.
                w->showNormal();
                m_mdiArea->setActiveSubWindow(w);
            });
        }
    });

    QMenu *help = topMenu(QStringLiteral("mnuHelp"), QStringLiteral("ヘルプ(&H)"));
    add(help, "actHelp");
    help->addSeparator();
    // Left empty here; SetHomePage builds the web-page entries.
    QMenu *homePage = submenu(help, QStringLiteral("mnuHelpHomePage"), QStringLiteral("ホームページを開く"));
    Q_UNUSED(homePage)
    help->addSeparator();
    add(help, "actHelpSupport");

    // This item and the next sit directly in the menu bar without a drop-down, so a click triggers
    // them at once.
    QAction *newFeatures = bar->addAction(QStringLiteral("新機能(&N)"));
    newFeatures->setObjectName(QStringLiteral("mnuNewFeatures"));
    QAction *zkInfo = bar->addAction(QStringLiteral("活用のヒント(&I)"));
    zkInfo->setObjectName(QStringLiteral("mnuZkInfo"));

    // The editor pop-up of every SQL editor.
    m_popEditor = new QMenu(this);
    m_popEditor->setObjectName(QStringLiteral("popEditor"));
    // The Edit menu's commands in the same order, plus actEditGetSQL, actViewField and
    // actViewTemplate. The lists are separate, so a new edit command has to be entered in both.
    const char *popItems[] = {"actEditUndo",
                              "actEditRedo",
                              nullptr,
                              "actEditCut",
                              "actEditCopy",
                              "actEditPaste",
                              "actEditDelete",
                              "actEditSelectAll",
                              "actEditSelectMode",
                              nullptr,
                              "actEditFind",
                              "actEditFindNext",
                              "actEditFindPrev",
                              "actEditReplace",
                              "actEditFindClear",
                              "actEditJump",
                              nullptr,
                              "actEditUpperCase",
                              "actEditLowerCase",
                              "actEditHanToZen",
                              "actEditZenToHan",
                              nullptr,
                              "actEditIndentF",
                              "actEditIndentR",
                              "actEditComment",
                              "actEditFormat",
                              "actEditGetSQL",
                              nullptr,
                              "actEditMacroRec",
                              "actEditMacroExec",
                              "actEditMacroSave",
                              "actEditMacroLoad",
                              nullptr,
                              "actEditJumpDefine",
                              "actViewField",
                              "actViewTemplate"};
    for (const char *name : popItems) {
        if (!name) {
            m_popEditor->addSeparator();
        } else if (qstrcmp(name, "actEditJumpDefine") == 0) {
            // The pop-up's item has a key of its own, for the editor that
            // shows the pop-up (each SQL editor adds it): a closed pop-up
            // takes no keys.
            QAction *item = CommandItem(QStringLiteral("popEditJumpDefine"), QLatin1String(name), true);
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
            // Limits Ctrl+O to the time when the focus is in a widget that holds this item, or in
            // a child of one. With the default window-wide context, several editors in one window
            // would not be told apart by focus.
            item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            m_popEditor->addAction(item);
        } else {
            add(m_popEditor, name);
        }
    }

    // Actions shown only by items of their own, or only in the pop-up,
    // keep their keys through the window.
    for (const char *name : {"actDBCommit", "actDBRollback", "actToolReportSetup", "actEditMacroExec"})
        addAction(Action(QLatin1String(name)));

    // A menu shows the state of its commands as of now.
    for (QMenu *menu : bar->findChildren<QMenu *>())
        connect(menu, &QMenu::aboutToShow, this, [] { TzkIdleUpdate::RunNow(); });
}

// Creates the six bars and puts them in their built-in rows. It needs the actions and the image
// list, and the object names given here are what ToolBar(), the View menu and the layout code
// identify a bar by.
void TfrmMain::CreateToolBars()
{
    auto makeBar = [this](const QString &name, const QString &caption) {
        auto *bar = new QToolBar(caption, this);
        bar->setObjectName(name);
        bar->setIconSize(QSize(16, 16));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Only rows at the top can be stored and restored; a bar dragged
        // out floats and docks back there.
        bar->setAllowedAreas(Qt::TopToolBarArea);
        // The list keeps the order of creation, which is also the order ToolBars() hands out.
        m_toolBars.append(bar);
        return bar;
    };
    auto add = [this](QToolBar *bar, const char *name) { bar->addAction(Action(QLatin1String(name))); };

    QToolBar *db = makeBar(QStringLiteral("pnlDB"), QStringLiteral("データベース"));
    add(db, "actDBLogon");
    add(db, "actDBLogoff");
    m_cmbDBName = new TzkConnectionComboBox(db);
    m_cmbDBName->setObjectName(QStringLiteral("cmbDBName"));
    m_cmbDBName->setFixedWidth(330);
    m_cmbDBName->setToolTip(QStringLiteral("現行データベース"));
    // Takes the focus on a click but not with the Tab key, so tabbing through the window does not
    // stop in the connection box.
    m_cmbDBName->setFocusPolicy(Qt::ClickFocus);
    // The tool bar takes ownership of the box; m_cmbDBName is a plain pointer to it.
    db->addWidget(m_cmbDBName);
    // Separate from the File menu's mnuDBCommit and mnuDBRollback: each item has its own enabled
    // state, so code that switches commit or rollback has to set both the menu item and the
    // button.
    db->addAction(CommandItem(QStringLiteral("btnDBCommit"), QStringLiteral("actDBCommit"), false));
    db->addAction(CommandItem(QStringLiteral("btnDBRollback"), QStringLiteral("actDBRollback"), false));

    QToolBar *edit = makeBar(QStringLiteral("pnlEdit"), QStringLiteral("編集"));
    add(edit, "actEditUndo");
    edit->addSeparator();
    add(edit, "actEditCut");
    add(edit, "actEditCopy");
    add(edit, "actEditPaste");

    QToolBar *tool = makeBar(QStringLiteral("pnlTool"), QStringLiteral("ツール"));
    add(tool, "actViewSQL");
    add(tool, "actViewScript");
    add(tool, "actViewField");

    QToolBar *admin = makeBar(QStringLiteral("pnlAdmin"), QStringLiteral("管理"));
    for (const char *name :
         {"actAdminUser", "actAdminSession", "actAdminLock", "actAdminStorage", "actAdminDatabase", "actAdminJob"})
        add(admin, name);

    // Carries the same caption as pnlTool, so the title cannot tell the two bars apart; the object
    // name can.
    QToolBar *tool2 = makeBar(QStringLiteral("pnlTool2"), QStringLiteral("ツール"));
    for (const char *name : {"actViewComp", "actToolIndexAdviser", "actViewSQLCatch", "actViewSQLCRUD", "actViewMS",
                             "actViewMSDTS", "actViewMSProfiler"})
        add(tool2, name);

    QToolBar *newObj = makeBar(QStringLiteral("pnlNewObj"), QStringLiteral("新規オブジェクト"));
    for (const NewObjectButton &b : kNewObjectButtons) {
        QAction *button = newObj->addAction(m_imgMain->Icon(b.kind), QString::fromUtf8(b.hint));
        button->setObjectName(QLatin1String(b.name));
        button->setProperty("ImageIndex", b.kind);
        // Off at creation, since a new object needs a connection to be made on.
        button->setEnabled(false);
        // Passes the button along so that the one shared handler can read its "ImageIndex".
        connect(button, &QAction::triggered, this, [this, button] { btnNewClick(button); });
    }

    // Rows as the control bar places them: database and edit; tool, admin and
    // tool 2; the new objects.
    addToolBar(Qt::TopToolBarArea, db);
    // The order of these calls sets the places from left to right, and a break makes the next bar
    // start a new row. This is only the starting layout; LoadLayout can replace it.
    addToolBar(Qt::TopToolBarArea, edit);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, tool);
    addToolBar(Qt::TopToolBarArea, admin);
    addToolBar(Qt::TopToolBarArea, tool2);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, newObj);
}

QAction *TfrmMain::Action(const QString &name) const
{
    // The null check covers calls made before CreateActions has run.
    return m_actMain ? m_actMain->Find(name) : nullptr;
}

// Compares object names exactly, including case, and returns null for an unknown one, as it does
// for any name before CreateToolBars.
QToolBar *TfrmMain::ToolBar(const QString &name) const
{
    for (QToolBar *bar : m_toolBars)
        if (bar->objectName() == name)
            return bar;
    return nullptr;
}

// Registers two handlers for the shortcut section and touches no setting itself: the first reads
// the keys into the actions, the second writes them back. Both look the actions up when they run,
// so CreateActions has to be done by then.
void TfrmMain::RegisterShortCutSettings()
{
    RegisterSettingsSection(
        TSettingsSection::ShortCut,
        [this] {
            zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\SHORTCUT"), true);
            for (const ActionDef &def : kActions) {
                // These rows have no stored value, so their keys remain as built in.
                if (!def.setting)
                    continue;
                QAction *action = Action(QLatin1String(def.name));
                // The action's present key is the fallback, so a missing value changes nothing. On
                // the first load that is the built-in key; on a later one it is the key set last.
                const QString stored = zkReg->GetString(QLatin1String(def.setting), ShortCutToText(action->shortcut()));
                action->setShortcut(TextToShortCut(stored));
            }
            // Both handlers go through the same zkReg, so each closes the key it opened once its
            // loop is done.
            zkReg->CloseKey();
        },
        [this] {
            zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\SHORTCUT"), true);
            for (const ActionDef &def : kActions) {
                if (!def.setting)
                    continue;
                QString text = ShortCutToText(Action(QLatin1String(def.name))->shortcut());
                // An empty text would read as missing and bring the built-in
                // key back; "None" names no key, so a removed key stays removed.
                if (text.isEmpty() && *def.shortcut)
                    text = QStringLiteral("None");
                // If the user clears the key of actDelete, whose built-in key is "Del", "None" is
                // written. An action such as actDBCommit has no built-in key to come back, so its
                // empty text is stored as it is.
                zkReg->WriteString(QLatin1String(def.setting), text);
            }
            zkReg->CloseKey();
        });
}
