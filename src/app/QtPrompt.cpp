/*
 * Shows the core's questions as modal dialogs, each created and run inside runOnUiThread. Since
 * that call returns only when the dialog has closed, the lambdas capture locals and arguments by
 * reference and write the answer into a local. Those locals start as the refusing answer (false,
 * Cancel or no file), which stands unless the user chooses otherwise. The two file choosers share
 * choose, and the two message calls share showBox.
 */
#include "app/QtPrompt.h"

#include "ui/ProjectSheetDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

namespace lumo::app {

void runOnUiThread(const std::function<void()>& work)
{
    // The direct call is needed: a blocking queued call to the thread it is made from would
    // deadlock.
    if (QThread::currentThread() == qApp->thread()) {
        work();
        return;
    }
    // The caller sleeps until the user-interface thread's event loop has run the work, so that
    // thread must not be waiting for the caller at the time.
    QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}

namespace {

QString filterText(const std::vector<FileFilter>& filters)
{
    QStringList entries;
    for (const FileFilter& filter : filters) {
        // Qt reads the patterns from the last parentheses of each entry,
        // separated by blanks.
        QString patterns = QString::fromStdString(filter.pattern);
        patterns.replace(';', ' ');
        QString description = QString::fromStdString(filter.description);
        // A description that already ends in a parenthesis with a '*' inside loses it, so the
        // patterns don't appear twice: "C files (*.c)" with "*.c;*.h" becomes "C files (*.c *.h)".
        // "Text (old)" has no '*' there and is kept whole, with the patterns added after it.
        const qsizetype open = description.lastIndexOf('(');
        if (description.endsWith(')') && open >= 0 && description.indexOf('*', open) > open)
            description.truncate(open);
        else
            description += ' ';
        // Passing both texts to one arg() call fills them in a single pass, so a "%2" inside a
        // description is left alone.
        entries.append(QStringLiteral("%1(%2)").arg(description, patterns));
    }
    return entries.join(QStringLiteral(";;"));
}

std::optional<FileChoice> choose(QWidget* parent, const FileDialogRequest& request, bool save)
{
    std::optional<FileChoice> choice;
    runOnUiThread([&] {
        QFileDialog dialog(parent, QString::fromStdString(request.title));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        const QString filters = filterText(request.filters);
        // The same list sets the filters and later turns the selected one back into its number.
        const QStringList filterList = filters.split(QStringLiteral(";;"));
        dialog.setNameFilters(filterList);
        if (!request.defaultExtension.empty())
            dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension).remove('.'));
        const QString initial = QString::fromStdString(request.initialName);
        // An initial name containing '*' is a pattern rather than a file, so it is not
        // preselected.
        if (!initial.isEmpty() && !initial.contains('*'))
            dialog.selectFile(initial);
        // This leaves only the lambda; choice stays empty, which tells the caller that nothing was
        // chosen.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        // The filter number counts from 1, so the first filter gives 1; a filter not found in the
        // list gives -1 + 1 = 0.
        choice = FileChoice{dialog.selectedFiles().front().toStdString(),
                            static_cast<int>(filterList.indexOf(dialog.selectedNameFilter())) + 1};
    });
    return choice;
}

} // namespace

namespace {

void showBox(QWidget* parent, std::string_view text, std::string_view explanation, MessageIcon icon)
{
    const auto toQt = [](std::string_view utf8) {
        // A string_view need not end in a null character, so the length is passed along.
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    };
    const QString message = toQt(text);
    const QString informative = toQt(explanation);
    runOnUiThread([&] {
        QMessageBox box(parent);
        box.setWindowTitle(QStringLiteral("QZIDE"));
        box.setText(message);
        if (!informative.isEmpty())
            box.setInformativeText(informative);
        box.setIcon(icon == MessageIcon::Error     ? QMessageBox::Critical
                    : icon == MessageIcon::Warning ? QMessageBox::Warning
                    : icon == MessageIcon::None    ? QMessageBox::NoIcon
                                                   : QMessageBox::Information);
        box.exec();
    });
}

} // namespace

void QtPrompt::showMessage(std::string_view text, MessageIcon icon) { showBox(parent_, text, {}, icon); }

void QtPrompt::showFailure(std::string_view text, std::string_view explanation)
{
    showBox(parent_, text, explanation, MessageIcon::Error);
}

bool QtPrompt::askYesNo(std::string_view text)
{
    bool yes = false;
    const QString question = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    runOnUiThread([&] {
        yes = QMessageBox::question(parent_, QStringLiteral("QZIDE"), question, QMessageBox::Yes | QMessageBox::No)
              == QMessageBox::Yes;
    });
    return yes;
}

UserPrompt::Answer QtPrompt::askYesNoCancel(std::string_view text)
{
    Answer answer = Answer::Cancel;
    const QString question = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    runOnUiThread([&] {
        // Yes is the default button. Any result other than Yes or No becomes Cancel.
        const auto button = QMessageBox::question(parent_, QStringLiteral("QZIDE"), question,
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                  QMessageBox::Yes);
        answer = button == QMessageBox::Yes ? Answer::Yes : button == QMessageBox::No ? Answer::No : Answer::Cancel;
    });
    return answer;
}

std::optional<FileChoice> QtPrompt::chooseOpenFile(const FileDialogRequest& request)
{
    return choose(parent_, request, false);
}

std::optional<FileChoice> QtPrompt::chooseSaveFile(const FileDialogRequest& request)
{
    return choose(parent_, request, true);
}

bool QtPrompt::showProjectSheet(ProjectSheet& sheet)
{
    bool accepted = false;
    runOnUiThread([&] {
        // The dialog receives this prompt too; a question it asks through it runs directly, as
        // this is already the user-interface thread.
        ui::ProjectSheetDialog dialog(sheet, *this, parent_);
        accepted = dialog.exec() == QDialog::Accepted;
    });
    return accepted;
}

} // namespace lumo::app
