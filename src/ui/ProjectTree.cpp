#include "ui/ProjectTree.h"

#include "workspace/ProjectWorkspace.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace lumo::ui {

namespace {

QIcon icon(const char* name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

} // namespace

ProjectTree::ProjectTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    showNoProject();
}

void ProjectTree::showNoProject()
{
    clear();
    root_ = sources_ = headers_ = listings_ = nullptr;
    projectOpen_ = false;
    auto* item = new QTreeWidgetItem(this, {QStringLiteral("No Project")});
    item->setIcon(0, icon("project"));
    item->setData(0, KindRole, NoProjectItem);
}

QString ProjectTree::fileItemText(const std::string& path)
{
    const QString text = QString::fromStdString(path);
    const qsizetype slash = std::max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
    return text.mid(slash + 1);
}

QTreeWidgetItem* ProjectTree::groupItem(const char* text, Kind kind)
{
    auto* item = new QTreeWidgetItem({QString::fromUtf8(text)});
    item->setIcon(0, icon("folder"));
    item->setData(0, KindRole, kind);
    return item;
}

void ProjectTree::fillGroup(QTreeWidgetItem* group, const std::vector<std::string>& files, Kind kind)
{
    const char* image = kind == SourceItem ? "source-file" : kind == HeaderItem ? "header-file" : "listing-file";
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto* item = new QTreeWidgetItem(group, {fileItemText(files[i])});
        item->setIcon(0, icon(image));
        item->setData(0, KindRole, kind);
        item->setData(0, IndexRole, static_cast<qulonglong>(i));
        item->setData(0, PathRole, QString::fromStdString(files[i]));
        item->setToolTip(0, QString::fromStdString(files[i]));
    }
}

void ProjectTree::rebuildTree(const ProjectWorkspace& workspace)
{
    if (workspace.isOpen == 0)
        return showNoProject();
    clear();
    projectOpen_ = true;
    root_ = new QTreeWidgetItem(this, {QString::fromStdString(workspace.name)});
    root_->setIcon(0, icon("project"));
    root_->setData(0, KindRole, RootItem);
    sources_ = groupItem("Source Files", SourceGroup);
    root_->addChild(sources_);
    fillGroup(sources_, workspace.sourceFiles, SourceItem);
    headers_ = groupItem("Include Files", HeaderGroup);
    root_->addChild(headers_);
    fillGroup(headers_, workspace.headerFiles, HeaderItem);
    listings_ = groupItem("Lib Files", ListingGroup);
    root_->addChild(listings_);
    fillGroup(listings_, workspace.listingFiles, ListingItem);
    root_->setExpanded(true);
    sources_->setExpanded(true);
    headers_->setExpanded(true);
}

void ProjectTree::rebuildHeaderNode(const ProjectWorkspace& workspace)
{
    if (root_ == nullptr)
        return rebuildTree(workspace);
    delete headers_;
    headers_ = groupItem("Include Files", HeaderGroup);
    root_->insertChild(root_->indexOfChild(sources_) + 1, headers_);
    fillGroup(headers_, workspace.headerFiles, HeaderItem);
    headers_->setExpanded(true);
}

void ProjectTree::rebuildListingNode(const ProjectWorkspace& workspace)
{
    if (root_ == nullptr)
        return rebuildTree(workspace);
    delete listings_;
    listings_ = groupItem("Lib Files", ListingGroup);
    root_->addChild(listings_);
    fillGroup(listings_, workspace.listingFiles, ListingItem);
}

TreeSelection ProjectTree::selection() const
{
    TreeSelection selection;
    const QTreeWidgetItem* item = currentItem();
    if (item == nullptr)
        return selection;
    switch (item->data(0, KindRole).toInt()) {
    case RootItem: selection.kind = TreeSelection::Kind::Root; break;
    case SourceItem: selection.kind = TreeSelection::Kind::SourceFile; break;
    case HeaderItem: selection.kind = TreeSelection::Kind::HeaderFile; break;
    default: selection.kind = TreeSelection::Kind::Other; break;
    }
    selection.index = static_cast<std::size_t>(item->data(0, IndexRole).toULongLong());
    return selection;
}

void ProjectTree::mousePressEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item != nullptr)
        setCurrentItem(item);
    if (event->button() != Qt::RightButton || item == nullptr) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    showContextMenu(item, event->globalPosition().toPoint());
}

std::optional<ProjectTree::FileCommand> ProjectTree::fileCommandFor(const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return std::nullopt;
    switch (item->data(0, KindRole).toInt()) {
    case SourceGroup: return FileCommand{"Add File to Project...", 33000};
    case SourceItem: return FileCommand{"Remove File from Project", 33004};
    case HeaderGroup: return FileCommand{"Add H File to Project...", 33123};
    case HeaderItem: return FileCommand{"Remove H File from Project", 33124};
    default: return std::nullopt;
    }
}

void ProjectTree::showContextMenu(QTreeWidgetItem* item, const QPoint& globalPosition)
{
    const std::optional<FileCommand> command = fileCommandFor(item);
    if (!command)
        return;
    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("File View menu"));
    const int id = command->id;
    menu.addAction(QString::fromUtf8(command->text), this, [this, id] { emit commandRequested(id); });
    menu.exec(globalPosition);
}

void ProjectTree::keyPressEvent(QKeyEvent* event)
{
    QTreeWidgetItem* item = currentItem();
    const int kind = item != nullptr ? item->data(0, KindRole).toInt() : NoProjectItem;
    const bool fileItem = kind == SourceItem || kind == HeaderItem || kind == ListingItem;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && projectOpen_ && fileItem) {
        emit openFile(item->data(0, PathRole).toString());
        return;
    }
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        if (item != nullptr) {
            scrollToItem(item);
            showContextMenu(item, viewport()->mapToGlobal(visualItemRect(item).bottomLeft()));
        }
        return;
    }
    if (key == Qt::Key_Delete && (kind == SourceItem || kind == HeaderItem)) {
        emit removeRequested(kind == SourceItem ? 33004 : 33124, item->text(0));
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void ProjectTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (!projectOpen_ || item == nullptr) {
        QTreeWidget::mouseDoubleClickEvent(event);
        return;
    }
    const int kind = item->data(0, KindRole).toInt();
    if (kind == SourceItem || kind == HeaderItem || kind == ListingItem)
        emit openFile(item->data(0, PathRole).toString());
    else
        QTreeWidget::mouseDoubleClickEvent(event);
}

} // namespace lumo::ui
