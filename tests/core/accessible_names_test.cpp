// What a screen reader hears: every editor of the detail pages, in the real main
// window after the language file was applied, is named by its own label, not by
// its group box; picture buttons by their tool tips; the category editor's arrows
// by theirs.
#include "ShellWindow.h"

#include "core/gui/CategoryEditor.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <map>

namespace vl::test {
namespace {

QString AccessibleName(QWidget* w) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    return i ? i->text(QAccessible::Name) : QString();
}

// The widgets that the accessible object of w says label it.
QList<QObject*> LabelledBy(QWidget* w) {
    QList<QObject*> labels;
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    if (!i) return labels;
    for (const auto& [other, relation] : i->relations(QAccessible::Label)) labels << other->object();
    return labels;
}

class AccessibleNames : public ShellWindowTest {};

TEST_F(AccessibleNames, EveryDetailEditorIsNamedByItsLabel) {
    Start();
    window->Config().ShowBirthday = false;
    Open(WriteBook("Sample.kxd", NewBook({Person("Ann", "Smith")})));
    Select({0});
    auto* pages = window->findChild<QTabWidget*>("JvPageControl1");
    std::map<QString, std::set<QString>> namesInBox;
    for (const DetailField& f : DetailFields()) {
        if (!f.label) continue;  // the comments memo has its box alone
        QWidget* editor = Editor().findChild<QWidget*>(f.editor);
        auto* label = Editor().findChild<QLabel*>(f.label);
        auto* box = Editor().findChild<QGroupBox*>(f.group);
        ASSERT_TRUE(editor && label && box) << f.editor;
        const QString name = AccessibleName(editor);
        // The label's text as the language file set it, not the declared caption.
        EXPECT_EQ(name, label->text().trimmed()) << f.editor;
        EXPECT_NE(name, box->title()) << f.editor;
        EXPECT_TRUE(LabelledBy(editor).contains(label)) << f.editor;
        // The company e-mail labels all read "E Mail"; elsewhere no two fields of a box sound alike.
        if (QLatin1String(f.group) != QLatin1String("GroupBox5")) {
            EXPECT_TRUE(namesInBox[f.group].insert(name).second) << f.editor << " repeats " << name.toStdString();
        }
    }
    // The category choice and the children list, which read no buddies, are labelled too.
    EXPECT_TRUE(LabelledBy(Editor().ICBCat()).contains(Editor().findChild<QLabel*>("Label37")));
    pages->setCurrentWidget(Editor().findChild<QWidget*>("TabSheet3"));
    QApplication::processEvents();
    EXPECT_EQ(AccessibleName(Editor().findChild<QWidget*>("ListView1")),
              Editor().findChild<QLabel*>("Label44")->text().trimmed());
    // Buttons showing a glyph are named by what they do.
    for (const char* button : {"FlatSpeedButton1", "FlatSpeedButton7", "FlatSpeedButton8", "JvDateEdit1Button"}) {
        auto* b = Editor().findChild<QToolButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        EXPECT_FALSE(b->toolTip().isEmpty()) << button;
        EXPECT_EQ(AccessibleName(b), b->toolTip()) << button;
    }
}

TEST_F(AccessibleNames, TheCategoryEditorsArrowsAndNameFieldAreNamed) {
    Start();
    std::map<QString, QString> names;
    answer = [&names](QDialog& d) {
        auto* editor = dynamic_cast<TFCatEdit*>(&d);
        if (!editor) return 0;
        editor->show();
        names["up"] = AccessibleName(editor->FlatSpeedButton5);
        names["down"] = AccessibleName(editor->FlatSpeedButton6);
        names["name"] = AccessibleName(editor->Edit1);
        names["label"] = editor->Label1->text();
        names["box"] = editor->GroupBox1->title();
        // A tool tip set later (as a language file does) renames the arrow.
        editor->FlatSpeedButton5->setToolTip("Monter");
        names["up later"] = AccessibleName(editor->FlatSpeedButton5);
        editor->hide();
        return 0;
    };
    ASSERT_TRUE(window->RunCommand("TBINewCatClick"));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names["up"], "Move up");
    EXPECT_EQ(names["down"], "Move down");
    EXPECT_EQ(names["name"], names["label"]);
    EXPECT_NE(names["name"], names["box"]);
    EXPECT_EQ(names["up later"], "Monter");
}

} // namespace
} // namespace vl::test
