#pragma once

#include "workspace/ProjectSheet.h"

#include <QDialog>

class QTabWidget;
class QTableWidget;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumo {
class UserPrompt;
}

namespace lumo::ui {

// The project sheet "选择MCU型号" on screen: the "MCU" page (the catalogue's
// types and models, the selected model's description) and the "Option
// Code" page (one row per option, a pick list or free text). The sheet's
// models decide everything; the dialog draws them and passes the user's
// choices on.
class ProjectSheetDialog : public QDialog {
    Q_OBJECT
public:
    ProjectSheetDialog(ProjectSheet& sheet, UserPrompt& prompt, QWidget* parent = nullptr);

    QTreeWidget* chipTree() const { return tree_; }
    QTextEdit* descriptionBox() const { return description_; }
    QTableWidget* optionGrid() const { return grid_; }
    QTabWidget* pages() const { return pages_; }
    // Selects the model item with this text on the "MCU" page.
    bool selectModel(const QString& text);
    // Chooses a value in the option grid, as the pick list or the text cell does.
    bool chooseOption(const QString& option, const QString& value);

    void accept() override;

private:
    ProjectSheet& sheet_;
    UserPrompt& prompt_;
    QTabWidget* pages_ = nullptr;
    QWidget* devicePage_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTextEdit* description_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QObject* wheelFilter_ = nullptr;
    bool filling_ = false;

    void fillTree();
    void fillGrid();
    void optionEdited(const QString& option, const QString& value);
};

} // namespace lumo::ui
