#pragma once
// The two confirmation windows of the contact commands: delete and undo.
// Both answer Yes or No; closing them by the title bar means No. Their
// "Do not ask confirmation again" box changes the confirm flag at once.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vl {

class TFYesNoConfirmation : public QDialog {
    Q_OBJECT
public:
    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;
    // confirmFlag is the setting that asks for this window (ConfirmDelete, ConfirmUndo).
    TFYesNoConfirmation(QWidget* owner, bool& confirmFlag, const QString& objectName,
                        const QString& caption, const QString& question);
    QLabel* Label1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* CorelButton1 = nullptr;  // Yes
    QPushButton* CorelButton2 = nullptr;  // No
    // Runs the window modally; true when the answer was Yes.
    bool AskYes();
    void reject() override;  // the title bar's close box and Escape

private:
    bool& confirmFlag_;
};

// The delete confirmation; its two question texts come from the language file.
class TFDeleteConfirmation : public TFYesNoConfirmation {
    Q_OBJECT
public:
    TFDeleteConfirmation(QWidget* owner, bool& confirmDelete);
    // The question for one contact ("...delete Ann Smith?") or for several.
    void SetQuestion(int selectedCount, const QString& mainText, const QString& secondText);
    QString DeleteString = QStringLiteral("Are you sure you want to delete ");
    QString DeleteString2 = QStringLiteral("Are you sure you want to delete the selected items?");
};

class TFConfirmUndo : public TFYesNoConfirmation {
    Q_OBJECT
public:
    TFConfirmUndo(QWidget* owner, bool& confirmUndo);
};

} // namespace vl
