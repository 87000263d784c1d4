/*
 * Checks where a table, index or constraint is stored and how that is written as an ON clause.
 * StorageQueries is compared with a golden file, and storageClause is tried on plain names. The
 * remaining tests put a TfraStorage into a bare TzkForm and run it against a sample catalogue
 * whose log shows the statements sent. The frame needs Init for its kind, queries and names, then
 * ShowDefine to load, then Save to make the loaded state the one that IsCreate compares with. What
 * it writes also depends on the host's SourceMode and on zkOption.
 */
#include "editortest.h"
#include "golden.h"

#include "core/zkstdctl.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "editors/rstorage.h"
#include "platform/db/dbquery.h"

#include <QApplication>
#include <QGroupBox>
#include <QStackedWidget>

namespace {

// The path is put together by joining adjacent string literals, so ZK_SOURCE_DIR has to expand to
// a literal.
const char *const kGoldenFile = ZK_SOURCE_DIR "/tests/editors/data/storage_queries.txt";

} // namespace

// The three texts per object kind and server, whole (Azure: the hosts do not
// use the frame). ZK_UPDATE_GOLDEN=1 rewrites the file (read the diff!).
TEST(StorageQueriesTest, MatchTheGoldenTexts)
{
    TGoldenFile golden(QString::fromUtf8(kGoldenFile));
    const struct
    {
        // Forms the key in the golden file together with the version, for example "table_V8".
        // Renaming a kind here means its stored text is no longer found under the old key.
        const char *name;
        int objType;
    } kinds[] = {{"table", 45}, {"index", 46}, {"constraint", 66}};
    for (const auto &k : kinds)
        for (int version : {8, 9}) {
            const TStorageQueries q = StorageQueries(k.objType, version);
            // The three queries are joined under heading lines, so a difference in the golden file
            // shows which query has changed.
            const QString text = QStringLiteral("-- qryFileGroup\r\n") + q.FileGroup
                                 + QStringLiteral("\r\n-- qryPartition\r\n") + q.Partition
                                 + QStringLiteral("\r\n-- kind\r\n") + q.Kind;
            const QString name = QLatin1String(k.name) + QStringLiteral("_V") + QString::number(version);
            EXPECT_TRUE(golden.Matches(name, text)) << name.toStdString();
        }
}

TEST(StorageClauseTest, LinesByKind)
{
    struct Case
    {
        const char *name;
        TStorageKind kind;
        const char *fileGroup;
        const char *scheme;
        const char *column;
        bool useLowerName;
        const char *expected;
        // Defaults to false, so the cases with typed names can leave it out.
        bool fromCatalogue = false;
    };
    // A file group is bracketed even with the option off. A scheme or column is then bracketed
    // only if its name needs it: PS1 stays plain, PS.1 becomes [PS.1]. A closing bracket is
    // doubled, so a]b gives [a]]b]. A typed name counts as already bracketed only if the brackets
    // enclose all of it; [a]b does not end with one and is quoted whole. Without scheme or column
    // there is no partition clause at all.
    const Case cases[] = {
        {"plain group", skFileGroup, "FG2", "PS1", "PCOL", true, "ON [FG2]"},
        {"plain group, option off", skFileGroup, "FG2", "", "", false, "ON [FG2]"},
        {"typed brackets stay", skFileGroup, "[PRIMARY]", "", "", true, "ON [PRIMARY]"},
        {"] is doubled", skFileGroup, "a]b", "", "", false, "ON [a]]b]"},
        {"half brackets are no name", skFileGroup, "[a]b", "", "", false, "ON [[a]]b]"},
        {"no group", skFileGroup, "", "PS1", "PCOL", true, ""},
        {"partition bracketed", skPartition, "FG2", "PS1", "PCOL", true, "ON [PS1]([PCOL])"},
        {"partition plain", skPartition, "", "PS1", "PCOL", false, "ON PS1(PCOL)"},
        {"partition special name", skPartition, "", "PS.1", "P]COL", false, "ON [PS.1]([P]]COL])"},
        {"partition without column", skPartition, "", "PS1", "", true, ""},
        {"partition without scheme", skPartition, "", "", "PCOL", true, ""},
        {"temporary", skTemporary, "FG2", "PS1", "PCOL", true, ""},
        // A group or scheme of the catalogue named like [x] is that one.
        {"catalogue group that looks bracketed", skFileGroup, "[PRIMARY]", "", "", true, "ON [[PRIMARY]]]", true},
        {"catalogue scheme that looks bracketed", skPartition, "", "[PS]", "[C]", false, "ON [[PS]]]([[C]]])", true},
    };
    // There is no fixture here, so the option is saved and restored by hand around the loop.
    const bool saved = zkOption.UseLowerName;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zkOption.UseLowerName = c.useLowerName;
        EXPECT_EQ(storageClause(c.kind, c.fileGroup, c.scheme, c.column,
                                c.fromCatalogue ? TStorageCatalogueNames{true, true, true} : TStorageCatalogueNames{}),
                  QString::fromUtf8(c.expected));
    }
    zkOption.UseLowerName = saved;
    // Names read from the catalogue (loaded or picked from a list) are never
    // taken as bracketed: a file group or scheme named "[x]" is itself.
    const TStorageCatalogueNames loaded{true, true, true};
    // The option is back at its saved value from here on, whatever that is. The results do not
    // depend on it, because the file group is bracketed in both settings and the other names
    // contain brackets. For [x] the closing bracket is doubled and the whole enclosed, giving
    // [[x]]].
    EXPECT_EQ(storageClause(skFileGroup, "[x]", "", "", loaded), QStringLiteral("ON [[x]]]"));
    EXPECT_EQ(storageClause(skPartition, "", "[s]", "[c]", loaded), QStringLiteral("ON [[s]]]([[c]]])"));
    EXPECT_EQ(storageClause(skFileGroup, "FG2", "", "", loaded), QStringLiteral("ON [FG2]"));
    EXPECT_EQ(StorageKindOfText(QStringLiteral("一時表")), skTemporary);
    EXPECT_EQ(StorageKindOfText(QStringLiteral("パーティション")), skPartition);
    EXPECT_EQ(StorageKindOfText(QStringLiteral("標準")), skFileGroup);
    // An empty text counts as the file group kind, so a combo box without a selection still maps
    // to a valid kind.
    EXPECT_EQ(StorageKindOfText(QString()), skFileGroup);
}

// The frame in a bare window of the kind, on the sample catalogue.
class StorageFrameTest : public EditorCatalogueTest
{
protected:
    // The object type has to be on the host before Init, which reads it from there. The frame is a
    // child of its host and is deleted with it; the host is kept in the list for TearDown.
    TfraStorage *frame(TfrmObject *form, int objType)
    {
        auto *host = new TzkForm(form);
        host->SetObjType(objType);
        hosts << host;
        return new TfraStorage(host);
    }
    // The full load in the order the frame needs. The closing Save makes the loaded values the
    // saved state, so IsCreate answers false until something is edited.
    TfraStorage *loaded(TfrmObject *form, int objType, const QString &database, const QString &schema,
                        const QString &name, const QString &table = QString())
    {
        TfraStorage *f = frame(form, objType);
        f->Init(database, schema, name, table);
        f->ShowDefine();
        f->Save();
        return f;
    }
    // Works because frame() passes the host as the parent. It would give null for a frame whose
    // parent is another kind of widget.
    static TzkForm *host(TfraStorage *f) { return qobject_cast<TzkForm *>(f->parentWidget()); }
    // Strips the white space around each statement, so that tests can compare its beginning
    // without caring about leading line breaks.
    QStringList sentTrimmed() const
    {
        QStringList sent = sentByTheWindow();
        for (QString &s : sent)
            s = s.trimmed();
        return sent;
    }
    void TearDown() override
    {
        // The hosts are children of the logon form, so they have to go before the base class tears
        // down. Were the form deleted first, it would take them along and this list would hold
        // dangling pointers. A QObject that is deleted leaves its parent's list, so the form does
        // not delete it again.
        qDeleteAll(hosts);
        EditorCatalogueTest::TearDown();
    }
    QList<TzkForm *> hosts;
};

TEST_F(StorageFrameTest, KindListByObjectAndVersion)
{
    struct Case
    {
        const char *profile;
        int objType;
        QStringList items;
    };
    // The temporary kind is offered for tables only, and the partition kind is missing on V8. The
    // position of a kind in the list therefore depends on object and version, and an index such as
    // 2 means partition only for a table from V9 on.
    const Case cases[] = {
        {"V8", 45, {"標準", "一時表"}},
        {"V8", 46, {"標準"}},
        {"V9", 45, {"標準", "一時表", "パーティション"}},
        {"V9", 46, {"標準", "パーティション"}},
        {"V13", 66, {"標準", "パーティション"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.objType));
        TfrmObject *form = logonAs(c.profile);
        TfraStorage *f = frame(form, c.objType);
        // The table name T is passed for a table as well, to show that TableName ignores it there
        // and gives the object's own name.
        f->Init("SalesDB", "dbo", "st_fg2", "T");
        EXPECT_EQ(ComboItems(f->cmbStorageType), c.items);
        EXPECT_EQ(f->cmbStorageType->currentText(), QStringLiteral("標準"));
        EXPECT_EQ(f->pagStorage->currentWidget(), f->tabFileGroup);
        // A table is its own table.
        EXPECT_EQ(f->TableName(), c.objType == 45 ? QStringLiteral("st_fg2") : QStringLiteral("T"));
    }
}

// What each object shows, and the statements it takes: the kind query with
// its own use batch (from 9), the frame's unprefixed query after it.
TEST_F(StorageFrameTest, ShowsTheStorageOfEachObject)
{
    struct Case
    {
        const char *name;
        const char *profile;
        int objType;
        const char *schema;
        const char *object;
        const char *table;
        const char *kind;
        const char *fileGroup;
        const char *scheme;
        const char *column;
        QStringList sent; // statement beginnings, in order
    };
    // The third statement depends on the answer to the second: the kind query decides whether the
    // file group or the partition query follows. On V8 neither the use batch nor the kind query is
    // sent, and the file group query stands alone.
    const QStringList kindThenGroup{"use [SalesDB]", "select dsidx.type", "select filegroup_name("};
    const QStringList kindThenScheme{"use [SalesDB]", "select dsidx.type", "select dsidx.name, c.name"};
    const Case cases[] = {
        // The nonclustered index on PRIMARY does not move the table.
        {"table on FG2", "V9", 45, "dbo", "st_fg2", "", "標準", "FG2", "", "", kindThenGroup},
        {"table on FG2, V8", "V8", 45, "dbo", "st_fg2", "", "標準", "FG2", "", "", {"select filegroup_name("}},
        {"partitioned table", "V9", 45, "dbo", "PT", "", "パーティション", "", "PS1", "PCOL", kindThenScheme},
        {"partitioned table, V13", "V13", 45, "dbo", "PT", "", "パーティション", "", "PS1", "PCOL", kindThenScheme},
        // The index name of another table does not answer.
        {"index of PT", "V9", 46, "dbo", "IX_st", "PT", "パーティション", "", "PS1", "PCOL", kindThenScheme},
        {"index of st_fg2", "V9", 46, "dbo", "IX_st", "st_fg2", "標準", "PRIMARY", "", "", kindThenGroup},
        {"index of st_fg2, V8",
         "V8",
         46,
         "dbo",
         "IX_st",
         "st_fg2",
         "標準",
         "PRIMARY",
         "",
         "",
         {"select filegroup_name("}},
        // A key outside dbo keeps its file group.
        {"key outside dbo", "V9", 66, "sales", "PK_st", "", "標準", "FG2", "", "", kindThenGroup},
        {"demo table", "V13", 45, "dbo", "Orders", "", "標準", "DATA", "", "", kindThenGroup},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmObject *form = logonAs(c.profile);
        TfraStorage *f = loaded(form, c.objType, "SalesDB", c.schema, c.object, c.table);
        EXPECT_EQ(f->cmbStorageType->currentText(), QString::fromUtf8(c.kind));
        EXPECT_EQ(f->pagStorage->currentWidget(),
                  StorageKindOfText(QString::fromUtf8(c.kind)) == skPartition ? f->tabPartition : f->tabFileGroup);
        EXPECT_TRUE(f->cmbStorageType->isEnabled());
        // All three fields are compared in each case, so a value left in the fields of the page
        // that does not show would be noticed.
        EXPECT_EQ(f->cmbFileGroup->Text(), QString::fromUtf8(c.fileGroup));
        EXPECT_EQ(f->cmbPartition->Text(), QString::fromUtf8(c.scheme));
        EXPECT_EQ(f->cmbPartItem->Text(), QString::fromUtf8(c.column));
        EXPECT_FALSE(f->IsCreate());
        const QStringList sent = sentTrimmed();
        // Has to be an ASSERT, because the loop indexes both lists by the same counter. Comparing
        // beginnings is enough here, as the golden test covers the whole query texts.
        ASSERT_EQ(sent.size(), c.sent.size()) << sent.join("\n---\n").toStdString();
        for (int i = 0; i < sent.size(); ++i)
            EXPECT_TRUE(sent[i].startsWith(c.sent[i])) << sent[i].toStdString();
        EXPECT_TRUE(messages.isEmpty());
    }
}

// tempdb (exactly) holds temporary tables: their scope by the name, no query,
// and a kind that cannot change.
TEST_F(StorageFrameTest, TemporaryTables)
{
    TfrmObject *form = logonAs("V13");
    struct Case
    {
        const char *database;
        const char *name;
        bool temporary;
        bool global;
    };
    // Two leading # make the table global. Any other name in tempdb counts as local here, even
    // "plain" without a prefix. The database name is compared with its case, so "TempDB" is an
    // ordinary database and its table shows the standard kind.
    for (const Case &c : {Case{"tempdb", "##gtmp", true, true}, Case{"tempdb", "#tmp", true, false},
                          Case{"tempdb", "plain", true, false}, Case{"TempDB", "##gtmp", false, false}}) {
        SCOPED_TRACE(std::string(c.database) + " " + c.name);
        // The cases share one logon, so the log is cleared to keep the statements of an earlier
        // case out of the check for none sent.
        script->ClearLog();
        TfraStorage *f = loaded(form, 45, c.database, "dbo", c.name);
        EXPECT_EQ(f->cmbStorageType->currentText(), c.temporary ? QStringLiteral("一時表") : QStringLiteral("標準"));
        EXPECT_EQ(f->cmbStorageType->isEnabled(), !c.temporary);
        if (!c.temporary)
            continue;
        EXPECT_EQ(f->pagStorage->currentWidget(), f->tabTemporary);
        EXPECT_EQ(f->rdoGlobal->isChecked(), c.global);
        EXPECT_EQ(f->rdoLocal->isChecked(), !c.global);
        EXPECT_TRUE(sentByTheWindow().isEmpty());
        QStringList lines;
        // Script mode writes the clause whatever the options say, so an empty result here comes
        // from the temporary kind and not from a hidden clause.
        host(f)->SourceMode = smText;
        f->GetSourceCreate(lines);
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_NO_THROW(f->Check());
    }
}

// A file group the frame loaded or listed is the catalogue's, written whole
// also when it looks bracketed; one typed may come bracketed.
TEST_F(StorageFrameTest, CatalogueGroupsThatLookBracketedStayWhole)
{
    TfrmObject *form = logonAs("V9");
    TfraStorage *f = loaded(form, 45, "SalesDB", "dbo", "st_fg2");
    host(f)->SourceMode = smText;
    // Being in the list is what makes [FG] a catalogue name: it is then quoted whole as [[FG]]].
    // The text [typed] looks the same but is not in the list, so its brackets are taken as the
    // user's quoting.
    f->cmbFileGroup->addItem(QStringLiteral("[FG]"));
    const struct
    {
        const char *text, *line;
    } cases[] = {
        {"FG2", "ON [FG2]"},
        {"[FG]", "ON [[FG]]]"},
        {"[typed]", "ON [typed]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        f->cmbFileGroup->SetText(QString::fromUtf8(c.text));
        QStringList lines;
        f->GetSourceCreate(lines);
        EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.line)});
    }
}

// The index editor's script road loads a frame it did not prepare.
TEST_F(StorageFrameTest, AFrameWithoutInitDoesNothing)
{
    TfrmObject *form = logonAs("V13");
    TfraStorage *f = frame(form, 46);
    // Script mode and a file group would give "ON [FG2]" on a prepared frame, so the empty result
    // shows that the missing Init is what stops it.
    host(f)->SourceMode = smText;
    f->cmbFileGroup->SetText("FG2");
    f->ShowDefine();
    QStringList lines;
    f->GetSourceCreate(lines);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(sentByTheWindow().isEmpty());
    EXPECT_EQ(f->ObjType(), -1);
}

TEST_F(StorageFrameTest, ASecondInitKeepsTheFirstKindAndQueries)
{
    TfrmObject *form = logonAs("V9");
    TfraStorage *f = frame(form, 45);
    f->Init("SalesDB", "dbo", "st_fg2", QString());
    const QString fileGroupSQL = f->qryFileGroup->SQL();
    // The host's type is changed to show that a second Init does not read it again. Kind, queries,
    // list and table name stay as the first call set them, while the object name sent as @P2 is
    // the new one.
    host(f)->SetObjType(46);
    f->Init("SalesDB", "dbo", "IX_st", "PT");
    EXPECT_EQ(f->ObjType(), 45);
    EXPECT_EQ(f->qryFileGroup->SQL(), fileGroupSQL);
    EXPECT_EQ(f->qryPartition->SQL(), StorageQueries(45, 9).Partition);
    EXPECT_EQ(ComboItems(f->cmbStorageType), (QStringList{"標準", "一時表", "パーティション"}));
    EXPECT_EQ(f->TableName(), QStringLiteral("st_fg2"));
    // The names are the new ones.
    script->ClearLog();
    f->ShowDefine();
    EXPECT_TRUE(script->LogLines().join("\n").contains("@P2 nvarchar(4000) = N'IX_st'"))
        << script->LogLines().join("\n").toStdString();
}

TEST_F(StorageFrameTest, ChangesMarkTheOwnerAndIsCreateFollowsSave)
{
    TfrmObject *form = logonAs("V9");
    TfraStorage *f = loaded(form, 45, "SalesDB", "dbo", "st_fg2");
    TzkForm *owner = host(f);
    // The load's own kind change marks the owner; the host clears it.
    EXPECT_TRUE(owner->Modified());
    // The edits run in this order on one frame, and the first one selects the partition kind at
    // index 2. The file group and the radio button are thus edited while their pages are hidden,
    // and still count as changes. Each new value has to differ from the current one, as an
    // unchanged widget sends no change signal.
    const std::vector<std::pair<const char *, std::function<void()>>> edits{
        {"kind", [f] { f->cmbStorageType->setCurrentIndex(2); }},
        {"file group", [f] { f->cmbFileGroup->setEditText("FG3"); }},
        {"scheme", [f] { f->cmbPartition->setEditText("PS1"); }},
        {"column", [f] { f->cmbPartItem->setEditText("PCOL"); }},
        {"global", [f] { f->rdoGlobal->setChecked(true); }},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.first);
        owner->SetModified(false);
        EXPECT_FALSE(f->IsCreate());
        e.second();
        EXPECT_TRUE(owner->Modified());
        EXPECT_TRUE(f->IsCreate());
        // Saving makes the edited state the new reference. Without it the next round would begin
        // with IsCreate already true.
        f->Save();
        EXPECT_FALSE(f->IsCreate());
    }
    // The kind shows its page.
    f->cmbStorageType->setCurrentIndex(1);
    EXPECT_EQ(f->pagStorage->currentWidget(), f->tabTemporary);
    f->cmbStorageType->setCurrentIndex(0);
    EXPECT_EQ(f->pagStorage->currentWidget(), f->tabFileGroup);
}

// Each incomplete choice: its warning, the focus on its field, the abort.
TEST_F(StorageFrameTest, CheckRefusesAnIncompleteChoice)
{
    TfrmObject *form = logonAs("V9");
    TfraStorage *f = loaded(form, 45, "SalesDB", "dbo", "st_fg2");
    // The host is shown and its events are run first, because the cases check which field ends up
    // with the focus.
    host(f)->show();
    QApplication::processEvents();
    struct Case
    {
        int kind;
        const char *fileGroup;
        const char *scheme;
        const char *column;
        const char *message; // empty: passes
        QWidget *field;
    };
    // The first number is the position in the kind list: 0 file group, 1 temporary, 2 partition.
    // Only the fields of the selected kind are checked, so the blank file group fails although
    // scheme and column are filled. A single space counts as empty.
    const Case cases[] = {
        {0, " ", "PS1", "PCOL", "ファイルグループを指定して下さい。", f->cmbFileGroup},
        {0, "FG2", "", "", "", nullptr},
        {2, "FG2", "", "PCOL", "パーティション名を指定して下さい。", f->cmbPartition},
        {2, "", "PS1", "", "パーティション列名を指定して下さい。", f->cmbPartItem},
        {2, "", "PS1", "PCOL", "", nullptr},
        {1, "", "", "", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.message);
        messages.clear();
        f->cmbStorageType->setCurrentIndex(c.kind);
        f->cmbFileGroup->setEditText(c.fileGroup);
        f->cmbPartition->setEditText(c.scheme);
        f->cmbPartItem->setEditText(c.column);
        // The focus is put on the kind first; otherwise a field that kept it from the case before
        // could pass without Check having moved it.
        f->cmbStorageType->setFocus();
        if (!c.field) {
            EXPECT_NO_THROW(f->Check());
            EXPECT_TRUE(messages.isEmpty());
            continue;
        }
        EXPECT_THROW(f->Check(), EAbort);
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(host(f)->focusWidget(), c.field);
    }
}

// The clause goes into a script (script mode) and into a shown window's
// source only with the option ShowStorageSource.
TEST_F(StorageFrameTest, SourceLineByModeAndOption)
{
    TfrmObject *form = logonAs("V9");
    TfraStorage *partitioned = loaded(form, 45, "SalesDB", "dbo", "PT");
    TfraStorage *onGroup = loaded(form, 45, "SalesDB", "dbo", "st_fg2");
    struct Case
    {
        TfraStorage *frame;
        bool script;
        bool showStorageSource;
        bool useLowerName;
        const char *expected;
    };
    // Script mode writes the clause even with ShowStorageSource off, while a shown window needs
    // the option. UseLowerName changes only the partition names here: [PS1]([PCOL]) with it,
    // PS1(PCOL) without, and [FG2] in both settings.
    const Case cases[] = {
        {onGroup, true, false, true, "ON [FG2]"},
        {onGroup, false, true, false, "ON [FG2]"},
        {onGroup, false, false, true, ""},
        {partitioned, true, false, true, "ON [PS1]([PCOL])"},
        {partitioned, true, false, false, "ON PS1(PCOL)"},
        {partitioned, false, false, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.expected) + (c.script ? " script" : " shown"));
        host(c.frame)->SourceMode = c.script ? smText : smShow;
        zkOption.ShowStorageSource = c.showStorageSource;
        zkOption.UseLowerName = c.useLowerName;
        // Starts with one line to show that the clause is appended and the existing text kept;
        // mid(1) then skips that line.
        QStringList lines{"CREATE TABLE ..."};
        c.frame->GetSourceCreate(lines);
        EXPECT_EQ(lines.mid(1), *c.expected ? QStringList{QString::fromUtf8(c.expected)} : QStringList());
    }
}

// The lists of the three drop-downs; the file groups after a use batch of
// the object's database (another window may have moved the session), each
// refill keeping the text and marking nothing.
TEST_F(StorageFrameTest, DropDownLists)
{
    TfrmObject *form = logonAs("V13");
    TfraStorage *f = loaded(form, 45, "SalesDB", "dbo", "PT");
    TzkForm *owner = host(f);
    owner->SetModified(false);
    // Moves the session to another database behind the frame's back. The file group list must then
    // send its own use batch, or it would read the groups of master.
    form->ExecuteSQL("use [master]");
    script->ClearLog();
    // FG9 is in no list, so it shows that a refill does not replace the text by an entry. It is
    // saved at once, so that the final IsCreate check sees only what the refills did.
    f->cmbFileGroup->setEditText("FG9");
    f->Save();
    owner->SetModified(false);
    f->cmbFileGroupDropDown();
    EXPECT_EQ(ComboItems(f->cmbFileGroup), (QStringList{"PRIMARY", "DATA", "FG2"}));
    EXPECT_EQ(f->cmbFileGroup->Text(), QStringLiteral("FG9"));
    // Read before the other two lists are opened, so the log holds the statements of the file
    // group list alone.
    EXPECT_EQ(sentTrimmed(),
              (QStringList{"use [SalesDB]", "select groupname from sysfilegroups order by groupid asc"}));

    f->cmbPartitionDropDown();
    EXPECT_EQ(ComboItems(f->cmbPartition), QStringList{"PS_OrderYear"});
    EXPECT_EQ(f->cmbPartition->Text(), QStringLiteral("PS1"));
    f->cmbPartItemDropDown();
    EXPECT_EQ(ComboItems(f->cmbPartItem), (QStringList{"ID", "PCOL", "Amount"}));
    EXPECT_EQ(f->cmbPartItem->Text(), QStringLiteral("PCOL"));
    // Filling a combo box can send change signals of its own. The frame must not take them for
    // edits, or merely opening a list would mark the object as modified.
    EXPECT_FALSE(owner->Modified());
    EXPECT_FALSE(f->IsCreate());
}

// The storage kind's field and the fields of its page stand in one column,
// of one width, under one column of captions, whichever page shows.
TEST_F(StorageFrameTest, FieldsLineUpWithTheKind)
{
    TfrmObject *form = logonAs("V13");
    TfraStorage *f = loaded(form, 45, "SalesDB", "dbo", "PT");
    // Makes the frame a top-level window although it has a parent, so it can be sized and shown
    // without its host.
    f->setWindowFlag(Qt::Window);
    f->resize(700, 300);
    f->show();
    // The page fields sit in other parents than the kind field, so their own x() values cannot be
    // compared. Mapping to the frame gives one common origin.
    const auto left = [f](const QWidget *w) { return w->mapTo(f, QPoint(0, 0)).x(); };
    const struct
    {
        const char *kind;
        QList<QWidget *> captions;
        QList<QWidget *> fields;
    } pages[] = {
        {"標準", {f->lblFileGroup}, {f->cmbFileGroup}},
        {"パーティション", {f->lblPartition, f->Label1}, {f->cmbPartition, f->cmbPartItem}},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.kind);
        f->cmbStorageType->setCurrentText(QString::fromUtf8(page.kind));
        // The layout of the newly shown page is done while events are processed; measured before
        // that, the positions could still be the old ones.
        processEvents();
        for (QWidget *caption : page.captions)
            EXPECT_EQ(left(caption), left(f->lblStorageType)) << caption->objectName().toStdString();
        for (QWidget *field : page.fields) {
            EXPECT_EQ(left(field), left(f->cmbStorageType)) << field->objectName().toStdString();
            EXPECT_EQ(field->width(), f->cmbStorageType->width()) << field->objectName().toStdString();
        }
    }
}
