#pragma once
// Prompts whose answers a test scripts and whose messages it reads back.

#include "platform/prompts.h"

#include <QColor>
#include <QList>

namespace tavorn {

// Scripted answers for tests: records every message and returns queued answers.
class ScriptedPrompts : public Prompts {
public:
    QStringList messages;
    QList<Answer> answers;       // consumed front first; No when empty
    QStringList files;           // consumed front first by openFile/saveFile; "" when empty
    QList<QColor> colors;        // consumed by chooseColor; cancelled when empty
    QStringList texts;           // consumed by askText; cancelled when empty
    QStringList filtersSeen;     // the filter text of every file dialog

    void message(const QString& text) override { messages << text; }
    Answer question(const QString& text) override {
        messages << text;
        return answers.isEmpty() ? Answer::No : answers.takeFirst();
    }
    QString openFile(const QString&, const QString& filter, const QString&) override {
        filtersSeen << filter;
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    QString saveFile(const QString&, const QString& filter, const QString&, const QString&) override {
        filtersSeen << filter;
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    QString askText(const QString&, const QString& label, const QString&) override {
        messages << label;
        return texts.isEmpty() ? QString() : texts.takeFirst();
    }
    bool chooseColor(QColor& color) override {
        if (colors.isEmpty()) return false;
        color = colors.takeFirst();
        return true;
    }
};

} // namespace tavorn
