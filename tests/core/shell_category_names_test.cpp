// The default category names of a book without a category file follow a change of
// language made in the Preferences dialog, in the lists and in the saved ".cat".
#include "ShellWindow.h"

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/gui/PreferencesWindow.h"

#include <QTreeWidget>

namespace vl::test {
namespace {

class ShellCategoryNames : public ShellWindowTest {
protected:
    // A copy of the English file whose second default category is named otherwise.
    void WriteLanguage(const std::string& name, const std::string& cat2) {
        std::string text = ReadWholeFile((home.Path() / "languages" / "English.lang").string());
        const std::string english = "Cat2=Personal";
        const size_t at = text.find(english);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, english.size(), "Cat2=" + cat2);
        WriteFileAtomically((home.Path() / "languages" / (name + ".lang")).string(), text);
    }
    void ChooseLanguage(const QString& name) {
        answer = [name](QDialog& d) {
            auto& prefs = dynamic_cast<TFPreference&>(d);
            prefs.show();
            prefs.ShowPage(TFPreference::pgLangue);
            for (int i = 0; i < prefs.JvListViewLanguage->topLevelItemCount(); ++i)
                if (prefs.JvListViewLanguage->topLevelItem(i)->text(0) == name)
                    prefs.JvListViewLanguage->setCurrentItem(prefs.JvListViewLanguage->topLevelItem(i));
            prefs.JvListViewLanguageClick();
            prefs.CorelButtonOkClick();
            return prefs.result();
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        ASSERT_EQ(window->Config().Language, name.toStdString());
    }
};

TEST_F(ShellCategoryNames, ABookWithoutCategoryFileTakesTheNewLanguagesNames) {
    WriteLanguage("Testish", "Priv\xe9");
    const std::string path = WriteBook("plain.kxd", NewBook({Person("Ann", "Smith", 1)}));
    std::filesystem::remove(BookPath("plain.cat"));
    std::filesystem::remove(BookPath("plain.til"));
    Start();
    Open(path);
    ASSERT_EQ(window->ICBChoise()->itemText(1), "Personal");

    ChooseLanguage("Testish");
    EXPECT_EQ(window->ICBChoise()->itemText(1), QString::fromUtf8("Privé"));
    EXPECT_EQ(Editor().ICBCat()->itemText(1), QString::fromUtf8("Privé"));
    EXPECT_EQ(Book().CategoryNames[1], "Priv\xe9");

    // The save writes the names shown, and the lists keep them after the book is read back.
    nextFile = path;
    ASSERT_TRUE(window->RunCommand("TBSaveAsClick"));
    EXPECT_EQ(IniFile(BookPath("plain.cat")).ReadString("Category 1", "Name", ""), "Priv\xe9");
    EXPECT_EQ(window->ICBChoise()->itemText(1), QString::fromUtf8("Privé"));

    // Now the book has its own category file: another language leaves its names alone.
    WriteLanguage("Otherish", "Mine");
    ChooseLanguage("Otherish");
    EXPECT_EQ(Book().CategoryNames[1], "Priv\xe9");
    EXPECT_EQ(window->ICBChoise()->itemText(1), QString::fromUtf8("Privé"));
}

} // namespace
} // namespace vl::test
