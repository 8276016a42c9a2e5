// The rows of every form key: which key of which section titles which control,
// with its English text. Order matters: copied captions read what the rows
// before them wrote.
#include <iterator>
#include <string>
#include <vector>

#include "core/Language.h"

namespace vl {

namespace {

// Appends TextLookup rows to a vector through chained calls: a titling method adds one row and
// returns the object, so the next call can follow at once. Section and parent are sticky. Sec and
// In stand before the rows they cover and hold until the next call of the same kind, and neither
// resets the other. Both start empty. The vector is only borrowed, so it must outlive this object
// and stay where it is while rows are added.
class Rows {
public:
    // Rows go straight into the caller's vector, so nothing has to be handed back at the end. What
    // the vector already holds stays in front, and new rows follow it in call order.
    explicit Rows(std::vector<TextLookup>& out) : out_(out) {}

    // Adds no row by itself; the name goes into the rows added afterwards. A form that takes
    // shared button texts has to switch to "Buttons" first, otherwise "ButtonCancel" would be
    // sought in the form's own section.
    Rows& Sec(const char* section) {
        section_ = section;
        return *this;
    }
    // Rows after In(name) address objects inside `name`; In("") ends that.
    Rows& In(const char* parent) {
        // Add puts this name into each row that follows, also into rows of Win, Tab or Copy. A
        // group therefore has to be closed with In("") before rows that mean objects of the form
        // itself.
        parent_ = parent;
        return *this;
    }
    // Caption of `object`, by default the key's part after its last point.
    Rows& Cap(const char* key, const char* english, const char* object = nullptr) {
        // Only a null object asks for the key's last part; an empty string is not null and would
        // be stored as the object's name. So "FVellichorum.ActionFile.New" titles "New" without a
        // third argument, while a control named differently, such as "Copie" for the key ending in
        // "Copy", has to be given.
        return Add(TextTarget::Caption, key, english, object ? object : LastPart(key), 0);
    }
    // The object has no default here, unlike in Cap. A hint and a caption may share both key and
    // object, because the target tells the two rows apart: "CBQuoted" and the preview's "Print"
    // get one of each.
    Rows& Hint(const char* key, const char* english, const char* object) {
        return Add(TextTarget::Hint, key, english, object, 0);
    }
    // The target alone says that the form's own title is meant, so the object name stays empty and
    // the index is 0.
    Rows& Win(const char* key, const char* english) { return Add(TextTarget::WindowCaption, key, english, "", 0); }
    // The index n counts columns from 0, while many keys count from 1, so the caller pairs the two
    // by hand: "Col1" of the call history goes with column 0 and "Col4" with column 3.
    Rows& Col(const char* key, const char* english, const char* object, int n) {
        return Add(TextTarget::Column, key, english, object, n);
    }
    // The index n is the place within this one control and starts again at 0 for the next control:
    // "LModemRb3" is entry 0 of "RadioGroup2" although its key ends in 3.
    Rows& Item(const char* key, const char* english, const char* object, int n) {
        return Add(TextTarget::Item, key, english, object, n);
    }
    // The node is picked by its number n, not by the order of the rows, so rows may come in
    // another order than the tree shows. Preferences begins with node 8.
    Rows& Tree(const char* key, const char* english, const char* object, int n) {
        return Add(TextTarget::TreeItem, key, english, object, n);
    }
    // Takes the same arguments as Item but marks the row with a target of its own. This keeps the
    // default category names of the main window distinguishable from plain list entries, such as
    // those the Preferences categories put into a control of the same name.
    Rows& Cat(const char* key, const char* english, const char* object, int n) {
        return Add(TextTarget::Category, key, english, object, n);
    }
    // Sends the text to slot n of a program table instead of to a control, so the object stays
    // empty. The slot comes from n alone, not from where the row stands; InitialTableTexts has to
    // list its starting texts by the same numbering.
    Rows& Tab(const char* key, const char* english, TextTable table, int n) {
        Add(TextTarget::Table, key, english, "", n);
        // Add has just appended the row, so back() is that row. The table must be set before
        // anything else is appended, or it would land on a different row.
        out_.back().Table = table;
        return *this;
    }
    // Gives `object` the caption that `source` has at that moment, so one translation serves both
    // controls. The row that titles the source has to stand earlier in the same form: "BtnAttach2"
    // follows "BtnAttach" in the compose window for that reason.
    Rows& Copy(const char* object, const char* source) {
        Add(TextTarget::CopyCaption, "", "", object, 0);
        // Add has filled in the current section, but this row has no key to look up. Clearing the
        // section leaves it without an address in the language file, so that it does not pass for
        // an entry with an empty key.
        out_.back().Section.clear();
        out_.back().Source = source;
        return *this;
    }
    // The index n counts contact fields from 0, in the order of kFieldCaptions. The row carries
    // neither key nor English text of its own; the Export window uses it for the two menus that
    // list the fields.
    Rows& Field(const char* object, int n) {
        Add(TextTarget::FieldCaption, "", "", object, n);
        out_.back().Section.clear();
        return *this;
    }
    // The text is given here and has no key, so a language file cannot change it. The dial
    // window's "OK" button is titled this way, whereas other forms take their OK from "ButtonOk".
    Rows& Fixed(const char* object, const char* text) {
        Add(TextTarget::FixedCaption, "", text, object, 0);
        out_.back().Section.clear();
        return *this;
    }
    // Carries only an object name and its own target: no key, no text, no section. It stands among
    // the caption rows because it too has to be applied to a control of the form.
    Rows& Spin(const char* object) {
        Add(TextTarget::RecentFileMax, "", "", object, 0);
        out_.back().Section.clear();
        return *this;
    }

private:
    // Returns a pointer into the key, not a copy, so the result lives exactly as long as the key
    // does. The key must not be null, since the loop reads it at once.
    static const char* LastPart(const char* key) {
        const char* last = key;
        // Each point moves the start to the character after it, so the last point wins.
        // "FVellichorum.ActionFile.SaveAs" ends up at "SaveAs"; a key without a point, such as
        // "CBFlat", is returned whole; one that ends in a point would give an empty name.
        for (const char* p = key; *p; ++p)
            if (*p == '.') last = p + 1;
        return last;
    }
    // The one place where rows are made: it stamps the current section and parent on the row, and
    // the callers then correct what their kind of row needs, such as a table, a source or a
    // cleared section.
    Rows& Add(TextTarget target, const char* key, const char* english, const char* object, int n) {
        TextLookup row;
        row.Target = target;
        row.Section = section_;
        // Several callers pass c_str() of a string built within the call, such as "Field" with a
        // number. That buffer is gone when the calling statement ends, so the row has to hold its
        // own text and not the bare pointer. Keep this in mind when changing the type of the row's
        // members.
        row.Key = key;
        row.Default = english;
        row.Object = object;
        row.Parent = parent_;
        row.Index = n;
        // The row is complete for the plain kinds here and is no longer needed locally, so it is
        // moved. Appending may relocate the vector's elements, so a reference to an earlier row
        // must not be kept across this call.
        out_.push_back(std::move(row));
        return *this;
    }

    // A reference, not a copy: the rows belong to whoever created the vector. In FormTranslations
    // it points into an element of another vector, which is why the builder object lives for one
    // form only.
    std::vector<TextLookup>& out_;
    // Held as a string of its own, so the pointer given to Sec need not stay valid after the call.
    std::string section_;
    // Empty means that rows address objects of the form directly; Export is the form that sets it.
    std::string parent_;
};

// The position is the field's number: entry i is the default of the key "Field" followed by i + 1,
// and Export's menus count the same way. Entry 9, "Phone 1", thus belongs to "Field10". Insert a
// caption only together with the numbering used elsewhere. The array has a fixed bound: a surplus
// text does not compile, but a missing one leaves a null pointer, from which no string can be
// built.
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

// Defaults for the two category lists of the main window. The position gives the key: entry 2,
// "Family", belongs to "Cat3". The loops over this array run to a literal 8, so a change of length
// has to reach them too.
const char* const kCategoriesMain[8] = {"None", "Personal", "Family", "Buisness", "Emergency", "Web", "International", "Companies"};
// Defaults for the list filled by the "categories" form. It uses the same keys "Cat1" to "Cat8"
// but another order from the fifth place on: "Cat5" defaults to "Companies" here and to
// "Emergency" above. The difference shows only where the language file has no such key.
const char* const kCategoriesPrefs[8] = {"None", "Personal", "Family", "Buisness", "Companies", "Emergency", "Web", "International"};

// Runs from the oldest period to the newest: months, weeks, the seven weekdays from Monday at
// entry 6, and "Today" at entry 13. The position is the slot in the CallAgeCaptions table, so
// reordering the texts changes which calls a heading stands for. History loops over it with a
// literal 14.
const char* const kCallAge[14] = {"3 monthes ago", "2 monthes ago", "Last month", "3 weeks ago", "2 weeks ago",
                                  "Last week", "Monday", "Tuesday", "Wendesday", "Thursday", "Friday", "Saturday",
                                  "Sunday", "Today"};
// Line headings of the fax log; the position is the slot in FaxLogCaptions. Each ends in a colon
// and a blank because it is only the beginning of a line. FaxLog loops over them with a literal 9.
const char* const kFaxLog[9] = {"Sender : ", "Fax number : ", "Recipient's name : ", "Fax file : ", "Fax cover : ",
                                "Fax header : ", "Fax result : ", "Number of pages : ", "Date and time : "};

// Toolbar hints of the main window; the Preferences toolbar page shows them as labels.
struct HintRow {
    // Serves both uses of the row, so the toolbar hint and the label in Preferences get the same
    // translation.
    const char* key;
    // The default for both uses where the language file lacks the key.
    const char* english;
    // Null when the row has no toolbar button; Main then skips it.
    const char* button;
    // Null when the Preferences page has no label for the row; Preferences then skips it.
    const char* prefsLabel;
};
// Two rows share the text "History" but split the work: the key ending in "History" has a button
// and no label, the one ending in "Stat" a label, "Lb25", and no button. Of the 30 rows, each use
// therefore takes 29. The label names leave out some numbers (12, 29 and 30), so a label cannot be
// worked out from the row's position.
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

// Titles the main window's controls and also fills several program tables: list captions, status
// bar words, field captions and fax status texts. Because table rows and control rows are mixed,
// the sections change several times on the way, and a row inserted at the wrong spot would be
// looked up in the section of its neighbours.
void Main(Rows& r) {
    // This section covers all keyed rows down to the status bar words. One key may title several
    // objects: "FVellichorum.ActionEdit.Add" serves both the Edit menu's "Add" and the context
    // menu's "PopUpAdd". The two column captions go out twice as well, once into the ListCaptions
    // table and once onto the columns of "List", so the table and the visible header agree.
    r.Sec("Main Window")
        .Cap("FVellichorum.MainMenu", "Menu", "TBToolbarMenu")
        .Cap("FVellichorum.Toolbar", "Toolbar", "TBToolbar")
        .Tab("FVellichorum.List.Columns[0].Caption", "First Name", TextTable::ListCaptions, kFirstNameCaption)
        .Tab("FVellichorum.List.Columns[1].Caption", "Surname", TextTable::ListCaptions, kSurnameCaption)
        .Col("FVellichorum.List.Columns[0].Caption", "First Name", "List", 0)
        .Col("FVellichorum.List.Columns[1].Caption", "Surname", "List", 1)
        .Cap("FVellichorum.QuickFax", "&Quick Fax", "TBQuickFax");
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
    r.Cap("FVellichorumSubMenuFaxes", "Fa&xes", "TBSubmenuItemFaxingList")
        .Cap("FVellichorum.EditFaxingLists", "&Edit Faxing lists", "EditFax")
        .Cap("FVellichorum.AddCheckedToFaxingList", "&Add checked items to a faxing list", "AddCheckedToFax")
        .Cap("FVellichorum.ErrorousFaxes", "&Resend faxes", "TBErrorous")
        .Cap("FVellichorum.ManageFaxes", "&Manage faxes", "TBManageFax")
        .Cap("FVellichorum.WriteFaxes", "&Write a fax", "WriteFax");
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
        .Col("FVellichorumSubMenuFaxes", "Fa&xes", "LVFaxHistory", 0);
    // Status bar words and field captions
    r.Sec("StatusBar")
        .Tab("Modified", "Modified", TextTable::StatusBarTexts, kModifiedText)
        .Tab("ContactText", "Contact", TextTable::StatusBarTexts, kContactText)
        .Tab("LockCaption", "Lock", TextTable::StatusBarTexts, kLockCaption)
        .Tab("UnLockCaption", "Unlock", TextTable::StatusBarTexts, kUnLockCaption)
        .Tab("Crypted", "Crypted", TextTable::StatusBarTexts, kCryptedText);
    // A section of its own, so the short numbered keys cannot clash with keys of the same form
    // elsewhere. The rows write the FieldCaptions table, not labels; the labels of the detail
    // editor have separate keys in "Main Window" and can be worded differently.
    r.Sec("Fields");
    // The bound is the size of the array and of the table, so a new field is picked up here
    // without a change, whereas the menus in Export have a limit of their own.
    for (int i = 0; i < kFieldCaptionCount; ++i) {
        // Keys count from 1 and slots from 0: i = 0 gives "Field1" and slot 0, "First name"; i =
        // 22 gives "Field23" and slot 22, "Comment".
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
    // The picture buttons beside the contact's fields
    for (const char* button : {"FlatSpeedButton1", "FlatSpeedButton2", "FlatSpeedButton16", "FlatSpeedButton4",
                               "FlatSpeedButton5", "FlatSpeedButton6", "FlatSpeedButton10", "FlatSpeedButton18",
                               "FlatSpeedButton20", "FlatSpeedButton22"})
        r.Hint("FVellichorum.ContactDial", "Dial", button);
    // One key for five buttons: each gets a row of its own, but a translator writes the hint once.
    for (const char* button : {"FlatSpeedButton3", "FlatSpeedButton11", "FlatSpeedButton19", "FlatSpeedButton21",
                               "FlatSpeedButton23"})
        r.Hint("FVellichorum.ContactFax", "Send a fax", button);
    // Six buttons share this hint. The order of the names has no meaning, since a row addresses
    // its button by name.
    for (const char* button : {"FlatSpeedButton7", "FlatSpeedButton14", "FlatSpeedButton15", "FlatSpeedButton12",
                               "FlatSpeedButton24", "FlatSpeedButton25"})
        r.Hint("FVellichorum.ContactMail", "Write a mail", button);
    // The buttons of the two personal web sites and the company's are not told apart here: three
    // names, one hint.
    for (const char* button : {"FlatSpeedButton8", "FlatSpeedButton9", "FlatSpeedButton13"})
        r.Hint("FVellichorum.ContactWeb", "Open the web site", button);
    // With this row the 25 names "FlatSpeedButton1" to "FlatSpeedButton25" have each been given
    // exactly one hint in this block. A button that changes its task must leave its old list as
    // well as join a new one, or two rows would write the same hint and the later would count.
    r.Hint("FVellichorum.ContactIcq", "Open the ICQ page", "FlatSpeedButton17")
        .Hint("FVellichorum.ChooseDate", "Choose a date", "JvDateEdit1Button");
    // Default category names, only for a book without its own category file.
    r.Sec("Categories");
    // The key counts from 1 and the entry from 0: i = 3 pairs "Cat4" with entry 3, "Buisness".
    for (int i = 0; i < 8; ++i)
        r.Cat(("Cat" + std::to_string(i + 1)).c_str(), kCategoriesMain[i], "ICBChoise", i);
    // The second category list repeats the same keys, defaults and entries. Both loops have to
    // stay alike, because an entry's number has to mean the same category in either list.
    for (int i = 0; i < 8; ++i)
        r.Cat(("Cat" + std::to_string(i + 1)).c_str(), kCategoriesMain[i], "ICBCat", i);
    // The texts in kFaxStatus are not used as defaults here. They are the table's starting
    // content, given by InitialTableTexts, while these rows carry "Error reading message" as the
    // text for a key the language file lacks. So an incomplete language file shows up as that
    // message and not as an English status text.
    r.Sec("FaxErrorCode");
    // Here the key has the same number as the slot, from "Message0" on, unlike the field, category
    // and date keys, which begin at 1. "Message5" is therefore slot 5, the format with the number
    // of seconds, and a translation has to keep its %d.
    for (int i = 0; i < kFaxStatusTextCount; ++i)
        r.Tab(("Message" + std::to_string(i)).c_str(), "Error reading message", TextTable::FaxStatusTexts, i);
}


// Both faces of the password dialog, encrypting and decrypting, belong to the one form key
// "crypt".
void Crypt(Rows& r) {
    // Window title, button and label have two texts each, so they cannot be fixed on the controls
    // by name. They go into a table of six slots, chosen by the constants, from which the fitting
    // three can be taken when the dialog is shown. The texts "Crypt" and "Decrypt" each occur
    // twice because title and button may be translated differently.
    r.Sec("Crypt")
        .Tab("FCryptCaption", "Crypt", TextTable::CryptDialogTexts, kFCryptCaption)
        .Tab("BCryptCaption", "Crypt", TextTable::CryptDialogTexts, kBCryptCaption)
        .Tab("LbCryptCaption", "Choose a password", TextTable::CryptDialogTexts, kLbCryptCaption)
        .Tab("FDeCryptCaption", "Decrypt", TextTable::CryptDialogTexts, kFDeCryptCaption)
        .Tab("BDeCryptCaption", "Decrypt", TextTable::CryptDialogTexts, kBDeCryptCaption)
        .Tab("LbDeCryptCaption", "Type password", TextTable::CryptDialogTexts, kLbDeCryptCaption);
    // Reading the same in both cases, this button is titled directly. "ButtonCancel" is a shared
    // key: other forms use it with their own control names, such as "CorelButton1", "CorelButton3"
    // or "CancelBtn", so one translation covers them all.
    r.Sec("Buttons").Cap("ButtonCancel", "&Cancel", "BCancel");
}

// Object names count only within their form: "CorelButton1" is Cancel here and Yes in the delete
// question. Rows can therefore not be moved between forms without checking the names.
void Web(Rows& r) {
    r.Sec("Web").Win("WebWindows", "Web site").Cap("WebLabel", "Choose the web site to visit", "Label1");
    r.Sec("Buttons").Cap("ButtonCancel", "&Cancel", "CorelButton1");
}

// Built like Web, with the same two control names, but with a section of its own, so the window
// and label texts can be translated separately.
void Mail(Rows& r) {
    r.Sec("Mail").Win("MailWindows", "E-mail").Cap("MailLabel", "Choose the address to write to", "Label1");
    r.Sec("Buttons").Cap("ButtonCancel", "&Cancel", "CorelButton1");
}

// Titles only the three captions beside the values; the values themselves have no rows here.
void Properties(Rows& r) {
    r.Sec("Properties")
        .Win("ProprWindows", "Properties")
        .Cap("ProprLabel1", "Name", "Label1")
        .Cap("ProprLabel2", "Size", "Label2")
        .Cap("ProprLabel3", "Format", "Label3");
}

// Two rows from two sections. The window's title belongs to this form, while the button text
// stands with the other buttons.
void About(Rows& r) {
    r.Sec("About").Win("FAbout.Caption", "About");
    r.Sec("Buttons").Cap("ButtonCredits", "Credits", "CorelButton2");
}

// The key numbers run ahead of the places they fill, because the first of the three texts is no
// list entry.
void PasteCopy(Rows& r) {
    // "FCopy.ComboItem1" is the prompt and goes into slot 0 of CopyAddressTexts. The real choices
    // start with the second key: "FCopy.ComboItem2" is entry 0 and "FCopy.ComboItem3" entry 1 of
    // "ComboBox1". A new choice with key number k would thus take entry k - 2.
    r.Sec("Copy")
        .Win("FCopy.Caption", "Copy address")
        .Tab("FCopy.ComboItem1", "Choose an address to copy", TextTable::CopyAddressTexts, 0)
        .Item("FCopy.ComboItem2", "Personal address", "ComboBox1", 0)
        .Item("FCopy.ComboItem3", "Company's address", "ComboBox1", 1);
}

// The question exists in two forms, one for a single contact and one for a selection, so both are
// kept in a table instead of on a label.
void ConfirmDelete(Rows& r) {
    // Slot 0 ends in a blank because it is only the start of a question; a translation has to end
    // so too, or the next word would touch it. Slot 1 is a whole sentence. Keys are matched to the
    // language file by their spelling, so "FDeleteComfirmation.Caption" has to stay as written
    // although its neighbours are spelled otherwise.
    r.Sec("DeleteConfirmation")
        .Tab("FDeleteConfirmation.DeleteString", "Are you sure you want to delete ", TextTable::DeleteConfirmTexts, 0)
        .Tab("FDeleteConfirmation.DeleteString2", "Are you sure you want to delete the selected items?",
             TextTable::DeleteConfirmTexts, 1)
        .Cap("FDeleteConfirmation.AskAgain", "Don't ask again", "CheckBox1")
        .Win("FDeleteComfirmation.Caption", "Confirm");
    // Sec replaces the form's section, so these two rows come last; a row of "DeleteConfirmation"
    // added after them would need another Sec.
    r.Sec("Buttons").Cap("ButtonYes", "&Yes", "CorelButton1").Cap("ButtonNo", "&No", "CorelButton2");
}

// Takes three shared button texts and two texts of its own. No caption is copied, so the order of
// the two groups does not matter.
void Exit(Rows& r) {
    r.Sec("Buttons")
        .Cap("ButtonYes", "&Yes", "CorelButton1")
        .Cap("ButtonNo", "&No", "CorelButton2")
        .Cap("ButtonCancel", "&Cancel", "CorelButton3");
    // The keys "Confirmation" and "FormCaption" are general words without a form name; only the
    // section makes them belong to this window.
    r.Sec("Exit")
        .Cap("Confirmation", "Current file has been modified. Do you want to save it ?", "Label1")
        .Win("FormCaption", "Exit");
}

// The form with the most ties between rows: objects nested in two list boxes, hints made by loops,
// menus that take the field captions, and a second tag menu whose captions are copied from the
// first. Sections and parents have to be followed from top to bottom when something is inserted.
void Export(Rows& r) {
    // Parents matter here because names repeat: "Label2" inside either list box reads "Fields to
    // export", while "Label2" of the form itself reads "Table name". Without the In("") between
    // them, the rows for the delimiter, the table name and the SQL options would be sought inside
    // "FExchangeListBox2".
    r.Sec("Export")
        .Win("Export.caption", "Export")
        .Cap("Export.MainPage", "Please select a format", "Label4")
        .Cap("Export.FileMenu", "Insert special tag", "TBInsert")
        .Cap("Export.FileSubMenu1", "General", "TBGeneral")
        .Cap("Export.FileSubMenu2", "File", "TBFile")
        .Cap("Export.FileSubMenu3", "Contact", "TBContact")
        .Cap("Export.FileSubMenu4", "Current date", "TBDate")
        .Cap("Export.FileSubMenu5", "Current time", "TBTime")
        .Cap("Export.FileSubMenu6", "Filename", "TBFilename")
        .Cap("Export.FileSubMenu7", "Filename with full path", "TBPath")
        .Cap("Export.FileSubMenu8", "Number of contacts", "TBNb")
        .Cap("Export.FileSubMenu9", "File size", "TBSize")
        .Cap("Export.FileSubMenu10", "Begin list", "TBBegin")
        .Cap("Export.FileSubMenu11", "End list", "TBEnd")
        .Cap("Export.PopUp1", "&Undo", "TBIUndo")
        .Cap("Export.PopUp2", "&Redo", "TBIRedo")
        .Cap("Export.PopUp3", "Cu&t", "TBICut")
        .Cap("Export.PopUp4", "&Copy", "TBICopy")
        .Cap("Export.PopUp5", "&Paste", "TBIPaste")
        .Cap("Export.PopUp6", "&Select all", "TBISelect")
        .Hint("Export.NewHint", "New template", "TBNew")
        .Hint("Export.OpenHint", "Open...", "TBOpen")
        .Hint("Export.SaveHint", "Save", "TBSave")
        .Hint("Export.SaveAsHint", "Save as...", "TBSaveAs")
        .In("FExchangeListBox1").Cap("Export.AFields", "Available fields", "Label1")
        .In("FExchangeListBox2").Cap("Export.AFields", "Available fields", "Label1")
        .In("FExchangeListBox1").Cap("Export.FieldsToExport", "Fields to export", "Label2")
        .In("FExchangeListBox2").Cap("Export.FieldsToExport", "Fields to export", "Label2")
        .In("")
        .Cap("Export.Delimiter", "Delimiter", "Label6")
        .Cap("Export.Replace", "Replace delimiter with", "Label7")
        .Cap("Export.Column", "Add column title", "CheckBox1")
        .Cap("Export.Name", "Table name", "Label2")
        .Cap("Export.Update", "'Update' instead of 'Insert'", "CBUpdate")
        .Cap("Export.SqlInclude", "SQL commands to include", "Label8");
    // Listed by task, not by number, and paired by position with the hints below. "Button1Hint"
    // (Add) goes to "FlatSpeedButton2", and "Button4Hint" (Remove all) to "FlatSpeedButton1"; only
    // from the fifth on do key and button numbers agree.
    const char* const buttons[6] = {"FlatSpeedButton2", "FlatSpeedButton3", "FlatSpeedButton4",
                                    "FlatSpeedButton1", "FlatSpeedButton5", "FlatSpeedButton6"};
    // Must keep the order of the buttons above. The last two defaults are repeated in CatEdit,
    // which reads the same keys "Button5Hint" and "Button6Hint" for its own buttons.
    const char* const hints[6] = {"Add", "Remove", "Add all", "Remove all", "Move up", "Move down"};
    // Both list boxes contain buttons of the same names, so the same six rows are written once for
    // each parent: twelve rows from six keys.
    for (const char* box : {"FExchangeListBox1", "FExchangeListBox2"}) {
        // Set before the inner loop, so that the six hints address the buttons inside this box and
        // not buttons of the form.
        r.In(box);
        for (int i = 0; i < 6; ++i) r.Hint(("Button" + std::to_string(i + 1) + "Hint").c_str(), hints[i], buttons[i]);
    }
    // Ends the group of the second list box. The menu entries, the copies and the two bottom
    // buttons that follow belong to the form itself and would otherwise carry "FExchangeListBox2"
    // as their parent.
    r.In("");
    // The contact-field menus of the two tag menus show the field captions.
    for (int i = 0; i < 48; ++i) r.Field(("TBI" + std::to_string(i + 1)).c_str(), i);
    // The second menu has the same 48 fields under higher numbers, since its names up to 16 are
    // kept for other entries: i = 0 is "TBItem17", First name, and i = 47 is "TBItem64", Birthday.
    // The 49th caption, "Address", gets no entry in either menu.
    for (int i = 0; i < 48; ++i) r.Field(("TBItem" + std::to_string(i + 17)).c_str(), i);
    // The second menu repeats the general, file and contact parts of the first. All twelve sources
    // were titled in the long chain at the top of this form, so the copies find finished captions.
    // The numbers do not follow the order of the first menu ("TBItem14" is the file size,
    // "TBItem6" the number of contacts), so pair them by name.
    r.Copy("TBItem1", "TBDate")
        .Copy("TBItem2", "TBTime")
        .Copy("TBItem14", "TBSize")
        .Copy("TBItem15", "TBBegin")
        .Copy("TBItem16", "TBEnd")
        .Copy("TBItem3", "TBFilename")
        .Copy("TBItem4", "TBPath")
        .Copy("TBItem6", "TBNb")
        .Copy("TBSubmenuItem8", "TBContact")
        .Copy("TBSubmenuItem7", "TBFile")
        .Copy("TBSubmenuItem6", "TBGeneral")
        .Copy("TBSubmenuItem5", "TBInsert");
    // Shared texts again: "ButtonExport" and "ButtonClose" come from the common section, not from
    // "Export".
    r.Sec("Buttons").Cap("ButtonExport", "Export", "CBExport").Cap("ButtonClose", "Close", "CBClose");
}

// No control is titled by name: window, button, check box and labels all take their texts from the
// table.
void Find(Rows& r) {
    // The constant decides the slot, not the order of the rows. InitialTableTexts lists the same
    // five texts as caption, two labels, check box, button, whereas here the button comes second.
    // Adding a text means a new constant, a row here and a string at the matching place there.
    r.Sec("Find")
        .Tab("FFind.Caption", "Find", TextTable::FindDialogTexts, kFindCaption)
        .Tab("FFind.Button", "Find next", TextTable::FindDialogTexts, kFindButton)
        .Tab("FFind.Checkbox", "Whole field only", TextTable::FindDialogTexts, kFindCheckbox)
        .Tab("FFind.Label1", "Find : ", TextTable::FindDialogTexts, kFindLabel1)
        .Tab("FFind.Label2", "In the field : ", TextTable::FindDialogTexts, kFindLabel2);
}

// Combines texts for the list's header, which is addressed by column, with the period names, which
// go into a table.
void History(Rows& r) {
    // The four columns of "ListView1" have to be numbered without a gap from 0; the keys "Col1" to
    // "Col4" are one ahead of them.
    r.Sec("History")
        .Win("Caption", "History")
        .Col("Col1", "Name", "ListView1", 0)
        .Col("Col2", "Phone number", "ListView1", 1)
        .Col("Col3", "Date and time", "ListView1", 2)
        .Col("Col4", "Duration", "ListView1", 3);
    // i = 6 gives the key "Date7", the default "Monday" and slot 6; i = 13 gives "Date14" and
    // "Today". The table's starting content is the same array, so the defaults and the texts
    // before any language is applied agree.
    for (int i = 0; i < 14; ++i)
        r.Tab(("Date" + std::to_string(i + 1)).c_str(), kCallAge[i], TextTable::CallAgeCaptions, i);
    // "ButtonPhone1" and "ButtonPhone2" are read by the dial window as well, so a new wording for
    // either appears in both windows.
    r.Sec("Buttons").Cap("ButtonPhone1", "Dial", "CBDial").Cap("ButtonPhone2", "Close", "CBClose");
}

// Mixes keyed texts with one fixed text, so the dial window is not translated entirely from the
// language file.
void Dial(Rows& r) {
    // "Label1", "Label2" and "Label3" hold no point, so the whole key serves as the control's
    // name. "LabelUse" belongs to a control with another name and needs the third argument.
    r.Sec("Dial")
        .Cap("LabelUse", "Wait for the ring, then lift the receiver and click OK", "LUse")
        .Win("WindowsCaption", "Dial")
        .Cap("Label1", "Number to dial :")
        .Cap("Label2", "Started :")
        .Cap("Label3", "Duration :");
    // The order follows the button names. "CorelButton3" gets its "OK" from the program itself and
    // has no key under "Buttons" in this form; its row keeps no section although it stands in the
    // middle of this group.
    r.Sec("Buttons")
        .Cap("ButtonPhone1", "Dial", "CorelButton1")
        .Cap("ButtonPhone2", "Close", "CorelButton2")
        .Fixed("CorelButton3", "OK")
        .Cap("ButtonHangOn", "Hang up", "CorelButton4");
}

// The hint for "CBQuoted" explains what its caption only names, so the two have separate keys
// here, unlike the preview's buttons, where one key serves both.
void Import(Rows& r) {
    r.Sec("Import")
        .Win("Import.Caption", "Import")
        .Cap("Import.SourceFile", "File to import", "Label2")
        .Cap("Import.Delimiter", "Delimiter", "Label3")
        .Cap("Import.Fields", "Fields", "Label4")
        .Cap("Import.Category", "Category", "Label5")
        .Cap("Import.Quoted", "Quoted values", "CBQuoted")
        .Hint("Import.QuotedHint", "A value in double quotes may hold the delimiter and line breaks", "CBQuoted");
    // In this form "CorelButton1" is the cancelling button; the row for it is the only one that
    // does not come from "Import".
    r.Sec("Buttons").Cap("ButtonCancel", "&Cancel", "CorelButton1");
}

// Titles toolbar buttons, context menu entries, the template list and the window from one section.
void Preview(Rows& r) {
    // The word "Caption" in a key does not say what the text becomes; the method does.
    // "Button2Caption" is used three times: as the hint of "FPage", as the caption of the menu
    // entry "PUFirstPage" and, in the second group, as the caption of "FPage" too. A change of its
    // default has to be made in all three rows.
    r.Sec("Preview")
        .Hint("Button1Caption", "Print", "Print")
        .Cap("Button1Caption", "Print", "Print")
        .Hint("Button2Caption", "First page", "FPage")
        .Hint("Button3Caption", "Previous page", "PPage")
        .Hint("Button4Caption", "Next page", "NPage")
        .Hint("Button5Caption", "Last page", "LPage")
        .Hint("Button6Caption", "Whole page", "OnePage")
        .Hint("Button7Caption", "Two pages", "TwoPage")
        .Hint("Button8Caption", "Page width", "FitPage")
        .Hint("Button9Caption", "Zoom out", "ZoomOut")
        .Hint("Button10Caption", "Zoom in", "ZoomIn")
        .Hint("Button12Caption", "Build the report", "Build")
        .Hint("Button11Caption", "Close", "Exit")
        .Cap("Button6Caption", "Whole page", "PUOnePage")
        .Cap("Button7Caption", "Two pages", "PUFitPage")
        .Cap("Button8Caption", "Page width", "PUTwoPage")
        .Cap("Button10Caption", "Zoom in", "PUZoomOut")
        .Cap("Button9Caption", "Zoom out", "PUZoomIn")
        .Cap("Button2Caption", "First page", "PUFirstPage")
        .Cap("Button3Caption", "Previous page", "PUPreviousPage")
        .Cap("Button4Caption", "Next page", "PUNextPage")
        .Cap("Button5Caption", "Last page", "PULastPage")
        .Col("ListBox", "Report templates", "ListView1", 0)
        .Win("PreviewFormCaption", "Preview");
    // The toolbar's items say what they do also to a screen reader.
    r.Cap("Button2Caption", "First page", "FPage")
        .Cap("Button3Caption", "Previous page", "PPage")
        .Cap("Button4Caption", "Next page", "NPage")
        .Cap("Button5Caption", "Last page", "LPage")
        .Cap("Button6Caption", "Whole page", "OnePage")
        .Cap("Button7Caption", "Two pages", "TwoPage")
        .Cap("Button8Caption", "Page width", "FitPage")
        .Cap("Button9Caption", "Zoom out", "ZoomOut")
        .Cap("Button10Caption", "Zoom in", "ZoomIn")
        .Cap("Button12Caption", "Build the report", "Build")
        .Cap("Button11Caption", "Close", "Exit");
}

// The report designer, opened from the preview.
void ReportDesigner(Rows& r) {
    // Shares the section of the preview, so "Button11Caption" is the same entry that titles the
    // preview's "Exit"; here it goes to an object named "Close". The keys that begin with
    // "Designer" are this window's own.
    r.Sec("Preview")
        .Win("DesignerCaption", "Report designer")
        .Cap("DesignerName", "Name:", "LName")
        .Cap("DesignerSave", "Save", "Save")
        .Cap("Button11Caption", "Close", "Close");
}

// Draws on three sections, since the question has its own text while check box, title and buttons
// are borrowed.
void Undo(Rows& r) {
    r.Sec("UndoConfirmation").Cap("FUndoComfirmation.label", "Do you want to undo the changes of this contact?", "Label1");
    // The same keys as in ConfirmDelete, but with another default for the title: "Confirmation ?"
    // here, "Confirm" there. Where the language file has the key, both windows show the same
    // title; the defaults tell them apart only where it is lacking.
    r.Sec("DeleteConfirmation")
        .Cap("FDeleteConfirmation.AskAgain", "Don't ask again", "CheckBox1")
        .Win("FDeleteComfirmation.Caption", "Confirmation ?");
    // Yes and No are on the same control names as in the delete question, which makes these two
    // rows equal in both forms.
    r.Sec("Buttons").Cap("ButtonYes", "&Yes", "CorelButton1").Cap("ButtonNo", "&No", "CorelButton2");
}

// Has its own Add and Delete texts but borrows Close and the two arrow hints from other sections.
void CatEdit(Rows& r) {
    r.Sec("Category")
        .Win("FCategory.Caption", "Categories")
        .Cap("ButtonDelete", "Delete", "CorelButton2")
        .Cap("ButtonAdd", "Add", "CorelButton3")
        .Cap("GroupBoxCat", "Categories", "GroupBox1")
        .Cap("LabelCat", "Name of the category", "Label1");
    r.Sec("Buttons").Cap("ButtonPhone2", "Close", "CorelButton4");
    // Reads two hints that belong to the Export window. There the keys are put together in a loop
    // and cannot be found by searching for "Button5Hint", so a renaming in that loop has to be
    // repeated here by hand.
    r.Sec("Export").Hint("Button5Hint", "Move up", "FlatSpeedButton5").Hint("Button6Hint", "Move down", "FlatSpeedButton6");
}

// The window title and the label are specific to this form; both buttons are shared texts on
// controls of its own.
void ChangeCategorie(Rows& r) {
    r.Sec("ChangeCat").Win("ChangeCat.caption", "Change categorie").Cap("ChangeCat.label", "New category :", "Label1");
    r.Sec("Buttons").Cap("ButtonOk", "OK", "BOk").Cap("ButtonCancel", "&Cancel", "BCancel");
}

// Twin of Send for faxing lists. The sections differ, so each window can be worded for its kind of
// list.
void SendToFax(Rows& r) {
    r.Sec("Sendtofaxinglist")
        .Win("Sendtofaxinglist.caption", "Add to a faxing list")
        .Cap("Sendtofaxinglist.label", "Choose the faxing list", "Label1");
    // The control names are spelled "Bok" and "Bcancel" in this form and in Send, but "BOk" and
    // "BCancel" in ChangeCategorie. Rows copied between these forms need their names checked.
    r.Sec("Buttons").Cap("ButtonOk", "OK", "Bok").Cap("ButtonCancel", "&Cancel", "Bcancel");
}

// Has the same control names as SendToFax; only the section, the keys and the texts change.
void Send(Rows& r) {
    r.Sec("Sendtomailinglist")
        .Win("Sendtomailinglist.caption", "Add to a mailing list")
        .Cap("Sendtomailinglist.label", "Choose the mailing list", "Label1");
    r.Sec("Buttons").Cap("ButtonOk", "OK", "Bok").Cap("ButtonCancel", "&Cancel", "Bcancel");
}

// The window shows two lists at once, the mailing lists and the contacts of one, and each list
// counts its columns from 0.
void MailingListEditor(Rows& r) {
    // "GBLists" and "GBContacts" are found through the last part of their keys, while the toolbar
    // entries need their names given. The keys for the contacts' columns contain "LBContactc", but
    // the control is "LBContacts": here the object argument carries the right name, so the key
    // cannot be shortened to the default form.
    r.Sec("MailingListsEditor")
        .Win("MailingListsEditor.caption", "Mailing lists")
        .Cap("MailingListsEditor.BAdd", "Add", "TBIAdd")
        .Cap("MailingListsEditor.BDelete", "Delete", "TBIDelete")
        .Cap("MailingListsEditor.BEdit", "Edit", "TBIEdit")
        .Cap("MailingListsEditor.BExit", "Exit", "TBIExit")
        .Cap("MailingListsEditor.GBLists", "Mailing lists")
        .Col("MailingListsEditor.LBLists.col1", "Name", "JvLList", 0)
        .Col("MailingListsEditor.LBLists.col2", "Description", "JvLList", 1)
        .Col("MailingListsEditor.LBLists.col3", "Sender", "JvLList", 2)
        .Col("MailingListsEditor.LBLists.col4", "Return address", "JvLList", 3)
        .Col("MailingListsEditor.LBLists.col5", "Type", "JvLList", 4)
        .Cap("MailingListsEditor.GBContacts", "Contacts")
        .Col("MailingListsEditor.LBContactc.col1", "Name", "LBContacts", 0)
        .Col("MailingListsEditor.LBContactc.col2", "E-mail", "LBContacts", 1);
}

// Parallels MailingListEditor with the same toolbar names, but its first list has four columns,
// header and cover page in place of sender, return address and type.
void FaxingListEditor(Rows& r) {
    r.Sec("FaxingListsEditor")
        .Win("FaxingListsEditor.caption", "Faxing lists")
        .Cap("FaxingListsEditor.BAdd", "Add", "TBIAdd")
        .Cap("FaxingListsEditor.BDelete", "Delete", "TBIDelete")
        .Cap("FaxingListsEditor.BEdit", "Edit", "TBIEdit")
        .Cap("FaxingListsEditor.BExit", "Exit", "TBIExit")
        .Cap("FaxingListsEditor.GBLists", "Faxing lists")
        .Col("FaxingListsEditor.LBLists.col1", "Name", "JvFaxList", 0)
        .Col("FaxingListsEditor.LBLists.col2", "Description", "JvFaxList", 1)
        .Col("FaxingListsEditor.LBLists.col3", "Header", "JvFaxList", 2)
        .Col("FaxingListsEditor.LBLists.col4", "Cover page", "JvFaxList", 3)
        .Cap("FaxingListsEditor.GBContacts", "Contacts")
        .Col("FaxingListsEditor.LBContactc.col1", "Name", "LBFaxContacts", 0)
        .Col("FaxingListsEditor.LBContactc.col2", "Fax", "LBFaxContacts", 1);
}

// All four labels are found by the last part of their keys, so renaming one of these keys would
// also move its text to another control name.
void NewFaxList(Rows& r) {
    r.Sec("NewFaxList")
        .Win("NewFaxList.caption", "New faxing list")
        .Cap("NewFaxList.LName", "Name")
        .Cap("NewFaxList.LDescription", "Description")
        .Cap("NewFaxList.LCover", "Cover page")
        .Cap("NewFaxList.LHeader", "Header");
    r.Sec("Buttons").Cap("ButtonOk", "OK", "BOk").Cap("ButtonCancel", "&Cancel", "BCancel");
}

// Same pattern as NewFaxList, with five labels. The spelling "LReturnAdress" is both the end of
// the key and the name of the label, so correcting it here alone would cut the row off from the
// control.
void NewList(Rows& r) {
    r.Sec("NewMailList")
        .Win("NewMailList.caption", "New mailing list")
        .Cap("NewMailList.LName", "Name")
        .Cap("NewMailList.LDescription", "Description")
        .Cap("NewMailList.LSender", "Sender")
        .Cap("NewMailList.LReturnAdress", "Return address")
        .Cap("NewMailList.LType", "Type");
    r.Sec("Buttons").Cap("ButtonOk", "OK", "BOk").Cap("ButtonCancel", "&Cancel", "BCancel");
}

// Replaces the window title and nothing else: the form key "editmaillist" brings no texts for
// labels or buttons.
void EditMailList(Rows& r) { r.Sec("EditMailList").Win("EditMailList.caption", "Edit mailing list"); }
// Likewise a single title row, with a section of its own so that it can differ from "New faxing
// list".
void EditFaxList(Rows& r) { r.Sec("EditFaxList").Win("EditFaxList.caption", "Edit faxing list"); }

// The window has four tabs (sent, on hold, errors, received) with repeated buttons and similar
// lists. The loops below give one key to each repeated button, and the column helper does the same
// for the list headers.
void FaxesManager(Rows& r) {
    // The object argument appears only where a control's name departs from its key:
    // "NoRotationItem" titles "NoRotateItem", and "Rotate180Item" titles "Rotate180item" with a
    // small i, whereas the 90 and 270 entries match their keys and need none.
    r.Sec("FaxesManager")
        .Cap("FaxesManager.PrintSetupItem", "Printer setup")
        .Cap("FaxesManager.NoRotationItem", "No rotation", "NoRotateItem")
        .Win("FaxesManager.Caption", "Faxes manager")
        .Cap("FaxesManager.CloseItem", "Close")
        .Cap("FaxesManager.DeleteFaxItem", "Delete fax")
        .Cap("FaxesManager.PrintFaxItem", "Print fax")
        .Cap("FaxesManager.Rotate90Item", "Rotate 90")
        .Cap("FaxesManager.Rotate180Item", "Rotate 180", "Rotate180item")
        .Cap("FaxesManager.Rotate270Item", "Rotate 270")
        .Cap("FaxesManager.ZoomInItem", "Zoom in")
        .Cap("FaxesManager.ZoomOutItem", "Zoom out")
        .Cap("FaxesManager.FileItem", "&File")
        .Cap("FaxesManager.ViewItem", "&View")
        .Cap("FaxesManager.TabSent", "Sent", "TSSent")
        .Cap("FaxesManager.TabOnHold", "On hold", "TSOnhold")
        .Cap("FaxesManager.TabError", "Errors", "TSError")
        .Cap("FaxesManager.TabReceived", "Received", "TSReceived");
    // One name for each of the four tabs.
    for (const char* b : {"BTPrintFax", "BTPrintHold", "BTPrintError", "BTPrintReceived"})
        r.Cap("FaxesManager.PrintFax", "Print", b);
    // Only two names, for sent and failed faxes; the lists of waiting and received faxes have no
    // such button here.
    for (const char* b : {"BTResendFax", "BtResendError"}) r.Cap("FaxesManager.ResendFax", "Resend", b);
    r.Cap("FaxesManager.SendNow", "Send now", "BTSendNow");
    // The name without a suffix is the one for sent faxes.
    for (const char* b : {"BTDelete", "BTDeleteHold", "BTDeleteError", "BTDeleteReceived"})
        r.Cap("FaxesManager.Delete", "Delete", b);
    // The names are not regular: "BtExportHold" has a small t where the other three have a capital
    // one, so they are listed in full and not put together from a suffix.
    for (const char* b : {"BTExport", "BtExportHold", "BTExportError", "BTExportReceived"})
        r.Cap("FaxesManager.Export", "Export", b);
    // The order of the tabs differs from the lists above, which does no harm: the four rows are
    // independent of each other.
    for (const char* b : {"BTExitHold", "BTExitError", "BTExit", "BTExitReceived"}) r.Cap("FaxesManager.Exit", "Exit", b);
    // One key a kind of column; the lists share the keys of the columns they share.
    static const char* const kColumnCaptions[] = {"Sender", "Fax Number", "Recipient", "Fax file",
                                                  "Cover",  "Header",     "Result",    "Date",
                                                  "Hour",   "Job Filename", "Job Id", "Pages"};
    // Indexed by the kind of column, in step with kColumnCaptions: entry 7 is
    // "FaxesManager.column7" and "Date". A new kind has to be added at the same place in both
    // arrays.
    static const std::string kColumnKeys[] = {
        "FaxesManager.column0", "FaxesManager.column1", "FaxesManager.column2", "FaxesManager.column3",
        "FaxesManager.column4", "FaxesManager.column5", "FaxesManager.column6", "FaxesManager.column7",
        "FaxesManager.column8", "FaxesManager.column9", "FaxesManager.column10", "FaxesManager.column11"};
    // Titles the header of one list from the kinds of column it shows, in display order. The kinds
    // index both arrays above without a check, so they have to lie between 0 and 11.
    auto column = [&r](const char* list, std::initializer_list<int> keys) {
        // Starts at 0 for each list, because the position in the list and the kind of column are
        // separate numbers.
        int n = 0;
        // n++ hands over the current place and then moves on, so the k-th number in the braces
        // lands in the k-th column whatever its value is.
        for (int k : keys) r.Col(kColumnKeys[k].c_str(), kColumnCaptions[k], list, n++);
    };
    // The first nine kinds in their natural order, so for this list column and kind have the same
    // number.
    column("LVSend", {0, 1, 2, 3, 4, 5, 6, 7, 8});
    // The same nine columns as the list of sent faxes; a change to one header usually has to be
    // made to the other.
    column("LVError", {0, 1, 2, 3, 4, 5, 6, 7, 8});
    // Kind and column part here: after sender, number and recipient, the date (kind 7) stands in
    // column 3, the hour in 4, and the job's file name and id in 5 and 6.
    column("LVOnHold", {0, 1, 2, 7, 8, 9, 10});
    // Five columns: sender in 0, fax file (kind 3) in 1, date in 2, hour in 3 and pages (kind 11)
    // in 4. "Pages" is used by this list alone.
    column("LVReceived", {0, 3, 7, 8, 11});
    // The three viewer texts are formats. A translation has to keep the placeholders in number,
    // kind and order: the first takes two numbers and then a text, the second none, the last one
    // number.
    r.Cap("FaxesManager.Previous", "Previous", "SBPrev")
        .Cap("FaxesManager.Next", "Next", "SBNext")
        .Tab("FaxesManager.Message1", "  Viewing page %d of %d in %s", TextTable::FaxViewerTexts, kViewingPage)
        .Tab("FaxesManager.Message2", "  No file loaded", TextTable::FaxViewerTexts, kNoFileLoaded)
        .Tab("FaxesManager.Message3", "  Viewer error %d", TextTable::FaxViewerTexts, kViewerError);
}

// Changes the section twice: the Help button comes from "Buttons", the page texts from
// "Preferences", and the toolbar labels at the end from the main window's section.
void Preferences(Rows& r) {
    r.Sec("Buttons").Cap("ButtonHelp", "Help", "CorelButtonHelp");
    // The node numbers of "JvTreeView1" cover 0 to 9 once each but not in row order: Birthday is
    // 8, Export 6 and Language 5. A page inserted in the tree shifts the nodes after it, and their
    // numbers here have to follow. "BirthdayTitle" titles both its node and the heading on its
    // page. The radio entries count within their own group, so both groups have an entry 0 and an
    // entry 1.
    r.Sec("Preferences")
        .Win("FPreferences.WindowsTitle", "Preferences")
        .Tree("BirthdayTitle", "Birthday", "JvTreeView1", 8)
        .Cap("BirthdayTitle", "Birthday", "LBirthday")
        .Cap("BirthdayRemind", "Remind me of birthdays", "CBRemind")
        .Cap("Birthday1", "Remind me ", "LDays1")
        .Cap("Birthday2", "day's) before birthday.", "LDays2")
        .Cap("LabelDisplay", "Display", "Label2")
        .Cap("CBStyle", "XP style", "CBXPStyle")
        .Cap("CBFlat", "Flat menus")
        .Tree("FPreferences.TVUser", "User", "JvTreeView1", 0)
        .Tree("FPreferences.TVDisplay", "Display", "JvTreeView1", 1)
        .Tree("FPreferences.TVToolBar", "Toolbar", "JvTreeView1", 2)
        .Tree("FPreferences.TVFiles", "Files", "JvTreeView1", 3)
        .Tree("FPreferences.TVList", "Contacts list", "JvTreeView1", 4)
        .Tree("FPreferences.TVExport", "Export", "JvTreeView1", 6)
        .Tree("FPreferences.TVLanguage", "Language", "JvTreeView1", 5)
        .Tree("FPreferences.TVModem", "Modem", "JvTreeView1", 7)
        .Tree("FPreferences.TVMailFax", "Mail and fax", "JvTreeView1", 9)
        .Cap("FPreferences.LToolBarTitle", "Select icones that should appear on main toolbar", "LBarreTitre")
        .Cap("FPreferences.LLanguagesTitle", "Program language", "LLangueTitre")
        .Col("FPreferences.LLanguageName", "Name", "JvListViewLanguage", 0)
        .Col("FPreferences.LLanguageLocalName", "Local name", "JvListViewLanguage", 1)
        .Cap("FPreferences.LContactDisplay", "Display", "LDisplay")
        .Cap("FPreferences.LContactOperation", "Operation", "Loperation")
        .Cap("FPreferences.LContactShortcut", "Short cuts", "Lshortcut")
        .Cap("FPreferences.LContactCheckboxes", "Show category icons", "CBIcons")
        .Cap("FPreferences.LContactHottrack", "Hot tracking", "CBHottrack")
        .Cap("FPreferences.LContactIndex", "Show the Index column", "CBIndex")
        .Cap("FPreferences.LContactConfirmDelete", "Confirm delete", "CBConfirmdelete")
        .Cap("FPreferences.LContactConfirmUndo", "Confirm undo", "CBConfirmUndo")
        .Cap("FPreferences.LContactPrevious", "Previous contact : ", "LPrevious")
        .Cap("FPreferences.LContactNext", "Next contact : ", "Lnext")
        .Cap("FPreferences.LContactGroup", "Group contacts by initial", "CBGroup")
        .Cap("FPreferences.Checkbox", "Check boxes", "CBCheckBox")
        .Cap("FPreferences.Scrollbar", "Advanced scroll bars", "CBScroll")
        .Cap("FPreferences.LFileTitle", "File option", "Label3")
        .Cap("FPreferences.LFileBackup", "Make a backup when saving", "CbBackup")
        .Cap("FPreferences.LFileStartup", "Open a phone book at start-up", "CBAutoLoad")
        .Cap("FPreferences.LFileReopen", "Reopen last used file", "CBLastUsed")
        .Cap("FPreferences.LFileNumber", "Number of recent files to display in menu :", "Label4")
        .Cap("FPreferences.LFileAssociate", "Associate the phone book files with the program", "Bassociate")
        .Spin("JvSpinEdit1")
        .Cap("FPreferences.LModemLabel", "Modem", "Label5")
        .Cap("FPreferences.LModemRg1Caption", "Dialing mode", "RadioGroup1")
        .Item("FPreferences.LModemRb1", "Pulse", "RadioGroup1", 0)
        .Item("FPreferences.LModemRb2", "Tone", "RadioGroup1", 1)
        .Cap("FPreferences.LModemRg2Caption", "Dialing method", "RadioGroup2")
        .Item("FPreferences.LModemRb3", "Modem", "RadioGroup2", 0)
        .Item("FPreferences.LModemRb4", "Telephony", "RadioGroup2", 1)
        .Cap("FPreferences.LModemPort", "Port", "LModemPort")
        .Cap("FPreferences.BSelectPort", "Select Port...", "BSelectPort")
        .Cap("FPreferences.History.Label", "Number of month, the history is stored:", "Label9")
        .Cap("FPreferences.History.Button", "Clear the history", "BClearHistory")
        .Cap("FPreferences.MailFax.MailLabel", "Mail", "Label8")
        .Cap("FPreferences.MailFax.SmtpLabel", "SMTP server", "Label10")
        .Cap("FPreferences.MailFax.FaxLabel", "Fax", "Label11")
        .Cap("FPreferences.MailFax.StationIdLabel", "Station ID", "LStationId")
        .Cap("FPreferences.MailFax.Dialprefix", "Dial prefix", "LDialPrefix")
        .Cap("FPreferences.MailFax.AttemptsLabel", "Dial attempts", "LDialAttempts")
        .Cap("FPreferences.MailFax.RetryWait", "Seconds between attempts", "LRetryWait")
        .Cap("FPreferences.MailFax.FaxServerLabel", "Fax Server", "Label12")
        .Cap("FPreferences.MailFax.Monitor", "Answer incoming faxes", "CBMonitor")
        .Cap("FPreferences.FaxMail.Print", "Print received faxes", "CBPrintOnReceive")
        .Cap("FPreferences.MailFax.Query", "Check the fax queue every", "Label13")
        .Cap("FPreferences.FaxMail.Seconds", "seconds", "Label14")
        .Cap("FPreferences.MailFax.Fonts", "Enhanced fonts", "CBEnhFonts")
        .Cap("FPreferences.FaxMail.BtnCover", "Cover font", "btnCoverFont")
        .Cap("FPreferences.FaxMail.BtnHeader", "Header font", "btnHeaderFont");
    // The toolbar page describes the main window's buttons, so its labels are read from the
    // section the hints come from. Left in "Preferences", the keys of kHints would not be found
    // where Main finds them.
    r.Sec("Main Window");
    // The counterpart of the hint loop in Main, with the other pointer tested: "TBHistory" has no
    // label and is left out, while the row for "Lb25" is taken although it has no button.
    for (const HintRow& h : kHints)
        if (h.prefsLabel) r.Cap(h.key, h.english, h.prefsLabel);
}

// Titles the log window and fills the headings that are put before the values of a log entry.
void FaxLog(Rows& r) {
    r.Sec("FaxLog").Win("FFaxLog.Caption", "Fax log").Cap("FFaxLog.BtnClose", "Close", "BClose");
    // i = 4 gives the key "Message5" and slot 4, "Fax cover : ". The main window reads keys of the
    // same names from "FaxErrorCode"; the section keeps the two sets apart, so the section set
    // just above must still hold here.
    for (int i = 0; i < 9; ++i) r.Tab(("Message" + std::to_string(i + 1)).c_str(), kFaxLog[i], TextTable::FaxLogCaptions, i);
    r.Sec("Faxlog").Cap("FFaxLog.BtnPrintLog", "Print log", "BtprintLog");
}

// One compose window serves mails and faxes, so labels for cover page, header and fax number stand
// among the mail texts. The "writefax" rows that follow it change the title only.
void WriteMail(Rows& r) {
    // Buttons that exist twice are titled once and copied: "BtnSendMail2" comes right after
    // "BtnSendMail". The three copies near the end, for link, image and line, take captions set
    // much further up, so their sources must not be moved below them. "FWriteMail.Send" is used
    // again for the label "LSend", through a second row with the same key and not through a copy.
    r.Sec("WriteMail")
        .Win("FWriteMail.caption", "Write a mail")
        .Cap("FWriteMail.Files", "&File", "BtnSubMenuFiles")
        .Cap("FWriteMail.Edit", "&Edit", "BtnSubMenuEdit")
        .Cap("FWriteMail.Insert", "&Insert", "BtnSubMenuInsert")
        .Cap("FWriteMail.Options", "&Options", "BtnSubMenuOption")
        .Cap("FWriteMail.Attach", "Attach a file", "BtnAttach")
        .Copy("BtnAttach2", "BtnAttach")
        .Cap("FWriteMail.NewFile", "New", "BtnNewFile")
        .Cap("FWriteMail.Open", "Open", "BtnOpenFile")
        .Cap("FWriteMail.PageSetup", "Page setup", "BtnPageSetup")
        .Cap("FWriteMail.Print", "Print", "BtnPrintMail")
        .Cap("FWriteMail.SaveFile", "Save", "BtnSaveFile")
        .Cap("FWriteMail.SaveAs", "Save as", "BtnSaveFileAs")
        .Cap("FWriteMail.Send", "Send", "BtnSendMail")
        .Copy("BtnSendMail2", "BtnSendMail")
        .Cap("FWriteMail.Copy", "Copy", "BtnCopy")
        .Copy("BtnCopy2", "BtnCopy")
        .Cap("FWriteMail.Cut", "Cut", "BtnCut")
        .Copy("BtnCut2", "BtnCut")
        .Cap("FWriteMail.Find", "Find", "BtnFind")
        .Cap("FWriteMail.Paste", "Paste", "BtnPaste")
        .Copy("BtnPaste2", "BtnPaste")
        .Cap("FWriteMail.Redo", "Redo", "BtnRedo")
        .Copy("BtnRedo2", "BtnRedo")
        .Cap("FWriteMail.SelectAll", "Select all", "BtnSelectAll")
        .Cap("FWriteMail.Undo", "Undo", "BtnUndo")
        .Copy("BtnUndo2", "BtnUndo")
        .Cap("FWriteMail.InsertHR", "Horizontal line", "BtnInsertHr")
        .Cap("FWriteMail.InsertHtml", "HTML text", "BtnInsertHtml")
        .Cap("FWriteMail.InsertImage", "Image", "BtnInsertImage")
        .Cap("FWriteMail.InsertLink", "Link", "BtnInsertLink")
        .Cap("FWriteMail.Priority", "Priority", "BntSubMenuPriority")
        .Cap("FWriteMail.Hight", "High", "BtnHight")
        .Cap("FWriteMail.Low", "Low", "BtnLow")
        .Cap("FWriteMail.Normal", "Normal", "BtnNormal")
        .Cap("FWriteMail.Returnreceipt", "Return receipt", "BtnReceipt")
        .Cap("FWriteMail.Character", "Character set", "BtnSubMenuCharacterCoding")
        .Cap("FWriteMail.Subject", "Subject :", "Label1")
        .Cap("FWriteMail.To", "To :", "Label2")
        .Cap("FWriteMail.Cover", "Cover page :", "Label3")
        .Cap("FWriteMail.Header", "Header :", "Label4")
        .Cap("FWriteMail.FaxNumber", "Fax number :", "LFaxNumber")
        .Cap("FWriteMail.PanelAttachment", "Attachments")
        .Cap("FWriteMail.Send", "Send", "LSend")
        .Cap("FWriteMail.Date", "Date", "LDate")
        .Cap("FWriteMail.Time", "Time", "LTime")
        .Item("FWriteMail.Now", "Now", "CBSend", 0)
        .Item("FWriteMail.Later", "Later", "CBSend", 1)
        .Tab("FWriteMail.Message1", "No internet connection", TextTable::NoConnectionTexts, 0)
        .Cap("FWriteMail.Scan", "Scan", "TBtnScan")
        .Cap("FWriteMail.BiggerFont", "Bigger font", "BtnBiggerFont")
        .Cap("FWriteMail.SmallerFont", "Smaller font", "BtnSmallerFont")
        .Cap("FWriteMail.Bold", "Bold", "BtnBold")
        .Cap("FWriteMail.Underline", "Underline", "BtnUnderline")
        .Cap("FWriteMail.Italic", "Italic", "BtnItalic")
        .Cap("FWriteMail.AlignLeft", "Align left", "BtnAlignLeft")
        .Cap("FWriteMail.Center", "Center", "BtnAlignCenter")
        .Cap("FWriteMail.AlignRight", "Align right", "BtnAlignRight")
        .Cap("FWriteMail.Justify", "Justify", "BtnJustify")
        .Cap("FWriteMail.Outdent", "Decrease indent", "BtnOutdent")
        .Cap("FWriteMail.Indent", "Increase indent", "BtnIndent")
        .Cap("FWriteMail.NumberedList", "Numbered list", "BtnNumberedList")
        .Cap("FWriteMail.BulletedList", "Bulleted list", "BtnBulletedList")
        .Hint("FWriteMail.TextColour", "Text colour", "BtnCharColor")
        .Hint("FWriteMail.BackgroundColour", "Background colour", "BtnBackGroundColor")
        .Cap("FWriteMail.MoreColours", "More colours...", "BtnMoreColors")
        .Cap("FWriteMail.MoreBackgroundColours", "More background colours...", "BackGroundMoreColors")
        .Copy("BtnLink", "BtnInsertLink")
        .Copy("BtnImage", "BtnInsertImage")
        .Copy("BtnInsertLine", "BtnInsertHr")
        .Hint("FWriteMail.ChooseCover", "Choose the cover page", "ECoverFileNameButton")
        .Hint("FWriteMail.CloseAttachments", "Close", "PanelAttachmentClose");
}

// "Select Port": the modem's serial port.
void ComSelect(Rows& r) {
    // The two labels form one message: first what is wrong with the port, then what to do. They
    // are separate keys, so a translation has to make sense when split at that point.
    r.Sec("SelectPort")
        .Win("SelectPort.Caption", "Select Port")
        .Cap("SelectPort.NotValid", "The configured serial port is not valid.", "Label1")
        .Cap("SelectPort.Choose", "Please choose another port.", "Label2");
    // The cancelling button has yet another name here, "CancelBtn"; the key stays the shared one.
    r.Sec("Buttons").Cap("ButtonCancel", "&Cancel", "CancelBtn");
}

// The compose window writing a fax: applied after "writemail".
void WriteFax(Rows& r) { r.Sec("WriteMail").Win("FWriteMail.FaxCaption", "Write a fax"); }

// Offers two ways to name a recipient, and the second label continues the sentence of the first
// ("or type a fax number"), so the two should be translated together.
void ChooseFaxingList(Rows& r) {
    r.Sec("Recipient")
        .Win("FRecipient.Caption", "Recipient")
        .Cap("FRecipient.ChooseList", "Choose the faxing lists", "Label1")
        .Cap("FRecipient.PhoneNumber", "or type a fax number", "Label2");
    r.Sec("Buttons").Cap("ButtonFax", "Fax", "Button1").Cap("ButtonCancel", "&Cancel", "Button2");
}

// Ties a message's number to its key and its English text in one place. Plain pointers to literals
// keep the type usable in a constexpr array, which the checks at compile time below depend on.
struct ProgramTextRow {
    // Equal to the row's position, as the check below enforces. It is also the slot handed to Tab
    // in CommonLookups.
    ProgramText Id;
    // Looked up in the section "Texts"; ProgramTextKey returns it unchanged.
    const char* Key;
    // Both the table's starting text and the default of its row. Placeholders such as %1 stand for
    // values, and %% stands where a percent sign is to appear after one, as in "Loading %1: %2%%".
    const char* English;
};

// Section "Texts": one row per ProgramText, in its order. A language file holds a
// value on one line, so a line break is written "\n" (UiText turns it into one).
constexpr ProgramTextRow kProgramTexts[] = {
    {kTxtIconsMissing, "IconsMissing",
     "The category icons of %1 are missing (%2): the default icons are shown. Saving the book writes them."},
    {kTxtIconsForeign, "IconsForeign",
     "The category icons of %1 (%2) are in a format this program cannot read: the default icons are shown. "
     "Saving the book writes them."},
    {kTxtBookDamaged, "BookDamaged",
     "The phone book %1 is damaged: only what precedes the damage was read from%2\\nThe rest of these files is "
     "missing from the open book. Save asks before it writes over them; Save As keeps them as they are."},
    {kTxtDamagedBookQuestion, "DamagedBookQuestion",
     "The phone book %1 was damaged and only partly read. Saving it over its files loses for good what could "
     "not be read.\\nSave it under another name (Save As), save it over the damaged files, or cancel?"},
    {kTxtSaveAsButton, "SaveAsButton", "Save As..."},
    {kTxtLinkFileNotOpened, "LinkFileNotOpened",
     "\"%1\" could not be opened: no program on this computer is set up to open it."},
    {kTxtLinkNoMailProgram, "LinkNoMailProgram", "No mail program could be started to write to %1."},
    {kTxtLinkNoBrowser, "LinkNoBrowser", "No web browser could be started to open %1."},
    {kTxtAddressRefused, "AddressRefused", "This address cannot be opened:\\n%1"},
    {kTxtNewDocumentFailed, "NewDocumentFailed", "A new document cannot be created in \"%1\"."},
    {kTxtCharacterRefused, "CharacterRefused",
     "The character \"%1\" (U+%2) cannot be stored in the phone book, whose texts use the Windows-1252 "
     "character set. It was not entered."},
    {kTxtCategoryCharacterRefused, "CategoryCharacterRefused", "The character %1 cannot be stored in a phone book."},
    {kTxtCategoryLimit, "CategoryLimit", "A phone book holds at most %1 categories."},
    {kTxtFileNameRefused, "FileNameRefused",
     "The file name \"%1\" holds a character the phone book cannot store; choose a file whose path uses the "
     "Windows-1252 character set."},
    {kTxtDelimiterCharset, "DelimiterCharset", "The delimiter and its replacement must be characters of Windows-1252."},
    {kTxtReplacementHoldsDelimiter, "ReplacementHoldsDelimiter", "The replacement text must not contain the delimiter."},
    {kTxtDelimiterLineBreak, "DelimiterLineBreak", "The delimiter and its replacement must not contain a line break."},
    {kTxtSqlTableName, "SqlTableName",
     "The table name must begin with a letter or \"_\" and hold only letters, digits and \"_\"."},
    {kTxtImportNoField, "ImportNoField",
     "No column has a field: give a column the field chosen in the list by clicking its header, or by choosing one of "
     "its cells with the arrow keys and pressing Enter; the context-menu key or Shift+F10 there offers every field. "
     "Nothing was imported."},
    {kTxtScannerNotInstalled, "ScannerNotInstalled", "Scanner is not installed."},
    {kTxtNoScanner, "NoScanner", "No scanner was found."},
    {kTxtScanFormat, "ScanFormat", "Only 8-bit grey or colour pages in one pass can be scanned."},
    {kTxtScanEmptyPage, "ScanEmptyPage", "The scanner reported an empty page."},
    {kTxtScanTooLarge, "ScanTooLarge", "The scanned page is too large."},
    {kTxtScanNoPicture, "ScanNoPicture", "The scanner delivered no picture."},
    {kTxtCheckMailingLists, "CheckMailingLists", "Check the mailing lists the mail is for."},
    {kTxtListsWithoutMembers, "ListsWithoutMembers", "The checked mailing lists have no members."},
    {kTxtSendingMessage, "SendingMessage", "Sending message %1 of %2"},
    {kTxtHistoryNotWritten, "HistoryNotWritten", "The sent-mail history could not be written: %1"},
    {kTxtMessagesNotSent, "MessagesNotSent", "%1 of %2 messages could not be sent."},
    {kTxtMailNotSentAsk, "MailNotSentAsk", "This mail has not been sent. Save the text you wrote before closing?"},
    {kTxtFaxNotSentAsk, "FaxNotSentAsk", "This fax has not been sent. Save the text you wrote before closing?"},
    {kTxtTemplateNotSavedAsk, "TemplateNotSavedAsk", "This report template has changes that are not saved. Save them before closing?"},
    {kTxtNoMailAddress, "NoMailAddress", "No e-mail address"},
    {kTxtInvalidMailAddress, "InvalidMailAddress", "Invalid e-mail address: %1"},
    {kTxtMailHostNotFound, "MailHostNotFound",
     "The mail server %1 cannot be found: there is no such name, or no name server answers."},
    {kTxtMailConnectRefused, "MailConnectRefused", "The mail server %1 refuses connections on port %2."},
    {kTxtMailConnectTimeout, "MailConnectTimeout", "The mail server %1 does not answer: the connection timed out."},
    {kTxtMailUnreachable, "MailUnreachable", "The mail server %1 cannot be reached: the network has no way to it."},
    {kTxtMailConnectionReset, "MailConnectionReset", "The connection to the mail server %1 was broken off."},
    {kTxtMailConnectionClosed, "MailConnectionClosed", "The mail server %1 closed the connection."},
    {kTxtMailReadTimeout, "MailReadTimeout", "The mail server %1 did not reply in time."},
    {kTxtMailWriteTimeout, "MailWriteTimeout", "The mail server %1 stopped taking the message."},
    {kTxtMailReplyTooLong, "MailReplyTooLong",
     "The mail server %1 sent a reply too long to be read (more than 1000 lines or 64 KB)."},
    {kTxtMailLineTooLong, "MailLineTooLong", "The mail server %1 sent a line too long to be read."},
    {kTxtMailNoReplyCode, "MailNoReplyCode", "The mail server %1 replied without a reply code: %2"},
    {kTxtMailSocketError, "MailSocketError", "The connection to the mail server %1 failed (system error %2: %3)."},
    {kTxtFaxSendingUnavailable, "FaxSendingUnavailable", "Sending faxes is not available yet"},
    {kTxtNoModemForFaxes, "NoModemForFaxes",
     "No modem is set up: the faxes wait in the queue, held, until you choose the modem's port (%1)."},
    {kTxtSelectPortButton, "SelectPortButton",
     "Select Port..."},
    {kTxtNoModemChosen, "NoModemChosen",
     "No modem chosen"},
    {kTxtChooseModemPort, "ChooseModemPort", "Choose the serial port your modem is on."},
    {kTxtModemPortMissing, "ModemPortMissing", "%1 (missing)"},
    {kTxtModemUnavailable, "ModemUnavailable",
     "The modem on %1 cannot be used: %2. The faxes wait in the queue, held, until its port opens."},
    {kTxtDialModemUnavailable, "DialModemUnavailable", "The modem on %1 cannot be used: %2."},
    {kTxtDialModemBusyWithFax, "DialModemBusyWithFax",
     "The modem on %1 is busy with a fax: dial again once the fax is over."},
    {kTxtModemNotRecorded, "ModemNotRecorded",
     "The modem's port could not be recorded in %1."},
    {kTxtFaxListsWithoutNumbers, "FaxListsWithoutNumbers",
     "No member of the checked faxing lists has a fax number: there is nobody to send the fax to."},
    {kTxtCheckFaxingLists, "CheckFaxingLists", "Check the faxing lists the fax is for."},
    {kTxtFaxingListNeedsName, "FaxingListNeedsName", "Type a name for the faxing list."},
    {kTxtCannotOpenFile, "CannotOpenFile", "Cannot open file %1"},
    {kTxtFaxJobDamaged, "FaxJobDamaged", "The fax job file %1 is damaged and cannot be sent: %2"},
    {kTxtFaxResultWaiting, "FaxResultWaiting",
     "The fax job file %1 is held by another program: the result of its send is kept and written once the file is free."},
    {kTxtFaxSentRecordWaiting, "FaxSentRecordWaiting",
     "The fax of the job file %1 was sent, but its record cannot be written into the job now (%2): it is kept on "
     "disk and written once it can be, and the fax is not sent again."},
    {kTxtFaxResultRecordWaiting, "FaxResultRecordWaiting",
     "The result of the send of the fax job file %1 cannot be written now (%2): it is kept and written once it can "
     "be."},
    {kTxtFaxJobNotOwn, "FaxJobNotOwn",
     "The fax job file %1 belongs to another user or another user may change it: it is not sent."},
    {kTxtFaxSentRecordInMemory, "FaxSentRecordInMemory",
     "The fax of the job file %1 was sent, but its record could not be written (%2): it is kept in memory only and "
     "written as soon as it can be. Should the program be closed before then, the fax would be sent again."},
    {kTxtFaxResultRecordInMemory, "FaxResultRecordInMemory",
     "The result of the send of the fax job file %1 cannot be written now (%2): it is kept in memory only and written "
     "once it can be. Should the program be closed before then, the fax would be sent again."},
    {kTxtFileSystemReadOnly, "FileSystemReadOnly", "Read-only file system"},
    {kTxtFaxJobWaitsForRoom, "FaxJobWaitsForRoom",
     "The fax of the job file %1 cannot be taken for sending now (%2): it waits and is sent once it can be."},
    {kTxtFaxNumberNoPlus, "FaxNumberNoPlus",
     "A fax number cannot hold \"+\" or another character the modem cannot dial: type the international access "
     "prefix in place of a \"+\" (00 in most countries)."},
    {kTxtFaxNumberWithPlus, "FaxNumberWithPlus",
     "The fax number %1 holds a \"+\" or another character the modem cannot dial: write the international access "
     "prefix in place of a \"+\" (00 in most countries) and remove the other characters. The fax was not sent."},
    {kTxtDialPrefixNoPlus, "DialPrefixNoPlus",
     "The dial prefix cannot hold \"+\" or another character the modem cannot dial: type the international access "
     "prefix in place of a \"+\" (00 in most countries)."},
    {kTxtFaxNumberNotOne, "FaxNumberNotOne",
     "Give one fax number alone: the text pasted or typed holds digits that are not part of the number (a "
     "label's, an extension or a second number), which would be dialled with it."},
    {kTxtFaxNumberOddDigit, "FaxNumberOddDigit",
     "Paste the number in plain digits: \"%1\" is a superscript, circled or other digit the modem cannot dial, most often the mark of a note or of a list."},
    {kTxtFaxNumberSignTouching, "FaxNumberSignTouching",
     "Paste the digits of the number alone: the sign \"%1\" touching them cannot be dialled, and may stand for a \"+\" or say something of the number (\"N\xB0\" for number)."},
    {kTxtHeldFaxNotDialled, "HeldFaxNotDialled",
     "Held, not dialled while this lasts, and no attempt is spent: %1. Attempts made: %2 of %3."},
    {kTxtHeldFaxTriedBefore, "HeldFaxTriedBefore",
     "Attempts made: %2 of %3; the last: %1."},
    {kTxtFaxCallFailedFrom, "FaxCallFailedFrom",
     "The fax call from %1 ended before any page came: %2 (%3). Nothing was stored."},
    {kTxtFaxCallFailed, "FaxCallFailed",
     "A fax call ended before any page came, its caller unnamed: %1 (%2). Nothing was stored."},
    {kTxtFaxNumberTooLong, "FaxNumberTooLong",
     "A fax number can hold at most %1 digits and dial characters: the modem does not dial a longer one whole."},
    {kTxtFaxNumberTextTooLong, "FaxNumberTextTooLong",
     "A fax number can hold at most %1 characters, blanks and brackets included: a fax job keeps no more."},
    {kTxtFaxNumberLongerThanJob, "FaxNumberLongerThanJob",
     "The fax number %1 is longer than the %2 characters a fax job keeps, blanks and brackets included: shorten "
     "it. The fax was not sent."},
    {kTxtDialPrefixTooLong, "DialPrefixTooLong",
     "The dial prefix can hold at most %1 characters, blanks included."},
    {kTxtReceivedFaxNotStored, "ReceivedFaxNotStored",
     "A fax that came in could not be stored in %1: %2. The sending machine was not told it arrived."},
    // A fax received in part: how many of its pages were stored, and why the
    // rest did not come.
    {kTxtFaxOnePageStored, "FaxOnePageStored", "1 page of this fax was stored"},
    {kTxtFaxPagesStored, "FaxPagesStored", "%1 pages of this fax were stored"},
    {kTxtFaxRestFarHungUp, "FaxRestFarHungUp", "the sending machine hung up before the rest"},
    {kTxtFaxRestDiskFilled, "FaxRestDiskFilled", "the disk filled before the rest"},
    {kTxtFaxRestNotStored, "FaxRestNotStored", "the rest could not be stored"},
    {kTxtFaxRestCallEnded, "FaxRestCallEnded", "the call ended before the rest"},
    {kTxtFaxPageMissing, "FaxPageMissing", "a page spoilt on the line was not sent again"},
    {kTxtFaxPageMayBeMissing, "FaxPageMayBeMissing", "a page lost on the line may not have been sent again"},
    {kTxtFaxPageCutShort, "FaxPageCutShort", "a page the line cut short each time it was sent was kept as it came"},
    {kTxtFaxInPart, "FaxInPart", "%1; %2."},
    {kTxtFaxInPartWhy, "FaxInPartWhy", "%1; %2: %3."},
    {kTxtFaxInPartStoredIn, "FaxInPartStoredIn", "%1 in %2; %3: %4."},
    {kTxtFaxPagesInPart, "FaxPagesInPart", "%1, in part"},
    {kTxtFaxCameInPart, "FaxCameInPart", "This fax came in part: %1."},
    {kTxtFaxViewedInPart, "FaxViewedInPart", "%1 (in part: %2)"},
    {kTxtFaxHistoryEntry, "FaxHistoryEntry", "Fax of %1 at %2"},
    {kTxtFaxAttemptFailed, "FaxAttemptFailed", "Attempt %1 of %2 failed; the fax will be tried again"},
    {kTxtFaxToBeTriedAgain, "FaxToBeTriedAgain",
     "Fax not sent yet: %1 (error %2), attempt %3 of %4; next try at %5"},
    {kTxtAnsweringWaitsForPort, "AnsweringWaitsForPort", "Answering incoming faxes resumes when its port opens."},
    {kTxtFaxesHeldForDialPrefix, "FaxesHeldForDialPrefix",
     "The dial prefix %1 holds a \"+\" or another character the modem cannot dial: the faxes wait in the queue, "
     "held, until you mend it (%2; in place of a \"+\", the international access "
     "prefix, 00 in most countries)."},
    {kTxtLoadingBook, "LoadingBook", "Loading %1: %2%%"},
    {kTxtSavingBook, "SavingBook", "Saving %1: %2%%"},
    {kTxtClosingBook, "ClosingBook", "Closing %1: %2%%"},
    {kTxtFillingContactList, "FillingContactList", "Filling the contact list: %1%%"},
    {kTxtSearchingContacts, "SearchingContacts", "Searching the contacts: %1%%"},
    {kTxtClosingUnnamedBook, "ClosingUnnamedBook", "Closing the phone book: %1%%"},
    {kTxtNoPrinter, "NoPrinter", "No printer is installed: the fax %1 cannot be printed."},
    {kTxtFaxNotPrinted, "FaxNotPrinted", "The printer %2 did not take the fax %1: it was not printed."},
    {kTxtFaxDocumentNotEnded, "FaxDocumentNotEnded",
     "The fax printer started the document \"%1\" but never finished it: the fax image %2 was not written and "
     "nothing was faxed. Print the document again."},
    {kTxtDelimiterQuote, "DelimiterQuote",
     "The delimiter and its replacement must not contain a double quote or Ctrl+Z: the import would read them as the start of a quoted value or as the end of the file."},
    {kTxtImportReplaced, "ImportReplaced",
     "These lines hold characters the phone book cannot store (its texts use the Windows-1252 character set); each such character is imported as \"?\": %1"},
    {kTxtImportTooManyLines, "ImportTooManyLines",
     "The file holds more than %1 lines, more than an address book holds: only the first %1 are imported."},
    {kTxtImportTooManyValues, "ImportTooManyValues",
     "Line %1 holds more than %2 values; only the lines before it are read."},
    {kTxtImportNulByte, "ImportNulByte",
     "Line %1 holds a NUL byte, so the file is not text; only the lines before it are read."},
    {kTxtImportTooLarge, "ImportTooLarge",
     "At line %1 the values of the file pass 4 GB; only the lines before it are read."},
    {kTxtImportQuotedTooLong, "ImportQuotedTooLong",
     "A quoted value from line %1 runs over more than %2 MB of lines: its closing quote is missing. Nothing is read."},
    {kTxtImportFileTooLarge, "ImportFileTooLarge",
     "The file is larger than %1 MB; it is not read."},
    {kTxtImportShownRows, "ImportShownRows",
     "The first %1 of %2 lines are shown; OK imports every checked line, and the lines not shown as they were read."},
    {kTxtImportShownRowsOfMore, "ImportShownRowsOfMore",
     "The first %1 of more than %2 lines are shown; OK imports every checked line of the first %2, and the lines not "
     "shown as they were read."},
    {kTxtImportFileChanged, "ImportFileChanged",
     "The file has changed since it was shown (its size or its modification time is not the same): it is shown again "
     "as it is now. Give its columns their fields and choose OK again. Nothing was imported."},
    {kTxtFaxSentRecordUntilReboot, "FaxSentRecordUntilReboot",
     "The fax of the job file %1 was sent, but its record cannot be written into the job now (%2): it is kept in the"
     " user's runtime folder and written once it can be. Should the computer be restarted before then, the fax would"
     " be sent again."},
    {kTxtFaxResultsListUnreadable, "FaxResultsListUnreadable",
     "The fax of the job file %1 may have been sent before the program last ended, but the list of send results that"
     " says so cannot be read (%2): it is neither sent again nor marked sent until the list can be read."},
    {kTxtFaxJobInUse, "FaxJobInUse",
     "another program holds its job file"},
    {kTxtHeldFaxSent, "HeldFaxSent",
     "Sent: this fax went, and its record waits to be written into its job file (%1). It is not sent again."},
    {kTxtHeldFaxSentInMemory, "HeldFaxSentInMemory",
     "Sent: this fax went, and its record waits to be written into its job file (%1). The record is kept in memory only: should the program be closed before it is written, the fax would be sent again."},
    {kTxtHeldResultWaiting, "HeldResultWaiting",
     "Last attempt: %1. This result waits to be written into its job file (%2); the fax is not sent again before then."},
    {kTxtSendNowFaxSent, "SendNowFaxSent",
     "The fax to %1 was sent already: its record waits to be written into its job file %2 (%3). It is not sent again."},
    {kTxtSendNowResultWaiting, "SendNowResultWaiting",
     "The fax to %1 cannot be sent now: the result of its last attempt (%2) waits to be written into its job file %3 (%4)."},
    {kTxtHeldFaxNotShown, "HeldFaxNotShown",
     "The fax of the job file %1 cannot be shown now: it cannot be copied to %2 (%3)."},
    {kTxtSendNowJobNotWritable, "SendNowJobNotWritable",
     "The fax to %1 cannot be sent now: its job file %2 cannot be written (%3). It stays in the queue as it was."},
    {kTxtFaxLogLinesWait, "FaxLogLinesWait",
     "Fax log lines wait for room on the disk: they are written as soon as there is some. Closing the program now "
     "loses them."},
    // A received fax whose receive the program's stop cut off, listed at the
    // next start from its own file; its record waiting for room, or lost.
    {kTxtFaxRestInterrupted, "FaxRestInterrupted", "the receive was interrupted when the program stopped"},
    {kTxtReceivedRecordWaits, "ReceivedRecordWaits",
     "The received fax's log line waits for room on the disk: it is written as soon as there is some; the fax is "
     "listed meanwhile."},
    {kTxtReceivedRecordLost, "ReceivedRecordLost", "The received fax %1 could not be listed in %2: %3."},
    {kTxtJobFolderNotUsable, "JobFolderNotUsable",
     "The fax job folder %1 cannot be used: %2. No fax goes until it can; it is tried again at each look at the "
     "queue."},
    {kTxtAnsweringGoesOn, "AnsweringGoesOn", "Incoming faxes are still answered."},
    {kTxtHeldFaxSentUntilReboot, "HeldFaxSentUntilReboot",
     "Sent: this fax went, and its record waits to be written into its job file (%1). The record is kept in the "
     "user's runtime folder: should the computer be restarted before it is written, the fax would be sent again."},
    {kTxtFilePermissionDenied, "FilePermissionDenied", "Permission denied"},
    {kTxtDiskFull, "DiskFull", "Disk full"},
    {kTxtDiskQuotaExceeded, "DiskQuotaExceeded", "Disk quota exceeded"},
    {kTxtInputOutputError, "InputOutputError", "Input/output error"},
    {kTxtFileNotFound, "FileNotFound", "No such file or directory"},
    {kTxtTooManyOpenFiles, "TooManyOpenFiles", "Too many open files"},
    {kTxtOutOfMemory, "OutOfMemory", "Out of memory"},
    {kTxtFaxSentRecordUntilLogout, "FaxSentRecordUntilLogout",
     "The fax of the job file %1 was sent, but its record cannot be written into the job now (%2): it is kept in the"
     " user's runtime folder until you log out or the computer restarts, and written once it can be. Should you log"
     " out or the computer be restarted before then, the fax would be sent again."},
    {kTxtHeldFaxSentUntilLogout, "HeldFaxSentUntilLogout",
     "Sent: this fax went, and its record waits to be written into its job file (%1). The record is kept in the "
     "user's runtime folder until you log out or the computer restarts: should either come before it is written, "
     "the fax would be sent again."},
    {kTxtFaxResultWaitingInMemory, "FaxResultWaitingInMemory",
     "The fax job file %1 is held by another program: the result of its send is kept in memory only and written once "
     "the file is free. Should the program be closed before then, the fax would be sent again."},
    {kTxtHeldResultWaitingInMemory, "HeldResultWaitingInMemory",
     "Last attempt: %1. This result waits to be written into its job file (%2); the fax is not sent again before "
     "then. The result is kept in memory only: should the program be closed before it is written, the fax would be "
     "sent again."},
    {kTxtHeldFaxStopped, "HeldFaxStopped",
     "Stopped with \"Delete\": this fax is not sent again. The stop waits to be written into its job file "
     "(%2), with the result of its last attempt (%1)."},
    {kTxtSendNowFaxStopped, "SendNowFaxStopped",
     "The fax to %1 was stopped with \"Delete\": it is not sent. The stop waits to be written into its job "
     "file %2 (%3)."},
    {kTxtStopFaxSent, "StopFaxSent",
     "The fax to %1 cannot be stopped with \"Delete\": it was sent already, and its record waits to be written "
     "into its job file %2 (%3)."},
    {kTxtHeldFaxStoppedInMemory, "HeldFaxStoppedInMemory",
     "Stopped with \"Delete\": the stop waits to be written into its job file (%2), with the result of its "
     "last attempt (%1). The stop is kept in memory only: should the program be closed before it is written, "
     "the fax would be sent again."},
    {kTxtHeldFaxStoppedUntilLogout, "HeldFaxStoppedUntilLogout",
     "Stopped with \"Delete\": the stop waits to be written into its job file (%2), with the result of its "
     "last attempt (%1). The stop is kept in the user's runtime folder until you log out or the computer "
     "restarts: should either come before it is written, the fax would be sent again."},
    {kTxtHeldFaxStoppedUntilReboot, "HeldFaxStoppedUntilReboot",
     "Stopped with \"Delete\": the stop waits to be written into its job file (%2), with the result of its "
     "last attempt (%1). The stop is kept in the user's runtime folder: should the computer be restarted "
     "before it is written, the fax would be sent again."},
    {kTxtFaxFileNotWritten, "FaxFileNotWritten", "The fax file %1 cannot be written: %2."},
    {kTxtFaxFileNotRead, "FaxFileNotRead", "The file %1 cannot be read: %2."},
    {kTxtFaxDocumentFolderRefused, "FaxDocumentFolderRefused",
     "The fax printer could not write the document \"%1\" into the fax image %2: %3. Nothing was faxed."},
    {kTxtFaxPageNotExported, "FaxPageNotExported", "The page %1 could not be written to %2: %3."},
    {kTxtFaxJobsNotWritten, "FaxJobsNotWritten", "Fax jobs cannot be written: %1\\nThe fax image is kept: %2"},
    {kTxtModemRefusedSetUp, "ModemRefusedSetUp",
     "The modem on %1 refused its set-up (%2): the faxes wait in the queue, held, and go by themselves once it works."},
    {kTxtModemSilentSetUp, "ModemSilentSetUp",
     "The modem on %1 did not answer its set-up (%2): the faxes wait in the queue, held, and go by themselves once it works."},
    {kTxtModemFailedHeld, "ModemFailedHeld",
     "The modem on %1 failed (%2): the faxes wait in the queue, held, and go by themselves once it works."},
    {kTxtAnsweringWaitsForModem, "AnsweringWaitsForModem",
     "Incoming calls are not answered until it works; answering resumes by itself then."},
    // Why a fax is held, on its row: the modem's set-up, as its notice names it.
    {kTxtModemRefusedCommand, "ModemRefusedCommand", "the modem on %1 refused its set-up (%2)"},
    {kTxtModemSilentCommand, "ModemSilentCommand", "the modem on %1 did not answer its set-up (%2)"},
    // A received fax whose file counts pages it does not hold.
    {kTxtFaxPagesNotInFile, "FaxPagesNotInFile", "its file holds %1 of the %2 pages its header counts"},
    // A received fax whose call the choice of another port for the modem cut.
    {kTxtFaxRestPortChanged, "FaxRestPortChanged", "the modem's port was changed during the call"},
};
// Stops the build when a constant is added without a row, or a row without a constant.
// ProgramTextKey relies on it: its range check uses kProgramTextCount, so with fewer rows than
// that it could index past the end of the array.
static_assert(std::size(kProgramTexts) == kProgramTextCount, "one row per program text");

// Compares each row's Id with its position while compiling. If two neighbouring rows are swapped,
// the first of them no longer matches and the function returns false at once.
constexpr bool ProgramTextsInOrder() {
    // The loop runs to the count of constants, which the assertion on the array's size has already
    // tied to the number of rows.
    for (int i = 0; i < kProgramTextCount; ++i)
        if (kProgramTexts[i].Id != i) return false;
    // Reaching this point means that kProgramTexts[id] is the row of id for each valid id, which
    // allows a direct index in place of a search.
    return true;
}
// InitialTableTexts fills its table by position and CommonLookups by Id. The two number the texts
// alike only as long as this holds; otherwise a message would change its meaning once a language
// is applied.
static_assert(ProgramTextsInOrder(), "program text rows in the order of ProgramText");

} // namespace

// Declared outside the unnamed namespace so that other source files can call it, which is why that
// namespace is closed before it and opened again after it.
const char* ProgramTextKey(ProgramText id) {
    // The range is tested before the array is touched. A negative value, kProgramTextCount itself
    // or anything above gives an empty string and never a null pointer. The key returned is a
    // literal, so the caller may keep the pointer.
    return id >= 0 && id < kProgramTextCount ? kProgramTexts[id].Key : "";
}

namespace {

// Fills the same eight category keys as Main, but as plain Item rows and under a form key of its
// own, "categories". They are therefore applied on their own and not along with the other texts of
// the Preferences window.
void Categories(Rows& r) {
    r.Sec("Categories");
    // i = 4 pairs the key "Cat5" with entry 4 and the default "Companies". The entry number
    // follows the key, so a translation of "Cat5" stands in the fifth place whatever the default
    // says.
    for (int i = 0; i < 8; ++i) r.Item(("Cat" + std::to_string(i + 1)).c_str(), kCategoriesPrefs[i], "ICBChoise", i);
}

} // namespace

// Gives the English texts a table holds before any language file is applied. Each call builds a
// new vector, which the caller may change freely. The order inside each list is a contract with
// the constants and loop numbers used as slots in the Tab rows: a text at the wrong place would be
// shown until a language overwrote it, and then seem to change.
std::vector<std::string> InitialTableTexts(TextTable table) {
    // Has no default branch, so compilers that check switches over enumerations can warn when a
    // new table gets no case.
    switch (table) {
    // The two pointers form a range that is copied into strings. A pointer into an array of
    // pointers does not convert to a string, so the braces cannot be taken for a list of two
    // texts.
    case TextTable::FieldCaptions: return {std::begin(kFieldCaptions), std::end(kFieldCaptions)};
    // Starts with the real English messages, whereas the rows of CommonLookups for the same table
    // carry "File error" as their default.
    case TextTable::LanguageMessages: return {std::begin(kMessages), std::end(kMessages)};
    // Likewise the real status texts; the rows in Main have "Error reading message" as their
    // default.
    case TextTable::FaxStatusTexts: return {std::begin(kFaxStatus), std::end(kFaxStatus)};
    // The same five words as the defaults under "StatusBar" in Main. They are written twice, so a
    // new wording has to be entered in both places; this holds for the other lists spelled out in
    // this switch too.
    case TextTable::StatusBarTexts: return {"Modified", "Contact", "Lock", "Unlock", "Crypted"};
    case TextTable::ListCaptions: return {"First Name", "Surname"};
    // Title, button and label for encrypting, then the same three for decrypting.
    case TextTable::CryptDialogTexts:
        return {"Crypt", "Crypt", "Choose a password", "Decrypt", "Decrypt", "Type password"};
    // Slot order, which differs from the order of the rows in Find: both labels come before the
    // check box and the button.
    case TextTable::FindDialogTexts:
        return {"Find", "Find : ", "In the field : ", "Whole field only", "Find next"};
    case TextTable::DeleteConfirmTexts:
        return {"Are you sure you want to delete ", "Are you sure you want to delete the selected items?"};
    case TextTable::CopyAddressTexts: return {"Choose an address to copy"};
    // Message, window title, then the three column headers, in the order of the "Birthday" rows in
    // CommonLookups.
    case TextTable::BirthdayWindowTexts:
        return {"There are the following birthdays", "Birthday", "Name", "Number of days before birthday", "Age"};
    case TextTable::CallAgeCaptions: return {std::begin(kCallAge), std::end(kCallAge)};
    case TextTable::FaxLogCaptions: return {std::begin(kFaxLog), std::end(kFaxLog)};
    case TextTable::FaxViewerTexts:
        return {"  Viewing page %d of %d in %s", "  No file loaded", "  Viewer error %d"};
    case TextTable::NoConnectionTexts: return {"No internet connection"};
    // The braces give the local vector a scope of its own. Without them the jump to a later case
    // label would pass over its initialisation, which C++ does not allow.
    case TextTable::ProgramTexts: {
        std::vector<std::string> texts;
        // Goes by position and ignores row.Id; the compile-time check on the order makes the two
        // the same.
        for (const ProgramTextRow& row : kProgramTexts) texts.emplace_back(row.English);
        return texts;
    }
    // Names the end marker, which is no table, so that the switch mentions each enumerator.
    case TextTable::Count: break;
    }
    // Reached for the end marker and for a value outside the enumeration: such a table has no
    // texts, and the caller gets an empty vector.
    return {};
}

// Gives the rows of all forms, built at the first call and kept until the program ends, so the
// reference may be stored. Since C++11 the initialisation of a local static runs once even when
// several threads arrive together. The list is read-only for callers, and the rows inside a form
// keep the order in which its function added them.
const std::vector<FormTranslation>& FormTranslations() {
    static const std::vector<FormTranslation> forms = [] {
        std::vector<FormTranslation> all;
        // Adds one form: an entry with an empty row list, then a builder writing into it, then the
        // form's function. Since each form gets a new Rows, a section or parent left set by one
        // form cannot reach the next.
        auto form = [&all](const char* key, void (*build)(Rows&)) {
            all.push_back({key, {}});
            // Bound to the list inside the newest entry. The next push_back may move the entries
            // and make this reference invalid; the builder is gone by then, because it lives only
            // as long as this call of the lambda.
            Rows rows(all.back().Lookups);
            build(rows);
        };
        // The key is the name a form's rows are asked for by, written in small letters and
        // independent of the function's name. A new form needs both its function and a line here;
        // without the line its rows are never built.
        form("main", Main);
        form("crypt", Crypt);
        form("web", Web);
        form("mail", Mail);
        form("properties", Properties);
        form("about", About);
        form("pastecopy", PasteCopy);
        form("confirmdelete", ConfirmDelete);
        form("exit", Exit);
        form("export", Export);
        form("find", Find);
        form("history", History);
        form("dial", Dial);
        form("import", Import);
        form("preview", Preview);
        form("reportdesigner", ReportDesigner);
        form("undo", Undo);
        form("catedit", CatEdit);
        form("changecategorie", ChangeCategorie);
        form("sendtofax", SendToFax);
        form("send", Send);
        form("mailinglisteditor", MailingListEditor);
        form("faxinglisteditor", FaxingListEditor);
        form("newfaxlist", NewFaxList);
        form("newlist", NewList);
        form("editmaillist", EditMailList);
        form("editfaxlist", EditFaxList);
        form("faxesmanager", FaxesManager);
        form("preferences", Preferences);
        form("faxlog", FaxLog);
        // Has to be applied before "writefax" when a fax is written, because that form brings only
        // the title and relies on these rows for the other captions.
        form("writemail", WriteMail);
        form("writefax", WriteFax);
        form("comselect", ComSelect);
        form("choosefaxinglist", ChooseFaxingList);
        // Separate from "main" and "preferences", although the section "Categories" is read by
        // Main too.
        form("categories", Categories);
        return all;
    }();
    return forms;
}

// Rows that belong to no form: each is a Tab row, so applying them touches program tables and no
// controls. Like the forms, they are built once at the first call and handed out by reference.
const std::vector<TextLookup>& CommonLookups() {
    static const std::vector<TextLookup> rows = [] {
        std::vector<TextLookup> out;
        Rows r(out);
        r.Sec("Message");
        // The keys here are bare numbers from 1, while slots start at 0: key "9" fills slot 8,
        // "Phone: ". The section name is what makes such short keys distinct.
        for (int n = 1; n <= kLanguageMessageCount; ++n)
            r.Tab(std::to_string(n).c_str(), "File error", TextTable::LanguageMessages, n - 1);
        // The message over the list, the window title and its three column headers. The header
        // keys count from 0 ("Col0" to "Col2"), unlike "Col1" to "Col4" of the call history.
        r.Sec("Birthday")
            .Tab("Label", "There are the following birthdays", TextTable::BirthdayWindowTexts, kBirthdayLabel)
            .Tab("Title", "Birthday", TextTable::BirthdayWindowTexts, kBirthdayTitle)
            .Tab("Col0", "Name", TextTable::BirthdayWindowTexts, kBirthdayCol0)
            .Tab("Col1", "Number of days before birthday", TextTable::BirthdayWindowTexts, kBirthdayCol1)
            .Tab("Col2", "Age", TextTable::BirthdayWindowTexts, kBirthdayCol2);
        // Must stand before the loop, otherwise the program texts would be looked up among the
        // "Birthday" keys.
        r.Sec("Texts");
        // Here the English text itself is the default, so a language file that lacks a newer
        // message still leaves it readable, in contrast to the numbered messages above. The slot
        // is row.Id, which equals the position InitialTableTexts uses.
        for (const ProgramTextRow& row : kProgramTexts) r.Tab(row.Key, row.English, TextTable::ProgramTexts, row.Id);
        return out;
    }();
    return rows;
}

} // namespace vl
