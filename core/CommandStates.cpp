/*
 * Works out which commands are enabled and what the status bar shows, without touching any window.
 * CommandStateInputFor condenses the book and the focused item into a small input, and
 * ComputeCommandStates uses it to pick one column of a fixed rule table. The status bar functions
 * are separate and work from their own input. Nothing here changes the book, so results must be
 * computed again after the selection or the book changes.
 */
#include "core/CommandStates.h"

#include "core/PhoneBook.h"

#include <cctype>

namespace vl {

namespace {

// On, off, left alone, on only while the book holds contacts, or on only while
// the focused contact is the one the undo copy was taken from.
enum class S : uint8_t { On, Off, Keep, OnIfContacts, OnIfUndoCopy };

// One rule: the items that share it and their state in each of four situations, of which exactly
// one applies at a time.
struct Row {
    std::vector<const char*> Items;
    S Contact;       // not encrypted, a contact focused
    S GroupFew;      // not encrypted, group or none, fewer than 2 selected
    S GroupMany;     // not encrypted, group or none, 2 or more selected
    S Encrypted;
};

// Built on the first call and shared afterwards. Each entry's four states follow the order of
// Row's fields.
const std::vector<Row>& Table() {
    static const std::vector<Row> rows = {
        {{"TBAdd", "Add", "PopUpAdd"}, S::On, S::On, S::On, S::Off},
        {{"TBCopy", "Copie", "TBMail", "Mail", "TBWeb", "Web", "TBWrite", "Write", "Dial", "TBDial",
          "TBDuplicate", "Duplicate", "PopUpDuplicate"},
         S::On, S::Off, S::Off, S::Off},
        {{"Delete"}, S::On, S::Off, S::Keep, S::Off},
        {{"PopUpDelete", "TBDelete"}, S::OnIfContacts, S::Off, S::Keep, S::Off},
        {{"PopUpChangeCat"}, S::OnIfContacts, S::Off, S::On, S::Keep},
        {{"TBEncrypt", "Encrypt"}, S::On, S::On, S::On, S::Off},
        {{"TBDecrypt", "Uncrypt"}, S::Off, S::Off, S::Off, S::On},
        {{"Lock", "PopUpLock", "TBLock", "Unlock", "PopUpUnlock", "TBUnlock"}, S::On, S::On, S::On, S::Off},
        // Undo would put a plain copy among encrypted texts; Import would append plain contacts.
        {{"TBImport", "Import"}, S::On, S::On, S::On, S::Off},
        // Undo restores only the contact its copy came from, so it needs that contact focused.
        {{"TBUndo", "Undo"}, S::OnIfUndoCopy, S::Off, S::Off, S::Off},
    };
    return rows;
}

} // namespace

// Returns the first match; an item whose rule was Keep is absent from the list and so gives
// nothing.
std::optional<bool> CommandStateResult::StateOf(const std::string& item) const {
    for (const auto& [name, on] : Items)
        if (name == item) return on;
    return std::nullopt;
}

// At most nine digits, so the largest value, 999999999, fits an int32_t and std::stol can't fail
// on an accepted text.
bool IsContactIndexText(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

CommandStateResult ComputeCommandStates(const CommandStateInput& in) {
    CommandStateResult result;
    for (const Row& row : Table()) {
        // Encryption outranks focus, and focus outranks the selection count: with a contact
        // focused, the Contact column applies even when several items are selected.
        S s = in.Encrypted ? row.Encrypted
              : in.FocusedIsContact ? row.Contact
              : in.SelectedCount >= 2 ? row.GroupMany
                                      : row.GroupFew;
        // Leaving the item out of the result is what keeps its present state.
        if (s == S::Keep) continue;
        const bool on = s == S::On || (s == S::OnIfContacts && in.ContactCount > 0) ||
                        (s == S::OnIfUndoCopy && in.FocusedHasUndoCopy);
        for (const char* item : row.Items) result.Items.emplace_back(item, on);
    }
    if (in.Encrypted) {
        // An encrypted book disables the details even when the focused contact is unlocked.
        result.DetailsEnabled = false;
        result.Panel0 = Panel0Text::Crypted;
    } else if (in.FocusedIsContact) {
        result.DetailsEnabled = !in.FocusedLocked;
        result.Panel0 = in.FocusedLocked ? Panel0Text::Lock : Panel0Text::Unlock;
    } else {
        result.DetailsEnabled = false;
        result.Panel0 = Panel0Text::Unchanged;
    }
    return result;
}

std::vector<std::string> CommandStateItems() {
    std::vector<std::string> names;
    for (const Row& row : Table())
        for (const char* item : row.Items) names.emplace_back(item);
    return names;
}

// Lock and undo flags stay false unless the text is a number and that contact exists in the book.
CommandStateInput CommandStateInputFor(const TPhoneBook& book, const FocusedItem& focused, int32_t selectedCount) {
    CommandStateInput in;
    in.Encrypted = book.BookEncrypted != 0;
    in.ContactCount = book.ContactCount();
    in.SelectedCount = selectedCount;
    if (IsContactIndexText(focused.IndexText)) {
        const long index = std::stol(focused.IndexText);
        if (book.ValidContact(index)) {
            in.FocusedIsContact = true;
            in.FocusedLocked = book.Contacts[static_cast<size_t>(index)].Locked;
            // An UndoContactIndex of -1 matches nothing here, as index is built from digits only.
            in.FocusedHasUndoCopy = index == book.UndoContactIndex;
        }
    }
    return in;
}

// Panel 0 stays empty when the book isn't encrypted and the focused text is empty or a single
// blank, as for a group item.
StatusBarPanels ComputeStatusBar(const StatusBarInput& in, const StatusBarTexts& texts) {
    StatusBarPanels panels;
    if (in.Encrypted) {
        panels.Panel0 = texts.CryptedText;
    } else if (!in.FocusedIndexText.empty() && in.FocusedIndexText != " ") {
        panels.Panel0 = in.FocusedLocked ? texts.LockCaption : texts.UnLockCaption;
    }
    // Group items aren't contacts, so they are subtracted: 67 tree items with grouping show as 40.
    // The result is held at 0 when the tree has fewer items than groups.
    const int32_t shown = in.GroupByInitial ? in.TreeItemCount - kLetterGroupCount : in.TreeItemCount;
    panels.Panel2 = texts.ContactText + std::to_string(shown < 0 ? 0 : shown) + "/" + std::to_string(in.ContactCount);
    if (in.BookModified) panels.Panel1 = texts.ModifiedText;
    return panels;
}

// 675 is the sum of the fixed panels, 75 + 200 + 400. A window 1000 wide gives panel 0 a width of
// 325; one 600 wide gives it 0.
StatusPanelWidths StatusPanelWidthsFor(int32_t windowWidth) {
    const int32_t rest = windowWidth - 675;
    return {rest < 0 ? 0 : rest, 75, 200, 400};
}

} // namespace vl
