// The rows of every form key: which key of which section titles which control,
// with its English text. Order matters: copied captions read what the rows
// before them wrote.
#include <string>
#include <vector>

#include "core/Language.h"

namespace vl {

namespace {

class Rows {
public:
    explicit Rows(std::vector<TextLookup>& out) : out_(out) {}

    Rows& Sec(const char* section) {
        section_ = section;
        return *this;
    }
    // Rows after In(name) address objects inside `name`; In("") ends that.
    Rows& In(const char* parent) {
        parent_ = parent;
        return *this;
    }
    // Caption of `object`, by default the key's part after its last point.
    Rows& Cap(const char* key, const char* english, const char* object = nullptr) {
        return Add(TextTarget::Caption, key, english, object ? object : LastPart(key), 0);
    }
    Rows& Hint(const char* key, const char* english, const char* object) {
        return Add(TextTarget::Hint, key, english, object, 0);
    }
    Rows& Win(const char* key, const char* english) { return Add(TextTarget::WindowCaption, key, english, "", 0); }
    Rows& Col(const char* key, const char* english, const char* object, int n) {
        return Add(TextTarget::Column, key, english, object, n);
    }
    Rows& Item(const char* key, const char* english, const char* object, int n) {
        return Add(TextTarget::Item, key, english, object, n);
    }
    Rows& Tree(const char* key, const char* english, const char* object, int n) {
        return Add(TextTarget::TreeItem, key, english, object, n);
    }
    Rows& Cat(const char* key, const char* english, const char* object, int n) {
        return Add(TextTarget::Category, key, english, object, n);
    }
    Rows& Tab(const char* key, const char* english, TextTable table, int n) {
        Add(TextTarget::Table, key, english, "", n);
        out_.back().Table = table;
        return *this;
    }
    Rows& Copy(const char* object, const char* source) {
        Add(TextTarget::CopyCaption, "", "", object, 0);
        out_.back().Section.clear();
        out_.back().Source = source;
        return *this;
    }
    Rows& Field(const char* object, int n) {
        Add(TextTarget::FieldCaption, "", "", object, n);
        out_.back().Section.clear();
        return *this;
    }
    Rows& Fixed(const char* object, const char* text) {
        Add(TextTarget::FixedCaption, "", text, object, 0);
        out_.back().Section.clear();
        return *this;
    }
    Rows& Spin(const char* object) {
        Add(TextTarget::RecentFileMax, "", "", object, 0);
        out_.back().Section.clear();
        return *this;
    }

private:
    static const char* LastPart(const char* key) {
        const char* last = key;
        for (const char* p = key; *p; ++p)
            if (*p == '.') last = p + 1;
        return last;
    }
    Rows& Add(TextTarget target, const char* key, const char* english, const char* object, int n) {
        TextLookup row;
        row.Target = target;
        row.Section = section_;
        row.Key = key;
        row.Default = english;
        row.Object = object;
        row.Parent = parent_;
        row.Index = n;
        out_.push_back(std::move(row));
        return *this;
    }

    std::vector<TextLookup>& out_;
    std::string section_;
    std::string parent_;
};

const char* const kFieldCaptions[kFieldCaptionCount] = {
    "First name", "Surname", "Title", "Nickname", "Street", "City", "Postal code", "State", "Country",
    "Phone 1", "Phone 2", "Phone 3", "Fax", "Work", "Cellular", "Pager",
    "E mail", "E mail 2", "E mail 3", "Web site 1", "Web site 2", "ICQ", "Comment",
    "Company", "Company's street", "Company's city", "Company's postal code", "Company's state", "Company's country",
    "Departement", "Office", "Job", "Assitant",
    "Company's phone", "Company's fax", "Office's phone", "Office's fax", "Assistant's phone", "Assistant's fax",
    "Company's mobile",
    "Telex", "Company's E mail", "Company's E mail 2", "Company's E mail 3", "Company's Web site",
    "Spouse", "Children", "Birthday", "Address",
};

// The program's English message texts; a file that lacks a key gives "File error".
const char* const kMessages[kLanguageMessageCount] = {
    "The modem's port could not be opened.",
    "The number could not be dialed.",
    "Telephony is not available on this computer.",
    "The telephony queue is full.",
    "The phone number is not valid.",
    "The template has no line holding $$ITEM_BEGIN.",
    "The template has no line holding $$ITEM_END.",
    "In the template the $$ITEM_END line comes before the $$ITEM_BEGIN line.",
    "Phone: ",
    "The language file is missing.",
    "The help file is missing.",
    "The help viewer could not be found.",
    "There is no mailing list. Create one with Edit mailing lists first.",
    "There is no faxing list. Create one with Edit faxing lists first.",
    "The connection to the mail server failed.",
    "Error",
    "Fax monitoring could not be switched.",
};

// Status bar texts of the fax server; 5 is a format with one number (seconds).
const char* const kFaxStatus[kFaxStatusTextCount] = {
    "Fax server",                        // 0
    " received",                         // 1
    " successfully",                     // 2
    " failed (error ",                   // 3
    "Fax",                               // 4
    "Fax queue checked every %d seconds",// 5
    "Fax queue polling stopped",         // 6
    "Waiting for incoming faxes",        // 7
    "No longer waiting for incoming faxes", // 8
    "Sending a fax",                     // 9
    "Fax sent",                          // 10
    "Fax failed",                        // 11
    "Receiving a fax",                   // 12
    "Fax received",                      // 13
    "Call refused",                      // 14
    "Reception failed",                  // 15
    "Fax log: ",                         // 16
    "sending",                           // 17
    "receiving",                         // 18
    "Fax status (",                      // 19
    "sending",                           // 20
    "receiving",                         // 21
    "Fax error while ",                  // 22
    "Error (",                           // 23
    "Hang-up code ",                     // 24
    "Incoming fax from ",                // 25
    "Fax port opened",                   // 26
    "Fax port closed",                   // 27
    " sent",                             // 28
    "Fax received: ",                    // 29
    "The received fax could not be attached to the mail.", // 30
};

const char* const kCategoriesMain[8] = {"None", "Personal", "Family", "Buisness", "Emergency", "Web", "International", "Companies"};
const char* const kCategoriesPrefs[8] = {"None", "Personal", "Family", "Buisness", "Companies", "Emergency", "Web", "International"};

const char* const kCallAge[14] = {"3 monthes ago", "2 monthes ago", "Last month", "3 weeks ago", "2 weeks ago",
                                  "Last week", "Monday", "Tuesday", "Wendesday", "Thursday", "Friday", "Saturday",
                                  "Sunday", "Today"};
const char* const kFaxLog[9] = {"Sender : ", "Fax number : ", "Recipient's name : ", "Fax file : ", "Fax cover : ",
                                "Fax header : ", "Fax result : ", "Number of pages : ", "Date and time : "};

// Toolbar hints of the main window; the Preferences toolbar page shows them as labels.
struct HintRow {
    const char* key;
    const char* english;
    const char* button;
    const char* prefsLabel;
};
const HintRow kHints[] = {
    {"FVellichorum.BHint.New", "New", "TBNew", "Lb1"},
    {"FVellichorum.BHint.Open", "Open", "TBOpen", "Lb2"},
    {"FVellichorum.BHint.Save", "Save", "TBSave", "Lb3"},
    {"FVellichorum.BHint.SaveAs", "Save as", "TBSaveAs", "Lb4"},
    {"FVellichorum.BHint.Import", "Import", "TBImport", "Lb5"},
    {"FVellichorum.BHint.Export", "Export", "TBExport", "Lb6"},
    {"FVellichorum.BHint.Lock", "Lock", "TBLock", "Lb7"},
    {"FVellichorum.BHint.Unlock", "Unlock", "TBUnlock", "Lb8"},
    {"FVellichorum.BHint.Encrypt", "Encrypt", "TBEncrypt", "Lb9"},
    {"FVellichorum.BHint.Decrypt", "Decrypt", "TBDecrypt", "Lb10"},
    {"FVellichorum.BHint.Preview", "Preview", "TBPreview", "Lb11"},
    {"FVellichorum.BHint.Setup", "Printer setup", "TBSetup", "Lb13"},
    {"FVellichorum.BHint.Properties", "Properties", "TBProperties", "Lb14"},
    {"FVellichorum.BHint.Add", "Add a contact", "TBAdd", "Lb15"},
    {"FVellichorum.BHint.Delete", "Delete", "TBDelete", "Lb16"},
    {"FVellichorum.BHint.Duplicate", "Duplicate contact", "TBDuplicate", "Lb17"},
    {"FVellichorum.BHint.Undo", "Undo", "TBUndo", "Lb18"},
    {"FVellichorum.BHint.Find", "Find", "TBFind", "Lb19"},
    {"FVellichorum.BHint.Dial", "Dial", "TBDial", "Lb20"},
    {"FVellichorum.BHint.Mail", "Send a mail", "TBMail", "Lb21"},
    {"FVellichorum.BHint.Web", "Go to contact's Web site", "TBWeb", "Lb22"},
    {"FVellichorum.BHint.Copy", "Copy address to clipboard", "TBCopy", "Lb23"},
    {"FVellichorum.BHint.Write", "Write a document", "TBWrite", "Lb24"},
    {"FVellichorum.BHint.History", "History", "TBHistory", nullptr},
    {"FVellichorum.BHint.Stat", "History", nullptr, "Lb25"},
    {"FVellichorum.BHint.Pref", "Preferences", "TBPref", "Lb26"},
    {"FVellichorum.BHint.Help", "Help Index", "TBHelp", "Lb27"},
    {"FVellichorum.BHint.About", "About", "TBAbout", "Lb28"},
    {"FVellichorum.BHint.Support", "Web support", "TBSupport", "Lb31"},
    {"FVellichorum.BHint.Exit", "Exit", "TBExit", "Lb32"},
};

void Main(Rows& r) {
    r.Sec("Main Window")
        .Cap("FVellichorum.MainMenu", "Menu", "TBToolbarMenu")
        .Cap("FVellichorum.Toolbar", "Toolbar", "TBToolbar")
        .Tab("FVellichorum.List.Columns[0].Caption", "First Name", TextTable::ListCaptions, kFirstNameCaption)
        .Tab("FVellichorum.List.Columns[1].Caption", "Surname", TextTable::ListCaptions, kSurnameCaption)
        .Col("FVellichorum.List.Columns[0].Caption", "First Name", "List", 0)
        .Col("FVellichorum.List.Columns[1].Caption", "Surname", "List", 1)
        .Cap("FVellichorum.QuickFax", "Quick Fax", "TBQuickFax");
    // File menu
    r.Cap("FVellichorum.ActionFile", "&File", "TBSubmenuFichier")
        .Cap("FVellichorum.ActionFile.New", "New")
        .Cap("FVellichorum.ActionFile.Open", "Open")
        .Cap("FVellichorum.ActionFile.Save", "Save")
        .Cap("FVellichorum.ActionFile.SaveAs", "Save As")
        .Cap("FVellichorum.ActionFile.Import", "Import")
        .Cap("FVellichorum.ActionFile.Export", "Export")
        .Cap("FVellichorum.ActionFile.Lock", "Lock")
        .Cap("FVellichorum.ActionFile.Unlock", "Unlock")
        .Cap("FVellichorum.ActionFile.Encrypt", "Encrypt")
        .Cap("FVellichorum.ActionFile.Decrypt", "Decrypt", "Uncrypt")
        .Cap("FVellichorum.ActionFile.Preview", "Preview")
        .Cap("FVellichorum.ActionFile.Setup", "Setup")
        .Cap("FVellichorum.ActionFile.Properties", "Properties")
        .Cap("FVellichorum.ActionFile.Exit", "Exit");
    // Edit menu
    r.Cap("FVellichorum.ActionEdit", "&Edit", "TBSubmenuEdition")
        .Cap("FVellichorum.ActionEdit.Add", "Add a contact")
        .Cap("FVellichorum.ActionEdit.Delete", "Delete")
        .Cap("FVellichorum.ActionEdit.Duplicate", "Duplicate contact")
        .Cap("FVellichorum.ActionEdit.Undo", "Undo")
        .Cap("FVellichorum.ActionEdit.Find", "Find...");
    // Tools menu
    r.Cap("FVellichorum.ActionTools", "&Tools", "TBSubmenuItemTools")
        .Cap("FVellichorum.ActionTools.Dial", "&Dial...")
        .Cap("FVellichorum.ActionTools.Mail", "&Send a mail")
        .Cap("FVellichorum.ActionTools.Web", "&Go to contact's web site")
        .Cap("FVellichorum.ActionTools.Copy", "&Copy address to clipboard", "Copie")
        .Cap("FVellichorum.ActionTools.Write", "&Write a document")
        .Cap("FVellichorum.ActionTools.History", "&History...")
        .Cap("FVellichorum.ActionTools.Preferences", "&Preferences...", "Pref")
        .Cap("FVellichorum.Birthday", "Show &birthdays");
    // Help menu
    r.Cap("FVellichorum.ActionHelp", "&Help", "TBSubmenuAide")
        .Cap("FVellichorum.ActionHelp.Index", "&Help index", "TBHelpIndex")
        .Cap("FVellichorum.ActionHelp.About", "&About", "TBHelpAbout")
        .Cap("FVellichorum.ActionHelp.Web", "&Web support", "TBHelpSupport")
        .Cap("FVellichorum.ActionTools.Category", "Edit ca&tegories", "TBINewCat");
    // Context menu of the contact tree
    r.Cap("FVellichorum.ActionEdit.Add", "Add a contact", "PopUpAdd")
        .Cap("FVellichorum.ActionEdit.Delete", "Delete", "PopUpDelete")
        .Cap("FVellichorum.ActionEdit.Duplicate", "Duplicate contact", "PopUpDuplicate")
        .Cap("FVellichorum.ActionFile.Lock", "Lock", "PopUpLock")
        .Cap("FVellichorum.ActionFile.Unlock", "Unlock", "PopUpUnlock")
        .Cap("FVellichorum.Expand", "Expand all", "PopUpExpand")
        .Cap("FVellichorum.Collapse", "Collapse all", "PopUpCollapse")
        .Cap("FVellichorum.Refresh", "Refresh", "PopUpRefresh")
        .Cap("FVellichorum.ChangeCat", "Change categorie", "PopUpChangeCat");
    // Fax submenu
    r.Cap("FVellichorumSubMenuFaxes", "Faxes", "TBSubmenuItemFaxingList")
        .Cap("FVellichorum.EditFaxingLists", "Edit Faxing lists", "EditFax")
        .Cap("FVellichorum.AddCheckedToFaxingList", "Add checked items to a faxing list", "AddCheckedToFax")
        .Cap("FVellichorum.ErrorousFaxes", "Resend faxes", "TBErrorous")
        .Cap("FVellichorum.ManageFaxes", "Manage faxes", "TBManageFax")
        .Cap("FVellichorum.WriteFaxes", "Write a fax", "WriteFax");
    // E-mail submenu
    r.Cap("FVellichorumSubMenuMails", "E-Mails", "TBSubmenuItemMailingList")
        .Cap("FVellichorum.AddCheckedToMailingList", "Add checked items to a Mailing list")
        .Cap("FVellichorum.EditMailingLists", "Edit mailing lists", "EditMailingList")
        .Cap("FVellichorum.WriteMail", "Write E-mail");
    // Toolbar hints
    for (const HintRow& h : kHints)
        if (h.button) r.Hint(h.key, h.english, h.button);
    // Tabs of the detail editor
    r.Cap("FVellichorumTSGeneral", "General", "TabSheet1")
        .Cap("FVellichorumTSBuisness", "Business", "TabSheet2")
        .Cap("FVellichorumTSPersonal", "Personal", "TabSheet3")
        .Cap("FVellichorumTSMailingList", "Mailing", "Mailing")
        .Cap("FVellichorumTSFaxingList", "Faxing", "FaxingList");
    // Personal labels and groups
    r.Cap("FVellichorumFirstName", "First name", "Label1")
        .Cap("FVellichorumSurname", "Surname", "Label2")
        .Cap("FVellichorumStreet", "Street", "Label3")
        .Cap("FVellichorumCity", "City", "Label4")
        .Cap("FVellichorumPostCode", "Postal code", "Label5")
        .Cap("FVellichorumProv", "State", "Label6")
        .Cap("FVellichorumCountry", "Country", "Label7")
        .Cap("FVellichorumTitle", "Title", "Label19")
        .Cap("FVellichorumNickName", "Nickname", "Label38")
        .Cap("FVellichorumPersonnal", "Phone 1", "Label8")
        .Cap("FVellichorumPersonnal2", "Phone 2", "Label9")
        .Cap("FVellichorumPersonnal3", "Phone 3", "Label46")
        .Cap("FVellichorumFax", "Fax", "Label10")
        .Cap("FVellichorumWork", "Work", "Label11")
        .Cap("FVellichorumCellular", "Cellular", "Label12")
        .Cap("FVellichorumPager", "Pager", "Label13")
        .Cap("FVellichorumBirthday", "Birthday", "Label14")
        .Cap("FVellichorumEmail", "E-mail", "Label15")
        .Cap("FVellichorumEmail2", "E-mail 2", "Label39")
        .Cap("FVellichorumEmail3", "E-mail 3", "Label40")
        .Cap("FVellichorumWeb1", "Web site 1", "Label16")
        .Cap("FVellichorumWeb2", "Web site 2", "Label17")
        .Cap("FVellichorum.CivilAddressGroupBox", "Address", "GroupBox1")
        .Cap("FVellichorum.PhoneNumbersGroupBox", "Phone numbers", "GroupBox2")
        .Cap("FVellichorum.ElecGroupBox", "Internet", "GroupBox3");
    // Business and family labels and groups, with the captions the company
    // labels copy from their personal twins right after their neighbours are set.
    r.Cap("FVellichorumCompany", "Company", "Label27")
        .Copy("Label28", "Label3")
        .Copy("Label29", "Label4")
        .Copy("Label30", "Label5")
        .Copy("Label31", "Label6")
        .Copy("Label32", "Label7")
        .Cap("FVellichorumPhoneGB", "Phone numbers", "GroupBox8")
        .Cap("FVellichorumElecGB", "Internet", "GroupBox5")
        .Cap("FVellichorumCompAddressGB", "Company's address", "GroupBox6")
        .Cap("FVellichorumFamilyGB", "Family", "GroupBox7")
        .Cap("FVellichorumMiscGB", "Miscellaneous", "GroupBox4")
        .Cap("FVellichorumTelex", "Telex", "Label25")
        .Cap("FVellichorumCompCellular", "Mobile", "Label24")
        .Cap("FVellichorumAssistantFax", "Assistant's fax", "Label23")
        .Cap("FVellichorumCompAssistant", "Assistant's phone", "Label22")
        .Copy("Label26", "Label39")
        .Copy("Label48", "Label40")
        .Cap("FVellichorumOfficeFax", "Office's fax", "Label21")
        .Cap("FVellichorumCompOffice", "Office's phone", "Label20")
        .Cap("FVellichorumCompPhone", "Phone", "Label33")
        .Copy("Label35", "Label15")
        .Cap("FVellichorumCompFax", "Fax", "Label34")
        .Copy("Label36", "Label16")
        .Cap("FVellichorumDepartement", "Department", "Label18")
        .Cap("FVellichorumOffice", "Office", "Label41")
        .Cap("FVellichorumJob", "Job", "Label42")
        .Cap("FVellichorumAssistant", "Assistant", "Label43")
        .Cap("FVellichorumChildren", "Children", "Label44")
        .Cap("FVellichorumSpouse", "Spouse", "Label45")
        .Cap("FVellichorumButtonAdd", "Add", "CorelButton1")
        .Cap("FVellichorumButtonDelete", "Delete", "CorelButton3");
    // Mailing and faxing tabs
    r.Cap("FVellichorum.BGMailingList", "Mailing lists", "GBMailingList")
        .Cap("FVellichorum.BGMailingHistory", "History", "GBMailingHistory")
        .Col("FVellichorum.LVHistory.columns", "Date", "LVHistory", 0)
        .Cap("FVellichorum.LObject", "Subject")
        .Cap("FVellichorum.LArrachment", "Attachments", "LAttachment")
        .Cap("FVellichorum.BGFaxingList", "Faxing lists", "GBFaxingLists")
        .Cap("FVellichorum.BGMailingHistory", "History", "GBFaxes")
        .Col("FVellichorumSubMenuFaxes", "Faxes", "LVFaxHistory", 0);
    // Status bar words and field captions
    r.Sec("StatusBar")
        .Tab("Modified", "Modified", TextTable::StatusBarTexts, kModifiedText)
        .Tab("ContactText", "Contact", TextTable::StatusBarTexts, kContactText)
        .Tab("LockCaption", "Lock", TextTable::StatusBarTexts, kLockCaption)
        .Tab("UnLockCaption", "Unlock", TextTable::StatusBarTexts, kUnLockCaption)
        .Tab("Crypted", "Crypted", TextTable::StatusBarTexts, kCryptedText);
    r.Sec("Fields");
    for (int i = 0; i < kFieldCaptionCount; ++i) {
        r.Tab(("Field" + std::to_string(i + 1)).c_str(), kFieldCaptions[i], TextTable::FieldCaptions, i);
    }
    // Notification-area menu
    r.Sec("Main Window")
        .Cap("FVellichorum.PopUpShow", "Show", "Affiche1")
        .Cap("FVellichorum.PopUpHide", "Hide", "Cache1")
        .Cap("FVellichorum.PopUpAdd", "Add a contact", "Ajouteruncontact1")
        .Cap("FVellichorum.PopUpSendMail", "Send a mail", "Envoyerunmail1")
        .Cap("FVellichorum.PopUpSendFax", "Send a fax", "Envoyerunfax1")
        .Cap("FVellichorum.PopUpExit", "Exit", "Exit1");
    // Default category names, only for a book without its own category file.
    r.Sec("Categories");
    for (int i = 0; i < 8; ++i)
        r.Cat(("Cat" + std::to_string(i + 1)).c_str(), kCategoriesMain[i], "ICBChoise", i);
    for (int i = 0; i < 8; ++i)
        r.Cat(("Cat" + std::to_string(i + 1)).c_str(), kCategoriesMain[i], "ICBCat", i);
    r.Sec("FaxErrorCode");
    for (int i = 0; i < kFaxStatusTextCount; ++i)
        r.Tab(("Message" + std::to_string(i)).c_str(), "Error reading message", TextTable::FaxStatusTexts, i);
}

} // namespace

std::vector<std::string> InitialTableTexts(TextTable table) {
    switch (table) {
    case TextTable::FieldCaptions: return {std::begin(kFieldCaptions), std::end(kFieldCaptions)};
    case TextTable::LanguageMessages: return {std::begin(kMessages), std::end(kMessages)};
    case TextTable::FaxStatusTexts: return {std::begin(kFaxStatus), std::end(kFaxStatus)};
    case TextTable::StatusBarTexts: return {"Modified", "Contact", "Lock", "Unlock", "Crypted"};
    case TextTable::ListCaptions: return {"First Name", "Surname"};
    case TextTable::CryptDialogTexts:
        return {"Crypt", "Crypt", "Choose a password", "Decrypt", "Decrypt", "Type password"};
    case TextTable::FindDialogTexts:
        return {"Find", "Find : ", "In the field : ", "Whole field only", "Find next"};
    case TextTable::DeleteConfirmTexts:
        return {"Are you sure you want to delete ", "Are you sure you want to delete the selected items?"};
    case TextTable::CopyAddressTexts: return {"Choose an address to copy"};
    case TextTable::BirthdayWindowTexts:
        return {"There are the following birthdays", "Birthday", "Name", "Number of days before birthday", "Age"};
    case TextTable::CallAgeCaptions: return {std::begin(kCallAge), std::end(kCallAge)};
    case TextTable::FaxLogCaptions: return {std::begin(kFaxLog), std::end(kFaxLog)};
    case TextTable::FaxViewerTexts:
        return {"  Viewing page %d of %d in %s", "  No file loaded", "  Viewer error %d"};
    case TextTable::NoConnectionTexts: return {"No internet connection"};
    case TextTable::Count: break;
    }
    return {};
}

const std::vector<FormTranslation>& FormTranslations() {
    static const std::vector<FormTranslation> forms = [] {
        std::vector<FormTranslation> all;
        auto form = [&all](const char* key, void (*build)(Rows&)) {
            all.push_back({key, {}});
            Rows rows(all.back().Lookups);
            build(rows);
        };
        form("main", Main);
        return all;
    }();
    return forms;
}

const std::vector<TextLookup>& CommonLookups() {
    static const std::vector<TextLookup> rows = [] {
        std::vector<TextLookup> out;
        Rows r(out);
        r.Sec("Message");
        for (int n = 1; n <= kLanguageMessageCount; ++n)
            r.Tab(std::to_string(n).c_str(), "File error", TextTable::LanguageMessages, n - 1);
        r.Sec("Birthday")
            .Tab("Label", "There are the following birthdays", TextTable::BirthdayWindowTexts, kBirthdayLabel)
            .Tab("Title", "Birthday", TextTable::BirthdayWindowTexts, kBirthdayTitle)
            .Tab("Col0", "Name", TextTable::BirthdayWindowTexts, kBirthdayCol0)
            .Tab("Col1", "Number of days before birthday", TextTable::BirthdayWindowTexts, kBirthdayCol1)
            .Tab("Col2", "Age", TextTable::BirthdayWindowTexts, kBirthdayCol2);
        return out;
    }();
    return rows;
}

} // namespace vl
