/*
 * Finds and replaces text in an editor, with the editor's selection as the shared state: a match
 * becomes the selection, and the next search sets out from it. The free functions do the work on
 * any editor they are given. The dialog turns its fields into a FindOptions, asks for the active
 * editor anew at each action, so it follows a change of tab, and shows the outcome in a label.
 */
#include "app/FindDialog.h"

#include "ui/SourceEditor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumo::app {

namespace {

// Positions in the document as Scintilla counts them, in bytes, with start never after end. Both
// are equal when nothing is selected.
struct Selection {
    long start = 0;
    long end = 0;
};

Selection selectionOf(ui::SourceEditor& editor)
{
    return {static_cast<long>(editor.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART)),
            static_cast<long>(editor.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND))};
}

// Selects the match when there is one. findFirst takes a line and an index, so the position is
// converted first. The editor also remembers this search, and later calls of replace and findNext
// depend on it.
bool findFrom(ui::SourceEditor& editor, const FindOptions& options, bool forward, bool wrap, long position, bool show)
{
    int line = 0;
    int index = 0;
    editor.lineIndexFromPosition(static_cast<int>(position), &line, &index);
    // Regular expressions are ECMAScript's, as in the find of most editors.
    return editor.findFirst(options.text, options.regularExpression, options.matchCase, options.wholeWord, wrap, forward,
                            line, index, show, false, options.regularExpression);
}

} // namespace

// Starts beyond the current selection so that the same match isn't found twice: with 10 to 14
// selected, a forward search starts at 14 and a backward one at 10. The direction comes from the
// argument, not from the options.
bool findInEditor(ui::SourceEditor& editor, const FindOptions& options, bool forward)
{
    if (options.text.isEmpty())
        return false;
    const Selection selection = selectionOf(editor);
    return findFrom(editor, options, forward, options.wrap, forward ? selection.end : selection.start, true);
}

// Replaces only a selection that is itself a match, then moves to the next one. Otherwise it just
// selects the next match and returns false, so the user sees a match before a second call replaces
// it.
bool replaceInEditor(ui::SourceEditor& editor, const FindOptions& options, const QString& with)
{
    if (options.text.isEmpty() || editor.isReadOnly())
        return false;
    const Selection selection = selectionOf(editor);
    // The selection is a match when the search from its start finds it.
    if (selection.end > selection.start && findFrom(editor, options, true, false, selection.start, true)) {
        const Selection found = selectionOf(editor);
        // Both ends must agree: a search for "cat" with "cats" selected finds a match at the same
        // start, but a shorter one.
        if (found.start == selection.start && found.end == selection.end) {
            editor.replace(with);
            // Continues after the inserted text, so a replacement that contains the search text is
            // not matched again straight away.
            findInEditor(editor, options, true);
            return true;
        }
    }
    // The check above may have selected a later match. With 5 to 8 selected and a match at 20 to
    // 23, searching on from 23 would skip it, so the old selection is put back first.
    editor.SendScintilla(QsciScintilla::SCI_SETSEL, selection.start, selection.end);
    findInEditor(editor, options, true);
    return false;
}

// Runs once from the start of the document to its end, whatever the selection, direction or wrap
// choice. Wrapping would come round to text already replaced. Both early returns come before the
// undo action is opened, so it is always closed, and one undo takes back the whole run.
int replaceAllInEditor(ui::SourceEditor& editor, const FindOptions& options, const QString& with)
{
    if (options.text.isEmpty() || editor.isReadOnly())
        return 0;
    int replaced = 0;
    editor.beginUndoAction();
    // Where the text after the last replacement begins: an empty match
    // (a pattern such as "^") is taken once per place.
    long after = -1;
    for (bool found = findFrom(editor, options, true, false, 0, false); found; found = editor.findNext()) {
        const Selection match = selectionOf(editor);
        // An empty match no further on than the last replacement means the search has stopped
        // advancing, and the loop ends instead of repeating it.
        if (match.start == match.end && match.start <= after)
            break;
        editor.replace(with);
        ++replaced;
        after = selectionOf(editor).end;
        // Falls back on the length of the replacement in UTF-8 bytes, the unit of the positions:
        // "é" put in at 10 ends at 12.
        if (after < match.start)
            after = match.start + static_cast<long>(with.toUtf8().size());
    }
    editor.endUndoAction();
    return replaced;
}

FindDialog::FindDialog(std::function<ui::SourceEditor*()> activeEditor, QWidget* parent)
    : QDialog(parent), activeEditor_(std::move(activeEditor))
{
    setWindowTitle(tr("Find"));
    // The editors stay usable while the dialog is open.
    setModal(false);
    auto* fields = new QGridLayout;
    find_ = new QLineEdit(this);
    find_->setAccessibleName(tr("Find what"));
    replace_ = new QLineEdit(this);
    replace_->setAccessibleName(tr("Replace with"));
    auto* findLabel = new QLabel(tr("Fi&nd what:"), this);
    findLabel->setBuddy(find_);
    replaceLabel_ = new QLabel(tr("Re&place with:"), this);
    replaceLabel_->setBuddy(replace_);
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(find_, 0, 1);
    fields->addWidget(replaceLabel_, 1, 0);
    fields->addWidget(replace_, 1, 1);

    matchCase_ = new QCheckBox(tr("Match &case"), this);
    wholeWord_ = new QCheckBox(tr("Match &whole word only"), this);
    regularExpression_ = new QCheckBox(tr("Regular e&xpression"), this);
    wrap_ = new QCheckBox(tr("Wra&p around"), this);
    wrap_->setChecked(true);
    auto* direction = new QGroupBox(tr("Direction"), this);
    up_ = new QRadioButton(tr("&Up"), direction);
    down_ = new QRadioButton(tr("&Down"), direction);
    down_->setChecked(true);
    // The two buttons exclude each other because they share the group box as parent.
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up_);
    directionLayout->addWidget(down_);
    auto* choices = new QGridLayout;
    choices->addWidget(matchCase_, 0, 0);
    choices->addWidget(wholeWord_, 1, 0);
    choices->addWidget(regularExpression_, 2, 0);
    choices->addWidget(wrap_, 3, 0);
    choices->addWidget(direction, 0, 1, 4, 1);

    result_ = new QLabel(this);
    result_->setAccessibleName(tr("Find result"));

    auto* findNext = new QPushButton(tr("&Find Next"), this);
    // Enter in either text field runs Find Next.
    findNext->setDefault(true);
    replaceButton_ = new QPushButton(tr("&Replace"), this);
    replaceAllButton_ = new QPushButton(tr("Replace &All"), this);
    auto* close = new QPushButton(tr("Close"), this);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {findNext, replaceButton_, replaceAllButton_, close})
        buttons->addWidget(button);
    buttons->addStretch();

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(choices);
    left->addWidget(result_);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    // The direction is read at the click, not when the connection is made.
    connect(findNext, &QPushButton::clicked, this, [this] { findAgain(!up_->isChecked()); });
    connect(replaceButton_, &QPushButton::clicked, this, &FindDialog::replaceOne);
    connect(replaceAllButton_, &QPushButton::clicked, this, &FindDialog::replaceAll);
    // Hiding keeps the texts and choices for the next showing.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
}

// One dialog serves both commands; for a plain find the replace widgets are hidden.
void FindDialog::showFor(bool replace)
{
    setWindowTitle(replace ? tr("Replace") : tr("Find"));
    for (QWidget* widget : {static_cast<QWidget*>(replace_), static_cast<QWidget*>(replaceLabel_),
                            static_cast<QWidget*>(replaceButton_), static_cast<QWidget*>(replaceAllButton_)})
        widget->setVisible(replace);
    if (ui::SourceEditor* editor = activeEditor_()) {
        const QString selected = editor->selectedText();
        // The field holds a single line, so a selection that spans lines leaves the previous
        // search text in place.
        if (!selected.isEmpty() && !selected.contains(QLatin1Char('\n')) && !selected.contains(QLatin1Char('\r')))
            find_->setText(selected);
    }
    setResult(QString());
    show();
    raise();
    activateWindow();
    find_->setFocus();
    find_->selectAll();
}

FindOptions FindDialog::options() const
{
    FindOptions options;
    options.text = find_->text();
    options.matchCase = matchCase_->isChecked();
    options.wholeWord = wholeWord_->isChecked();
    options.regularExpression = regularExpression_->isChecked();
    options.forward = !up_->isChecked();
    options.wrap = wrap_->isChecked();
    return options;
}

// The caller's direction counts here, whatever the radio buttons say. With no editor or no search
// text, the result label keeps its old message.
bool FindDialog::findAgain(bool forward)
{
    ui::SourceEditor* editor = activeEditor_();
    const FindOptions what = options();
    if (editor == nullptr || what.text.isEmpty())
        return false;
    const bool found = findInEditor(*editor, what, forward);
    setResult(found ? QString() : tr("Cannot find \"%1\"").arg(what.text));
    return found;
}

// A false return can also mean that a match was only selected, so the label is cleared and no
// failure is reported.
bool FindDialog::replaceOne()
{
    ui::SourceEditor* editor = activeEditor_();
    if (editor == nullptr)
        return false;
    const bool replaced = replaceInEditor(*editor, options(), replace_->text());
    setResult(replaced ? tr("1 replaced") : QString());
    return replaced;
}

int FindDialog::replaceAll()
{
    ui::SourceEditor* editor = activeEditor_();
    if (editor == nullptr)
        return 0;
    const int count = replaceAllInEditor(*editor, options(), replace_->text());
    setResult(count == 1 ? tr("1 replacement") : tr("%1 replacements").arg(count));
    return count;
}

QString FindDialog::resultText() const
{
    return result_->text();
}

void FindDialog::setResult(const QString& text)
{
    result_->setText(text);
    // Gives assistive tools the same text that the label shows.
    result_->setAccessibleDescription(text);
}

} // namespace lumo::app
