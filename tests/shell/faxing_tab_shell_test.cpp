// The fax front-end plugged into the real main window, offscreen, in a
// program folder of its own: the faxing list commands of the Faxes menu, the
// faxing tab following the contact tree, its history and preview, and what
// reaches the book's files.
#include "faxdesk/FaxHistory.h"
#include "faxdesk/gui/FaxPreview.h"
#include "faxdesk/gui/FaxingListEditor.h"
#include "faxdesk/gui/FaxingPage.h"
#include "faxdesk/gui/PlugFaxDesk.h"
#include "fax/TelFaxServer.h"
#include "fax/gui/TelFaxPrinter.h"

#include "core/DateTime.h"
#include "core/FileIO.h"
#include "core/HistoryFiles.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/TempDir.h"
#include "core/gui/ContactTree.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"

#include "QtTestApp.h"
#include "fax/FaxTestUtil.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace vl;

namespace {

TEnreg Contact(const char* first, const char* surname, const char* fax) {
    TEnreg c;
    c.FirstName = first;
    c.Surname = surname;
    c.Fax = fax;
    return c;
}

TSendFaxes Sent(std::vector<int32_t> recipients, std::string date, std::string file) {
    TSendFaxes f;
    f.Recipients = std::move(recipients);
    f.Date = std::move(date);
    f.Time = "14 05";
    f.FaxFile = std::move(file);
    return f;
}

// A preview that records what the tab asks of it (the fax viewer's place).
struct RecordingPreview : QWidget, IFaxPreview {
    QWidget* Widget() override { return this; }
    void LoadFile(const QString& path) override { loads << path; file = path; }
    QString FileName() const override { return file; }
    void SetScale(int hm, int hd, int vm, int vd) override { scales.push_back({hm, hd, vm, vd}); }
    void Repaint() override { ++repaints; }
    QStringList loads;
    QString file;
    std::vector<std::array<int, 4>> scales;
    int repaints = 0;
};

class FaxingTabShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        SetProgramFolder(home.Path().string());
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        for (const char* folder : {"files", "languages", "help"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        SetLanguageMessageSink([this](const std::string& text) { messages << Win1252ToQString(text); });

        // The first fax's image: one fine page with a black band in its middle,
        // from a white left margin to the right edge.
        test::Raster page(200, test::Line(1728 / 8, 0));
        for (int y = 50; y < 150; ++y)
            for (unsigned x = 100; x < 1728; ++x) test::SetPixel(page[static_cast<size_t>(y)], x);
        ASSERT_EQ(test::WriteFxi(faxImage, {page}, 1728, true), 0);

        TPhoneBook book;
        book.Contacts = {Contact("Ann", "Lee", "0101"), Contact("Bo", "Ng", "0202"), Contact("Cy", "Durr", "0303"),
                         Contact("Di", "Egg", "0404"), Contact("Ed", "Fox", "0505")};
        book.FaxingLists = {{"Clients", "paying", {0, 2}, "ACME", "/covers/c.txt"}, {"Press", "", {3}, "", ""}};
        book.SentFaxes = {Sent({0, 2, 0}, "12 13 26", faxImage), Sent({1}, "12 14 26", home.File("gone.fxi")),
                          Sent({2, 4}, "12 15 26", faxImage)};
        SavePhoneBook(bookFile, book);
        SaveHistoryFiles(bookFile, book);
        SetShortDateFormat("dd/mm/yyyy");
        SetLongTimeFormat("hh:nn:ss");
        IniFile ini(SettingsFileName());
        ini.WriteBool("Preferences", "CheckBoxes", true);
        ini.WriteBool("Preferences", "ConfirmDelete", false);
    }
    void TearDown() override {
        window.reset();
        SetMessageBoxHandler({});
        SetLanguageMessageSink({});
        SetProgramFolder("");
        ::unsetenv("XDG_DATA_HOME");
    }

    // The main window as the program makes it, the fax front-end plugged in, the book opened.
    void Start() {
        window = std::make_unique<TFVellichorum>(QStringList{QString::fromStdString(bookFile)});
        PlugMainWindow(*window);
        page = PlugFaxDesk(*window, *window);
        window->PrinterNames = [] { return QStringList(); };
        window->OpenUrl = [](const QUrl&) { return true; };
        window->ExitPrompt = [](QWidget*) { return 7; };  // close without saving
        window->ExecDialog = [this](QDialog& dialog) {
            if (!answer) return static_cast<int>(QDialog::Rejected);
            answer(dialog);
            return dialog.result();
        };
        window->show();
        QApplication::processEvents();
        ASSERT_TRUE(window->SetupDone());
        ASSERT_EQ(window->Book().ContactCount(), 5);
    }
    TPhoneBook& Book() { return window->Book(); }
    ContactTree& Tree() { return *window->findChild<ContactTree*>(); }
    void Focus(int32_t contact) {
        ASSERT_TRUE(Tree().FocusContact(contact));
        QApplication::processEvents();
    }
    std::vector<Qt::CheckState> ListChecks() const {
        std::vector<Qt::CheckState> checks;
        for (int i = 0; i < page->CLBFaxingList->count(); ++i)
            checks.push_back(page->CLBFaxingList->item(i)->checkState());
        return checks;
    }
    QStringList HistoryRows() const {
        QStringList rows;
        for (int i = 0; i < page->LVFaxHistory->topLevelItemCount(); ++i)
            rows << page->LVFaxHistory->topLevelItem(i)->text(0);
        return rows;
    }
    void SelectHistoryRows(std::initializer_list<int> rows) {
        page->LVFaxHistory->clearSelection();
        for (int r : rows) {
            page->LVFaxHistory->setCurrentItem(page->LVFaxHistory->topLevelItem(r), 0,
                                               QItemSelectionModel::Select);
        }
    }
    void PressDelete(QWidget* target) {
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(target, &del);
    }

    test::TempDir home;
    std::string bookFile = home.File("Friends.kxd");
    std::string faxImage = home.File("F_12_13_26 14_05.fxi");
    QStringList messages;
    std::unique_ptr<TFVellichorum> window;
    TFaxingPage* page = nullptr;
    std::function<void(QDialog&)> answer;
};

constexpr Qt::CheckState kOn = Qt::Checked;
constexpr Qt::CheckState kOff = Qt::Unchecked;

// A history row of the English interface: the record of "12 13 26" at
// "14 05" reads "Fax of 12 13 26 at 14 05", its texts as stored, whatever the
// program's date format ("dd/mm/yyyy" here).
QString Row(const char* date) { return QString("Fax of %1 at 14 05").arg(QString::fromLatin1(date)); }

} // namespace

TEST_F(FaxingTabShellTest, CommandsAreBoundAndTheTabFollowsTheTree) {
    Start();
    for (const char* item : {"EditFax", "AddCheckedToFax"}) EXPECT_TRUE(window->Item(item)->isEnabled()) << item;

    // The tab fills the fifth page of the detail editor.
    QTabWidget* pages = window->JvPageControl1();
    ASSERT_GE(pages->count(), 5);
    EXPECT_EQ(pages->widget(4)->objectName(), "FaxingList");
    EXPECT_EQ(page->parentWidget(), pages->widget(4));
    EXPECT_EQ(page->SelectedContact(), -1);
    EXPECT_EQ(ListChecks(), (std::vector{kOff, kOff}));
    EXPECT_TRUE(HistoryRows().isEmpty());

    const struct {
        int32_t contact;
        std::vector<Qt::CheckState> checks;
        QStringList rows;
    } cases[] = {
        {0, {kOn, kOff}, {Row("12 13 26"), Row("12 13 26")}},  // listed twice in one fax: two rows
        {3, {kOff, kOn}, {}},
        {2, {kOn, kOff}, {Row("12 13 26"), Row("12 15 26")}},
        {1, {kOff, kOff}, {Row("12 14 26")}},
    };
    for (const auto& c : cases) {
        Focus(c.contact);
        EXPECT_EQ(page->SelectedContact(), c.contact);
        EXPECT_EQ(ListChecks(), c.checks) << "contact " << c.contact;
        EXPECT_EQ(HistoryRows(), c.rows) << "contact " << c.contact;
    }
    // Filling the tab ran no check handler: nothing changed.
    EXPECT_FALSE(Book().BookModified);

    // A letter group: no contact, every box off, no history.
    window->List()->setCurrentItem(ContactTree::GroupItemOf(Tree().FindContactNode(0)));
    QApplication::processEvents();
    EXPECT_EQ(page->SelectedContact(), -1);
    EXPECT_EQ(ListChecks(), (std::vector{kOff, kOff}));
    EXPECT_TRUE(HistoryRows().isEmpty());
    // Ticking a box then does nothing.
    page->CLBFaxingList->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(Book().FaxingLists[1].Members, (std::vector<int32_t>{3}));
    EXPECT_FALSE(Book().BookModified);

    // Ticking a box on and off again leaves the list as it was, and the book modified.
    Focus(4);
    page->CLBFaxingList->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(Book().FaxingLists[0].Members, (std::vector<int32_t>{0, 2, 4}));
    page->CLBFaxingList->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(Book().FaxingLists[0].Members, (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(Book().BookModified);
    EXPECT_TRUE(window->ModifiedIndicatorShown());

    // A change of a box's item that is not a toggle leaves membership alone.
    Focus(0);
    Book().BookModified = false;
    page->CLBFaxingList->item(0)->setText("Renamed");
    page->CLBFaxingList->item(1)->setText("Renamed too");
    EXPECT_EQ(Book().FaxingLists[0].Members, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Book().FaxingLists[1].Members, (std::vector<int32_t>{3}));
    EXPECT_FALSE(Book().BookModified);
    window->close();
}

TEST_F(FaxingTabShellTest, ListEditingSurvivesSaveAndReopenByteForByte) {
    Start();
    // The editor through the Faxes menu: a new list, an edit, a member removed.
    std::function<void(TFNewFaxList&)> fillList;
    answer = [&](QDialog& dialog) {
        if (auto* list = qobject_cast<TFNewFaxList*>(&dialog)) return fillList(*list);
        auto* editor = qobject_cast<TFFaxingListEditor*>(&dialog);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->windowTitle(), "Faxing lists");  // translated by "faxinglisteditor"
        fillList = [](TFNewFaxList& list) {
            EXPECT_EQ(list.windowTitle(), "New faxing list");
            list.EName->setText(QString::fromUtf8("Fournisseurs \u00e9t\u00e9"));
            list.EDescription->setText("summer");
            list.EHeader->setText("From ACME");
            list.EFaxCover->setText("/covers/s.txt");
            list.BOkClick();
        };
        editor->TBIAddClick();
        editor->JvFaxList->topLevelItem(1)->setSelected(true);
        fillList = [](TFNewFaxList& list) {
            EXPECT_EQ(list.windowTitle(), "Edit faxing list");
            list.EDescription->setText("papers");
            list.BOkClick();
        };
        editor->TBIEditClick();
        editor->JvFaxList->clearSelection();
        editor->JvFaxList->topLevelItem(0)->setSelected(true);
        ASSERT_EQ(editor->LBFaxContacts->topLevelItemCount(), 2);
        editor->LBFaxContacts->topLevelItem(0)->setSelected(true);
        PressDelete(editor->LBFaxContacts);
        editor->TBIExit->trigger();
    };
    ASSERT_TRUE(window->RunCommand("EditFaxClick")) << messages.join("\n").toStdString();
    const std::vector<TFaxingList> expected = {
        {"Clients", "paying", {2}, "ACME", "/covers/c.txt"},
        {"Press", "papers", {3}, "", ""},
        {"Fournisseurs \xe9t\xe9", "summer", {}, "From ACME", "/covers/s.txt"}};
    EXPECT_EQ(Book().FaxingLists, expected);
    EXPECT_TRUE(Book().BookModified);
    EXPECT_TRUE(window->ModifiedIndicatorShown());

    // The tab shows the new list at once; membership set on it.
    Focus(1);
    ASSERT_EQ(page->CLBFaxingList->count(), 3);
    EXPECT_EQ(page->CLBFaxingList->item(2)->text(), QString::fromUtf8("Fournisseurs \u00e9t\u00e9"));
    page->CLBFaxingList->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(Book().FaxingLists[2].Members, (std::vector<int32_t>{1}));

    ASSERT_TRUE(window->RunCommand("TBSaveClick")) << messages.join("\n").toStdString();
    EXPECT_FALSE(window->ModifiedIndicatorShown());
    const std::string flf = CompanionFileName(bookFile, ".flf");
    const std::string saved = ReadWholeFile(flf);
    const std::vector<TFaxingList> after = Book().FaxingLists;
    EXPECT_EQ(DecodeFaxingLists(saved), after);
    window->close();
    window.reset();

    // Reopened: the same lists, and saving again writes the same bytes.
    Start();
    EXPECT_EQ(Book().FaxingLists, after);
    Focus(1);
    EXPECT_EQ(ListChecks(), (std::vector{kOff, kOff, kOn}));
    Book().BookModified = true;
    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    EXPECT_EQ(ReadWholeFile(flf), saved);
    window->close();
}

// OK in "New faxing list" without a name (or with blanks only) says that a name is
// needed and keeps the dialog open with what was typed; nothing reaches the book.
TEST_F(FaxingTabShellTest, ANewListWithoutANameIsRefusedWithAMessage) {
    for (const char* language : {"English", "French"}) {
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        messages.clear();
        const QString needed = UiQText(kTxtFaxingListNeedsName);
        EXPECT_EQ(needed, std::string(language) == "English" ? "Type a name for the faxing list."
                                                            : "Tapez un nom pour la liste de fax.");
        answer = [&](QDialog& dialog) {
            if (auto* list = qobject_cast<TFNewFaxList*>(&dialog)) {
                list->show();
                list->EDescription->setText("kept");
                for (const char* name : {"", "   "}) {
                    list->EName->setText(name);
                    list->BOk->click();
                    EXPECT_TRUE(list->isVisible()) << name;
                    EXPECT_NE(list->result(), QDialog::Accepted) << name;
                    EXPECT_EQ(list->EDescription->text(), "kept");
                }
                list->EName->setText("Suppliers");
                list->BOk->click();
                EXPECT_EQ(list->result(), QDialog::Accepted);
                return;
            }
            static_cast<TFFaxingListEditor&>(dialog).TBIAddClick();
            static_cast<TFFaxingListEditor&>(dialog).TBIExit->trigger();
        };
        ASSERT_TRUE(window->RunCommand("EditFaxClick"));
        EXPECT_EQ(messages, (QStringList{needed, needed})) << language;
        ASSERT_EQ(Book().FaxingLists.size(), 3u);
        EXPECT_EQ(Book().FaxingLists[2].Name, "Suppliers");
        EXPECT_EQ(Book().FaxingLists[2].Description, "kept");
        window->close();
        window.reset();
    }
}

TEST_F(FaxingTabShellTest, AddCheckedContactsTwiceAddsEachOnce) {
    Start();
    Focus(1);
    for (int32_t c : {1, 3}) Tree().FindContactNode(c)->setCheckState(0, Qt::Checked);
    std::vector<QString> titles;
    answer = [&](QDialog& d) {
        auto& chooser = static_cast<TFSendToFax&>(d);
        titles.push_back(chooser.windowTitle());
        chooser.CBListFax->setCurrentIndex(0);
        chooser.BokClick();
    };
    ASSERT_TRUE(window->RunCommand("AddCheckedToFaxClick"));
    ASSERT_TRUE(window->RunCommand("AddCheckedToFaxClick"));
    EXPECT_EQ(Book().FaxingLists[0].Members, (std::vector<int32_t>{0, 2, 1, 3}));
    EXPECT_EQ(titles, (std::vector<QString>{"Add to a faxing list", "Add to a faxing list"}));
    EXPECT_TRUE(window->ModifiedIndicatorShown());
    // The tab of the focused contact shows it at once.
    EXPECT_EQ(ListChecks(), (std::vector{kOn, kOff}));

    // Cancel changes nothing.
    Book().BookModified = false;
    answer = [](QDialog& d) { static_cast<TFSendToFax&>(d).BcancelClick(); };
    ASSERT_TRUE(window->RunCommand("AddCheckedToFaxClick"));
    EXPECT_EQ(Book().FaxingLists[0].Members, (std::vector<int32_t>{0, 2, 1, 3}));
    EXPECT_FALSE(Book().BookModified);
    window->close();
}

TEST_F(FaxingTabShellTest, TheTabAfterAContactDeleteAndAStaleMember) {
    Start();
    Focus(0);
    ASSERT_TRUE(window->RunCommand("TBDeleteClick")) << messages.join("\n").toStdString();
    QApplication::processEvents();
    ASSERT_EQ(Book().ContactCount(), 4);
    EXPECT_EQ(page->SelectedContact(), -1);
    EXPECT_TRUE(HistoryRows().isEmpty());

    // Cy is now contact 1: still in Clients, still sent the first and the third fax.
    Focus(1);
    EXPECT_EQ(Book().Contacts[1].FirstName, "Cy");
    EXPECT_EQ(ListChecks(), (std::vector{kOn, kOff}));
    EXPECT_EQ(HistoryRows(), (QStringList{Row("12 13 26"), Row("12 15 26")}));

    // A member index past the book (kept by a damaged or foreign list file) is
    // never read as a contact: the tab ignores it, the editor names it.
    Book().FaxingLists[1].Members.push_back(99);
    page->FaxingListShow();
    EXPECT_EQ(ListChecks(), (std::vector{kOn, kOff}));
    QStringList shown;
    answer = [&](QDialog& d) {
        auto& editor = static_cast<TFFaxingListEditor&>(d);
        editor.JvFaxList->topLevelItem(1)->setSelected(true);
        for (int i = 0; i < editor.LBFaxContacts->topLevelItemCount(); ++i)
            shown << editor.LBFaxContacts->topLevelItem(i)->text(0);
        editor.TBIExit->trigger();
    };
    ASSERT_TRUE(window->RunCommand("EditFaxClick"));
    EXPECT_EQ(shown, (QStringList{"Di Egg", "(deleted contact)"}));
    window->close();
}

TEST_F(FaxingTabShellTest, AFaxInTheHistoryIsPreviewedAndAGoneOneShowsThePlaceholder) {
    Start();
    auto* preview = dynamic_cast<TFaxViewerPreview*>(page->FaxViewer);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->objectName(), "FaxViewer");
    // Declared with scaling on at 33/100 by 30/100 (emptying the view, as
    // the tab does when it is filled, puts the factors back to 1).
    {
        TFaxViewerPreview declared;
        EXPECT_TRUE(declared.Scaling());
        EXPECT_EQ((std::array{declared.HorizMult(), declared.HorizDiv(), declared.VertMult(), declared.VertDiv()}),
                  (std::array{33u, 100u, 30u, 100u}));
    }
    EXPECT_TRUE(preview->Scaling());
    Focus(0);
    EXPECT_TRUE(preview->FileName().isEmpty());
    QSignalSpy shows(preview, &TTelFaxViewer::pageChanged);
    SelectHistoryRows({0});
    EXPECT_EQ(preview->FileName().toStdString(), faxImage);
    EXPECT_EQ((std::array{preview->HorizMult(), preview->HorizDiv(), preview->VertMult(), preview->VertDiv()}),
              (std::array{30u, 100u, 30u, 100u}));
    // Shown once at 1:1 by the load, once at 30 %: never at a half-set scale.
    EXPECT_EQ(shows.count(), 2);
    FaxViewerWindow* viewer = preview->Viewer();
    ASSERT_EQ(viewer->ImageWidth(), 1728u * 30 / 100);
    ASSERT_GT(viewer->ImageHeight(), 150u * 30 / 100);
    // The page itself, through the unpacker, at 30 %: the band is black, the margin white.
    preview->resize(700, 200);
    const QImage shown = viewer->viewport()->grab().toImage();
    const int mid = static_cast<int>(viewer->ImageHeight()) / 2;
    EXPECT_EQ(QColor(shown.pixel(150, mid)), QColor(Qt::black));
    EXPECT_EQ(QColor(shown.pixel(400, 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(shown.pixel(10, mid)), QColor(Qt::white));
    EXPECT_FALSE(page->FaxViewLoading);

    // Bo's fax is gone: without the placeholder the view stays empty ...
    Focus(1);
    SelectHistoryRows({0});
    EXPECT_TRUE(preview->FileName().isEmpty());
    EXPECT_EQ(preview->GetNumPages(), 0u);
    // ... with it, the placeholder is shown: the one the build puts beside the
    // program (and installs with it), a fax page with its text.
    const std::string placeholder = home.File("FaxDeleted.fxi");
    std::filesystem::copy_file(VL_BINARY_DIR "/app/FaxDeleted.fxi", placeholder);
    page->FaxingListShow();
    SelectHistoryRows({0});
    EXPECT_EQ(preview->FileName().toStdString(), placeholder);
    ASSERT_EQ(preview->GetNumPages(), 1u);
    EXPECT_EQ(viewer->ImageWidth(), 1728u * 30 / 100);
    const QImage deleted = viewer->viewport()->grab().toImage();
    int ink = 0;
    for (int y = 0; y < deleted.height(); ++y)
        for (int x = 0; x < deleted.width(); ++x) ink += qGray(deleted.pixel(x, y)) < 128;
    EXPECT_GT(ink, 50);
    window->close();
}

TEST_F(FaxingTabShellTest, TheViewerTakesThePreviewsPlace) {
    RecordingPreview* recording = nullptr;
    const FaxPreviewMaker standIn = FaxPreviewFactory();
    FaxPreviewFactory() = [&recording](QWidget*) { return recording = new RecordingPreview; };
    Start();
    FaxPreviewFactory() = standIn;
    ASSERT_NE(recording, nullptr);
    ASSERT_EQ(page->FaxViewer, recording);
    EXPECT_EQ(recording->objectName(), "FaxViewer");
    // Declared at 33/100 by 30/100; a history fax is shown at 30 % both ways.
    ASSERT_FALSE(recording->scales.empty());
    EXPECT_EQ(recording->scales.front(), (std::array{33, 100, 30, 100}));
    Focus(2);
    recording->loads.clear();
    SelectHistoryRows({1});
    EXPECT_EQ(recording->loads, QStringList{QString::fromStdString(faxImage)});
    EXPECT_EQ(recording->scales.back(), (std::array{30, 100, 30, 100}));
    window->close();
}

TEST_F(FaxingTabShellTest, TheMainWindowsFaxPrinterPrintsTheFaxOnShow) {
    Start();
    auto* printer = window->findChild<TTelFaxPrinter*>("TelFaxPrinter");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(window->TelFaxPrinter, printer);
    EXPECT_EQ(window->TelFaxServer->FaxPrinter(), printer);
    EXPECT_EQ(printer->Caption(), "Preferences");
    EXPECT_EQ(printer->FaxHeader.Caption, "FILE: $F");
    EXPECT_EQ(printer->FaxFooter.Caption, "PAGE: $P of $N");
    EXPECT_FALSE(printer->MultiPage());
    EXPECT_EQ(printer->PrintScale(), psFitToPage);

    // The fax on show in the tab, printed to a PDF.
    Focus(0);
    SelectHistoryRows({0});
    auto* viewer = dynamic_cast<TFaxViewerPreview*>(page->FaxViewer);
    ASSERT_NE(viewer, nullptr);
    const QString pdf = QString::fromStdString(home.File("printed.pdf"));
    printer->Printer().setOutputFormat(QPrinter::PdfFormat);
    printer->Printer().setOutputFileName(pdf);
    printer->SetFileName(viewer->FileName());
    printer->PrintFaxFile();
    QProcess info;
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    // The job is titled with the fax's own name, not the component's caption.
    EXPECT_TRUE(infoText.contains(QRegularExpression(
        "Title:\\s+" + QRegularExpression::escape(QFileInfo(viewer->FileName()).fileName()) + "\\n")))
        << infoText.toStdString();
    EXPECT_TRUE(infoText.contains(QRegularExpression(R"(Pages:\s+1\b)"))) << infoText.toStdString();
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString band = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    EXPECT_TRUE(band.contains("FILE: " + viewer->FileName())) << band.toStdString();
    EXPECT_TRUE(band.contains("PAGE: 1 of 1")) << band.toStdString();
    window->close();
}

TEST_F(FaxingTabShellTest, DeleteKeyRemovesTheSelectedRecordsFromTheFile) {
    Start();
    Focus(2);
    ASSERT_EQ(HistoryRows().size(), 2);
    SelectHistoryRows({0, 1});
    PressDelete(page->LVFaxHistory);
    EXPECT_TRUE(HistoryRows().isEmpty());
    const std::vector<TSendFaxes> left = {Sent({1}, "12 14 26", home.File("gone.fxi"))};
    EXPECT_EQ(Book().SentFaxes, left);
    EXPECT_EQ(ReadWholeFile(CompanionFileName(bookFile, ".fax")), EncodeFaxHistory(left));
    EXPECT_TRUE(page->HistoryViewsReady);
    // Ann's rows named the first record: she has none left.
    Focus(0);
    EXPECT_TRUE(HistoryRows().isEmpty());
    // The last record goes: an empty file stays.
    Focus(1);
    SelectHistoryRows({0});
    PressDelete(page->LVFaxHistory);
    EXPECT_EQ(ReadWholeFile(CompanionFileName(bookFile, ".fax")), "");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    window->close();
}

TEST_F(FaxingTabShellTest, FrenchTranslatesTheTabAndTheFaxTables) {
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    Start();
    EXPECT_EQ(window->Config().Language, "French");
    EXPECT_EQ(page->GBFaxingLists->title(), "Listes de fax");
    EXPECT_EQ(window->Item("EditFax")->text(), "&Modifier les listes de fax");
    // The history's column shares the menu's caption, without its shortcut mark.
    EXPECT_EQ(page->LVFaxHistory->headerItem()->text(0), "Fax");
    const TextTables& t = Texts();
    EXPECT_EQ(t.FaxStatusText(5), "File des fax v\xe9rifi\xe9" "e toutes les %d secondes");
    EXPECT_EQ(t.FaxStatusText(16), "Journal des fax : ");
    Focus(1);
    EXPECT_EQ(HistoryRows(), QStringList{QString::fromUtf8("Fax du 12 14 26 \u00e0 14 05")});
    answer = [](QDialog& d) { static_cast<TFFaxingListEditor&>(d).TBIExit->trigger(); };
    ASSERT_TRUE(window->RunCommand("EditFaxClick"));
    EXPECT_EQ(t.FaxLogCaption(0), "Sender : ");  // read only when the fax log window is translated
    EXPECT_EQ(FormatText(LanguageText("French", "FaxesManager", "FaxesManager.Message1", ""), {1, 3, "F.fxi"}),
              "  Page 1 sur 3 de F.fxi");
    window->close();
}
