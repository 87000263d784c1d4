#pragma once

// The synonym editor: one synonym's target (database, owner, type, object)
// on a definition tab, re-created by DROP and CREATE SYNONYM; the reference
// command opens the target's own editor.
//
//   TfrmSynonym::Open(owner, "SalesDB", "dbo", "SN1", omDefine, {}, {}, {}, {});
//   TfrmSynonym::Open(owner, "SalesDB", "dbo", "", omDefine, "SalesDB", "dbo", "Orders", "TABLE");

#include "editors/fsourceeditor.h"

#include <QString>
#include <QStringList>

class TfraGrant;

// --- Texts the synonym editor builds (no window needed) ---------------------------------

// A stored target name cut into its parts: a "." inside [ ] or " " belongs
// to the part, "]]" and """" stand for one bracket or quote.
QStringList SplitSynonymTarget(const QString &baseObjectName);

struct TSynonymTarget
{
    QString Server; // only a four-part name has one
    QString Database;
    QString Schema;
    QString Name;
};
// The target of a stored name: two parts are schema and name in the
// synonym's database, three add the database, four the server; one part is
// a name of dbo in the synonym's database.
TSynonymTarget SynonymTargetOf(const QString &baseObjectName, const QString &synonymDatabase);

// The target as the FOR clause names it: its schema always, its database
// whenever it is not the synonym's (or a server is named), the server when
// it has one.
QString SynonymForTarget(const TSynonymTarget &target, const QString &synonymDatabase);

// --- The window -------------------------------------------------------------------

class TfrmSynonym : public TfrmSourceEditor
{
    Q_OBJECT
public:
    explicit TfrmSynonym(TfrmObject *owner);
    ~TfrmSynonym() override;

    // Opens the editor on a synonym (an empty name: a new one); a target
    // given here is preset, and with its name the window starts modified.
    static TfrmSynonym *Open(TfrmObject *owner, const QString &database, const QString &schema,
                             const QString &objectName, TOpenMode openMode, const QString &tableDatabase,
                             const QString &tableSchema, const QString &tableName, const QString &objectType);
    static void GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                          TScriptSink &sink);

    bool ShowDefine(bool IsDrop) override;
    bool GetSourceCreate(QStringList &Source) override;
    void Compile() override;
    void ChangedIsNew() override;
    // The target as the controls show it.
    TSynonymTarget Target() const;

    void actOpenExecute();
    void cmbTableOwnerDropDown();
    void cmbTableNameDropDown();
    void cmbDatabaseListDropDown();

    // --- Components ---
    QWidget *tabDefine = nullptr;
    QWidget *tabGrant = nullptr;
    QWidget *pnlDefine = nullptr;
    TzkComboBox *cmbDatabaseList = nullptr;
    TzkComboBox *cmbTableOwner = nullptr;
    TzkComboBox *cmbType = nullptr;
    TzkComboBox *cmbTableName = nullptr;
    TfraGrant *fraGrant = nullptr;
    QAction *actOpen = nullptr;
    QToolButton *btnOpen = nullptr;
    TFDQuery *qrySynonym = nullptr;

protected:
    QString TypeWord() const override { return QStringLiteral("SYNONYM"); }
    QString LayoutKey() const override { return QStringLiteral("SYNONYM"); }
    QString DropKeyword() const override { return QStringLiteral("SYNONYM"); }
    QStringList TemplateLines() const override { return {}; }
    bool LoadObject() override;
    void CheckFields() override;
    QStringList BuildCompileScript() override;
    TfraGrant *GrantChangeFrame() const override;
    // Every compile but the privilege tab's drops an existing synonym first.
    bool RecreatesObject() const override;
    QStringList BuildDropScript() const override;
    void BeforeFirstLoad() override;

private:
    void BuildDefineTab();
    void SetTargetText(TzkComboBox *combo, const QString &text);
    // Reads the synonym's stored target; false when it is not there.
    bool ReadStoredTarget(QString &baseObjectName);
    void ReadTargetType();

    TOpenMode m_openMode = omDefine;
    QString FTargetServer; // the server part of a stored four-part name
};

// Puts TfrmSynonym into the opening table (kind 60) and the script output.
void RegisterSynonymEditorWindows();
