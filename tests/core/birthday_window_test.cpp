// The birthday window: rows from the reminder rules, a click selects the contact.
#include "core/gui/BirthdayWindow.h"

#include "QtTestApp.h"

#include <QLabel>
#include <QTableView>

#include <gtest/gtest.h>

namespace vl {
namespace {

TEST(BirthdayWindowTest, RowsTextsAndClick)
{
    test::App();
    TFBirthday window;
    // Each row is contact index, name, days and age, while the columns show name, days, age and,
    // hidden, the index.
    window.SetRows({{4, "Ann Smith", 0, 43}, {7, "Zo\xE9 Roe", 12, 9}});
    ASSERT_EQ(window.RowCount(), 2);
    EXPECT_EQ(window.CellText(1, 0), QString::fromUtf8("Zo\u00e9 Roe"));
    EXPECT_EQ(window.CellText(1, 1), "12");
    EXPECT_EQ(window.CellText(1, 2), "9");
    EXPECT_EQ(window.CellText(1, 3), "7");
    EXPECT_TRUE(window.JBirthday->isColumnHidden(3));

    window.Texts.Col1 = QStringLiteral("Jours");
    window.Texts.Title = QStringLiteral("Anniversaire");
    // Changed Texts reach the title and the headers through FormShow; Label1 keeps its default
    // because its text was not changed.
    window.FormShow();
    EXPECT_EQ(window.windowTitle(), "Anniversaire");
    EXPECT_EQ(window.JBirthday->model()->headerData(1, Qt::Horizontal).toString(), "Jours");
    EXPECT_EQ(window.Label1->text(), "There are the following birthdays");

    std::vector<int32_t> selected;
    window.OnSelectContact = [&](int32_t index) { selected.push_back(index); };
    // The click lands on row 1 but must report 7, the contact index from the hidden column. The
    // invalid index passed next must report nothing, so the list keeps one entry.
    emit window.JBirthday->clicked(window.JBirthday->model()->index(1, 0));
    window.JBirthdayClick({});
    EXPECT_EQ(selected, std::vector<int32_t>{7});

    window.Clear();
    EXPECT_EQ(window.RowCount(), 0);
}

} // namespace
} // namespace vl
