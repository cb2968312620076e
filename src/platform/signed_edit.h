#pragma once
// Helpers for the numeric edits whose key filters take a signed whole number
// (the brightness edits): what a typed character would leave in the edit, and
// how many characters a range's values need.

#include <QLineEdit>
#include <QString>

#include <algorithm>

namespace tavorn {

// The edit's text once `typed` has replaced the selection, or gone in at the cursor.
inline QString textAfterTyping(const QLineEdit* edit, const QString& typed) {
    QString text = edit->text();
    if (edit->hasSelectedText()) return text.replace(edit->selectionStart(), edit->selectedText().size(), typed);
    return text.insert(edit->cursorPosition(), typed);
}

// A signed whole number on its way: an optional sign at the start, then digits only.
inline bool isSignedNumberInProgress(const QString& text) {
    const qsizetype start = !text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')) ? 1 : 0;
    return std::all_of(text.begin() + start, text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// The characters of the longest value of minimum..maximum ("-100" for -100..100).
inline int charsForRange(int minimum, int maximum) {
    return int(std::max(QString::number(minimum).size(), QString::number(maximum).size()));
}

} // namespace tavorn
