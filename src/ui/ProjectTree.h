#pragma once

#include "workspace/ProjectCommands.h"

#include <QTreeWidget>

#include <optional>

namespace lumo::ui {

// The "File View" pane: the project with its "Source Files", "Include Files"
// and "Lib Files"; double-click or Enter opens a file, right-click (or the
// Menu key) offers adding and removing files.
class ProjectTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit ProjectTree(QWidget* parent = nullptr);

    void rebuildTree(const ProjectWorkspace& workspace);
    void rebuildHeaderNode(const ProjectWorkspace& workspace);
    void rebuildListingNode(const ProjectWorkspace& workspace);
    // What a remove command acts on.
    TreeSelection selection() const;

    // The item's text for a file path: the name after the last separator.
    static QString fileItemText(const std::string& path);

    // The command the item's context menu offers: adding a file on a
    // group, removing it on a file.
    struct FileCommand {
        const char* text;
        int id;
    };
    static std::optional<FileCommand> fileCommandFor(const QTreeWidgetItem* item);

signals:
    void openFile(const QString& path);
    void commandRequested(int command);
    // Delete on a source or header file: the window asks first.
    void removeRequested(int command, const QString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Enter opens the file, the Menu key and Shift+F10 open the context
    // menu, Delete removes the file.
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum Role { KindRole = Qt::UserRole, IndexRole, PathRole };
    enum Kind { NoProjectItem, RootItem, SourceGroup, HeaderGroup, ListingGroup, SourceItem, HeaderItem, ListingItem };
    QTreeWidgetItem* root_ = nullptr;
    QTreeWidgetItem* sources_ = nullptr;
    QTreeWidgetItem* headers_ = nullptr;
    QTreeWidgetItem* listings_ = nullptr;
    bool projectOpen_ = false;

    void showNoProject();
    void showContextMenu(QTreeWidgetItem* item, const QPoint& globalPosition);
    QTreeWidgetItem* groupItem(const char* text, Kind kind);
    void fillGroup(QTreeWidgetItem* group, const std::vector<std::string>& files, Kind kind);
};

} // namespace lumo::ui
