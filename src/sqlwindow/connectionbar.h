#pragma once

class QComboBox;
class QWidget;
class TzkConnectionComboBox;
class TzkConnectionWindow;

// The connection and database choice that the SQL window and the script
// runner show in their tool bars.

// The panel "接続" [connections] "データベース" [databases] (pnlName).
QWidget *CreateConnectionPanel(QWidget *parent, TzkConnectionComboBox *&cmbConnection, QComboBox *&cmbDatabase);
// The main window's connection windows, in its combo's order (selects none).
void FillConnectionCombo(TzkConnectionComboBox *combo);
// The connection window's databases, its current one selected (none when
// it is not among them). A failing catalogue query goes to the error display.
void FillDatabaseCombo(QComboBox *combo, TzkConnectionWindow *form);
