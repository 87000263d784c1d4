#pragma once

// The schema editor: one database schema with its owner and its CREATE
// script; or a new schema (empty name), owned by the connection's user.
//
//   TfrmObjectEditor::Open<TfrmSchema>(owner, "SalesDB", QString(), "sales");

#include "editors/security/fprincipal.h"
#include "editors/security/fschema_script.h"

#include <QStringList>

class QComboBox;
struct TChangeItem;
struct TPrincipalBuilders;
struct TPrincipalChange;
class QLabel;
class QMenu;
class TfraMemo;
class TFDQuery;
class TzkComboBox;
class TzkStrEdit;

class TfrmSchema
    : public TfrmPrincipalEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit TfrmSchema(TfrmObject *owner);
    ~TfrmSchema() override;

    // The page a shown window opens on (before the first load).
    void SetOpenMode(TOpenMode mode) { m_openMode = mode; }

    QString WindowCaption() const override;
    void ChangedIsNew() override;
    void Compile() override;

    bool IsCreateScript() const;
    // Reads the owner of an existing schema (the connection's user for a
    // new one) and fills the source editor. Raises EAbort when the schema
    // is not there (after the message in a shown window).
    void LoadData(bool Drop);
    void MakeCreateScript(QStringList &Lines) const;
    void MakeAlterScript(QStringList &Lines) const;
    void MakeDropScript(QStringList &Lines) const;

    TSchemaScriptState ScriptState() const;
    TSchemaScriptContext ScriptContext() const;

    void cmbOwnerDropDown();

    // IzkChildMenu.
    QMenu *ChildMenu() const override { return mnuTool; }

    // --- Components ---
    QWidget *pnlName = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QLabel *lblOwner = nullptr;
    TzkComboBox *cmbOwner = nullptr;
    TfraMemo *fraMemo = nullptr;
    QMenu *mnuTool = nullptr;
    TFDQuery *qrySchema = nullptr;

protected:
    QString TypeWord() const override { return QStringLiteral("SCHEMA"); }
    QString LayoutKey() const override { return QStringLiteral("SCHEMA"); }
    bool LoadObject() override;
    void CheckFields() override;
    QStringList BuildCompileScript() override;
    QStringList BuildDropScript() const override;
    QStringList BuildScript(bool drop) const override;
    TCompileRoad CompileRoad() const override;
    TCompileNames CompileNames() const override;
    QStringList DeleteScript() const override;
    bool SourceTabActive() const override;
    TzkMemo *SourceEditor() const override;
    void EnableNameFields(bool enabled) override;
    void BeforeFirstLoad() override;

private:
    TPrincipalBuilders Builders() const;
    TPrincipalChange PrepareChange();
    // The owner changes of the definition page: the permissions on their
    // schemas are read (kept in m_ownerGrants for the script, which gives
    // them back) and the user is asked. EAbort on No.
    void PrepareOwnerChanges();
    void CreateControls();
    void Prepare();
    QString SchemaName() const;
    QString DatabaseName() const;

    // Read for the compile's script alone (ScriptState); empty otherwise.
    QList<TKeptPermission> m_ownerGrants;
    bool m_prepared = false;
    TOpenMode m_openMode = omDefine;
    QString m_loadedOwner; // the owner as read (or the connection's user)
};
