/*
 * Builds the pair of combos that choose a connection and a database, and fills them from live
 * state. Creating the panel leaves both empty. The first fill copies the main window's
 * connections, and the second asks the given connection window for its database names.
 */
#include "sqlwindow/connectionbar.h"

#include "connection/fobject.h"
#include "core/zkapp.h"
#include "core/zkforms.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

QWidget *CreateConnectionPanel(QWidget *parent, TzkConnectionComboBox *&cmbConnection, QComboBox *&cmbDatabase)
{
    auto *pnlName = new QWidget(parent);
    pnlName->setObjectName(QStringLiteral("pnlName"));
    auto *nameLayout = new QHBoxLayout(pnlName);
    nameLayout->setContentsMargins(4, 0, 4, 0);
    nameLayout->addWidget(new QLabel(QStringLiteral("接続"), pnlName));
    cmbConnection = new TzkConnectionComboBox(pnlName);
    cmbConnection->setObjectName(QStringLiteral("cmbConnection"));
    cmbConnection->setFixedWidth(330);
    cmbConnection->SetDrawItem(&TzkForm::ConnectionComboBoxDrawItem);
    nameLayout->addWidget(cmbConnection);
    nameLayout->addWidget(new QLabel(QStringLiteral("データベース"), pnlName));
    cmbDatabase = new QComboBox(pnlName);
    cmbDatabase->setObjectName(QStringLiteral("cmbDatabase"));
    cmbDatabase->setFixedWidth(181);
    nameLayout->addWidget(cmbDatabase);
    return pnlName;
}

void FillConnectionCombo(TzkConnectionComboBox *combo)
{
    combo->clear();
    // Tested after the clear, so without a main window the combo is left empty rather than with
    // stale entries.
    if (!zkMainForm || !zkMainForm->cmbDBName())
        return;
    const QComboBox *main = zkMainForm->cmbDBName();
    for (int i = 0; i < main->count(); ++i)
        AddComboConnection(combo, main->itemText(i), ComboConnection(main, i));
}

void FillDatabaseCombo(QComboBox *combo, TzkConnectionWindow *form)
{
    combo->clear();
    // The cast also fails for a null form, so the combo then stays empty and nothing is queried.
    if (auto *object = dynamic_cast<TfrmObject *>(form)) {
        QStringList databases;
        try {
            object->GetDatabase(databases);
        } catch (const std::exception &e) {
            // The error is shown here and does not reach the caller; whatever names the list holds
            // by then are still added.
            TzkApplication::HandleException(e);
        }
        combo->addItems(databases);
    }
    combo->setCurrentIndex(form ? combo->findText(form->g_DataBase) : -1);
}
