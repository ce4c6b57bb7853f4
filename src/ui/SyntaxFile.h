#pragma once

#include "workspace/ProjectState.h"

#include <QColor>
#include <QSet>
#include <QString>

#include <Qsci/qscilexercustom.h>

#include <array>

namespace lumo::ui {

// The syntax-colouring file of the editor for a project state, relative to
// the install folder ("EditConfig/SyntaxEdit_new_5201.ini"); empty when no
// file fits (no project, a class without one), which leaves plain text.
QString syntaxFileFor(const ProjectStateValues& state);

// The words and colours of one syntax-colouring file.
struct SyntaxDefinition {
    enum Style { Default, Comment, Number, String, Instruction, Directive, Register, Preprocessor, Label, StyleCount };

    bool loaded = false;
    bool c = false;
    bool caseSensitive = false;
    QString lineComment;
    QString blockStart;
    QString blockEnd;
    QStringList numberPrefixes;
    QStringList numberSuffixes;
    QString quotes;
    // Keyword classes: instructions (the language's own words for C),
    // directives, registers, preprocessor directives; lower-cased when the
    // language ignores case.
    std::array<QSet<QString>, 4> keywords;
    std::array<QColor, StyleCount> colours;

    // The style of a word, Default when it is no keyword.
    Style wordStyle(const QString& word) const;
};

// Reads a syntax file; a file that cannot be read gives an unloaded definition.
SyntaxDefinition loadSyntaxFile(const QString& path);

// Colours a source text by a syntax definition: comments, strings, numbers,
// the keyword classes and labels.
class SyntaxLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    explicit SyntaxLexer(SyntaxDefinition definition, QObject* parent = nullptr);

    const char* language() const override { return definition_.c ? "C" : "Assembly"; }
    QString description(int style) const override;
    void styleText(int start, int end) override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    const SyntaxDefinition& definition() const { return definition_; }

private:
    SyntaxDefinition definition_;
};

} // namespace lumo::ui
