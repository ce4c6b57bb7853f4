#pragma once

#include <QPlainTextEdit>

#include <optional>

namespace lumo::ui {

// A build message's place: "FILE(LINE): text" gives FILE (up to the last
// "(") and LINE (the leading digits after it); none for a line without "):".
struct MessagePlace {
    QString file;
    int line = 0;
};
std::optional<MessagePlace> messagePlace(const QString& lineText);

// The "Build" pane: the build's text, read-only; a double-click on a
// message line selects it and asks for its file and line to be shown.
class BuildPane : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit BuildPane(QWidget* parent = nullptr);

    void appendBuildText(const QString& text);
    void setBuildText(const QString& text);

signals:
    void showPlace(const QString& file, int line);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace lumo::ui
