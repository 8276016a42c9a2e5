#pragma once
// The about window. Credits opens the help file at the credits page.
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace vl {

class TFAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFAbout(QWidget* owner = nullptr);

    QLabel* Image1;
    QLabel* Label1;
    QPushButton* CorelButton1;  // OK
    QPushButton* CorelButton2;  // Credits
    // Opens the help file; the window stays open.
    std::function<void()> OnCredits;
};

} // namespace vl
