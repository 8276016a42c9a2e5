#pragma once
// The exit prompt: asks whether to save the modified book. Its result is
// 6 (Yes), 7 (No) or 2 (Cancel, also its close box).
#include <QDialog>

class QLabel;
class QPushButton;

namespace vl {

class TFExit : public QDialog {
    Q_OBJECT
public:
    static constexpr int kYes = 6;
    static constexpr int kNo = 7;
    static constexpr int kCancel = 2;

    explicit TFExit(QWidget* owner = nullptr);
    void reject() override;  // close box and Escape give Cancel

    QLabel* Label1;
    QPushButton* CorelButton1;  // Yes
    QPushButton* CorelButton2;  // No
    QPushButton* CorelButton3;  // Cancel
};

} // namespace vl
