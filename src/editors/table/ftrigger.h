#pragma once

// The trigger editor: one DML trigger of a table or view as its source,
// re-created in a transaction of its own, with its dependencies.
//
//   TfrmTrigger::Open(owner, "SalesDB", "dbo", "trg_Orders_Audit", omDefine, "");
//   TfrmTrigger::Open(owner, "SalesDB", "dbo", "", omDefine, "Orders");  // a new one on dbo.Orders

#include "editors/fsourceeditor.h"

class TfraCross;

// The lines of a new trigger: on the table (with its schema prefix) or, with
// no table, on a bracketed placeholder for it.
QStringList TriggerTemplate(const QString &schemaPrefix, const QString &name, const QString &table);
// The header that replaces a stored trigger's: "CREATE TRIGGER " + prefix +
// name + CR LF.
QString TriggerHeader(const QString &schemaPrefix, const QString &bracketedName);

class TfrmTrigger : public TfrmSourceEditor
{
    Q_OBJECT
public:
    explicit TfrmTrigger(TfrmObject *owner);
    ~TfrmTrigger() override;

    // Opens the editor on a trigger (an empty name: a new one, on `tableName`
    // when given). Raises EAbort when its window is open already (it comes
    // forward) or the first load failed.
    static TfrmTrigger *Open(TfrmObject *owner, const QString &database, const QString &schema,
                             const QString &objectName, TOpenMode openMode, const QString &tableName);
    // The script output's generator: the trigger's source (or its drop
    // script), under the copy's names when both are given.
    static void GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                          TScriptSink &sink);

    bool ShowDefine(bool IsDrop) override;
    bool GetSourceCreate(QStringList &Source) override;
    void ChangedIsNew() override;

    QWidget *tabCross = nullptr;
    TfraCross *fraCross = nullptr;
    // The table of a new trigger.
    QString TblName;

protected:
    QString TypeWord() const override { return QStringLiteral("TRIGGER"); }
    QString LayoutKey() const override { return QStringLiteral("TRIGGER"); }
    QString DropKeyword() const override { return QStringLiteral("TRIGGER"); }
    QStringList TemplateLines() const override;
    bool RenameSchemaTwice() const override { return true; }
    void BeforeFirstLoad() override;
    // The drop takes the trigger's extended properties: its compile gives
    // them back.
    bool RecreatesObject() const override { return !IsNew(); }

private:
    TOpenMode m_openMode = omDefine;
};

// Puts TfrmTrigger into the opening table (kind 57) and the script output.
void RegisterTriggerEditorWindows();
