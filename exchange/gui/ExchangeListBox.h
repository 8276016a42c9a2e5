#pragma once
// TFExchangeListBox: the field chooser frame of the export window. Available items
// on the left (LBSource), chosen items on the right (LBDestination), six buttons
// between them. The items are plain texts; the holding window fills LBSource and
// reads LBDestination in order.
#include <QFrame>
#include <QStringList>

class QLabel;
class QListWidget;
class QToolButton;

namespace vl {

class TFExchangeListBox : public QFrame {
    Q_OBJECT
public:
    explicit TFExchangeListBox(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QListWidget* LBSource;
    QListWidget* LBDestination;
    QToolButton* FlatSpeedButton1;  // Remove all
    QToolButton* FlatSpeedButton2;  // Add
    QToolButton* FlatSpeedButton3;  // Remove
    QToolButton* FlatSpeedButton4;  // Add all
    QToolButton* FlatSpeedButton5;  // Move up
    QToolButton* FlatSpeedButton6;  // Move down

    void FlatSpeedButton2Click();  // Add
    void FlatSpeedButton3Click();  // Remove
    void FlatSpeedButton4Click();  // Add all
    void FlatSpeedButton1Click();  // Remove all
    void FlatSpeedButton5Click();  // Move up
    void FlatSpeedButton6Click();  // Move down

    // Empties both lists and puts items into LBSource.
    void Fill(const QStringList& items);
    QStringList Chosen() const;

private:
    static void MoveSelected(QListWidget* from, QListWidget* to);
    static void MoveAll(QListWidget* from, QListWidget* to);
};

} // namespace vl
