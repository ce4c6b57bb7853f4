#include "ui/ProjectTree.h"

#include "workspace/ProjectWorkspace.h"

#include <QHeaderView>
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
    const char* text = nullptr;
    int command = 0;
    switch (item->data(0, KindRole).toInt()) {
    case SourceGroup: text = "Add File to Project..."; command = 33000; break;
    case SourceItem: text = "Remove File from Project"; command = 33004; break;
    case HeaderGroup: text = "Add H File to Project..."; command = 33123; break;
    case HeaderItem: text = "Remove H File from Project"; command = 33124; break;
    default: return;
    }
    QMenu menu(this);
    menu.addAction(QString::fromUtf8(text), this, [this, command] { emit commandRequested(command); });
    menu.exec(event->globalPosition().toPoint());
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
