/*
 * Arranges up to four views of one document as a vertical splitter whose children are horizontal
 * splitters, one for each row. The splitters themselves hold the layout, so the row and column
 * counts are read back from them. A change of split first deletes views from the end and then
 * fills the gaps with new ones that share the editor's document.
 */
#include "app/EditorPage.h"

#include "ui/SourceEditor.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace lumo::app {

namespace {

constexpr int minimumViewSize = 25;

QSplitter* makeSplitter(Qt::Orientation orientation)
{
    auto* splitter = new QSplitter(orientation);
    splitter->setChildrenCollapsible(false);
    return splitter;
}

} // namespace

EditorPage::EditorPage(ui::SourceEditor* editor, std::function<void(ui::SourceEditor* view)> wireView, QWidget* parent)
    : QWidget(parent), editor_(editor), wireView_(std::move(wireView))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rows_ = makeSplitter(Qt::Vertical);
    layout->addWidget(rows_);
    QSplitter* row = makeSplitter(Qt::Horizontal);
    rows_->addWidget(row);
    editor_->setMinimumSize(minimumViewSize, minimumViewSize);
    row->addWidget(editor_);
    setFocusProxy(editor_);
}

// The walk starts at the widget's parent, so a page passed in is not returned as its own page.
EditorPage* EditorPage::of(const QWidget* widget)
{
    for (QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr; parent != nullptr;
         parent = parent->parentWidget()) {
        if (auto* page = qobject_cast<EditorPage*>(parent))
            return page;
    }
    return nullptr;
}

int EditorPage::rows() const
{
    return rows_->count();
}

int EditorPage::columns() const
{
    // The first row speaks for both, since setSplit gives each row the same number of views.
    return static_cast<QSplitter*>(rows_->widget(0))->count();
}

QList<ui::SourceEditor*> EditorPage::views() const
{
    QList<ui::SourceEditor*> list;
    for (int r = 0; r < rows_->count(); ++r) {
        auto* row = static_cast<QSplitter*>(rows_->widget(r));
        for (int c = 0; c < row->count(); ++c)
            list.append(static_cast<ui::SourceEditor*>(row->widget(c)));
    }
    return list;
}

ui::SourceEditor* EditorPage::makeView()
{
    auto* view = new ui::SourceEditor;
    view->setMinimumSize(minimumViewSize, minimumViewSize);
    // The same document, coloured as the editor colours it.
    view->setDocument(editor_->document());
    view->setSyntaxFile(editor_->syntaxFile());
    view->setCursorPosition(editor_->caretRow() - 1, 0);
    if (wireView_)
        wireView_(view);
    return view;
}

void EditorPage::setSplit(int rows, int columns)
{
    rows = std::clamp(rows, 1, 2);
    columns = std::clamp(columns, 1, 2);
    // Views beyond the split go; the editor itself always stays.
    while (rows_->count() > rows)
        delete rows_->widget(rows_->count() - 1);
    // Deleting a widget also takes it out of its splitter, which lets these loops end. The editor
    // sits first in the first row and the counts are at least 1, so trimming from the end never
    // reaches it.
    for (int r = 0; r < rows_->count(); ++r) {
        auto* row = static_cast<QSplitter*>(rows_->widget(r));
        while (row->count() > columns)
            delete row->widget(row->count() - 1);
    }
    while (rows_->count() < rows)
        rows_->addWidget(makeSplitter(Qt::Horizontal));
    for (int r = 0; r < rows_->count(); ++r) {
        auto* row = static_cast<QSplitter*>(rows_->widget(r));
        while (row->count() < columns)
            row->addWidget(makeView());
        // Equal shares to start with; the user drags the bars.
        row->setSizes(QList<int>(row->count(), 1000));
    }
    rows_->setSizes(QList<int>(rows_->count(), 1000));
    // The view that had the focus may just have been deleted.
    editor_->setFocus();
}

} // namespace lumo::app
