/*
 * Drives the category editor, the two confirmation dialogs and the category chooser through their
 * real widgets, then looks at the book or flag behind them. The dialogs work directly on the
 * caller's object, so an edit is visible there at once, without a closing step. The editor's list
 * leaves out category 0 while the chooser includes it, which is why row numbers and category
 * numbers differ in one and agree in the other.
 */
#include "core/Categories.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/gui/CategoryEditor.h"
#include "core/gui/ConfirmWindows.h"
#include "QtTestApp.h"
#include "TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace vl;

namespace {

TPhoneBook BookWithContacts() {
    TPhoneBook book;
    SetDefaultCategories(book);
    // One empty picture for each of the eight default categories, so that the picture list has the
    // same length as the names.
    book.ILCategories.Images.assign(8, std::string());
    for (int k = 0; k < 8; ++k) {
        TEnreg c;
        c.Category = k;
        book.Contacts.push_back(c);
    }
    return book;
}

} // namespace

TEST(CategoryEditor, EditsTheBookThroughItsControls) {
    test::App();
    TPhoneBook book = BookWithContacts();
    int changes = 0;
    TFCatEdit editor(nullptr, book);
    editor.OnCategoriesChanged = [&] { ++changes; };
    editor.show();
    ASSERT_EQ(editor.JvImageListBox1->count(), 7);  // categories 1 to 7
    EXPECT_EQ(editor.JvImageListBox1->item(0)->text(), "Personal");

    // Row r stands for category r + 1, since category 0 is not listed.
    editor.ChooseRow(2);  // category 3
    EXPECT_EQ(editor.Edit1->text(), "Buisness");
    QTest::keyClicks(editor.Edit1, "!");
    EXPECT_EQ(book.CategoryNames[3], "Buisness!");
    EXPECT_EQ(editor.JvImageListBox1->item(2)->text(), "Buisness!");

    // Category 3 becomes 2 and its row goes from 2 to 1; the contacts of both categories are
    // renumbered with them.
    editor.MoveUp();
    EXPECT_EQ(book.CategoryNames[2], "Buisness!");
    EXPECT_EQ(book.Contacts[3].Category, 2);
    EXPECT_EQ(book.Contacts[2].Category, 3);
    EXPECT_EQ(editor.JvImageListBox1->currentRow(), 1);  // the moved category stays chosen

    // This deletes category 2, the one just moved, so contact 3 is the one that loses its category
    // and gets 0.
    editor.DeleteChosen();
    EXPECT_EQ(book.CategoryCount, 7);
    EXPECT_EQ(book.Contacts[3].Category, 0);
    // Renaming, moving and deleting make three changes; the lower bound leaves room for an action
    // that notifies more than once.
    EXPECT_GE(changes, 3);
    EXPECT_TRUE(book.BookModified);

    // Typing with no row chosen is undone at once.
    QTest::keyClicks(editor.Edit1, "x");
    EXPECT_EQ(editor.Edit1->text(), "");
}

TEST(CategoryEditor, AddsOnlyBitmapsAndIcons) {
    test::App();
    test::TempDir dir;
    QImage red(40, 20, QImage::Format_RGB32);  // not square: fitted into 16x16
    red.fill(Qt::red);
    // The upper-case ending checks that the file type is recognised whatever its case.
    ASSERT_TRUE(red.save(QString::fromStdString(dir.File("red.BMP")), "BMP"));
    ASSERT_TRUE(red.save(QString::fromStdString(dir.File("red.png")), "PNG"));
    TPhoneBook book = BookWithContacts();
    TFCatEdit editor(nullptr, book);
    QString error;
    editor.OnError = [&](const QString& e) { error = e; };
    editor.show();
    editor.AddPicture(QString::fromStdString(dir.File("red.png")));
    EXPECT_EQ(book.CategoryCount, 8);
    editor.AddPicture(QString::fromStdString(dir.File("red.BMP")));
    ASSERT_EQ(book.CategoryCount, 9);
    EXPECT_EQ(book.CategoryIcons[8], 8);
    EXPECT_EQ(editor.JvImageListBox1->currentRow(), 7);
    QImage stored;
    // The picture is kept as PNG data even though it came from a BMP file, and at the fixed size
    // of 16x16.
    ASSERT_TRUE(stored.loadFromData(QByteArray::fromStdString(book.ILCategories.Images[8]), "PNG"));
    EXPECT_EQ(stored.size(), QSize(16, 16));
    editor.AddPicture(QString::fromStdString(dir.File("missing.bmp")));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(book.CategoryCount, 9);
}

TEST(CategoryEditor, ShowsTheSavedNamesOfABookWithACategoryFile) {
    test::App();
    test::TempDir dir;
    TPhoneBook book = BookWithContacts();
    book.PhoneBookFileName = dir.File("b.kxd");
    // The editor finds this file through the book's own name: b.cat beside b.kxd.
    IniFile cat(dir.File("b.cat"));
    cat.WriteString("Category 2", "Name", "Saved");
    book.CategoryNames[2] = "Changed in memory";
    TFCatEdit editor(nullptr, book);
    editor.show();
    // Once the editor is shown, the name from the file has replaced the one in memory.
    EXPECT_EQ(book.CategoryNames[2], "Saved");
    EXPECT_EQ(book.CategoryNames[3], "Category 3");  // a missing key reads as the section name
    EXPECT_EQ(book.CategoryIcons[3], 3);
}

TEST(ConfirmWindows, TitleBarMeansNoAndTheBoxChangesTheFlagAtOnce) {
    test::App();
    bool confirmDelete = true;
    TFDeleteConfirmation dialog(nullptr, confirmDelete);
    dialog.SetQuestion(1, "Ann", "Smith");
    EXPECT_EQ(dialog.Label1->text(), "Are you sure you want to delete Ann Smith?");
    dialog.SetQuestion(2, "Ann", "Smith");
    EXPECT_EQ(dialog.Label1->text(), "Are you sure you want to delete the selected items?");
    dialog.CheckBox1->setChecked(true);
    // The dialog holds on to the caller's flag and clears it as soon as the box is ticked, before
    // any answer is given.
    EXPECT_FALSE(confirmDelete);
    // AskYes waits for the user, so the answer is queued first and runs when the dialog's event
    // loop starts.
    QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    EXPECT_FALSE(dialog.AskYes());
    QTimer::singleShot(0, &dialog, [&] { dialog.CorelButton1->click(); });
    EXPECT_TRUE(dialog.AskYes());

    bool confirmUndo = true;
    TFConfirmUndo undo(nullptr, confirmUndo);
    QTimer::singleShot(0, &undo, [&] { undo.close(); });
    EXPECT_FALSE(undo.AskYes());
}

TEST(ChangeCategory, ListsEveryCategoryFromNone) {
    test::App();
    TPhoneBook book = BookWithContacts();
    TFChangeCategorie chooser(nullptr, book);
    // Eight entries for categories 0 to 7, so here the index in the box is the category number
    // itself.
    ASSERT_EQ(chooser.ICBChangeCat->count(), 8);
    EXPECT_EQ(chooser.ICBChangeCat->itemText(0), "None");
    EXPECT_EQ(chooser.ChosenCategory(), 0);
}
