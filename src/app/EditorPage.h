#pragma once

#include <QWidget>

#include <functional>

class QSplitter;

namespace lumo::ui {
class SourceEditor;
}

namespace lumo::app {

// One document's tab: its editor, and beside and below it up to three
// more views of the same text (two rows by two columns, each at least
// 25 by 25), which edit, scroll and mark the one document.
class EditorPage : public QWidget {
    Q_OBJECT
public:
    // Takes the editor that owns the document (its file, encoding and
    // state); `wireView` connects each further view to the window.
    EditorPage(ui::SourceEditor* editor, std::function<void(ui::SourceEditor* view)> wireView, QWidget* parent = nullptr);

    ui::SourceEditor* editor() const { return editor_; }
    // The page an editor or view of it belongs to; null for none.
    static EditorPage* of(const QWidget* widget);

    int rows() const;
    int columns() const;
    // One row or two, one column or two: the views beyond are made or
    // closed (the document stays).
    void setSplit(int rows, int columns);
    // Every view, the editor first, by rows.
    QList<ui::SourceEditor*> views() const;

private:
    ui::SourceEditor* editor_;
    std::function<void(ui::SourceEditor* view)> wireView_;
    QSplitter* rows_ = nullptr;

    ui::SourceEditor* makeView();
};

} // namespace lumo::app
