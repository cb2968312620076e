#pragma once
// What a screen reader needs of our windows, applied to each window when it
// is shown: a name for every control a person can operate (its caption, else
// its label, else its hint), labels pointing at their edits, and a tab order
// that follows the layout (rows top to bottom, left to right).

#include <QString>
#include <QStringList>

class QWidget;
class QObject;

namespace tavorn {

// Watches the application: every window gets the pass when it is shown.
void installAccessibility(QObject* application);

// The pass itself, for one window and its children.
void makeAccessible(QWidget* window);

// The operable controls under `window` that a screen reader finds without a
// name, as "objectName (role)" (tests walk every window with it).
QStringList unnamedControls(QWidget* window);

// Marks a plain widget that acts as a button (a clickable picture): screen
// readers then see a button with this name.
void setClickableName(QWidget* w, const QString& name);

} // namespace tavorn
