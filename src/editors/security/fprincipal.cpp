/*
 * Keeps a principal editor's pending change and, after a run, carries a changed name into the
 * window and the caller's names.
 */
#include "editors/security/fprincipal.h"

#include "editors/security/principal_p.h"

TfrmPrincipalEditor::TfrmPrincipalEditor(TfrmObject *owner)
    : TfrmObjectEditor(owner)
    , m_change(std::make_unique<TPrincipalChange>())
{
}

// Defined here because deleting the change through unique_ptr needs its complete type.
TfrmPrincipalEditor::~TfrmPrincipalEditor() = default;

void TfrmPrincipalEditor::AfterExecute(TCompileNames &names)
{
    const QString renamed = FinishPrincipalChange(Connection(), *m_change, txtName, m_loading);
    if (renamed.isEmpty())
        return;
    // A login has no database or schema: both stay empty.
    SetNames(Database(), Schema(), renamed);
    names.Name = renamed;
}
