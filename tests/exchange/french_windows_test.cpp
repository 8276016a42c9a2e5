// The exchange windows in French, through the real main window: export, import,
// the report preview and its designer are each opened by their command once with
// the English language file and once with the French one, and no text a window
// shows in French is its English text, but for the words both languages write
// alike and the texts a window keeps as it declares them in every language.
#include "exchange/gui/ImportWindow.h"
#include "exchange/gui/PlugExchange.h"
#include "exchange/gui/PreviewWindow.h"

#include "core/FileIO.h"
#include "core/IniFile.h"

#include "WindowTexts.h"
#include "core/ShellWindow.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace vl;
using namespace vl::test;

namespace {

using Seen = std::map<QString, std::map<QString, QString>>;

class FrenchExchangeWindows : public ShellWindowTest {
protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / "Template", home.Path() / "Template",
                              std::filesystem::copy_options::recursive);
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        IniFile(SettingsFileName()).WriteBool("Preferences", "CheckBoxes", true);
        WriteBook("Friends.kxd", NewBook({Person("Ann", "Lee"), Person("Bo", "Ng")}));
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        ShellWindowTest::TearDown();
    }

    Seen OpenEveryWindow(const char* language) {
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        PlugExchange(*window);
        Open(BookPath("Friends.kxd"));
        EXPECT_EQ(window->Config().Language, language);
        Tree().FindContactNode(0)->setCheckState(kNameColumn, Qt::Checked);
        QApplication::processEvents();
        Seen seen;
        answer = [&seen](QDialog& dialog) {
            seen[dialog.objectName()] = ShownTexts(&dialog);
            if (auto* preview = qobject_cast<TFPreview*>(&dialog)) preview->BuildClick();  // the designer
            return static_cast<int>(QDialog::Rejected);
        };
        for (const char* item : {"Export", "Preview", "Import"}) {  // Import rebuilds the tree, unchecked
            EXPECT_TRUE(window->Item(item)->isEnabled()) << item;
            window->Item(item)->trigger();
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
        window.reset();
        return seen;
    }
};

TEST_F(FrenchExchangeWindows, EveryExchangeWindowShowsFrenchTexts) {
    const Seen english = OpenEveryWindow("English");
    const Seen french = OpenEveryWindow("French");
    const std::set<QString> alike = {"CSV", "HTML", "SQL", "OK", "Date", "Description", "Format", "Type", "Image",
                                     "Menu", "Page", "Pages", "Zoom", "Contact", "Contacts", "Fax", "Web", "ICQ",
                                     "Telex", "Internet", "Message", "Total", "MYSQL"};
    // Controls without a language row, by window: they keep their declared texts.
    const std::map<QString, std::set<QString>> declared = {
        {"FExport", {"CBDrop", "CBCreate", "TBSave", "TBName"}},
    };
    for (const char* name : {"FExport", "FImport", "FPreview", "FReportDesigner"}) {
        ASSERT_TRUE(english.count(name)) << name << " was not opened";
        ASSERT_TRUE(french.count(name)) << name << " was not opened";
        EXPECT_GT(english.at(name).size(), 2u) << name;
        QStringList left = Untranslated(english.at(name), french.at(name), alike);
        if (const auto kept = declared.find(name); kept != declared.end()) {
            // Those controls' texts, also where a tool bar's button shows its action's.
            QStringList keptTexts;
            for (const auto& [place, text] : french.at(name))
                if (kept->second.count(place.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), -1)))
                    keptTexts << place.section(QLatin1Char(' '), 1) + QStringLiteral(": ") + text;
            left.removeIf([&](const QString& found) {
                const QString place = found.section(QLatin1Char(' '), 0, 0);
                const QString rest = found.section(QLatin1Char(' '), 1);
                return kept->second.count(place.section(QLatin1Char('/'), -1)) ||
                       (place.contains(QStringLiteral("TBToolbar1/QToolButton#")) && keptTexts.contains(rest));
            });
        }
        EXPECT_TRUE(left.isEmpty()) << name << " shows English in French:\n" << left.join('\n').toStdString();
    }
}

// The import's own texts in French: the rows shown of a file past the line limit,
// the keys that give a column its field, a file changed since it was shown.
TEST_F(FrenchExchangeWindows, TheImportSaysItsMessagesInFrench) {
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    Start();
    PlugExchange(*window);
    Open(BookPath("Friends.kxd"));
    const std::string file = home.File("many.csv");
    std::string text;
    for (int k = 0; k < 2000; ++k) text += "s" + std::to_string(k) + ";\n";
    WriteFileAtomically(file, text);
    int opened = 0;
    answer = [&](QDialog& dialog) {
        auto* d = qobject_cast<TFImport*>(&dialog);
        EXPECT_NE(d, nullptr);
        if (!d) return static_cast<int>(QDialog::Rejected);
        ++opened;
        dialog.show();
        QApplication::processEvents();
        d->Limits.MaxRows = 1500;
        d->JvFilenameEdit1->setText(QString::fromStdString(file));
        EXPECT_TRUE(d->LabelRows->text().startsWith(QString::fromUtf8("Les 1000 premi\xC3\xA8res lignes sur plus de 1500 sont")))
            << d->LabelRows->text().toStdString();
        messages.clear();
        d->CorelButton2->click();
        EXPECT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.value(0).startsWith(QStringLiteral("Aucune colonne n'a de champ")) &&
                    messages.value(0).contains(QStringLiteral("Maj+F10")))
            << messages.value(0).toStdString();
        d->ComboBox1->setCurrentIndex(1);
        emit d->ListView1->header()->sectionClicked(0);
        WriteFileAtomically(file, "Autre;\n");
        messages.clear();
        d->CorelButton2->click();
        EXPECT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.value(0).startsWith(QString::fromUtf8("Le fichier a chang\xC3\xA9 depuis son affichage")))
            << messages.value(0).toStdString();
        EXPECT_EQ(d->ListView1->topLevelItemCount(), 1);
        dialog.hide();
        return static_cast<int>(QDialog::Rejected);
    };
    window->Item("Import")->trigger();
    EXPECT_EQ(opened, 1);
}

} // namespace
