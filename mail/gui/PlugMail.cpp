#include "mail/gui/PlugMail.h"

#include "core/Language.h"
#include "core/gui/ContactTree.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "mail/gui/MailingListEditor.h"
#include "mail/gui/MailingPage.h"
#include "mail/gui/WriteMail.h"

#include <QLayout>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace vl {

namespace {

// The detail editor's page named "Mailing"; a page is added when it has none.
QWidget* MailingPageHost(QTabWidget* pages) {
    for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->objectName() == QLatin1String("Mailing")) return pages->widget(i);
    auto* host = new QWidget;
    host->setObjectName("Mailing");
    pages->addTab(host, QStringLiteral("Mailing"));
    return host;
}

// The contact of the tree's focused item when it is selected (its index
// stands in the last column); -1 for a letter group, no selected item or an
// index the book does not have.
int32_t SelectedContactOf(const QTreeWidget* list, const TPhoneBook& book) {
    const QTreeWidgetItem* item = list ? list->currentItem() : nullptr;
    if (!item || !item->isSelected()) return -1;
    const auto index = ContactTree::ContactIndexOf(item);
    return index && book.ValidContact(*index) ? *index : -1;
}

// The checked contacts in the order the tree shows them.
std::vector<int32_t> CheckedContactsOf(const QTreeWidget* list, const TPhoneBook& book) {
    std::vector<int32_t> checked;
    if (!list) return checked;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(list), QTreeWidgetItemIterator::Checked); *it; ++it)
        if (const auto index = ContactTree::ContactIndexOf(*it); index && book.ValidContact(*index))
            checked.push_back(*index);
    return checked;
}

} // namespace

TMailingPage* PlugMail(TMainFrame& window) {
    TPhoneBook& book = window.Book();
    QWidget* host = MailingPageHost(window.JvPageControl1());
    auto* page = new TMailingPage(host, book);
    QLayout* layout = host->layout();
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(page);
    page->OnBookModified = [&window] { window.UpdateStatusBar(); };

    // The page shows the selected contact. A rebuild of the tree (a book read, a
    // filter change, deleted contacts) sends no selection signal, so the page is
    // refilled from the book once the rebuild has finished.
    auto show = [&window, &book, page](bool always) {
        page->HistoryViewsReady = window.HistoryViewsReady;
        const int32_t contact = SelectedContactOf(window.List(), book);
        if (always || contact != page->SelectedContact()) page->SetSelectedContact(contact);
    };
    if (QTreeWidget* list = window.List()) {
        QObject::connect(list, &QTreeWidget::currentItemChanged, page, [show] { show(false); });
        QObject::connect(list, &QTreeWidget::itemSelectionChanged, page, [show] { show(false); });
        QObject::connect(list->model(), &QAbstractItemModel::modelReset, page, [show] { show(true); },
                         Qt::QueuedConnection);
    }

    window.SetCommand("EditMailingListClick", [&window, &book, page] {
        const std::string& language = window.Config().Language;
        TFMailingListEditor editor(&window, book);
        editor.OnBookModified = [&window] { window.UpdateStatusBar(); };
        editor.OnClosed = [page] { page->MailingShow(); };
        editor.OnTranslateDialog = [&language](TFNewList& dialog, const char* formKey) {
            ApplyLanguage(&dialog, language, formKey);
        };
        ApplyLanguage(&editor, language, "mailinglisteditor");
        editor.exec();
    });

    window.SetCommand("AddCheckedToMailingListClick", [&window, &book, page] {
        const std::string& language = window.Config().Language;
        const int list = AddCheckedToMailingList(&window, book, CheckedContactsOf(window.List(), book),
                                                 [&language](QDialog& chooser) {
                                                     ApplyLanguage(&chooser, language, "send");
                                                 });
        if (list == -1) return;
        window.UpdateStatusBar();
        page->MailingShow();
    });

    window.SetCommand("WriteMailClick", [&window, &book, page] {
        if (book.MailingListCount() == 0) {
            ShowLanguageMessage(13);
            return;
        }
        TFWriteMail compose(&window, book, window.Config());
        // Fax submission tells by these that a compose window is open, and in
        // which mode; the pointer clears itself when the window goes.
        window.ComposeFax.FWriteMail = &compose;
        window.ComposeFax.ComposeMailMode = true;
        compose.LanguageMessage = [](int n) { return Win1252ToQString(Texts().Message(n)); };
        compose.OnHistoryChanged = [page] { page->MailingShow(); };
        compose.OnBookModified = [&window] { window.UpdateStatusBar(); };
        ApplyLanguage(&compose, window.Config().Language, "writemail");
        compose.exec();
    });

    // The page's check list follows the detail editors' enabled state.
    window.UpdateCommandStates();
    show(true);
    return page;
}

} // namespace vl
