#include "app/LiveAnalysis.h"

#include "app/Commands.h"
#include "analysis/HoverText.h"
#include "app/EditorArea.h"
#include "ui/SourceEditor.h"
#include "workspace/ProjectWorkspace.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>

#include <algorithm>

namespace lumo::app {

LiveAnalysis::LiveAnalysis(ProjectWorkspace& workspace, EditorArea& editors, QObject* parent)
    : QObject(parent), workspace_(workspace), editors_(editors)
{
    pause_.setSingleShot(true);
    pause_.setInterval(pauseMs);
    connect(&pause_, &QTimer::timeout, this, &LiveAnalysis::start);
    references_ = new QListWidget;
    references_->setAccessibleName(QStringLiteral("References"));
    connect(references_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        editors_.showPlace(item->data(Qt::UserRole).toString(), item->data(Qt::UserRole + 1).toInt());
    });
    outline_ = new QTreeWidget;
    outline_->setAccessibleName(QStringLiteral("Outline"));
    outline_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind"), QStringLiteral("Line")});
    outline_->setRootIsDecorated(false);
    outline_->setUniformRowHeights(true);
    outline_->header()->setStretchLastSection(false);
    outline_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    outline_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    outline_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    connect(outline_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        editors_.showPlace(outlineFile_, item->data(0, Qt::UserRole).toInt());
    });
}

LiveAnalysis::~LiveAnalysis()
{
    if (worker_.joinable())
        worker_.join();
}

bool LiveAnalysis::analysable() const
{
    return workspace_.isOpen != 0 && workspace_.currentChip != nullptr && workspace_.language != languageC;
}

void LiveAnalysis::textChanged()
{
    if (analysable())
        pause_.start();
}

void LiveAnalysis::runNow()
{
    pause_.stop();
    start();
}

void LiveAnalysis::start()
{
    if (!analysable()) {
        latest_ = {};
        show();
        return;
    }
    if (running_) {
        again_ = true;
        return;
    }
    analysis::AnalysisInput input = analysis::inputFor(workspace_);
    // The unsaved texts, in the bytes their files would hold.
    for (ui::SourceEditor* editor : editors_.editors()) {
        if (editor->path().isEmpty() || !editor->isModified())
            continue;
        if (const std::optional<QByteArray> bytes = ui::encodeSource(editor->text(), editor->encoding()))
            input.overlay.emplace(analysis::canonicalPath(editor->path().toStdString()), bytes->toStdString());
    }
    if (worker_.joinable())
        worker_.join();
    running_ = true;
    again_ = false;
    const std::uint64_t generation = ++generation_;
    QPointer<LiveAnalysis> self(this);
    worker_ = std::thread([self, generation, input = std::move(input)] {
        analysis::Analysis result = analysis::analyse(input);
        // The object outlives its thread (the destructor joins it).
        QMetaObject::invokeMethod(
            self.data(), [self, generation, result = std::move(result)]() mutable {
                if (self)
                    self->finished(generation, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void LiveAnalysis::finished(std::uint64_t generation, analysis::Analysis result)
{
    running_ = false;
    if (generation == generation_)
        latest_ = std::move(result);
    if (again_) {
        again_ = false;
        start();
        return;
    }
    show();
}

QString LiveAnalysis::hoverText(const QString& name) const
{
    if (!analysable())
        return {};
    QString text = QString::fromStdString(
        analysis::hoverText(name.toStdString(), latest_, *workspace_.currentChip, workspace_.previousInstructionSet != 0));
    // During a session the value at the stop, as the Watch shows it.
    if (const QString value = stopValue ? stopValue(name) : QString(); !value.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("At the stop: ") + value;
    return text;
}

QStringList LiveAnalysis::completionWords() const
{
    QStringList words;
    if (!analysable())
        return words;
    for (const analysis::Definition& definition : latest_.definitions)
        words.append(QString::fromStdString(definition.name));
    for (const auto& [name, record] : workspace_.currentChip->Registers) {
        words.append(QString::fromStdString(name));
        for (const RegisterBit& bit : record.bits)
            words.append(QString::fromStdString(bit.name));
    }
    for (const std::string& word : latest_.mnemonics)
        words.append(QString::fromStdString(word));
    for (const std::string& word : latest_.directives)
        words.append(QString::fromStdString(word));
    return words;
}

void LiveAnalysis::show()
{
    for (ui::SourceEditor* editor : editors_.editors()) {
        // Every editor asks this object for tips and completions.
        editor->hoverText = [this](const QString& name) { return hoverText(name); };
        editor->completionWords = [this] { return completionWords(); };
        QList<ui::SourceEditor::Diagnostic> shown;
        if (!editor->path().isEmpty()) {
            const std::string path = analysis::canonicalPath(editor->path().toStdString());
            for (const analysis::Diagnostic& diagnostic : latest_.diagnostics) {
                if (diagnostic.file == path)
                    shown.append({diagnostic.line,
                                  QString::fromStdString(diagnostic.explanation.empty()
                                                             ? diagnostic.message
                                                             : diagnostic.message + "\n" + diagnostic.explanation),
                                  diagnostic.warning});
            }
        }
        editor->setDiagnostics(shown);
    }
    refreshOutline();
    emit analysed();
}

void LiveAnalysis::refreshOutline()
{
    ui::SourceEditor* editor = editors_.activeEditor();
    const QString file = editor != nullptr ? editor->path() : QString();
    std::vector<const analysis::Definition*> rows;
    if (!file.isEmpty()) {
        const std::string path = analysis::canonicalPath(file.toStdString());
        for (const analysis::Definition& definition : latest_.definitions) {
            const bool listed =
                definition.kind == analysis::DefinitionKind::label || definition.kind == analysis::DefinitionKind::macro;
            if (listed && definition.file == path)
                rows.push_back(&definition);
        }
        std::stable_sort(rows.begin(), rows.end(), [](const auto* left, const auto* right) { return left->line < right->line; });
    }
    // The same rows stay as they are: no flicker, the selection and the
    // scroll position kept while the user types.
    const auto same = [&] {
        if (file != outlineFile_ || rows.size() != static_cast<std::size_t>(outline_->topLevelItemCount()))
            return false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QTreeWidgetItem* item = outline_->topLevelItem(static_cast<int>(i));
            if (item->text(0) != QString::fromStdString(rows[i]->name) || item->data(0, Qt::UserRole).toInt() != rows[i]->line)
                return false;
        }
        return true;
    };
    if (same())
        return;
    outlineFile_ = file;
    outline_->clear();
    QList<QTreeWidgetItem*> items;
    for (const analysis::Definition* definition : rows) {
        const bool macro = definition->kind == analysis::DefinitionKind::macro;
        auto* item = new QTreeWidgetItem({QString::fromStdString(definition->name),
                                          macro ? QStringLiteral("macro") : QStringLiteral("label"),
                                          QString::number(definition->line)});
        item->setData(0, Qt::UserRole, definition->line);
        item->setToolTip(0, macro ? QStringLiteral("Macro, line %1").arg(definition->line)
                                  : QStringLiteral("Label at 0x%1, line %2")
                                        .arg(definition->value, 4, 16, QLatin1Char('0'))
                                        .arg(definition->line));
        items.append(item);
    }
    outline_->addTopLevelItems(items);
    outline_->setAccessibleDescription(file.isEmpty() ? QStringLiteral("No document")
                                                      : QStringLiteral("%1 labels and macros in %2")
                                                            .arg(items.size())
                                                            .arg(QFileInfo(file).fileName()));
}

bool LiveAnalysis::goToDefinition(const QString& name)
{
    const analysis::Definition* found = latest_.find(name.toStdString());
    if (found == nullptr)
        return false;
    editors_.showPlace(QString::fromStdString(found->file), found->line);
    return true;
}

bool LiveAnalysis::findReferences(const QString& name)
{
    const analysis::Definition* found = latest_.find(name.toStdString());
    if (found == nullptr)
        return false;
    references_->clear();
    for (const analysis::Reference& reference : latest_.references) {
        if (reference.name != found->name)
            continue;
        const QString file = QString::fromStdString(reference.file);
        // The line as the file holds it, for the row's text.
        QString text;
        if (ui::SourceEditor* editor = editors_.editorFor(file))
            text = editor->text(reference.line - 1).trimmed();
        auto* item = new QListWidgetItem(QStringLiteral("%1(%2): %3").arg(file).arg(reference.line).arg(text), references_);
        item->setData(Qt::UserRole, file);
        item->setData(Qt::UserRole + 1, reference.line);
    }
    if (showReferences_)
        showReferences_();
    return true;
}

QList<int> LiveAnalysis::ownedCommands() const
{
    return {command::goToDefinition, command::findReferences};
}

bool LiveAnalysis::commandEnabled(int) const
{
    return analysable() && editors_.activeEditor() != nullptr;
}

bool LiveAnalysis::runCommand(int id)
{
    ui::SourceEditor* editor = editors_.activeEditor();
    if (editor == nullptr)
        return false;
    int line = 0;
    int index = 0;
    editor->getCursorPosition(&line, &index);
    const QString name = editor->nameAt(line + 1, index);
    return id == command::findReferences ? findReferences(name) : goToDefinition(name);
}

} // namespace lumo::app
