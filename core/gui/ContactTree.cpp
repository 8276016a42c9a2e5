#include "core/gui/ContactTree.h"

#include "core/TextCodec.h"
#include "core/gui/BusyScope.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vl {
namespace {

QString ToQt(std::string_view win1252) { return QStringFromWin1252(win1252); }

const QString& GroupBlank() {
    static const QString blank = QStringLiteral(" ");
    return blank;
}

// An item that sorts by the tree's rule (locale order of the main text, case ignored)
// whoever asks for the sort. Group items and items made from texts keep their texts.
class ContactItem : public QTreeWidgetItem {
public:
    ContactItem(const QStringList& texts, const NameCollator* collator)
        : QTreeWidgetItem(texts, UserType), collator_(collator) {}

    bool operator<(const QTreeWidgetItem& other) const override {
        int c = collator_->Compare(text(kNameColumn), other.text(kNameColumn));
        if (c != 0) return c < 0;
        // Equal names: contact order, group items first.
        auto mine = ContactTree::ContactIndexOf(this);
        auto theirs = ContactTree::ContactIndexOf(&other);
        return mine.value_or(-1) < theirs.value_or(-1);
    }

protected:
    explicit ContactItem(const NameCollator* collator) : QTreeWidgetItem(UserType), collator_(collator) {}
    ContactItem(const ContactItem&) = default;

private:
    const NameCollator* collator_;
};

} // namespace

// What every contact item of the current fill reads its texts, check mark and icon from.
// It belongs to the list widget, so that an item outliving the tree object reads nothing
// from a book that may be gone.
struct ContactTree::ItemSource : QObject {
    using QObject::QObject;
    const TPhoneBook* Book = nullptr;  // none once the tree object is gone
    bool SurnameFirst = false;
    bool CheckBoxes = false;
    bool TreeImages = false;
    QList<QIcon> Icons;
};

namespace {

// Contact items are laid out one after the other in large blocks of their own instead of
// each coming from the general heap: a fill of a million items then touches a few hundred
// blocks (each backed by large pages where the system offers them) rather than growing the
// heap a page at a time, the items lie in display order in memory, and freeing an item only
// counts it out of its block; a block is given back when its last item goes. Items are made
// and deleted on the thread of the widgets only.
class ItemBlocks {
public:
    static void* Allocate(size_t size) {
        size = (size + kAlign - 1) / kAlign * kAlign;
        if (!current_ || current_->Used + size > kBlockBytes) current_ = NewBlock();
        void* p = reinterpret_cast<char*>(current_) + current_->Used;
        current_->Used += size;
        ++current_->Live;
        return p;
    }

    static void Release(void* p) {
        auto* block = reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kBlockBytes} - 1));
        if (--block->Live > 0) return;
        if (block == current_)
            block->Used = kHeaderBytes;  // empty again: filled anew from the start
        else
            std::free(block);
    }

private:
    static constexpr size_t kBlockBytes = size_t{2} << 20;  // a power of two: blocks are aligned to it
    static constexpr size_t kAlign = alignof(std::max_align_t);
    struct Block {
        size_t Used;
        size_t Live;
    };
    static constexpr size_t kHeaderBytes = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;

    static Block* NewBlock() {
        void* memory = std::aligned_alloc(kBlockBytes, kBlockBytes);
        if (!memory) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        madvise(memory, kBlockBytes, MADV_HUGEPAGE);
#endif
        auto* block = new (memory) Block{kHeaderBytes, 0};
        return block;
    }

    static inline Block* current_ = nullptr;
};

// A contact item holds its contact index and nothing else until somebody sets one of its
// texts or its icon: the two names and the icon are read from the book when the view asks
// for them, the index text is made from the number, and an unset check mark reads as
// unchecked when the tree has check boxes. A million items thus cost two small blocks
// each (the item and Qt's private part) instead of a dozen, which keeps both the fill and
// the teardown in proportion to the book.
class BookContactItem : public ContactItem {
public:
    BookContactItem(int32_t contactIndex, const ContactTree::ItemSource* source, const NameCollator* collator)
        : ContactItem(collator), source_(source), index_(contactIndex) {}

    QVariant data(int column, int role) const override {
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < kColumns &&
            !(set_ & (1u << column)))
            return LiveText(column);
        if (role == Qt::DecorationRole && column == kNameColumn && !(set_ & kIconSet)) {
            const TEnreg* c = Contact();
            if (!c || !source_->TreeImages || c->Category < 0 || c->Category >= source_->Icons.size())
                return QVariant();
            return source_->Icons[c->Category];
        }
        if (role == Qt::CheckStateRole && column == kNameColumn && !(set_ & kCheckSet))
            return source_->CheckBoxes ? QVariant(static_cast<int>(Qt::Unchecked)) : QVariant();
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant& value) override {
        // From now on the item shows what it was given, as an item made from texts does.
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < kColumns &&
            !(set_ & (1u << column)))
            set_ |= static_cast<uint8_t>(1u << column);
        if (role == Qt::DecorationRole && column == kNameColumn) set_ |= kIconSet;
        if (role == Qt::CheckStateRole && column == kNameColumn) set_ |= kCheckSet;
        QTreeWidgetItem::setData(column, role, value);
    }

    QTreeWidgetItem* clone() const override { return new BookContactItem(*this); }

    static void* operator new(size_t size) { return ItemBlocks::Allocate(size); }
    static void operator delete(void* p) { ItemBlocks::Release(p); }

private:
    static constexpr int kColumns = 3;
    static constexpr uint8_t kIconSet = 1u << 3;
    static constexpr uint8_t kCheckSet = 1u << 4;

    BookContactItem(const BookContactItem&) = default;

    const TEnreg* Contact() const {
        if (!source_->Book || !source_->Book->ValidContact(index_)) return nullptr;
        return &source_->Book->Contacts[static_cast<size_t>(index_)];
    }

    QString LiveText(int column) const {
        if (column == kIndexColumn) return QString::number(index_);
        const TEnreg* c = Contact();
        if (!c) return QString();
        const bool surnameFirst = source_->SurnameFirst;
        return ToQt(column == kNameColumn ? DisplayedName(*c, surnameFirst).view()
                                          : OtherName(*c, surnameFirst).view());
    }

    const ContactTree::ItemSource* source_;
    int32_t index_;
    uint8_t set_ = 0;  // columns whose text was set, kIconSet, kCheckSet
};

// The tree does not select on a right click; the context menu still opens.
class RightClickFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonRelease ||
            event->type() == QEvent::MouseButtonDblClick) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

ContactTree::ContactTree(TPhoneBook& book, QWidget* parentWidget, QObject* parent)
    : QObject(parent), book_(book), list_(new QTreeWidget(parentWidget)) {
    list_->setObjectName(QStringLiteral("List"));
    list_->setColumnCount(3);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSortingEnabled(false);
    // Every row has the same height: the view need not measure 100,000 rows.
    list_->setUniformRowHeights(true);
    list_->setRootIsDecorated(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->header()->setSectionsClickable(true);
    list_->header()->setSectionResizeMode(QHeaderView::Interactive);
    list_->header()->setStretchLastSection(false);
    // Wider than the declared 80 pixels: the name column also holds the indentation of the
    // groups. Start-up restores the user's widths over these.
    list_->setIndentation(14);
    list_->setColumnWidth(kNameColumn, 120);
    list_->setColumnWidth(kOtherNameColumn, 100);
    list_->setColumnWidth(kIndexColumn, 60);
    list_->viewport()->installEventFilter(new RightClickFilter(list_));
    source_ = new ItemSource(list_);
    source_->Book = &book_;
    ApplyHeader();
    SetOptions(options_);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (OnSelectionChanged) OnSelectionChanged();
    });
    connect(list_->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { ListHeaderColumnClick(section); });
    connect(list_, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { SortChildrenOf(item); });
    // Items removed by anybody else make the index map stale.
    auto stale = [this] {
        if (!rebuilding_) nodesValid_ = false;
    };
    connect(list_->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, stale);
    connect(list_->model(), &QAbstractItemModel::modelAboutToBeReset, this, stale);
}

ContactTree::~ContactTree() {
    // Items left in the widget show blank names from now on.
    if (source_) source_->Book = nullptr;
}

void ContactTree::SetOptions(const ContactTreeOptions& options) {
    options_ = options;
    list_->setColumnHidden(kIndexColumn, !options_.ShowIndexColumn);
    list_->setMouseTracking(options_.Hottrack);
    list_->viewport()->setAttribute(Qt::WA_Hover, options_.Hottrack);
}

void ContactTree::SetCaptions(const QString& firstNameCaption, const QString& surnameCaption,
                              const QString& indexCaption) {
    firstNameCaption_ = firstNameCaption;
    surnameCaption_ = surnameCaption;
    indexCaption_ = indexCaption;
    ApplyHeader();
}

void ContactTree::ApplyHeader() {
    list_->setHeaderLabels({surnameFirst_ ? surnameCaption_ : firstNameCaption_,
                            surnameFirst_ ? firstNameCaption_ : surnameCaption_, indexCaption_});
}

void ContactTree::AttachFilterCombo(QComboBox* icbChoise) {
    filterCombo_ = icbChoise;
    if (!filterCombo_) return;
    connect(filterCombo_, qOverload<int>(&QComboBox::activated), this,
            [this](int) { ICBChoiseClick(); });
}

void ContactTree::SetFilter(int filter) {
    filter_ = filter;
    if (filterCombo_) filterCombo_->setCurrentIndex(filter);
}

int ContactTree::Filter() const { return filterCombo_ ? filterCombo_->currentIndex() : filter_; }

void ContactTree::SetCategoryIcons(const QList<QIcon>& icons) { icons_ = icons; }

void ContactTree::RebuildContactTree() {
    // On a big book the refill keeps the window busy for a while.
    BusyScope busy(StatusBarOf(list_), BusyText(kTxtFillingContactList));
    rebuilding_ = true;
    const QSignalBlocker blocker(list_);
    list_->setUpdatesEnabled(false);
    list_->clear();
    busy.Part(20, 40);
    nodes_.assign(static_cast<size_t>(book_.ContactCount()), nullptr);

    const bool grouping = options_.GroupByInitial;
    const int filter = Filter();
    source_->SurnameFirst = surnameFirst_;
    source_->CheckBoxes = options_.CheckBoxes;
    source_->TreeImages = options_.ShowTreeImages;
    source_->Icons = icons_;
    // The shown contacts and their groups, in display order. The items read their texts
    // later, only when they are shown.
    const std::vector<ShownItem> shown = ShownItemsInOrder(book_, filter, surnameFirst_, collator_);
    busy.Part(40, 90);
    int64_t made = 0;

    // Items are made without a parent and joined to the tree in one insertion per level:
    // adding them one at a time costs a model signal and a view update each.
    QList<QTreeWidgetItem*> groups;
    std::array<QList<QTreeWidgetItem*>, kGroupCount> children;
    QList<QTreeWidgetItem*> topLevel;
    if (grouping) {
        for (int g = 0; g < kGroupCount; ++g) {
            auto* item = new ContactItem(
                {QString::fromStdString(GroupCaption(g)), GroupBlank(), GroupBlank()}, &collator_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
            groups.append(item);
        }
        std::array<qsizetype, kGroupCount> sizes{};
        for (const ShownItem& r : shown) ++sizes[static_cast<size_t>(r.Group)];
        for (int g = 0; g < kGroupCount; ++g) children[static_cast<size_t>(g)].reserve(sizes[static_cast<size_t>(g)]);
    } else {
        topLevel.reserve(static_cast<qsizetype>(shown.size()));
    }
    Qt::ItemFlags contactFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (options_.CheckBoxes) contactFlags |= Qt::ItemIsUserCheckable;
    for (const ShownItem& r : shown) {
        auto* item = new BookContactItem(r.Contact, source_, &collator_);
        item->setFlags(contactFlags);
        nodes_[static_cast<size_t>(r.Contact)] = item;
        if (++made % kProgressStep == 0) busy.Report(made, static_cast<int64_t>(shown.size()));
        if (grouping)
            children[static_cast<size_t>(r.Group)].append(item);
        else
            topLevel.append(item);
    }
    busy.Part(90, 100);
    if (grouping) {
        for (int g = 0; g < kGroupCount; ++g) groups[g]->addChildren(children[static_cast<size_t>(g)]);
        list_->addTopLevelItems(groups);
    } else {
        list_->addTopLevelItems(topLevel);
    }
    list_->clearSelection();
    list_->setUpdatesEnabled(true);
    nodesValid_ = true;
    rebuilding_ = false;
}

bool ContactTree::PlaceContactItem(QTreeWidgetItem* item) {
    if (!item || IsGroupItem(item)) return false;
    const std::optional<int32_t> index = ContactIndexOf(item);
    if (!index || !book_.ValidContact(*index)) return false;
    QTreeWidgetItem* target = nullptr;  // the top level when not grouping
    if (options_.GroupByInitial) {
        const int g = GroupOfName(DisplayedName(book_.Contacts[static_cast<size_t>(*index)], surnameFirst_));
        target = g < list_->topLevelItemCount() ? list_->topLevelItem(g) : nullptr;
        if (!target || !IsGroupItem(target) || target->text(kNameColumn) != QString::fromStdString(GroupCaption(g)))
            return false;
    }
    // The item moves; it is not deleted, so the contact-to-item map stays right.
    // Taking it out hands the focus to a neighbour for a moment: nobody is told, or the
    // editors would show that neighbour and then this contact again, under the caret of
    // the user typing its name. The item gets its focus and selection back below.
    const bool wasCurrent = list_->currentItem() == item;
    const bool wasSelected = item->isSelected();
    const QSignalBlocker blocker(list_);
    rebuilding_ = true;
    if (QTreeWidgetItem* parent = item->parent())
        parent->takeChild(parent->indexOfChild(item));
    else
        list_->takeTopLevelItem(list_->indexOfTopLevelItem(item));
    const int count = target ? target->childCount() : list_->topLevelItemCount();
    auto at = [&](int k) { return target ? target->child(k) : list_->topLevelItem(k); };
    // The first item that sorts after this one (a group not yet put in order is sorted
    // when it opens).
    int low = 0, high = count;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (*item < *at(mid)) high = mid;
        else low = mid + 1;
    }
    if (target) target->insertChild(low, item);
    else list_->insertTopLevelItem(low, item);
    if (wasCurrent) list_->setCurrentItem(item, kNameColumn, QItemSelectionModel::NoUpdate);
    item->setSelected(wasSelected);
    rebuilding_ = false;
    return true;
}

std::optional<int32_t> ContactTree::ContactIndexOf(const QTreeWidgetItem* item) {
    if (!item) return std::nullopt;
    return ParseContactIndexText(item->text(kIndexColumn).toStdString());
}

bool ContactTree::IsGroupItem(const QTreeWidgetItem* item) {
    return item && item->text(kIndexColumn) == GroupBlank();
}

QTreeWidgetItem* ContactTree::FindContactNode(int32_t contactIndex) const {
    const QString text = QString::number(contactIndex);
    const bool grouping = options_.GroupByInitial;
    if (nodesValid_ && contactIndex >= 0 && static_cast<size_t>(contactIndex) < nodes_.size()) {
        QTreeWidgetItem* item = nodes_[static_cast<size_t>(contactIndex)];
        if (item && item->text(kIndexColumn) == text && (!grouping || item->parent())) return item;
    }
    // Items added outside a rebuild (a duplicate, for one) are found by walking the tree.
    for (QTreeWidgetItemIterator it(list_); *it; ++it) {
        if (grouping && !(*it)->parent()) continue;
        if ((*it)->text(kIndexColumn) == text) return *it;
    }
    return nullptr;
}

void ContactTree::SaveGroupExpansion() {
    if (!options_.GroupByInitial) return;
    size_t k = 0;
    for (int t = 0; t < list_->topLevelItemCount() && k < groupExpandedStates_.size(); ++t) {
        QTreeWidgetItem* item = list_->topLevelItem(t);
        if (IsGroupItem(item)) groupExpandedStates_[k++] = item->isExpanded();
    }
}

void ContactTree::RestoreGroupExpansion() {
    size_t k = 0;
    for (int t = 0; t < list_->topLevelItemCount() && k < groupExpandedStates_.size(); ++t) {
        QTreeWidgetItem* item = list_->topLevelItem(t);
        if (!IsGroupItem(item)) continue;
        item->setExpanded(groupExpandedStates_[k++]);
    }
}

QTreeWidgetItem* ContactTree::FocusedItem() const { return list_->currentItem(); }

std::optional<int32_t> ContactTree::FocusedContact() const {
    auto index = ContactIndexOf(FocusedItem());
    if (index && !book_.ValidContact(*index)) return std::nullopt;
    return index;
}

int ContactTree::ShownContactCount() const {
    int count = list_->topLevelItemCount();
    for (int t = 0; t < list_->topLevelItemCount(); ++t) count += list_->topLevelItem(t)->childCount();
    if (options_.GroupByInitial) count -= kGroupCount;
    return std::max(count, 0);
}

int ContactTree::SelectionCount() const {
    return static_cast<int>(list_->selectionModel()->selectedRows().size());
}

std::vector<int32_t> ContactTree::SelectedContacts() const {
    std::vector<int32_t> result;
    for (QTreeWidgetItem* item : list_->selectedItems())
        if (auto i = ContactIndexOf(item); i && book_.ValidContact(*i)) result.push_back(*i);
    return result;
}

std::vector<int32_t> ContactTree::CheckedContacts() const {
    std::vector<int32_t> result;
    for (QTreeWidgetItemIterator it(list_, QTreeWidgetItemIterator::Checked); *it; ++it)
        if (auto i = ContactIndexOf(*it); i && book_.ValidContact(*i)) result.push_back(*i);
    return result;
}

QTreeWidgetItem* ContactTree::GroupItemOf(QTreeWidgetItem* item) {
    if (!item || IsGroupItem(item)) return nullptr;
    return item->parent();
}

void ContactTree::SelectAndFocus(QTreeWidgetItem* item) {
    list_->setCurrentItem(item, kNameColumn, QItemSelectionModel::ClearAndSelect);
    list_->scrollToItem(item);
}

bool ContactTree::FocusContact(int32_t contactIndex) {
    QTreeWidgetItem* item = FindContactNode(contactIndex);
    if (!item) return false;
    if (options_.GroupByInitial && item->parent()) item->parent()->setExpanded(true);
    SelectAndFocus(item);
    return true;
}

void ContactTree::ListHeaderColumnClick(int sectionIndex) {
    std::optional<int32_t> remembered = ContactIndexOf(FocusedItem());
    if (sectionIndex == kOtherNameColumn) {
        surnameFirst_ = !surnameFirst_;
        ApplyHeader();
        RebuildContactTree();
    }
    if (remembered) FocusContact(*remembered);
}

void ContactTree::ICBChoiseClick() {
    RebuildContactTree();
    if (OnFilterChanged) OnFilterChanged();
}

void ContactTree::PopUpRefreshClick() {
    SaveGroupExpansion();
    RebuildContactTree();
    RestoreGroupExpansion();
}

void ContactTree::PopUpExpandClick() {
    for (int t = 0; t < list_->topLevelItemCount(); ++t) SortChildrenOf(list_->topLevelItem(t));
    list_->expandAll();
}

void ContactTree::PopUpCollapseClick() { list_->collapseAll(); }

void ContactTree::SortChildrenOf(QTreeWidgetItem* item) {
    if (!item || item->childCount() < 2) return;
    // A name edit that kept its group letter leaves its item where it was; the group is put
    // back in order when it opens. Checking first keeps opening a sorted group cheap.
    for (int k = 1; k < item->childCount(); ++k) {
        if (*item->child(k) < *item->child(k - 1)) {
            item->sortChildren(kNameColumn, Qt::AscendingOrder);
            return;
        }
    }
}

std::vector<int> ContactTree::TopLevelChildCounts() const {
    std::vector<int> counts(static_cast<size_t>(list_->topLevelItemCount()));
    for (int t = 0; t < list_->topLevelItemCount(); ++t)
        counts[static_cast<size_t>(t)] = list_->topLevelItem(t)->childCount();
    return counts;
}

namespace {

std::optional<TreePos> PosOf(QTreeWidget* list, QTreeWidgetItem* item) {
    if (!item) return std::nullopt;
    if (QTreeWidgetItem* parent = item->parent()) {
        if (parent->parent()) return std::nullopt;
        return TreePos{list->indexOfTopLevelItem(parent), parent->indexOfChild(item)};
    }
    return TreePos{list->indexOfTopLevelItem(item), -1};
}

} // namespace

void ContactTree::TBNextClick() {
    auto counts = TopLevelChildCounts();
    if (auto step = NextContactStep(counts, PosOf(list_, FocusedItem()))) {
        QTreeWidgetItem* top = list_->topLevelItem(step->top);
        SortChildrenOf(top);
        top->setExpanded(true);
        SelectAndFocus(step->child < 0 ? top : top->child(step->child));
    }
    if (OnSelectionChanged) OnSelectionChanged();
}

void ContactTree::TBPreviousClick() {
    auto counts = TopLevelChildCounts();
    if (auto step = PreviousContactStep(counts, PosOf(list_, FocusedItem()))) {
        QTreeWidgetItem* top = list_->topLevelItem(step->top);
        SortChildrenOf(top);
        top->setExpanded(true);
        SelectAndFocus(step->child < 0 ? top : top->child(step->child));
    }
    if (OnSelectionChanged) OnSelectionChanged();
}

} // namespace vl
