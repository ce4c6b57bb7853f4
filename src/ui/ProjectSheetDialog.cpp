#include "ui/ProjectSheetDialog.h"

#include "workspace/UserPrompt.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumo::ui {

namespace {

QTreeWidgetItem* makeItem(const ChooserItem& item)
{
    auto* node = new QTreeWidgetItem({QString::fromStdString(item.text)});
    node->setIcon(0, QIcon(item.image == ChipChooserModel::modelImage ? QStringLiteral(":/icons/source-file.svg")
                                                                     : QStringLiteral(":/icons/folder.svg")));
    node->setData(0, Qt::UserRole, item.image == ChipChooserModel::modelImage);
    for (const ChooserItem& child : item.children)
        node->addChild(makeItem(child));
    return node;
}

void expand(QTreeWidgetItem* node, const ChooserItem& item)
{
    node->setExpanded(item.expanded || item.image != ChipChooserModel::modelImage);
    for (int i = 0; i < node->childCount() && static_cast<std::size_t>(i) < item.children.size(); ++i)
        expand(node->child(i), item.children[static_cast<std::size_t>(i)]);
}

// The wheel over a pick list of the grid scrolls the grid: a value
// changes only when the user opens the list or uses the keys in it.
class WheelScrollsGrid : public QObject {
public:
    WheelScrollsGrid(QTableWidget* grid) : QObject(grid), grid_(grid) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return QObject::eventFilter(watched, event);
        QCoreApplication::sendEvent(grid_->viewport(), event);
        return true;
    }

private:
    QTableWidget* grid_;
};

} // namespace

ProjectSheetDialog::ProjectSheetDialog(ProjectSheet& sheet, UserPrompt& prompt, QWidget* parent)
    : QDialog(parent), sheet_(sheet), prompt_(prompt)
{
    setWindowTitle(QString::fromUtf8(ProjectSheet::caption));
    setSizeGripEnabled(true);
    resize(560, 440);
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_);

    devicePage_ = new QWidget(this);
    auto* deviceLayout = new QVBoxLayout(devicePage_);
    tree_ = new QTreeWidget(devicePage_);
    tree_->setHeaderHidden(true);
    deviceLayout->addWidget(tree_, 3);
    deviceLayout->addWidget(new QLabel(tr("Description"), devicePage_));
    description_ = new QTextEdit(devicePage_);
    description_->setReadOnly(true);
    deviceLayout->addWidget(description_, 1);
    if (sheet_.showsDevicePage())
        pages_->addTab(devicePage_, QStringLiteral("MCU"));
    else
        devicePage_->hide();

    auto* optionPage = new QWidget;
    auto* optionLayout = new QVBoxLayout(optionPage);
    grid_ = new QTableWidget(0, 2, optionPage);
    grid_->setHorizontalHeaderLabels({tr("Option"), tr("Value")});
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    wheelFilter_ = new WheelScrollsGrid(grid_);
    optionLayout->addWidget(grid_);
    pages_->addTab(optionPage, QStringLiteral("Option Code"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProjectSheetDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProjectSheetDialog::reject);
    layout->addWidget(buttons);

    if (sheet_.showsDevicePage()) {
        sheet_.devicePage().buildTree();
        fillTree();
        connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
            sheet_.selectItem(item == nullptr ? std::string() : item->text(0).toStdString());
            description_->setPlainText(QString::fromStdString(sheet_.devicePage().description()));
            fillGrid();
        });
    }
    sheet_.optionPage().initialise();
    fillGrid();
}

void ProjectSheetDialog::fillTree()
{
    tree_->clear();
    const ChooserItem& root = sheet_.devicePage().root();
    QTreeWidgetItem* node = makeItem(root);
    tree_->addTopLevelItem(node);
    expand(node, root);
}

void ProjectSheetDialog::fillGrid()
{
    filling_ = true;
    const std::vector<OptionRow>& rows = sheet_.optionPage().rows();
    grid_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const OptionRow& option = rows[static_cast<std::size_t>(row)];
        const QString name = QString::fromStdString(option.option);
        auto* nameItem = new QTableWidgetItem(name);
        nameItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(row, 0, nameItem);
        if (option.freeText) {
            auto* edit = new QLineEdit(QString::fromStdString(option.value));
            edit->setFrame(false);
            connect(edit, &QLineEdit::editingFinished, this, [this, name, edit] { optionEdited(name, edit->text()); });
            grid_->setCellWidget(row, 1, edit);
        } else {
            auto* list = new QComboBox;
            list->setFrame(false);
            list->setFocusPolicy(Qt::StrongFocus);
            list->installEventFilter(wheelFilter_);
            for (const std::string& value : option.allowedValues)
                list->addItem(QString::fromStdString(value));
            list->setCurrentText(QString::fromStdString(option.value));
            connect(list, &QComboBox::currentTextChanged, this, [this, name](const QString& text) { optionEdited(name, text); });
            grid_->setCellWidget(row, 1, list);
        }
    }
    filling_ = false;
}

void ProjectSheetDialog::optionEdited(const QString& option, const QString& value)
{
    if (filling_)
        return;
    sheet_.optionPage().valueChanged(option.toStdString(), value.toStdString());
    // The grid is drawn again after the model's dependent settings, once
    // this signal has returned.
    QMetaObject::invokeMethod(this, [this] { fillGrid(); }, Qt::QueuedConnection);
}

bool ProjectSheetDialog::selectModel(const QString& text)
{
    const QList<QTreeWidgetItem*> found = tree_->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    tree_->setCurrentItem(found.front());
    return true;
}

bool ProjectSheetDialog::chooseOption(const QString& option, const QString& value)
{
    for (int row = 0; row < grid_->rowCount(); ++row) {
        if (grid_->item(row, 0)->text() != option)
            continue;
        if (auto* list = qobject_cast<QComboBox*>(grid_->cellWidget(row, 1))) {
            const int index = list->findText(value);
            if (index < 0)
                return false;
            list->setCurrentIndex(index);
        } else if (auto* edit = qobject_cast<QLineEdit*>(grid_->cellWidget(row, 1))) {
            edit->setText(value);
            emit edit->editingFinished();
        }
        return true;
    }
    return false;
}

void ProjectSheetDialog::accept()
{
    if (!sheet_.pressOk(prompt_)) {
        // No model chosen: the "MCU" page comes to the front.
        if (pages_->indexOf(devicePage_) >= 0)
            pages_->setCurrentWidget(devicePage_);
        return;
    }
    QDialog::accept();
}

} // namespace lumo::ui
