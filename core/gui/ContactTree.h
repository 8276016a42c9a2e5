#pragma once
// The contact tree of the main window: a QTreeWidget named "List" that shows the contacts
// of the open book, grouped under 27 letter items or flat, filtered by category.
// A contact item carries its contact index in decimal in the last column; a group item
// carries a single blank there.
#include "core/ContactTreeLogic.h"
#include "core/PhoneBook.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace vl {

// The settings the tree follows ([Preferences] Group, CheckBoxes, Checkbox, Index,
// Hottrack).
struct ContactTreeOptions {
    bool GroupByInitial = true;
    bool CheckBoxes = false;
    bool ShowTreeImages = false;
    bool ShowIndexColumn = false;
    bool Hottrack = false;
};

// The tree's column layout: name, other name, index.
constexpr int kNameColumn = 0;
constexpr int kOtherNameColumn = 1;
constexpr int kIndexColumn = 2;

class ContactTree : public QObject {
    Q_OBJECT
public:
    // Creates the tree widget "List" (owned by parentWidget) over the book.
    ContactTree(TPhoneBook& book, QWidget* parentWidget, QObject* parent = nullptr);
    ~ContactTree() override;

    QTreeWidget* List() const { return list_; }

    // Settings: apply with SetOptions, then RebuildContactTree.
    void SetOptions(const ContactTreeOptions& options);
    const ContactTreeOptions& Options() const { return options_; }

    // The translated header captions (FirstNameCaption, SurnameCaption); the header
    // shows them in the current name order.
    void SetCaptions(const QString& firstNameCaption, const QString& surnameCaption,
                     const QString& indexCaption = QStringLiteral("Index"));
    bool SurnameFirst() const { return surnameFirst_; }

    // The category filter: item k of the filter combo. When a combo is attached its current
    // index is the filter (read at each rebuild) and choosing an item runs ICBChoiseClick.
    void AttachFilterCombo(QComboBox* icbChoise);
    void SetFilter(int filter);
    int Filter() const;

    // Category icons by image index (Contacts[i].Category picks one).
    void SetCategoryIcons(const QList<QIcon>& icons);
    const QList<QIcon>& CategoryIcons() const { return icons_; }

    void RebuildContactTree();
    // Puts a contact item whose displayed name changed in the book under its group and in
    // its place among the items there, without rebuilding the tree (the same item, its
    // check mark kept; the caller selects it again). False when it is not a contact item.
    bool PlaceContactItem(QTreeWidgetItem* item);
    QTreeWidgetItem* FindContactNode(int32_t contactIndex) const;
    void SaveGroupExpansion();
    void RestoreGroupExpansion();

    // Item helpers: nothing for a group item or no item.
    static std::optional<int32_t> ContactIndexOf(const QTreeWidgetItem* item);
    static bool IsGroupItem(const QTreeWidgetItem* item);
    QTreeWidgetItem* FocusedItem() const;
    std::optional<int32_t> FocusedContact() const;
    // Contacts shown in the tree (the 27 group items not counted), for the status bar.
    int ShownContactCount() const;
    int SelectionCount() const;
    std::vector<int32_t> SelectedContacts() const;
    std::vector<int32_t> CheckedContacts() const;
    // Selects and focuses the contact's item, opening its group; false when not shown.
    bool FocusContact(int32_t contactIndex);
    // The group item of a contact item (nothing when grouping is off or for a group item).
    static QTreeWidgetItem* GroupItemOf(QTreeWidgetItem* item);
    const NameCollator& Collator() const { return collator_; }

    // Handlers of the main window's commands.
    void ListHeaderColumnClick(int sectionIndex);
    void ICBChoiseClick();
    void PopUpRefreshClick();
    void PopUpExpandClick();
    void PopUpCollapseClick();
    void TBNextClick();
    void TBPreviousClick();

    // Bound by the main window. OnSelectionChanged is the tree's selection change (bind it
    // to DetailEditor::ListClick); OnFilterChanged runs after a filter change rebuilt the
    // tree (clear and disable the editors, refresh the status bar).
    std::function<void()> OnSelectionChanged;
    std::function<void()> OnFilterChanged;

    // What the contact items read from (the book, the name order, the check boxes and
    // icons of the last fill).
    struct ItemSource;

private:
    void ApplyHeader();
    void SelectAndFocus(QTreeWidgetItem* item);
    void SortChildrenOf(QTreeWidgetItem* item);
    std::vector<int> TopLevelChildCounts() const;

    TPhoneBook& book_;
    QTreeWidget* list_;
    QPointer<QComboBox> filterCombo_;
    int filter_ = 0;
    ContactTreeOptions options_;
    bool surnameFirst_ = false;
    QString firstNameCaption_ = QStringLiteral("Name");
    QString surnameCaption_ = QStringLiteral("Surname");
    QString indexCaption_ = QStringLiteral("Index");
    QList<QIcon> icons_;
    NameCollator collator_;
    QPointer<ItemSource> source_;
    std::array<bool, kGroupCount> groupExpandedStates_{};
    // Contact index -> item, rebuilt with the tree; checked against the item before use.
    std::vector<QTreeWidgetItem*> nodes_;
    bool nodesValid_ = false;
    bool rebuilding_ = false;
};

} // namespace vl
