// The task bar: every window on a connection names itself first in its tab,
// so that the tabs of one connection differ where the bar cuts them.
#include "common/startupwindows.h"
#include "core/zkforms.h"
#include "core/zkoption.h"

#include <gtest/gtest.h>

namespace {

using TaskCaptionTest = StartupWindowsTest;

TEST_F(TaskCaptionTest, EveryWindowOnAConnectionNamesItselfFirst)
{
    // A trace folder is set: the trace windows would otherwise ask for one.
    const QStringList path = TrcOption.Path;
    TrcOption.Path = QStringList{QStringLiteral("/srv/trace/")};
    const struct
    {
        const char *windowClass;
        const char *kind;
    } cases[] = {
        {"TfrmSQL", "SQL"},
        {"TfrmExecScript", "スクリプト実行"},
        {"TfrmSession", "プロセス情報"},
        {"TfrmLock", "ロック情報"},
        {"TfrmLoader", "BCP"},
        {"TfrmMatrix", "マトリックス表"},
        {"TfrmGrant", "権限付与"},
        {"TfrmComment", "コメントチェック"},
        {"TfrmIndexAdviser", "インデックスアドバイザ"},
        {"TfrmSQLCatch", "SQLキャッチ"},
        {"TfrmSQLCRUD", "テーブルアクセス表"},
        {"TfrmDBTest", "DB負荷テスト"},
        {"TfrmJobList", "ジョブ情報"},
        {"TfrmComp", "オブジェクト比較"},
    };
    QStringList captions;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.windowClass);
        QWidget *window = nullptr;
        EXPECT_NO_THROW(window = CreateRegisteredWindow(QLatin1String(c.windowClass), form, {}));
        processEvents();
        auto *zk = dynamic_cast<TzkForm *>(window);
        ASSERT_NE(zk, nullptr);
        const QString caption = zk->GetTaskCaption();
        EXPECT_TRUE(caption.startsWith(QString::fromUtf8(c.kind) + QLatin1Char(' '))) << caption.toStdString();
        EXPECT_FALSE(captions.contains(caption)) << caption.toStdString();
        captions << caption;
        delete window;
        processEvents();
    }
    TrcOption.Path = path;
}

} // namespace
