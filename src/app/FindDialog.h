#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lumo::ui {
class SourceEditor;
}

namespace lumo::app {

// What Find and Replace look for.
struct FindOptions {
    QString text;
    bool matchCase = false;
    bool wholeWord = false;
    bool regularExpression = false;
    bool forward = true;
    bool wrap = true;
};

// Selects the next match in the editor, from the selection on (forward: its
// end; backward: its start); false when there is none.
bool findInEditor(ui::SourceEditor& editor, const FindOptions& options, bool forward);
// Replaces the selection when it is a match and selects the next one;
// false when the selection was not a match (the next match is selected).
bool replaceInEditor(ui::SourceEditor& editor, const FindOptions& options, const QString& with);
// Replaces every match of the document as one undo step; the count.
int replaceAllInEditor(ui::SourceEditor& editor, const FindOptions& options, const QString& with);

// The Find and Replace dialog: one for the window, left open beside the
// document it searches (it works on whichever document is active).
class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(std::function<ui::SourceEditor*()> activeEditor, QWidget* parent = nullptr);

    // Shown for Find or Replace, the editor's selection (one line of it)
    // as the text to find.
    void showFor(bool replace);
    FindOptions options() const;
    // F3 and Shift+F3: the next or previous match of the last search, the
    // dialog closed or not; false when nothing was found.
    bool findAgain(bool forward);
    bool replaceOne();
    int replaceAll();
    // The last outcome, as the dialog shows it.
    QString resultText() const;

    QLineEdit* findEdit() const { return find_; }
    QLineEdit* replaceEdit() const { return replace_; }
    QCheckBox* matchCaseBox() const { return matchCase_; }
    QCheckBox* wholeWordBox() const { return wholeWord_; }
    QCheckBox* regularExpressionBox() const { return regularExpression_; }
    QCheckBox* wrapBox() const { return wrap_; }
    QRadioButton* upButton() const { return up_; }

private:
    std::function<ui::SourceEditor*()> activeEditor_;
    QLineEdit* find_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QLabel* replaceLabel_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
    QCheckBox* regularExpression_ = nullptr;
    QCheckBox* wrap_ = nullptr;
    QRadioButton* up_ = nullptr;
    QRadioButton* down_ = nullptr;
    QPushButton* replaceButton_ = nullptr;
    QPushButton* replaceAllButton_ = nullptr;
    QLabel* result_ = nullptr;

    void setResult(const QString& text);
};

} // namespace lumo::app
