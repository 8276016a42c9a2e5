#pragma once
// Which main-window commands are enabled for the current selection and book
// state, and the texts of the status bar, as pure functions of a small state
// struct so that the rules read (and test) as tables.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl {

struct TPhoneBook;

// What the contact tree and the book show at the moment.
struct CommandStateInput {
    bool Encrypted = false;          // BookEncrypted is not 0
    bool FocusedIsContact = false;   // the focused item's index text is a contact number
    bool FocusedLocked = false;      // that contact's Locked flag
    int32_t SelectedCount = 0;       // the tree's selection count
    int32_t ContactCount = 0;
    // The focused contact is the one the undo copy was taken from (a copy whose
    // contact was deleted belongs to none).
    bool FocusedHasUndoCopy = false;
};

enum class Panel0Text { Unchanged, Empty, Lock, Unlock, Crypted };

struct CommandStateResult {
    // Object names of the command items to enable (true) or disable (false);
    // items not listed keep their state.
    std::vector<std::pair<std::string, bool>> Items;
    bool DetailsEnabled = false;
    Panel0Text Panel0 = Panel0Text::Unchanged;

    // The state given to one item, or nothing when it is left alone.
    std::optional<bool> StateOf(const std::string& item) const;
};

CommandStateResult ComputeCommandStates(const CommandStateInput& in);

// Every item name ComputeCommandStates can touch, in table order.
std::vector<std::string> CommandStateItems();

// True for a contact index text of a contact item ("12"); false for a group
// item's blank, an empty text or anything else.
bool IsContactIndexText(const std::string& text);

// The focused item as the status bar and the command states see it.
struct FocusedItem {
    std::string IndexText;  // the last column of the focused tree item; empty when none
};

// Fills the book-dependent part of a CommandStateInput from the book and the
// focused item (an index outside the book counts as no contact).
CommandStateInput CommandStateInputFor(const TPhoneBook& book, const FocusedItem& focused, int32_t selectedCount);

// Status bar words of the language file.
struct StatusBarTexts {
    std::string ContactText = "Contact";
    std::string ModifiedText = "Modified";
    std::string LockCaption = "Lock";
    std::string UnLockCaption = "Unlock";
    std::string CryptedText = "Crypted";
};

struct StatusBarInput {
    bool Encrypted = false;
    std::string FocusedIndexText;    // empty when no item is focused
    bool FocusedLocked = false;      // Locked flag of the focused contact
    int32_t TreeItemCount = 0;       // every item of the tree, group items included
    bool GroupByInitial = true;      // the tree holds the 27 letter group items
    int32_t ContactCount = 0;
    bool BookModified = false;
};

struct StatusBarPanels {
    std::string Panel0;                 // lock or encryption state
    std::optional<std::string> Panel1;  // set only when the book is modified; never cleared here
    std::string Panel2;                 // "Contact12/40"
};

inline constexpr int32_t kLetterGroupCount = 27;

StatusBarPanels ComputeStatusBar(const StatusBarInput& in, const StatusBarTexts& texts);

// Status panel widths for a window width: panel 0 takes what the others leave.
struct StatusPanelWidths {
    int32_t Panel0, Panel1, Panel2, Panel3;
};
StatusPanelWidths StatusPanelWidthsFor(int32_t windowWidth);

} // namespace vl
